#include "masterdata/personnel_import.h"

#include "codepage.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/table.h"
#include "masterdata/PStamm.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"

#include <map>

namespace kavor {

namespace {

using T = db::FieldType;

constexpr const char* Unchanged = " Der Personalstamm bleibt unverändert.";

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
    static const std::map<std::string, db::FieldDef> fields = [] {
        std::map<std::string, db::FieldDef> out;
        for (const auto& f : db::FindTableDef("prs_main.adt")->fields)
            out[f.name] = f;
        return out;
    }();
    return fields.at(name);
}

std::string RowText(int row)
{
    return "Zeile " + std::to_string(row) + " der Velsmar-Personaltabelle";
}

Failure Refused(const std::string& why)
{
    return Failure {"Übernahme aus Velsmar abgebrochen: " + why + "." + Unchanged};
}

// The sibling value in the storage form of our column; a text longer than our column refuses.
Result<db::Value> ConvertField(const db::Field& from, const db::FieldDef& to, int row)
{
    if (from.IsNull())
        return db::Value();
    try {
        if (to.type == T::Char) {
            const std::string text = from.AsString();
            const auto length = Utf8Length(text);
            if (to.size > 0 && length > static_cast<size_t>(to.size))
                return Refused(RowText(row) + ": " + to.name + " hat " + std::to_string(length)
                               + " Zeichen, der Personalstamm fasst nur "
                               + std::to_string(to.size));
            return db::ToStorage(to, db::Value(text));
        }
        if (db::IsDateType(to.type))
            return db::ToStorage(to, db::Value(from.AsFloat()));
        return db::ToStorage(to, from.Stored());
    } catch (const db::Error& e) {
        return Refused(RowText(row) + ": " + to.name + ": " + e.what());
    }
}

} // namespace

const db::TableDef& SiblingPersonnelTable()
{
    static const db::TableDef table = BuildSiblingTable();
    return table;
}

const std::vector<std::string>& SiblingCopiedFields()
{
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
    table.SetDeclaredFields(std::move(declared));
    try {
        table.Open();
    } catch (const db::Error& e) {
        return Failure {"Die Velsmar-Personaltabelle kann nicht geöffnet werden: "
                        + std::string(e.what()) + "." + Unchanged};
    }

    std::vector<ImportedPerson> persons;
    std::map<int, int> rowOfNumber;
    int row = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        ++row;
        ImportedPerson person;
        const std::string number = table.FieldByName("PersNr").AsString();
        person.persNr = StrToIntDef0(number);
        if (person.persNr <= 0)
            return Refused(RowText(row) + " hat die Personalnummer \"" + number
                           + "\", die keine Nummer über 0 ergibt");
        const auto [taken, fresh] = rowOfNumber.emplace(person.persNr, row);
        if (!fresh)
            return Refused(RowText(row) + " hat die Personalnummer " + std::to_string(person.persNr)
                           + " wie schon Zeile " + std::to_string(taken->second));
        const auto& card = table.FieldByName("Kartennr");
        person.kartennr = card.IsNull() ? "0" : std::to_string(card.AsInteger());
        for (const auto& name : SiblingCopiedFields()) {
            auto value = ConvertField(table.FieldByName(name), OurField(name), row);
            if (!value)
                return Failure {value.Error()};
            person.copied.push_back(std::move(value).Value());
        }
        persons.push_back(std::move(person));
    }
    if (persons.empty())
        return Failure {std::string("Die Velsmar-Personaltabelle enthält keine Personen.")
                        + Unchanged};
    return persons;
}

Result<void> ReplacePersonnel(db::Connection& db, const std::vector<ImportedPerson>& persons)
{
    try {
        db::Transaction transaction(db);
        db::Table table(db, "prs_main.adt");
        table.SetIndexFieldNames("PERSNR");
        table.Open();
        table.EmptyTable();
        const auto& copied = SiblingCopiedFields();
        for (const auto& person : persons) {
            table.Append();
            table.FieldByName("PersNr").SetAsInteger(person.persNr);
            table.FieldByName("Kartennr").SetAsString(person.kartennr);
            for (size_t i = 0; i < copied.size() && i < person.copied.size(); ++i)
                table.FieldByName(copied[i]).SetValue(person.copied[i]);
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
    if (dataPath.empty()) {
        ShowError(std::string("Der Alias ") + SiblingAlias + " ist in " + AliasFileName
                  + " nicht eingetragen." + Unchanged);
        return std::nullopt;
    }
    auto persons = ReadSiblingPersonnel(sibling);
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
    connection.CreateDatabase(folder);
    connection.CreateTable(SiblingPersonnelTable());
}

} // namespace kavor
