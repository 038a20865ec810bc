// The personnel window's services beyond one person's fields, without the window: the rights
// grid over "#rechte.adt" (load, click and store rules) and the import of the sibling product's
// persons through the alias "LBRM" (mapping, refusals, all-or-nothing).
#include "sibling_fixture.h"
#include "test_database.h"

#include "db/table.h"
#include "masterdata/personnel_import.h"
#include "masterdata/rights_grid.h"
#include "shell/divdialogs.h"

#include <gtest/gtest.h>


using namespace kavor;
using kavor::test::At;
using kavor::test::Sibling;
using kavor::test::TestDatabase;

namespace {

// The ticked boxes of the ten rows, one letter per row: K(ein), A(ns), E(dit), D (Adm), "-" for
// none, "?" for more than one.
std::string Boxes(RightsGrid& grid)
{
    db::Table& t = grid.Table();
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) {
        std::string ticked;
        for (const char* letter : {"K", "A", "E", "D"})
            if (t.FieldByName(RightsColumn(static_cast<int>(std::string("KAED").find(letter))))
                    .AsBoolean())
                ticked += letter;
        out += ticked.empty() ? "-" : ticked.size() == 1 ? ticked : "?";
    }
    return out;
}

} // namespace

TEST(RightsGrid, LoadsEachAreaFromOneCharacterAndStoresTenDigits)
{
    auto db = TestDatabase::Create();
    RightsGrid grid(db.Connection());
    struct Case
    {
        const char* freigabe;
        const char* boxes;
        const char* stored;
    } cases[] = {
        {"23", "EDKKKKKKKK", "2300000000"},
        {"7", "DKKKKKKKKK", "3000000000"},          // above 3 counts as Adm
        {" a1", "KKAKKKKKKK", "0010000000"},        // blank and letter are Kein
        {"", "KKKKKKKKKK", "0000000000"},
        {"-1", "KAKKKKKKKK", "0100000000"},         // a sign is no digit
        {"1ä2", "AKEKKKKKKK", "1020000000"},        // an umlaut is one character
        {"33333333332", "DDDDDDDDDD", "3333333333"}, // an eleventh character is not read
    };
    for (const Case& c : cases) {
        grid.Load(c.freigabe);
        EXPECT_EQ(Boxes(grid), c.boxes) << c.freigabe;
        EXPECT_EQ(grid.Store(), c.stored) << c.freigabe;
        EXPECT_EQ(grid.Table().FieldByName("Nr").AsInteger(), 1) << "stands on the first row";
    }
}

TEST(RightsGrid, AClickLeavesAtMostOneTickedBoxInTheRow)
{
    auto db = TestDatabase::Create();
    RightsGrid grid(db.Connection());
    struct Case
    {
        const char* name;
        const char* before;
        int clicked;
        const char* boxes;
        const char* stored;
    } cases[] = {
        {"Edit over Ans", "1", LevelEdit, "EKKKKKKKKK", "2000000000"},
        {"the ticked Edit again: no box, stored as 0", "2", LevelEdit, "-KKKKKKKKK", "0000000000"},
        {"Adm over Kein", "0", LevelAdmin, "DKKKKKKKKK", "3000000000"},
        {"Kein over Adm", "3", LevelNone, "KKKKKKKKKK", "0000000000"},
        {"Ans over Edit", "2", LevelView, "AKKKKKKKKK", "1000000000"},
    };
    for (const Case& c : cases) {
        grid.Load(c.before);
        grid.Click(c.clicked); // on the first row
        EXPECT_EQ(Boxes(grid), c.boxes) << c.name;
        EXPECT_EQ(grid.Store(), c.stored) << c.name;
    }
    // A click on another row changes that row only.
    grid.Load("3333333333");
    db::Table& t = grid.Table();
    t.First();
    t.Next();
    t.Next();
    grid.Click(LevelView);
    EXPECT_EQ(grid.Store(), "3313333333");
}

