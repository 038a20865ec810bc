/*
 * Takes the sibling product's personnel into ours, all or nothing. ReadSiblingPersonnel checks
 * every row, converting each copied field to our column's storage form through ConvertField and
 * CardNumber and collecting every fault, which RowsRefused turns into one message. ImportPersonnel
 * asks, connects, reads, disconnects and only then calls ReplacePersonnel, showing any refusal.
 */
#include "masterdata/personnel_import.h"

#include "codepage.h"
#include "day_fraction.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/table.h"
#include "masterdata/PStamm.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"

#include <cmath>
#include <cstdint>
#include <map>

namespace kavor {

namespace {

using T = db::FieldType;

// The leading space is part of the text: it is appended straight after each refusal's last
// sentence and tells the user that nothing was written.
constexpr const char* Unchanged = " Der Personalstamm bleibt unverändert.";

// The sibling's columns with type and size, in this order; the same definition is declared when
// reading and is created by CreateSiblingDatabase.
db::TableDef BuildSiblingTable()
{
    db::TableDef t;
    t.file = "prs_main.adt";
    const auto add = [&t](std::initializer_list<const char*> names, T type, int size = 0) {
        for (const char* name : names)
            t.fields.push_back({name, type, size});
    };
    add({"PersNr"}, T::Char, 30);
    add({"Name", "Vorname"}, T::Char, 40);
    add({"Kartennr"}, T::Integer);
    add({"Modell"}, T::Char, 30);
    add({"Modell1", "Modell2", "Modell3", "Modell4"}, T::Short);
    add({"JahresUrlaub"}, T::Double);
    add({"Kostensatz"}, T::Money);
    add({"VarioPause"}, T::Time);
    add({"AbteilungNr", "AbteilungName"}, T::Char, 30);
    add({"Eintritt", "Austritt"}, T::Date);
    add({"Gruppennummer"}, T::Char, 30);
    add({"Gruppenname"}, T::Char, 40);
    add({"Geburtsdatum"}, T::Date);
    add({"Strasse", "Ort"}, T::Char, 40);
    add({"PLZ"}, T::Char, 10);
    add({"Telefon"}, T::Char, 20);
    add({"Bild"}, T::Blob);
    add({"Weg"}, T::Double);
    add({"Tel", "Fax", "Mobil"}, T::Char, 30);
    add({"Email"}, T::Char, 60);
    add({"Zeichen"}, T::Char, 30);
    add({"Passwort"}, T::Char, 20);
    add({"Freigabe"}, T::Char, 100);
    add({"Anmeldename"}, T::Char, 30);
    add({"Ressource"}, T::Char, 30);
    add({"SB", "VT", "PL", "PM", "BD", "GL", "VK", "EK", "LG"}, T::Logical);
    add({"Anrede"}, T::Char, 20);
    add({"Privattel"}, T::Char, 30);
    add({"Privatemail"}, T::Char, 60);
    add({"Privatmobil"}, T::Char, 30);
    return t;
}

const db::FieldDef& OurField(const std::string& name)
{
    // Our prs_main.adt columns by name, read from the catalogue once on the first call; at()
    // throws std::out_of_range for a name our table lacks.
    static const std::map<std::string, db::FieldDef> fields = [] {
        std::map<std::string, db::FieldDef> out;
        for (const auto& f : db::FindTableDef("prs_main.adt")->fields)
            out[f.name] = f;
        return out;
    }();
    return fields.at(name);
}

// At most this many bad rows are listed; the rest are counted.
constexpr int ListedRows = 20;

// The text of a value for a message: quoted, and cut so that one odd value cannot fill the box.
std::string Quoted(const std::string& text)
{
    // Length is counted in characters, and the cut falls on the byte offset of the 40th character,
    // so no multi-byte character is split: a 50-character value shows its first 40 and an
    // ellipsis.
    constexpr size_t Shown = 40;
    if (Utf8Length(text) <= Shown)
        return "\"" + text + "\"";
    return "\"" + text.substr(0, Utf8Offset(text, Shown)) + "…\"";
}

// Why a text cannot go into a text field of ours: a zero byte or another control character, or
// bytes that are no UTF-8 (binary data in the sibling's text column). Empty when it can.
std::string TextFault(std::string_view text)
{
    for (size_t pos = 0; pos < text.size();) {
        const size_t at = pos;
        const char32_t c = NextUtf8(text, pos);
        // A U+FFFD that does not come from its own three UTF-8 bytes stands for bytes that are no
        // UTF-8; a real U+FFFD written in the text passes.
        if (c == 0xFFFD && text.substr(at, pos - at) != "\xEF\xBF\xBD")
            return "enthält Binärdaten statt Text";
        // Tab, line feed and carriage return are below 0x20 too, so a multi-line value is refused
        // as holding a control character.
        if (c < 0x20 || c == 0x7F)
            return c == 0 ? "enthält ein Nullbyte" : "enthält ein Steuerzeichen";
    }
    return {};
}

// The sibling value in the storage form of our column, or why it cannot be held there.
Result<db::Value> ConvertField(const db::Field& from, const db::FieldDef& to)
{
    const db::Value& stored = from.Stored();
    if (stored.IsNull())
        return db::Value();
    try {
        if (to.type == T::Char) {
            if (stored.IsBytes())
                return Failure{to.name + " enthält Binärdaten statt Text"};
            const std::string text = from.AsString();
            if (const auto fault = TextFault(text); !fault.empty())
                return Failure{to.name + " " + fault};
            // Length is in characters, not bytes, and a size of 0 sets no limit; for example, 45
            // characters for a 40-character Name column give "Name hat 45 Zeichen, der
            // Personalstamm fasst nur 40".
            const auto length = Utf8Length(text);
            if (to.size > 0 && length > static_cast<size_t>(to.size))
                return Failure{to.name + " hat " + std::to_string(length)
                               + " Zeichen, der Personalstamm fasst nur "
                               + std::to_string(to.size)};
            return db::ToStorage(to, db::Value(text));
        }
        if (stored.IsBytes())
            return Failure{to.name + " enthält Binärdaten statt eines Werts"};
        if (db::IsDateType(to.type)) {
            // A date that does not exist (30 February) reads as no date at all; say so rather
            // than import the person without it.
            if (stored.IsText() && !ParseIsoTimestamp(stored.Text()))
                return Failure{to.name + " " + Quoted(stored.Text()) + " ist kein gültiges Datum"};
            // Text has passed the check above; every value, text or number, goes in through
            // AsFloat as the date number.
            return db::ToStorage(to, db::Value(from.AsFloat()));
        }
        // Other types go to ToStorage unchanged; a db::Error it throws becomes a fault naming the
        // field.
        return db::ToStorage(to, stored);
    } catch (const db::Error& e) {
        return Failure{to.name + ": " + e.what()};
    }
}

// The sibling's integer card number as our card number text, or why it cannot be held.
Result<std::string> CardNumber(const db::Field& from, const db::FieldDef& to)
{
    const db::Value& stored = from.Stored();
    if (stored.IsNull())
        return std::string("0");
    std::string text;
    if (stored.IsInt()) {
        text = std::to_string(stored.Int());
    } else if (stored.IsDouble() && std::isfinite(stored.Double())
               && stored.Double() == std::trunc(stored.Double())
               && std::fabs(stored.Double()) < 9.2e18) {
        // Reached only for a finite, whole double below 9.2e18 in size, so this cast to
        // std::int64_t cannot overflow.
        text = std::to_string(static_cast<std::int64_t>(stored.Double()));
    } else if (stored.IsText() && !stored.Text().empty()
               && stored.Text().find_first_not_of("0123456789") == std::string::npos) {
        // Reached only for a non-empty text of digits alone: a sign, a blank or a decimal point is
        // refused.
        text = stored.Text();
    } else {
        return Failure{std::string("Kartennr ist keine ganze Zahl")};
    }
    // The limit counts digits, so 12 digits for a 10-character column are refused.
    if (to.size > 0 && text.size() > static_cast<size_t>(to.size))
        return Failure{"Kartennr " + text + " hat " + std::to_string(text.size())
                       + " Stellen, der Personalstamm fasst nur " + std::to_string(to.size)};
    return text;
}

// The refusal listing the bad rows, each with every field it cannot hand over.
std::string RowsRefused(const std::vector<std::pair<int, std::vector<std::string>>>& bad,
                        int badRows)
{
    std::string text =
        "Übernahme aus Velsmar abgebrochen.\nDiese Zeilen der Velsmar-Personaltabelle kann der "
        "Personalstamm nicht übernehmen:";
    // The message box does not wrap: a row with many faults goes on in indented lines, so the
    // box stays narrower than a laptop screen.
    constexpr size_t LineWidth = 110;
    for (const auto& [row, faults] : bad) {
        std::string line = "Zeile " + std::to_string(row) + ": ";
        for (size_t i = 0; i < faults.size(); ++i) {
            // A fault that would push the line past 110 characters ends the line with ";" and
            // starts the next with eight blanks: at 100 characters, a 20-character fault gives 100
            // + 2 + 20 = 122 and wraps.
            if (i > 0 && Utf8Length(line) + 2 + Utf8Length(faults[i]) > LineWidth) {
                text += "\n" + line + ";";
                line = "        ";
            } else if (i > 0) {
                line += "; ";
            }
            line += faults[i];
        }
        text += "\n" + line;
    }
    if (badRows > static_cast<int>(bad.size()))
        text += "\nund " + std::to_string(badRows - static_cast<int>(bad.size())) + " weitere";
    return text + "\nBitte berichtigen Sie die Zeilen in Velsmar." + Unchanged;
}

} // namespace

const db::TableDef& SiblingPersonnelTable()
{
    static const db::TableDef table = BuildSiblingTable();
    return table;
}

const std::vector<std::string>& SiblingCopiedFields()
{
    // Order matters: ImportedPerson::copied holds the values in this order, and ReplacePersonnel
    // writes them back by index.
    static const std::vector<std::string> fields = {
        "Name",          "Vorname",       "Modell1", "Modell2",      "Modell3",
        "Modell4",       "JahresUrlaub",  "AbteilungNr", "AbteilungName", "Zeichen",
        "Gruppennummer", "Gruppenname",   "Geburtsdatum", "Telefon",  "Fax",
        "Mobil",         "Email"};
    return fields;
}

Result<std::vector<ImportedPerson>> ReadSiblingPersonnel(db::Connection& sibling)
{
    const auto& def = SiblingPersonnelTable();
    db::Table table(sibling, def.file);
    std::vector<std::string> declared;
    for (const auto& f : def.fields)
        declared.push_back(f.name);
    // Declaring every name makes Open fail when the sibling table lacks one, and the catch below
    // turns that into a refusal.
    table.SetDeclaredFields(std::move(declared));
    try {
        table.Open();
    } catch (const db::Error& e) {
        return Failure {"Die Velsmar-Personaltabelle kann nicht geöffnet werden: "
                        + std::string(e.what()) + "." + Unchanged};
    }

    std::vector<ImportedPerson> persons;
    // Maps a person number to the first row holding it; emplace fails on a repeat and returns that
    // earlier row, so PersNr 7 in rows 3 and 9 reports row 9 as "wie schon Zeile 3".
    std::map<int, int> rowOfNumber;
    // Every bad row is looked at, so that the clerk can mend the sibling data in one pass.
    std::vector<std::pair<int, std::vector<std::string>>> bad;
    int badRows = 0;
    int row = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        ++row;
        std::vector<std::string> faults;
        ImportedPerson person;
        const std::string number = table.FieldByName("PersNr").AsString();
        person.persNr = StrToIntDef0(number);
        // Any text whose StrToIntDef0 result is 0 or below gives this fault.
        if (person.persNr <= 0) {
            faults.push_back("Personalnummer " + Quoted(number) + " ergibt keine Nummer über 0");
        } else if (const auto [taken, fresh] = rowOfNumber.emplace(person.persNr, row); !fresh) {
            faults.push_back("Personalnummer " + std::to_string(person.persNr) + " wie schon Zeile "
                             + std::to_string(taken->second));
        }
        // The card and every copied field are checked even when the number failed, so a single
        // pass lists all faults of the row.
        if (auto card = CardNumber(table.FieldByName("Kartennr"), OurField("Kartennr")))
            person.kartennr = std::move(card).Value();
        else
            faults.push_back(card.Error());
        for (const auto& name : SiblingCopiedFields()) {
            auto value = ConvertField(table.FieldByName(name), OurField(name));
            if (value)
                person.copied.push_back(std::move(value).Value());
            else
                faults.push_back(value.Error());
        }
        if (!faults.empty()) {
            // Each bad row is counted, but only the first 20 keep their faults; the row is skipped
            // and the loop goes on.
            if (++badRows <= ListedRows)
                bad.emplace_back(row, std::move(faults));
            continue;
        }
        persons.push_back(std::move(person));
    }
    if (badRows > 0)
        return Failure{RowsRefused(bad, badRows)};
    // An empty sibling table is refused, so the personnel is never emptied without a replacement.
    if (persons.empty())
        return Failure {std::string("Die Velsmar-Personaltabelle enthält keine Personen.")
                        + Unchanged};
    return persons;
}

