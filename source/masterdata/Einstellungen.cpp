#include "masterdata/Einstellungen.h"

#include "shell/Funcs.h"
#include "shell/ObjLog.h"
#include "shell/Scan.h"
#include "shell/sysvar.h"

#include <utility>
#include <vector>

namespace kavor {

namespace {

std::string Flag(bool on)
{
    return on ? "1" : "0";
}

Result<void> WriteAll(db::Connection& db,
                      const std::vector<std::pair<const char*, std::string>>& values)
{
    for (const auto& [key, value] : values)
        if (auto written = SetSysVar(db, key, value); !written)
            return written;
    return {};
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
    page.autoZeit = TimeToHHMM(s.AutoZeit);
    page.autoZugang = s.AutoZugang;
    page.austrittLetzterTag = s.AustrittLetzterTag;
    return page;
}

ExportPage ExportPageFrom(const SystemSettings& s)
{
    return {s.ExportArt, s.ExportDatei, s.ExportBerater, s.ExportMandant};
}

std::string SettingsLogText(const SettingsPage& p)
{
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

Result<std::string> AutoZeitText(std::string_view typed)
{
    const std::string text = TrimBlanks(typed);
    if (text.empty())
        return std::string();
    // "h:mm" and "hh:mm", or the digits alone: "hmm" and "hhmm".
    std::string digits;
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        digits = text;
    else if (colon >= 1 && colon <= 2 && text.size() - colon - 1 == 2)
        digits = text.substr(0, colon) + text.substr(colon + 1);
    const bool readable = digits.size() >= 3 && digits.size() <= 4
        && digits.find_first_not_of("0123456789") == std::string::npos;
    const int hour = readable ? StrToIntDef0(std::string_view(digits).substr(0, digits.size() - 2)) : 0;
    const int minute = readable ? StrToIntDef0(std::string_view(digits).substr(digits.size() - 2)) : 0;
    if (!readable || hour > 23 || minute > 59)
        return Failure {"Auswertezeit \"" + text + "\" ist keine Uhrzeit, bitte als hh:mm eingeben"};
    return IntToStrZero(hour, 2) + ":" + IntToStrZero(minute, 2);
}

Result<void> SaveSettingsPage(db::Connection& db, SystemSettings& s, const SettingsPage& typed,
                              int loginPersNr, double now)
{
    const auto autoZeit = AutoZeitText(typed.autoZeit);
    if (!autoZeit)
        return Failure {autoZeit.Error()};
    SettingsPage p = typed;
    p.autoZeit = *autoZeit;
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
    if (auto written = WriteAll(db, {{SysVarKey::Runden6, Flag(p.runden6)},
                                     {SysVarKey::RundenKommt, std::to_string(p.rundenKommt)},
                                     {SysVarKey::RundenGeht, std::to_string(p.rundenGeht)},
                                     {SysVarKey::KurzPause, std::to_string(p.kurzPause)},
                                     {SysVarKey::PauseNacht, Flag(p.pauseNacht)},
                                     {SysVarKey::StandardFehlzeit, std::to_string(p.standardFehlzeit)},
                                     {SysVarKey::AutoZeit, p.autoZeit},
                                     {SysVarKey::AutoZugang, Flag(p.autoZugang)},
                                     {SysVarKey::FehlNurSoll, Flag(p.fehlNurSoll)},
                                     {SysVarKey::AustrittLetzterTag, Flag(p.austrittLetzterTag)}});
        !written)
        return written;
    AddLogEntry(db, "EINSTELL", SettingsLogText(p), loginPersNr, now);
    return {};
}

Result<void> SaveExportPage(db::Connection& db, SystemSettings& s, const ExportPage& p,
                            int loginPersNr, double now)
{
    s.ExportArt = p.art;
    s.ExportDatei = p.datei;
    s.ExportBerater = p.berater;
    s.ExportMandant = p.mandant;
    if (auto written = WriteAll(db, {{SysVarKey::ExportArt, p.art},
                                     {SysVarKey::ExportDatei, p.datei},
                                     {SysVarKey::ExportBerater, p.berater},
                                     {SysVarKey::ExportMandant, p.mandant}});
        !written)
        return written;
    AddLogEntry(db, "EINSTELL", ExportLogText(p), loginPersNr, now);
    return {};
}

} // namespace kavor
