/*
 * Saves the settings page and the export page to the settings table, keeping several workstations
 * from silently overwriting each other. Each save builds the wanted SystemSettings from its page
 * and hands it to SaveKeys together with that page's list of Bindings. SaveKeys compares each
 * key's value on the page, in memory and in the store through the Binding's text form. It writes,
 * logs and commits only when no changed key was changed elsewhere. It returns a KeySave, from
 * which the caller refills its page and, on a conflict, reports the refusal.
 */
#include "masterdata/Einstellungen.h"

#include "shell/Funcs.h"
#include "shell/ObjLog.h"
#include "shell/Scan.h"
#include "shell/sysvar.h"

#include "db/connection.h"

#include <functional>
#include <utility>
#include <vector>

namespace kavor {

namespace {

// The stored and logged spelling of a switch, which FlagRead turns back into the same bool.
std::string Flag(bool on)
{
    return on ? "1" : "0";
}

// One key of a page: its label in the log and in messages, its value in memory as the text
// two readings compare by, and the stored text read into memory as the start-up reads it.
struct Binding
{
    const char* key;
    const char* label;
    // Plain function pointers filled from the templates below, so each Binding reaches exactly one
    // SystemSettings member and carries no state.
    std::string (*text)(const SystemSettings&);
    void (*read)(SystemSettings&, const std::string&);
};

// One instantiation per pointer-to-member gives a separate captureless function for each field,
// which is what lets a Binding hold it as a plain function pointer.
template <int SystemSettings::*M> std::string IntText(const SystemSettings& s)
{
    return std::to_string(s.*M);
}
template <int SystemSettings::*M> void IntRead(SystemSettings& s, const std::string& t)
{
    s.*M = StrToIntDef0(t);
}
template <bool SystemSettings::*M> std::string FlagText(const SystemSettings& s)
{
    return Flag(s.*M);
}
template <bool SystemSettings::*M> void FlagRead(SystemSettings& s, const std::string& t)
{
    // Any value StrToIntDef0 reads as above zero counts as on; "0", and anything it reads as zero
    // or less, is off.
    s.*M = StrToIntDef0(t) > 0;
}
template <std::string SystemSettings::*M> std::string PlainText(const SystemSettings& s)
{
    return s.*M;
}
template <std::string SystemSettings::*M> void PlainRead(SystemSettings& s, const std::string& t)
{
    s.*M = t;
}
std::string TimeText(const SystemSettings& s)
{
    // AutoZeit is compared as "hh:mm", so two times that print the same minute count as unchanged.
    return TimeToHHMM(s.AutoZeit);
}
void TimeRead(SystemSettings& s, const std::string& t)
{
    s.AutoZeit = StrToTimeLoose(t);
}

// In the order the keys are written.
const std::vector<Binding>& SettingsKeys()
{
    // Built once on first use; this order is also the order of KeySave::typed and of the names in
    // a conflict message.
    static const std::vector<Binding> keys = {
        Binding{SysVarKey::Runden6, "Runden6", FlagText<&SystemSettings::Runden6>,
                FlagRead<&SystemSettings::Runden6>},
        Binding{SysVarKey::RundenKommt, "Rundenkommt", IntText<&SystemSettings::RundenKommt>,
                IntRead<&SystemSettings::RundenKommt>},
        Binding{SysVarKey::RundenGeht, "Rundengeht", IntText<&SystemSettings::RundenGeht>,
                IntRead<&SystemSettings::RundenGeht>},
        Binding{SysVarKey::KurzPause, "Kurzpause", IntText<&SystemSettings::KurzPause>,
                IntRead<&SystemSettings::KurzPause>},
        Binding{SysVarKey::PauseNacht, "Pause Nachtzuschl.", FlagText<&SystemSettings::PauseNacht>,
                FlagRead<&SystemSettings::PauseNacht>},
        Binding{SysVarKey::StandardFehlzeit, "Standardfehlzeit",
                IntText<&SystemSettings::StandardFehlzeit>,
                IntRead<&SystemSettings::StandardFehlzeit>},
        Binding{SysVarKey::AutoZeit, "Autozeit", TimeText, TimeRead},
        Binding{SysVarKey::AutoZugang, "Autozugang", FlagText<&SystemSettings::AutoZugang>,
                FlagRead<&SystemSettings::AutoZugang>},
        Binding{SysVarKey::FehlNurSoll, "Fehlnursoll", FlagText<&SystemSettings::FehlNurSoll>,
                FlagRead<&SystemSettings::FehlNurSoll>},
        Binding{SysVarKey::AustrittLetzterTag, "Austrittletztertag",
                FlagText<&SystemSettings::AustrittLetzterTag>,
                FlagRead<&SystemSettings::AustrittLetzterTag>},
    };
    return keys;
}

const std::vector<Binding>& ExportKeys()
{
    // Export keys are free text, compared and stored exactly as held.
    static const std::vector<Binding> keys = {
        Binding{SysVarKey::ExportArt, "Exportart", PlainText<&SystemSettings::ExportArt>,
                PlainRead<&SystemSettings::ExportArt>},
        Binding{SysVarKey::ExportDatei, "Exportdatei", PlainText<&SystemSettings::ExportDatei>,
                PlainRead<&SystemSettings::ExportDatei>},
        Binding{SysVarKey::ExportBerater, "Exportberater",
                PlainText<&SystemSettings::ExportBerater>,
                PlainRead<&SystemSettings::ExportBerater>},
        Binding{SysVarKey::ExportMandant, "ExportMandant",
                PlainText<&SystemSettings::ExportMandant>,
                PlainRead<&SystemSettings::ExportMandant>},
    };
    return keys;
}

// Filled by SaveKeys; `typed` has one entry per Binding, at the same index.
struct KeySave
{
    std::string failure;     // the table refused a value: nothing changed, memory included
    std::string refusal;     // another workstation changed a key this page changed
    SystemSettings shown;    // what the page shows next
    std::vector<bool> typed; // per key: the page's own value stays shown
};

// Writes the keys whose value on the page differs from memory, each only while the stored value
// still reads as memory holds it, all in one transaction. Keys the page left alone are taken
// from the store. On success memory becomes the store; when a changed key was changed meanwhile
// nothing is written, memory takes the stored values and the message names them.
// `writtenText` gives the text stored for a key (the page's own spelling).
KeySave SaveKeys(db::Connection& db, SystemSettings& settings, const SystemSettings& wanted,
                 const std::vector<Binding>& keys,
                 const std::function<std::string(const Binding&)>& writtenText,
                 const std::function<std::string(const SystemSettings&)>& logText, int loginPersNr,
                 double now)
{
    KeySave out;
    out.typed.assign(keys.size(), false);
    // Members not covered by `keys` keep memory's value, so `stored` and `shown` differ from
    // memory only in this page's keys.
    SystemSettings stored = settings;
    std::vector<std::string> storedText(keys.size());
    std::vector<std::string> conflicts;

    // Commit is reached only on the clean path; the early return after a failed write and the
    // conflict path both leave without it.
    db::Transaction tx(db);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Binding& k = keys[i];
        storedText[i] = GetSysVar(db, k.key);
        k.read(stored, storedText[i]);
        // Changed means the page differs from memory, not from the store: a key another
        // workstation altered but this page left alone is simply taken over from the store.
        out.typed[i] = k.text(wanted) != k.text(settings);
        // Example: memory holds Kurzpause 5, the page says 10, and the store now says 7, so this
        // adds `Kurzpause ist jetzt "7"` and nothing is written.
        if (out.typed[i] && k.text(stored) != k.text(settings))
            conflicts.push_back(std::string(k.label) + " ist jetzt \"" + storedText[i] + "\"");
    }
    if (conflicts.empty()) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!out.typed[i])
                continue;
            const std::string text = writtenText(keys[i]);
            // On a refused value the function returns at once: `shown` stays default and
            // `settings` is untouched.
            if (auto written = SetSysVar(db, keys[i].key, text); !written) {
                out.failure = written.Error();
                return out;
            }
        }
        // The log lists the page's values as they now stand, as every save has logged them.
        SystemSettings after = stored;
        // The log text is built from the store with the page's changes laid over it, because the
        // store still holds the old text until commit.
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (out.typed[i])
                keys[i].read(after, keys[i].text(wanted));
        AddLogEntry(db, "EINSTELL", logText(after), loginPersNr, now);
        tx.Commit();
    }

    // The store as it now stands, into memory and onto the page; the page's own values stay
    // shown where the user changed them.
    out.shown = stored;
    // Untyped keys show the stored value and typed keys the page's value, both on success and on
    // conflict.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (out.typed[i])
            keys[i].read(out.shown, keys[i].text(wanted));
    // On a conflict memory takes the plain stored values. A second "Speichern" then sees the typed
    // keys differ from memory again but match the store, so they are written unless the store
    // moved once more.
    settings = conflicts.empty() ? out.shown : stored;
    if (!conflicts.empty()) {
        out.refusal = "Die Einstellungen wurden inzwischen an einem anderen Arbeitsplatz "
                      "geändert: ";
        for (std::size_t i = 0; i < conflicts.size(); ++i)
            out.refusal += (i ? ", " : "") + conflicts[i];
        out.refusal += ". Es wurde nichts gespeichert. Ihre Eingaben stehen noch auf der Seite, "
                       "die übrigen Werte zeigen jetzt den gespeicherten Stand. Prüfen Sie die "
                       "Werte und wählen Sie erneut \"Speichern\", um Ihre Eingaben zu speichern.";
    }
    return out;
}