Result<void> ReplacePersonnel(db::Connection& db, const std::vector<ImportedPerson>& persons)
{
    try {
        // Every write from here to Commit is inside the transaction; a db::Error thrown on the way
        // skips Commit and comes back as the failure text.
        db::Transaction transaction(db);
        db::Table table(db, "prs_main.adt");
        table.SetIndexFieldNames("PERSNR");
        table.Open();
        // All present persons go first, so earlier PersNr values cannot clash with the imported
        // ones.
        table.EmptyTable();
        const auto& copied = SiblingCopiedFields();
        for (const auto& person : persons) {
            table.Append();
            table.FieldByName("PersNr").SetAsInteger(person.persNr);
            table.FieldByName("Kartennr").SetAsString(person.kartennr);
            for (size_t i = 0; i < copied.size() && i < person.copied.size(); ++i)
                table.FieldByName(copied[i]).SetValue(person.copied[i]);
            // Every imported person is made active; the sibling table declares no such field to
            // copy.
            table.FieldByName("Aktiv").SetAsBoolean(true);
            PostNormalized(table);
        }
        table.Close();
        RebuildStatusList(db);
        transaction.Commit();
    } catch (const db::Error& e) {
        return Failure {"Übernahme aus Velsmar fehlgeschlagen: " + std::string(e.what()) + "."
                        + Unchanged};
    }
    return {};
}