TEST(RightsGrid, TheTemporaryTableLivesWithTheGrid)
{
    auto db = TestDatabase::Create();
    auto& c = db.Connection();
    {
        RightsGrid grid(c);
        EXPECT_TRUE(c.TableExists(RightsTableName));
        std::vector<std::string> names;
        db::Table& t = grid.Table();
        for (t.First(); !t.Eof(); t.Next()) {
            EXPECT_EQ(t.FieldByName("Nr").AsInteger(), static_cast<int>(names.size()) + 1);
            names.push_back(t.FieldByName("Bereich").AsString());
        }
        EXPECT_EQ(names, (std::vector<std::string> {"Konfiguration", "Zugangsrechte", "Stammdaten",
                                                     "Bewegungsdaten", "Übersicht", "Auswertung",
                                                     "Fehlzeitplaner", "Reports", "Admin", ""}));
        EXPECT_EQ(grid.Store(), "0000000000") << "all boxes clear at creation";
    }
    EXPECT_FALSE(c.TableExists(RightsTableName));
    RightsGrid again(c); // a second window after the first: ten rows again
    EXPECT_EQ(again.Table().RecordCount(), 10);
}

// ---- Import ------------------------------------------------------------------------------------

namespace {

// Every column of every row of a table in its stored order, to compare before and after.
std::vector<std::vector<db::Value>> Rows(db::Connection& c, const char* table, const char* index)
{
    db::Table t(c, table);
    t.SetIndexFieldNames(index);
    t.Open();
    std::vector<std::vector<db::Value>> out;
    for (t.First(); !t.Eof(); t.Next()) {
        std::vector<db::Value> row;
        for (const auto& f : t.Fields())
            row.push_back(f->Stored());
        out.push_back(std::move(row));
    }
    return out;
}

TestDatabase Staff()
{
    auto db = TestDatabase::Create();
    db.WithRow("prs_main.adt", {{"PersNr", 17}, {"Name", "Alt"}, {"Passwort", "°x"},
                                {"Freigabe", "3333333333"}, {"Anmeldename", "alt"}, {"Aktiv", true}})
        .WithRow("prs_main.adt", {{"PersNr", 99}, {"Name", "Weg"}, {"Aktiv", true}})
        .WithRow("stat.adt", {{"PersNr", 17}, {"Name", "Alt"}, {"Status", "Kommt 07:58"},
                              {"Buchstat", 1}, {"PstammNr", 17}})
        .WithRow("stat.adt", {{"PersNr", 99}, {"Name", "Weg"}, {"PstammNr", 99}});
    return db;
}

struct Snapshot
{
    std::vector<std::vector<db::Value>> persons;
    std::vector<std::vector<db::Value>> status;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(db::Connection& c)
{
    return {Rows(c, "prs_main.adt", "PERSNR"), Rows(c, "stat.adt", "PERSNR")};
}

} // namespace

TEST(PersonnelImport, MapsTheSiblingRowsAndRebuildsThePresenceList)
{
    auto db = Staff();
    Sibling sibling;
    sibling
        .Row({{"PersNr", "00017"}, {"Name", "Kühn"}, {"Vorname", "Jörg"}, {"Kartennr", 4711},
              {"Modell1", 3}, {"Modell4", 8}, {"JahresUrlaub", 27.5}, {"AbteilungNr", "4"},
              {"AbteilungName", "Versand"}, {"Zeichen", "JK"}, {"Gruppennummer", "2"},
              {"Gruppenname", "Früh"}, {"Geburtsdatum", At("1970-05-31")}, {"Telefon", "0711 1"},
              {"Fax", "0711 2"}, {"Mobil", "0170 3"}, {"Email", "jk@example.org"},
              // never imported
              {"Passwort", "geheim"}, {"Freigabe", "3333333333"}, {"Anmeldename", "jk"},
              {"Eintritt", At("2001-01-01")}, {"Strasse", "Hauptstr. 1"}, {"Tel", "99"},
              {"Modell", "BDE"}, {"VarioPause", 0.02}})
        .Row({{"PersNr", "Nr. 5"}, {"Name", "Ohnekarte"}});

    dialogs::Recorder shown;
    shown.QueueAnswers({true});
    EXPECT_EQ(ImportPersonnel(db.Connection()), 2);
    EXPECT_EQ(shown.Texts(), (std::vector<std::string> {ImportQuestion}));

    db::Table t(db.Connection(), "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2) << "person 99 is gone";
    ASSERT_TRUE(t.FindKey({5}));
    EXPECT_EQ(t.FieldByName("Kartennr").AsString(), "0") << "an empty card number";
    EXPECT_TRUE(t.FieldByName("Geburtsdatum").IsNull());
    ASSERT_TRUE(t.FindKey({17}));
    const std::pair<const char*, const char*> copied[] = {
        {"Name", "Kühn"},         {"Vorname", "Jörg"},     {"Kartennr", "4711"},
        {"Modell1", "3"},         {"Modell4", "8"},        {"JahresUrlaub", "27,5"},
        {"AbteilungNr", "4"},     {"AbteilungName", "Versand"}, {"Zeichen", "JK"},
        {"Gruppennummer", "2"},   {"Gruppenname", "Früh"}, {"Geburtsdatum", "31.05.1970"},
        {"Telefon", "0711 1"},    {"Fax", "0711 2"},       {"Mobil", "0170 3"},
        {"Email", "jk@example.org"}, {"Aktiv", "True"}};
    for (const auto& [field, text] : copied)
        EXPECT_EQ(t.FieldByName(field).AsString(), text) << field;
    for (const char* empty : {"Passwort", "Freigabe", "Anmeldename", "Eintritt", "Strasse", "Tel",
                              "Modell", "VarioPause", "Modell2", "Modell5"})
        EXPECT_TRUE(t.FieldByName(empty).IsNull()) << empty;

    // The presence list holds exactly the new persons; the surviving row keeps its state.
    db::Table stat(db.Connection(), "stat.adt");
    stat.SetIndexFieldNames("PERSNR");
    stat.Open();
    EXPECT_EQ(stat.RecordCount(), 2);
    ASSERT_TRUE(stat.FindKey({17}));
    EXPECT_EQ(stat.FieldByName("Name").AsString(), "Kühn");
    EXPECT_EQ(stat.FieldByName("Abteilung").AsInteger(), 4);
    EXPECT_EQ(stat.FieldByName("Status").AsString(), "Kommt 07:58");
    ASSERT_TRUE(stat.FindKey({5}));
    EXPECT_TRUE(stat.FieldByName("Status").IsNull());
    EXPECT_FALSE(stat.FindKey({99}));

    // The sibling table is only read.
    db::Table theirs(sibling.Connection(), "prs_main.adt");
    theirs.Open();
    EXPECT_EQ(theirs.RecordCount(), 2);
}

TEST(PersonnelImport, RefusesBadInputWithAMessageAndChangesNothing)
{
    using Setup = std::function<void(Sibling&)>;
    const auto longName = std::string(41, 'x');
    struct Case
    {
        const char* name;
        Setup setup;
        const char* message; // a part of the one message shown after the question
    } cases[] = {
        {"a number without digits",
         [](Sibling& s) { s.Row({{"PersNr", "1"}}).Row({{"PersNr", "abc"}}); },
         "Zeile 2 der Velsmar-Personaltabelle hat die Personalnummer \"abc\""},
        {"number 0", [](Sibling& s) { s.Row({{"PersNr", "0"}}); }, "Zeile 1"},
        {"a negative number", [](Sibling& s) { s.Row({{"PersNr", "-5"}}); }, "\"-5\""},
        {"a number twice",
         [](Sibling& s) { s.Row({{"PersNr", "17"}}).Row({{"PersNr", "2"}}).Row({{"PersNr", "017"}}); },
         "Zeile 3 der Velsmar-Personaltabelle hat die Personalnummer 17 wie schon Zeile 1"},
        {"no rows", [](Sibling&) {}, "enthält keine Personen"},
        {"a text longer than our field",
         [&longName](Sibling& s) {
             s.Row({{"PersNr", "1"}});
             // Written past the layer, which would cut it.
             s.Connection().ExecSQL("UPDATE \"prs_main\" SET \"Name\" = '" + longName + "'");
         },
         "Zeile 1 der Velsmar-Personaltabelle: Name hat 41 Zeichen, der Personalstamm fasst nur 40"},
        {"a value of the wrong kind",
         [](Sibling& s) {
             s.Row({{"PersNr", "1"}});
             s.Connection().ExecSQL("UPDATE \"prs_main\" SET \"Modell2\" = 'drei'");
         },
         "Zeile 1 der Velsmar-Personaltabelle: Modell2"},
        {"a declared field missing",
         [](Sibling& s) {
             s.Row({{"PersNr", "1"}});
             s.Connection().ExecSQL("ALTER TABLE \"prs_main\" DROP COLUMN \"Weg\"");
         },
         "Die Velsmar-Personaltabelle kann nicht geöffnet werden: Das Feld Weg fehlt"},
        {"no table at all",
         [](Sibling& s) { s.Connection().DropTable("prs_main.adt"); },
         "Die Tabelle prs_main.adt wurde nicht gefunden"},
        {"no alias", [](Sibling& s) { s.SetAliasFile("[DATABASES]\nQuillmarek=/x\n"); },
         "Der Alias LBRM ist in ADS.INI nicht eingetragen."},
        {"an alias pointing nowhere",
         [](Sibling& s) {
             s.SetAliasFile("[DATABASES]\nLBRM=" + (s.Folder() / "fehlt").string() + "\n");
         },
         "Datenbankfehler (1) LBRM / LR"},
    };
    for (const Case& c : cases) {
        auto db = Staff();
        Sibling sibling;
        c.setup(sibling);
        const Snapshot before = Take(db.Connection());
        dialogs::Recorder shown;
        shown.QueueAnswers({true});
        EXPECT_FALSE(ImportPersonnel(db.Connection())) << c.name;
        const auto texts = shown.Texts();
        ASSERT_EQ(texts.size(), 2u) << c.name;
        EXPECT_NE(texts[1].find(c.message), std::string::npos) << c.name << ": " << texts[1];
        EXPECT_TRUE(Take(db.Connection()) == before) << c.name;
    }
}

TEST(PersonnelImport, NoChangesNothingAndTouchesNoDatabase)
{
    auto db = Staff();
    const Snapshot before = Take(db.Connection());
    ::unsetenv("WINDIR"); // not even the alias file is read
    dialogs::Recorder shown; // an empty queue answers "Nein"
    EXPECT_FALSE(ImportPersonnel(db.Connection()));
    EXPECT_EQ(shown.Texts(), (std::vector<std::string> {ImportQuestion}));
    EXPECT_TRUE(Take(db.Connection()) == before);
}

TEST(PersonnelImport, AWriteFailingPartWayLeavesPersonnelAndPresenceListAsBefore)
{
    // Writes: 1 empties prs_main, 2 to 4 the three persons, then the presence list rebuild.
    for (const int failing : {1, 2, 4, 5, 8}) {
        auto db = Staff();
        Sibling sibling;
        sibling.Row({{"PersNr", "1"}, {"Name", "Eins"}})
            .Row({{"PersNr", "2"}, {"Name", "Zwei"}})
            .Row({{"PersNr", "3"}, {"Name", "Drei"}});
        const Snapshot before = Take(db.Connection());
        auto persons = ReadSiblingPersonnel(sibling.Connection());
        ASSERT_TRUE(persons);
        db.Connection().FailNthWrite(failing);
        const auto replaced = ReplacePersonnel(db.Connection(), *persons);
        db.Connection().FailNthWrite(0);
        ASSERT_FALSE(replaced) << failing;
        EXPECT_NE(replaced.Error().find("Übernahme aus Velsmar fehlgeschlagen"), std::string::npos);
        EXPECT_NE(replaced.Error().find("Der Personalstamm bleibt unverändert."), std::string::npos);
        EXPECT_TRUE(Take(db.Connection()) == before) << "failing write " << failing;
    }
}

TEST(PersonnelImport, NewSiblingDatabaseHoldsTheDeclaredTableOnly)
{
    Sibling sibling;
    auto& c = sibling.Connection();
    EXPECT_EQ(c.ListTables(), (std::vector<std::string> {"prs_main.adt"}));
    const auto columns = c.Columns("prs_main.adt");
    ASSERT_EQ(columns.size(), SiblingPersonnelTable().fields.size());
    EXPECT_EQ(columns.front().name, "PersNr");
    EXPECT_EQ(columns.front().type, db::FieldType::Char);
    EXPECT_THROW(CreateSiblingDatabase(c, sibling.Folder()), db::Error) << "never over a database";
}