std::string SettingsLogText(const SettingsPage& p)
{
    // Entries are separated by "\r".
    return "Einstellungen geändert neu :\r"
           "Rundenkommt " + std::to_string(p.rundenKommt) + "\r"
           "Rundengeht " + std::to_string(p.rundenGeht) + "\r"
           "Kurzpause " + std::to_string(p.kurzPause) + "\r"
           "Pause Nachtzuschl. " + Flag(p.pauseNacht) + "\r"
           "Standardfehlzeit " + std::to_string(p.standardFehlzeit) + "\r"
           "Autozeit " + p.autoZeit + "\r"
           "Autozugang " + Flag(p.autoZugang) + "\r";
}

std::string ExportLogText(const ExportPage& p)
{
    return "Exporteinstellungen geändert neu :\rExportart " + p.art + "\rExportdatei " + p.datei +
           "\rExportberater " + p.berater + "\rExportMandant " + p.mandant;
}

// Only the settings-page fields are replaced; export fields and anything else in `s` pass through
// unchanged.
SystemSettings WithPage(SystemSettings s, const SettingsPage& p)
{
    s.RundenKommt = p.rundenKommt;
    s.RundenGeht = p.rundenGeht;
    s.Runden6 = p.runden6;
    s.KurzPause = p.kurzPause;
    s.PauseNacht = p.pauseNacht;
    s.StandardFehlzeit = p.standardFehlzeit;
    s.FehlNurSoll = p.fehlNurSoll;
    s.AutoZeit = StrToTimeLoose(p.autoZeit);
    s.AutoZugang = p.autoZugang;
    s.AustrittLetzterTag = p.austrittLetzterTag;
    return s;
}

} // namespace

