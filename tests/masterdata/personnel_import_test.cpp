// The personnel window's services beyond one person's fields, without the window: the rights
// grid over "#rechte.adt" (load, click and store rules) and the import of the sibling product's
// persons through the alias "LBRM" (mapping, refusals, all-or-nothing).
#include "sibling_fixture.h"
#include "test_database.h"

#include "codepage.h"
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
    // The grid's table has ten rows, walked in order; each row yields one letter of the result.
    db::Table& t = grid.Table();
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) {
        std::string ticked;
        // The letter's position in "KAED" is the column index handed to RightsColumn; for example,
        // "E" is at 2.
        for (const char* letter : {"K", "A", "E", "D"})
            if (t.FieldByName(RightsColumn(static_cast<int>(std::string("KAED").find(letter))))
                    .AsBoolean())
                ticked += letter;
        // No ticked box gives "-", one gives its letter, and two or more give "?".
        out += ticked.empty() ? "-" : ticked.size() == 1 ? ticked : "?";
    }
    return out;
}

} // namespace

// Each character of the Freigabe text sets one area's level. Digits 0 to 3 map to K, A, E and D,
// digits above 3 count as Adm, and anything else counts as Kein. Store always writes ten digits
// back.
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
    // The same grid is reused, so each Load must fully replace the previous case's boxes.
    for (const Case& c : cases) {
        grid.Load(c.freigabe);
        EXPECT_EQ(Boxes(grid), c.boxes) << c.freigabe;
        EXPECT_EQ(grid.Store(), c.stored) << c.freigabe;
        // Load leaves the cursor on row Nr 1, which the Click test relies on when it clicks "on
        // the first row".
        EXPECT_EQ(grid.Table().FieldByName("Nr").AsInteger(), 1) << "stands on the first row";
    }
}

// Clicking a box makes it the only ticked box in its row. Clicking the box that is already ticked
// clears the row, which still stores as 0.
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
    // The cursor now stands on the third row. After the click only the third digit changes, from 3
    // to 1.
    grid.Click(LevelView);
    EXPECT_EQ(grid.Store(), "3313333333");
}

// The constructor creates the table named RightsTableName and fills it with ten rows; destroying
// the grid removes the table again.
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
            // Nr runs from 1 to 10 in the order the rows are read. The tenth area's name is empty.
            EXPECT_EQ(t.FieldByName("Nr").AsInteger(), static_cast<int>(names.size()) + 1);
            names.push_back(t.FieldByName("Bereich").AsString());
        }
        EXPECT_EQ(names, (std::vector<std::string> {"Konfiguration", "Zugangsrechte", "Stammdaten",
                                                     "Bewegungsdaten", "Übersicht", "Auswertung",
                                                     "Fehlzeitplaner", "Reports", "Admin", ""}));
        EXPECT_EQ(grid.Store(), "0000000000") << "all boxes clear at creation";
    }
    EXPECT_FALSE(c.TableExists(RightsTableName));
    // Because the first grid dropped its table, a new grid starts with ten fresh rows rather than
    // twenty.
    RightsGrid again(c); // a second window after the first: ten rows again
    EXPECT_EQ(again.Table().RecordCount(), 10);
}

// ---- Import ------------------------------------------------------------------------------------