std::optional<int> ImportPersonnel(db::Connection& db)
{
    if (!AskYesNo(ImportQuestion))
        return std::nullopt;

    db::Connection sibling;
    std::string dataPath;
    bool connectError = false;
    ConnectAlias(SiblingAlias, sibling, dataPath, connectError);
    if (connectError)
        return std::nullopt; // ConnectAlias has shown "Datenbankfehler (1) ..."
    // A connect that succeeded but left the data path empty means the alias has no entry in the
    // alias file.
    if (dataPath.empty()) {
        ShowError(std::string("Der Alias ") + SiblingAlias + " ist in " + AliasFileName
                  + " nicht eingetragen." + Unchanged);
        return std::nullopt;
    }
    auto persons = ReadSiblingPersonnel(sibling);
    // The sibling connection is closed right after reading, before any message or write, so it is
    // not held during the replace.
    sibling.Disconnect();
    if (!persons) {
        ShowError(persons.Error());
        return std::nullopt;
    }
    const auto replaced = ReplacePersonnel(db, *persons);
    if (!replaced) {
        ShowError(replaced.Error());
        return std::nullopt;
    }
    return static_cast<int>(persons->size());
}

void CreateSiblingDatabase(db::Connection& connection, const std::filesystem::path& folder)
{
    // The table comes from the same definition that reading declares, so the fresh database opens
    // for the import; with no person in it, the import is refused as empty.
    connection.CreateDatabase(folder);
    connection.CreateTable(SiblingPersonnelTable());
}

} // namespace kavor