SettingsPage SettingsPageFrom(const SystemSettings& s)
{
    SettingsPage page;
    page.rundenKommt = s.RundenKommt;
    page.rundenGeht = s.RundenGeht;
    page.runden6 = s.Runden6;
    page.kurzPause = s.KurzPause;
    page.pauseNacht = s.PauseNacht;
    page.standardFehlzeit = s.StandardFehlzeit;
    page.fehlNurSoll = s.FehlNurSoll;
    // The editor gets the time in the same "hh:mm" form TimeText compares by.
    page.autoZeit = TimeToHHMM(s.AutoZeit);
    page.autoZugang = s.AutoZugang;
    page.austrittLetzterTag = s.AustrittLetzterTag;
    return page;
}

ExportPage ExportPageFrom(const SystemSettings& s)
{
    return {s.ExportArt, s.ExportDatei, s.ExportBerater, s.ExportMandant};
}

Result<std::string> AutoZeitText(std::string_view typed)
{
    const std::string text = TrimBlanks(typed);
    if (text.empty())
        return std::string();
    // "h:mm" and "hh:mm", or the digits alone: "hmm" and "hhmm".
    std::string digits;
    const auto colon = text.find(':');
    // Without a colon the text is taken whole as digits. A colon counts only at position 1 or 2
    // with exactly two characters after it. Any other form leaves `digits` empty, which fails the
    // readable test below.
    if (colon == std::string::npos)
        digits = text;
    else if (colon >= 1 && colon <= 2 && text.size() - colon - 1 == 2)
        digits = text.substr(0, colon) + text.substr(colon + 1);
    const bool readable = digits.size() >= 3 && digits.size() <= 4
        && digits.find_first_not_of("0123456789") == std::string::npos;
    // The hour is every digit but the last two. Example: "730" gives hour 7 and minute 30,
    // returned as "07:30", while "24:00" fails on hour > 23.
    const int hour = readable ? StrToIntDef0(std::string_view(digits).substr(0, digits.size() - 2)) : 0;
    const int minute = readable ? StrToIntDef0(std::string_view(digits).substr(digits.size() - 2)) : 0;
    if (!readable || hour > 23 || minute > 59)
        return Failure {"Auswertezeit \"" + text + "\" ist keine Uhrzeit, bitte als hh:mm eingeben"};
    return IntToStrZero(hour, 2) + ":" + IntToStrZero(minute, 2);
}