namespace {

// Every column of every row of a table in its stored order, to compare before and after.
std::vector<std::vector<db::Value>> Rows(db::Connection& c, const char* table, const char* index)
{
    // Reads every field's stored value, sorted by the given index, so two reads of an unchanged
    // table compare equal.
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

// Provides the before-state for the import tests. Person 17 has a password, rights, a login and a
// presence status. Person 99 is absent from the sibling data in the mapping test and must vanish
// there.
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

// The defaulted equality compares both tables row by row and value by value.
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

// The sibling's PersNr text "00017" becomes person 17 and "Nr. 5" becomes person 5. Of the
// sibling's fields, only those listed in copied are taken over.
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
    // The Recorder keeps every dialog text and answers yes to the single import question. The
    // return value of 2 is the number of persons taken over.
    shown.QueueAnswers({true});
    EXPECT_EQ(ImportPersonnel(db.Connection()), 2);
    EXPECT_EQ(shown.Texts(), (std::vector<std::string> {ImportQuestion}));

    db::Table t(db.Connection(), "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2) << "person 99 is gone";
    ASSERT_TRUE(t.FindKey({5}));
    // The second sibling row has no card number; it is stored as "0", and its birth date stays
    // null.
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
    // These fields stay null. The sibling's Passwort, Freigabe, Anmeldename and similar values
    // must not arrive, and Modell2 and Modell5 were not given at all.
    for (const char* empty : {"Passwort", "Freigabe", "Anmeldename", "Eintritt", "Strasse", "Tel",
                              "Modell", "VarioPause", "Modell2", "Modell5"})
        EXPECT_TRUE(t.FieldByName(empty).IsNull()) << empty;

    // The presence list holds exactly the new persons; the surviving row keeps its state.
    db::Table stat(db.Connection(), "stat.adt");
    stat.SetIndexFieldNames("PERSNR");
    stat.Open();
    // The presence list now holds persons 17 and 5 only. Person 17 gets the new name and
    // department but keeps its "Kommt 07:58" status. Person 5 starts with a null status, and
    // person 99 is gone.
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
    // The sibling table still holds both rows after the import.
    EXPECT_EQ(theirs.RecordCount(), 2);
}

TEST(PersonnelImport, RefusesBadInputWithAMessageAndChangesNothing)
{
    using Setup = std::function<void(Sibling&)>;
    // 41 characters, one more than the 40 that prs_main's Name field holds.
    const auto longName = std::string(41, 'x');
    struct Case
    {
        const char* name;
        Setup setup;
        const char* message; // a part of the one message shown after the question
    } cases[] = {
        {"a number without digits",
         [](Sibling& s) {
             s.Row({{"PersNr", "1"}}).Row({{"PersNr", "abc"}});
         },
         "Zeile 2: Personalnummer \"abc\" ergibt keine Nummer über 0"},
        {"number 0",
         [](Sibling& s) {
             s.Row({{"PersNr", "0"}});
         },
         "Zeile 1"},
        {"a negative number",
         [](Sibling& s) {
             s.Row({{"PersNr", "-5"}});
         },
         "\"-5\""},
        {"a number twice",
         [](Sibling& s) {
             s.Row({{"PersNr", "17"}}).Row({{"PersNr", "2"}}).Row({{"PersNr", "017"}});
         },
         "Zeile 3: Personalnummer 17 wie schon Zeile 1"},
        {"no rows", [](Sibling&) {}, "enthält keine Personen"},
        {"a text longer than our field",
         [&longName](Sibling& s) {
             s.Row({{"PersNr", "1"}});
             // Written past the layer, which would cut it.
             s.Connection().ExecSQL("UPDATE \"prs_main\" SET \"Name\" = '" + longName + "'");
         },
         "Zeile 1: Name hat 41 Zeichen, der Personalstamm fasst nur 40"},
        {"a value of the wrong kind",
         [](Sibling& s) {
             s.Row({{"PersNr", "1"}});
             s.Connection().ExecSQL("UPDATE \"prs_main\" SET \"Modell2\" = 'drei'");
         },
         "Zeile 1: Modell2"},
        {"a declared field missing",
         [](Sibling& s) {
             s.Row({{"PersNr", "1"}});
             // Removing a declared column makes the sibling table fail to open, and the message
             // names the missing field.
             s.Connection().ExecSQL("ALTER TABLE \"prs_main\" DROP COLUMN \"Weg\"");
         },
         "Die Velsmar-Personaltabelle kann nicht geöffnet werden: Das Feld Weg fehlt"},
        {"no table at all", [](Sibling& s) { s.Connection().DropTable("prs_main.adt"); },
         "Die Tabelle prs_main.adt wurde nicht gefunden"},
        {"no alias", [](Sibling& s) { s.SetAliasFile("[DATABASES]\nQuillmarek=/x\n"); },
         "Der Alias LBRM ist in ADS.INI nicht eingetragen."},
        {"an alias pointing nowhere",
         [](Sibling& s) {
             // The alias entry exists but points to a folder "fehlt" inside the fixture that holds
             // no database.
             s.SetAliasFile("[DATABASES]\nLBRM=" + (s.Folder() / "fehlt").string() + "\n");
         },
         "Datenbankfehler (1) LBRM / LR"},
    };
    for (const Case& c : cases) {
        auto db = Staff();
        Sibling sibling;
        c.setup(sibling);
        // The snapshot is taken after setup and compared after the refused import to prove no row
        // changed.
        const Snapshot before = Take(db.Connection());
        dialogs::Recorder shown;
        shown.QueueAnswers({true});
        EXPECT_FALSE(ImportPersonnel(db.Connection())) << c.name;
        const auto texts = shown.Texts();
        // Two dialogs are shown: first the import question, then the refusal whose text must
        // contain the case's message part.
        ASSERT_EQ(texts.size(), 2u) << c.name;
        EXPECT_NE(texts[1].find(c.message), std::string::npos) << c.name << ": " << texts[1];
        EXPECT_TRUE(Take(db.Connection()) == before) << c.name;
    }
}

// Values the sibling's engine holds but our fields cannot: each refuses, naming row and field,
// instead of being cut, carried over as garbage or dropped.
TEST(PersonnelImport, RefusesValuesOurFieldsCannotHoldNamingRowAndField)
{
    struct Case
    {
        const char* name;
        const char* set; // SQL assignments on the sibling's second row
        const char* message;
    } cases[] = {
        {"a card number longer than ours", "\"Kartennr\" = 4611686018427387904",
         "Zeile 2: Kartennr 4611686018427387904 hat 19 Stellen, der Personalstamm fasst nur 15"},
        {"a card number of 16 digits", "\"Kartennr\" = 1234567890123456",
         "Zeile 2: Kartennr 1234567890123456 hat 16 Stellen"},
        {"a card number that is no whole number", "\"Kartennr\" = 12.5",
         "Zeile 2: Kartennr ist keine ganze Zahl"},
        {"binary data in a text column", "\"Name\" = X'4DFC6C6C6572'",
         "Zeile 2: Name enthält Binärdaten statt Text"},
        {"a zero byte in a name", "\"Vorname\" = CAST(X'416E6E610042' AS TEXT)",
         "Zeile 2: Vorname enthält ein Nullbyte"},
        {"broken UTF-8 in a text", "\"Email\" = CAST(X'6BFC686E406578' AS TEXT)",
         "Zeile 2: Email enthält Binärdaten statt Text"},
        {"a control character", "\"Telefon\" = '0711' || char(7) || '1'",
         "Zeile 2: Telefon enthält ein Steuerzeichen"},
        {"30 February", "\"Geburtsdatum\" = '1970-02-30'",
         "Zeile 2: Geburtsdatum \"1970-02-30\" ist kein gültiges Datum"},
        {"a date that is no date", "\"Geburtsdatum\" = 'gestern'",
         "Zeile 2: Geburtsdatum \"gestern\" ist kein gültiges Datum"},
        {"month 13", "\"Geburtsdatum\" = '1970-13-01'", "Zeile 2: Geburtsdatum \"1970-13-01\""},
        {"a short model number out of range", "\"Modell3\" = 70000", "Zeile 2: Modell3: "},
        {"two faults in one row, both named",
         "\"Kartennr\" = 4611686018427387904, \"Geburtsdatum\" = '2001-04-31'",
         "Zeile 2: Kartennr 4611686018427387904 hat 19 Stellen, der Personalstamm fasst nur 15;\n"
         "        Geburtsdatum \"2001-04-31\" ist kein gültiges Datum"},
        {"two short faults on one line", "\"Fax\" = X'00', \"Mobil\" = X'01'",
         "Zeile 2: Fax enthält Binärdaten statt Text; Mobil enthält Binärdaten statt Text\n"},
    };
    for (const Case& c : cases) {
        auto db = Staff();
        Sibling sibling;
        sibling.Row({{"PersNr", "1"}, {"Name", "Gut"}})
            .Row({{"PersNr", "2"}, {"Name", "Schlecht"}});
        sibling.Connection().ExecSQL(std::string("UPDATE \"prs_main\" SET ") + c.set
                                     + " WHERE \"PersNr\" = '2'");
        const Snapshot before = Take(db.Connection());
        dialogs::Recorder shown;
        shown.QueueAnswers({true});
        EXPECT_FALSE(ImportPersonnel(db.Connection())) << c.name;
        const auto texts = shown.Texts();
        ASSERT_EQ(texts.size(), 2u) << c.name;
        EXPECT_NE(texts[1].find(c.message), std::string::npos) << c.name << ": " << texts[1];
        EXPECT_EQ(texts[1].find("Zeile 1"), std::string::npos) << c.name << ": the good row";
        // Every refusal must state that the personnel table stays unchanged.
        EXPECT_NE(texts[1].find("Der Personalstamm bleibt unverändert."), std::string::npos);
        EXPECT_TRUE(Take(db.Connection()) == before) << c.name;
    }
}

// Storable values at the edges pass: the longest card number, dates at the ends of months.
TEST(PersonnelImport, TakesValuesAtTheEdgesOfOurFields)
{
    auto db = Staff();
    Sibling sibling;
    sibling.Row({{"PersNr", "1"}, {"Name", "Gut"}});
    sibling.Connection().ExecSQL("UPDATE \"prs_main\" SET \"Kartennr\" = 999999999999999, "
                                 "\"Geburtsdatum\" = '2000-02-29', \"Name\" = 'Ölçü ẞ 😀'");
    // Reading and replacing are called directly here, without the question dialog that
    // ImportPersonnel shows.
    auto persons = ReadSiblingPersonnel(sibling.Connection());
    ASSERT_TRUE(persons) << persons.Error();
    ASSERT_EQ(persons->size(), 1u);
    // The card number comes back as text, all 15 digits kept.
    EXPECT_EQ((*persons)[0].kartennr, "999999999999999");
    ASSERT_TRUE(ReplacePersonnel(db.Connection(), *persons));
    db::Table t(db.Connection(), "prs_main.adt");
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    ASSERT_TRUE(t.FindKey({1}));
    EXPECT_EQ(t.FieldByName("Kartennr").AsString(), "999999999999999");
    // 29 February passes because 2000 is a leap year. Mixed scripts and an emoji must survive
    // unchanged in the Name field.
    EXPECT_EQ(t.FieldByName("Geburtsdatum").AsString(), "29.02.2000");
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Ölçü ẞ 😀");
}

// A row with many faults names each, in lines short enough for the unwrapped message box.
TEST(PersonnelImport, ARowWithManyFaultsNamesEachInShortLines)
{
    Sibling sibling;
    sibling.Row({{"PersNr", "7"}});
    sibling.Connection().ExecSQL(
        "UPDATE \"prs_main\" SET \"Kartennr\" = 4611686018427387904, "
        "\"Geburtsdatum\" = '1970-02-30', \"Name\" = X'00', \"Vorname\" = X'01', "
        "\"Email\" = X'02', \"Fax\" = X'03', \"Modell1\" = 70000");
    // Only one row is read, but it has seven faults, and reading must fail naming each of them.
    const auto read = ReadSiblingPersonnel(sibling.Connection());
    ASSERT_FALSE(read);
    const std::string& text = read.Error();
    for (const char* field :
         {"Kartennr", "Geburtsdatum", "Name", "Vorname", "Email", "Fax", "Modell1"})
        EXPECT_TRUE(text.find(" " + std::string(field) + " ") != std::string::npos
                    || text.find(" " + std::string(field) + ":") != std::string::npos)
            << field << ": " << text;
    size_t longest = 0;
    for (size_t start = 0; start < text.size();) {
        // The last line has no '\n', so find returns npos and std::min caps it at the text length.
        const size_t end = std::min(text.find('\n', start), text.size());
        // Length is counted in UTF-8 characters, not bytes, so umlauts in the message count once.
        longest = std::max(longest, Utf8Length(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    EXPECT_LE(longest, 110u) << text;
    // Row numbers count the sibling's rows from 1; they do not use the person number 7.
    EXPECT_EQ(text.find("Zeile 7: Kartennr"), std::string::npos) << "only the sibling's row 1";
    EXPECT_NE(text.find("Zeile 1: Kartennr"), std::string::npos) << text;
}

// Every bad row is found in one pass: the first 20 are listed in row order, the rest counted.
TEST(PersonnelImport, TheRefusalListsTwentyBadRowsAndCountsTheRest)
{
    struct Case
    {
        int rows;
        int badEvery; // every n-th row is bad
        int listed;
        const char* more; // empty: no count line
    } cases[] = {
        {3, 3, 1, ""},
        {40, 2, 20, ""},
        {50, 2, 20, "\nund 5 weitere\n"},
        {30, 1, 20, "\nund 10 weitere\n"},
    };
    for (const Case& c : cases) {
        Sibling sibling;
        for (int i = 1; i <= c.rows; ++i)
            sibling.Row({{"PersNr", std::to_string(i)}, {"Name", "P" + std::to_string(i)}});
        // 31 June is no valid date. Every row whose number divides by badEvery gets it, so the bad
        // rows are the multiples of badEvery.
        sibling.Connection().ExecSQL("UPDATE \"prs_main\" SET \"Geburtsdatum\" = '1999-06-31' "
                                     "WHERE CAST(\"PersNr\" AS INTEGER) % "
                                     + std::to_string(c.badEvery) + " = 0");
        const auto read = ReadSiblingPersonnel(sibling.Connection());
        ASSERT_FALSE(read) << c.rows;
        const std::string& text = read.Error();
        std::vector<int> listed;
        for (size_t at = text.find("\nZeile "); at != std::string::npos;
             at = text.find("\nZeile ", at + 1))
            listed.push_back(std::stoi(text.substr(at + 7)));
        std::vector<int> expected;
        // The expected list is the first `listed` multiples; for example, 50 rows with badEvery 2
        // give 2, 4, … 40.
        for (int i = c.badEvery; static_cast<int>(expected.size()) < c.listed; i += c.badEvery)
            expected.push_back(i);
        EXPECT_EQ(listed, expected) << text;
        // 40 rows with every second bad give exactly 20 bad rows, so no count line appears. 50
        // rows give 25, so five are counted as "weitere".
        if (*c.more)
            EXPECT_NE(text.find(c.more), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("weitere"), std::string::npos) << text;
    }
}

TEST(PersonnelImport, NoChangesNothingAndTouchesNoDatabase)
{
    auto db = Staff();
    const Snapshot before = Take(db.Connection());
    ::unsetenv("WINDIR"); // not even the alias file is read
    dialogs::Recorder shown; // an empty queue answers "Nein"
    // A refused question returns false, and only the question itself is shown.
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
        // FailNthWrite(n) makes the n-th write on the connection fail; 0 switches it off again
        // before the checks.
        db.Connection().FailNthWrite(failing);
        const auto replaced = ReplacePersonnel(db.Connection(), *persons);
        db.Connection().FailNthWrite(0);
        ASSERT_FALSE(replaced) << failing;
        EXPECT_NE(replaced.Error().find("Übernahme aus Velsmar fehlgeschlagen"), std::string::npos);
        EXPECT_NE(replaced.Error().find("Der Personalstamm bleibt unverändert."), std::string::npos);
        // Whichever write fails, the writes already done must be undone as well, so both tables
        // match their state before the import.
        EXPECT_TRUE(Take(db.Connection()) == before) << "failing write " << failing;
    }
}

TEST(PersonnelImport, NewSiblingDatabaseHoldsTheDeclaredTableOnly)
{
    Sibling sibling;
    auto& c = sibling.Connection();
    // A fresh sibling database holds the single declared table.
    EXPECT_EQ(c.ListTables(), (std::vector<std::string> {"prs_main.adt"}));
    const auto columns = c.Columns("prs_main.adt");
    // Its columns match SiblingPersonnelTable() in count. PersNr is a Char column, which is why
    // sibling person numbers are given as texts such as "00017".
    ASSERT_EQ(columns.size(), SiblingPersonnelTable().fields.size());
    EXPECT_EQ(columns.front().name, "PersNr");
    EXPECT_EQ(columns.front().type, db::FieldType::Char);
    // Creating a sibling database where one already exists throws db::Error.
    EXPECT_THROW(CreateSiblingDatabase(c, sibling.Folder()), db::Error) << "never over a database";
}