Result<void> SaveSettingsPage(db::Connection& db, SystemSettings& s, SettingsPage& page,
                              int loginPersNr, double now)
{
    // Checked before any database access, so a refused time changes neither the store nor memory
    // nor the page.
    const auto autoZeit = AutoZeitText(page.autoZeit);
    if (!autoZeit)
        return Failure {autoZeit.Error()};
    // The raw text is kept so that a refused save can put the user's own spelling back on the
    // page.
    const SettingsPage typed = page;
    SettingsPage normalized = typed;
    normalized.autoZeit = *autoZeit; // "730" reads as 07:30 only once normalised
    const SystemSettings wanted = WithPage(s, normalized);
    const auto& keys = SettingsKeys();
    // Stores AutoZeit as the normalised "hh:mm" and every other key in its Binding text form.
    const KeySave save = SaveKeys(
        db, s, wanted, keys,
        [&](const Binding& k) {
            // The time as the editor shows it, the switches as "1" or "0".
            return std::string_view(k.key) == SysVarKey::AutoZeit ? *autoZeit : k.text(wanted);
        },
        [](const SystemSettings& after) { return SettingsLogText(SettingsPageFrom(after)); },
        loginPersNr, now);
    if (!save.failure.empty())
        return Failure{save.failure};
    page = SettingsPageFrom(save.shown);
    // Example: the user typed "730". After a successful save the page shows "07:30"; after a
    // conflict it keeps "730".
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (save.typed[i] && std::string_view(keys[i].key) == SysVarKey::AutoZeit)
            page.autoZeit = save.refusal.empty() ? *autoZeit : typed.autoZeit;
    if (!save.refusal.empty())
        return Failure{save.refusal};
    return {};
}

Result<void> SaveExportPage(db::Connection& db, SystemSettings& s, ExportPage& page,
                            int loginPersNr, double now)
{
    // Only the four export members differ from memory, so SaveKeys can count only export keys as
    // changed.
    SystemSettings wanted = s;
    wanted.ExportArt = page.art;
    wanted.ExportDatei = page.datei;
    wanted.ExportBerater = page.berater;
    wanted.ExportMandant = page.mandant;
    const KeySave save = SaveKeys(
        db, s, wanted, ExportKeys(), [&](const Binding& k) { return k.text(wanted); },
        [](const SystemSettings& after) { return ExportLogText(ExportPageFrom(after)); },
        loginPersNr, now);
    if (!save.failure.empty())
        return Failure{save.failure};
    page = ExportPageFrom(save.shown);
    if (!save.refusal.empty())
        return Failure{save.refusal};
    return {};
}

} // namespace kavor
