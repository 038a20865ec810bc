// Report-script data access against a real database of the tests' company: the SQL as the engine
// gets it, refused writes, FOR and master-detail orders, every field kind, TS, FOR TEXT with its
// wrapping, QUERY.
#include "script_fixture.h"

#include "db/table.h"
#include "output/script_run.h"

#include <QString>

#include <gtest/gtest.h>

namespace kavor::output::test {
namespace {

using Calls = std::vector<std::string>;

// Builds the entry that a plain PUT V of `text` is expected to leave in the list Run returns.
std::string Put(const std::string& text)
{
    return "PutText 1 0 [" + text + "]";
}

// Three persons; day rows for persons 1 and 3.
struct DataBench : ScriptBench
{
    DataBench()
    {
        ScriptProgram().AliasKey = "KAVOR";
        db.WithPerson(1, "Meier").WithPerson(2, "Müller").WithPerson(3, "Schulz");
        // Person 1's rows are inserted with 02.03 before 01.03, so the expected order 01 then 02
        // in the master-detail test comes from the index, not from insertion.
        for (const auto& [nr, day, k] : std::vector<std::tuple<int, const char*, double>> {
                 {1, "2024-03-02", 7.5}, {1, "2024-03-01", 8}, {3, "2024-03-01", 6.25}})
            db.WithRow("k_tag.adt", {{"Persnr", nr}, {"Datum", day}, {"K01", k}});
    }
};

// Between DEBUG and NODEBUG the trace holds the rewritten SQL and a record count written when the
// slot closes; field names match without regard to case, and ALIAS stores its value upper-cased.
TEST(ScriptData, SqlReachesTheEngineRewrittenAndIsTraced)
{
    DataBench b;
    ClearErrorLines();
    EXPECT_EQ(b.Run("ALIAS = 'x'; DEBUG; SQL.T1 = 'SELECT \"a\" AS {Wert}, Name FROM prs_main.adt "
                    "WHERE Name = \"Meier\"'; NODEBUG; FOR T1 { PUT V, T1.wert ++ t1.NAME; };"),
              Calls {Put("aMeier")});
    EXPECT_EQ(ErrorLines(), (std::vector<std::string> {
                                "SELECT 'a' AS \"Wert\", Name FROM prs_main WHERE Name = 'Meier'",
                                "RecordCount T1 = 1"}));
    EXPECT_EQ(ScriptProgram().AliasKey, "X");
    ClearErrorLines();
}

TEST(ScriptData, StatementsThatWouldChangeDataAreRefusedBeforeAnythingRuns)
{
    DataBench b;
    const char* refused[] = {
        "DELETE FROM prs_main",
        "UPDATE prs_main SET Name = {x}",
        "INSERT INTO prs_main (PersNr) VALUES (9)",
        "DROP TABLE prs_main",
        "CREATE TABLE neu (a)",
        "ATTACH {x.db} AS y",
        "PRAGMA journal_mode = DELETE",
        "SELECT 1; DELETE FROM prs_main",
        "BEGIN",
    };
    for (const char* sql : refused) {
        // Error returns the script's error text, so each statement is checked on its own.
        const std::string error = b.Error(std::string("SQL.T3 = '") + sql + "';");
        EXPECT_NE(error.find("SQL.T3: nur lesende Abfragen"), std::string::npos) << sql << error;
    }
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT COUNT(*) AS n FROM prs_main'; PUT V, T1.N;"), Calls {Put("3")});
    KAVOR_SQLITE_REPORT_SQL("PRAGMA");
    EXPECT_EQ(b.Run("SQL.T1 = 'PRAGMA table_info(prs_main)'; PUT V, T1.NAME;"), Calls {Put("PersNr")});
}

// Errors read "line:column message"; slots run T1 to T10, but TS accepts only table numbers 1 to
// 9, as the T10 case shows.
TEST(ScriptData, FailuresOfSqlAndRelNameTheirSlot)
{
    DataBench b;
    EXPECT_EQ(b.Error("SQL.T2 = 'SELECT * FROM fehlt';").substr(0, 48),
              "2:1 Fehler beim Öffnen Tabelle 2 SQL :\rSELECT *");
    EXPECT_EQ(b.Error("REL.T4 = 'fehlt.adt', NONE, 'ID', '';").substr(0, 37),
              "2:1 Fehler beim Öffnen REL-Tabelle 4");
    const std::initializer_list<std::pair<const char*, const char*>> errors = {
        {"SQL.T11 = 'x';", "1:9 SQL.T1..T10 erwartet !"},
        {"REL.TX = 'x', NONE, '', '';", "1:8 REL.T1..T10 erwartet !"},
        {"REL.T2 = 'k_tag', T2, 'PERSNR', 'PersNr';", "1:23 Tabelle = Rel-Tabelle !"},
        {"REL.T2 = 'k_tag', X2, 'PERSNR', 'PersNr';", "1:23 T1..T10 erwartet !"},
        {"REL.T2 = 'k_tag' NONE;", "1:19 , erwartet"},
        {"NEXT X;", "1:7 T1..T10 erwartet !"},
        {"FOR T1 NL;", "1:9 { erwartet"},
        {"FOR T5 { };", "1:10 Tabelle T5 ist nicht geöffnet"},
        {"PUT V, T1.;", "1:11 Form Tnn.Feldname erwartet"},
        {"PUT V, T11;", "1:11 T1..T10 erwartet !"},
        {"PUT V, TS('T10.NAME');", "1:22 Format TS('Tn.feldname') gefordert ist: T10.NAME"},
        {"PUT V, TS('TA.NAME');", "1:21 Tabellennummer 1..9 erforderlich"},
        {"FOR TEXT X.Y { };", "1:14 T1..T10 erwartet !"},
        {"FOR TEXT TX.Y { };", "1:15 T1..T10.. erwartet"},
        {"DATABASE = X;", ""},
        {"DATABASE X;", "1:11 = erwartet"},
    };
    // An empty expected text, as for "DATABASE = X;", means the statement is accepted.
    for (const auto& [script, error] : errors)
        EXPECT_EQ(b.Error(script), error) << script;
    // With the alias cleared, SQL and REL are still rejected inside IF 0, so the check happens
    // while the script is parsed and not only when it runs.
    ScriptProgram().AliasKey.clear();
    EXPECT_EQ(b.Error("IF 0 { SQL.T1 = 'x'; };"), "1:15 Vor SQL Alias festlegen !");
    EXPECT_EQ(b.Error("IF 0 { REL.T1 = 'x'; };"), "1:15 Vor Rel.Tx Alias festlegen !");
}

// FOR walks the rows in query order, and afterwards IF T1 is false; on an empty result the body is
// still parsed once, so the bad PUT Q in the second FOR is reported while 'x' is never printed.
TEST(ScriptData, ForWalksEveryRowAndAnEmptySlotReadsTheBodyOnce)
{
    DataBench b;
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT PersNr FROM prs_main ORDER BY PersNr DESC'; "
                    "FOR T1 { PUT V, T1.PERSNR; }; IF T1 { PUT V, 'noch'; } ELSE { PUT V, 'aus'; };"),
              (Calls {Put("3"), Put("2"), Put("1"), Put("aus")}));
    KAVOR_SQLITE_REPORT_SQL("WHERE 0");
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT PersNr FROM prs_main WHERE 0'; FOR T1 { PUT V, 'x'; }; "
                    "FOR T1 { PUT Q; };"),
              Calls {"ERROR 1:87 V,L,R oder C erwartet"});
    // IF T1 reads row 1 and NEXT moves to row 2; after SKIP and NEXT the slot and an unknown field
    // together print "FALSE?".
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT PersNr FROM prs_main'; IF T1 { PUT V, T1.PERSNR; }; NEXT T1; "
                    "PUT V, T1.PERSNR; SKIP T1; NEXT T1; PUT V, T1 ++ T1.UNBEKANNT;"),
              (Calls {Put("1"), Put("2"), Put("FALSE?")}));
    // BREAK leaves the FOR loop straight after the row with PersNr 2.
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT PersNr FROM prs_main'; FOR T1 { PUT V, T1.PERSNR; "
                    "IF T1.PERSNR = 2 { BREAK; }; };"),
              (Calls {Put("1"), Put("2")}));
}

// REL.T2 follows its master by PersNr, whether the master is a REL table or an SQL query, and
// shows only that person's rows in DATUM order; person 2 has none, and the day values come out as
// whole numbers (7.5 as 8, 6.25 as 6).
TEST(ScriptData, DetailFollowsItsMasterTableOrQuery)
{
    DataBench b;
    const Calls expected {Put("1 Meier"), Put("01.03.2024 8"), Put("02.03.2024 8"), Put("2 Müller"),
                          Put("3 Schulz"), Put("01.03.2024 6")};
    EXPECT_EQ(b.Run("REL.T1 = 'prs_main.adt', NONE, 'PERSNR', ''; "
                    "REL.T2 = 'k_tag', T1, 'PERSNR;DATUM', 'PersNr'; "
                    "FOR T1 { PUT V, T1.PERSNR ++ ' ' ++ T1.NAME; "
                    "FOR T2 { PUT V, T2.DATUM ++ ' ' ++ T2.K01; }; };"),
              expected);
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT PersNr, Name FROM prs_main ORDER BY PersNr'; "
                    "REL.T2 = 'k_tag.ADT', T1, 'PERSNR;DATUM', 'PersNr'; "
                    "FOR T1 { PUT V, T1.PERSNR ++ ' ' ++ T1.NAME; "
                    "FOR T2 { PUT V, T2.DATUM ++ ' ' ++ T2.K01; }; };"),
              expected);
    // The master's link field is not named by the script: the master is read whole for it.
    EXPECT_EQ(b.Run("REL.T1 = 'prs_main.adt', NONE, 'NAME', ''; "
                    "REL.T2 = 'k_tag', T1, 'PERSNR;DATUM', 'PersNr'; "
                    "FOR T1 { PUT V, T1.NAME; FOR T2 { PUT V, T2.K01; }; };"),
              (Calls {Put("Meier"), Put("8"), Put("8"), Put("Müller"), Put("Schulz"), Put("6")}));
    // Filter and start key.
    EXPECT_EQ(b.Run("REL.T3 = 'k_tag', NONE, 'PERSNR;DATUM', '', 'K01 < 8', '1'; "
                    "PUT V, T3.PERSNR ++ ' ' ++ T3.DATUM; NEXT T3; PUT V, T3.PERSNR;"),
              (Calls {Put("1 02.03.2024"), Put("3")}));
}

// Each field type has its own default text: doubles and money are rounded to whole numbers, dates
// use dd.mm.yyyy, times and timestamps drop the seconds, a logical gives True, and an empty date
// gives nothing.
TEST(ScriptData, EveryFieldKindBecomesItsValue)
{
    DataBench b;
    db::TableDef def;
    def.file = "arten.adt";
    using T = db::FieldType;
    def.fields = {{"Nr", T::Integer},  {"Kurz", T::Short},     {"Zahl", T::Double},
                  {"Geld", T::Money},  {"Name", T::Char, 20},  {"Tag", T::Date},
                  {"Uhr", T::Time},    {"Zeit", T::TimeStamp}, {"Ja", T::Logical},
                  {"Notiz", T::Memo},  {"Leer", T::Date}};
    def.indexes = {{"NR", "NR", false}};
    b.db.Connection().CreateTable(def);
    b.db.WithRow("arten.adt", {{"Nr", 7}, {"Kurz", 3}, {"Zahl", 1234.5}, {"Geld", 2.25},
                               {"Name", "Größe"}, {"Tag", "2024-03-04"}, {"Uhr", "07:58:00"},
                               {"Zeit", "2024-03-04 07:58:09.000"}, {"Ja", 1},
                               {"Notiz", "  eins\r\nzwei\rdrei\n  "}});
    const std::string fields = "T1.NR, T1.KURZ, T1.ZAHL, T1.GELD, T1.NAME, T1.TAG, T1.UHR, T1.ZEIT, "
                               "T1.JA, T1.NOTIZ, T1.LEER";
    Calls expected {Put("7"), Put("3"), Put("1235"), Put("2"), Put("Größe"), Put("04.03.2024"),
                    Put("07:58"), Put("04.03.2024 07:58"), Put("True"), Put("eins  zwei drei"),
                    Put("")};
    // Splits the field list at ", " into one PUT V per field, so the expected results line up one
    // to one.
    std::string script = "REL.T1 = 'arten', NONE, 'NR', ''; ";
    std::string rest = fields;
    while (!rest.empty()) {
        const auto comma = rest.find(", ");
        script += "PUT V, " + rest.substr(0, comma) + "; ";
        rest = comma == std::string::npos ? "" : rest.substr(comma + 2);
    }
    EXPECT_EQ(b.Run(script), expected);
    // The same through a query, with the engine's types of the columns.
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT * FROM arten'; PUT L:20, T1.ZAHL, F:2; PUT V, T1.LEER, DATE; "
                    "PUT V, TS('t1.tag'), DAY;"),
              (Calls {"PutText 2 20 [1234,50]", Put(""), Put("Mo 04.03.2024")}));
    // A table the catalogue does not know opens with the engine's columns.
    b.db.Connection().ExecSQL("CREATE TABLE fremd (a INTEGER, b TEXT)");
    b.db.Connection().ExecSQL("INSERT INTO fremd VALUES (5, 'fünf')");
    EXPECT_EQ(b.Run("REL.T1 = 'fremd', NONE, '', ''; PUT V, T1.A ++ T1.B;"), Calls {Put("5fünf")});
}

// Inside IF 0 the field is only parsed, so its trace line has no value; TS on a line that runs
// reads "Meier".
TEST(ScriptData, FieldsReadOnlyWhenExecuted)
{
    DataBench b;
    ClearErrorLines();
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT Name FROM prs_main'; DEBUG; IF 0 { H01 = T1.NAME; }; "
                    "H02 = TS('T1.NAME');"),
              Calls {});
    EXPECT_EQ(ErrorLines(), (std::vector<std::string> {"IF", "[NEIN]", "T1.NAME = ", "TS(T1.NAME)",
                                                      "T1.NAME = Meier", "T1.NAME = Meier",
                                                      "H02 = Meier"}));
    ClearErrorLines();
}

struct WrapCase
{
    const char* line;
    // Because the measure counts one pixel per character, width is a character count.
    int width; // pixels; every character is one pixel
    std::vector<std::string> parts;
};

// Each part keeps the separator it ended on, such as a space or a slash; a word longer than the
// width stays whole with its space; "!" and ":" start no new part.
TEST(ScriptData, WrapTextPartsContinueBehindTheirSeparator)
{
    const WrapCase cases[] = {
        {"ab/cd", 3, {"ab/", "cd"}},
        {"ab cd ef", 7, {"ab cd ", "ef"}},
        {"ab cd ef", 100, {"ab cd ef"}},
        {"Hallo!", 100, {"Hallo!"}},
        {"Ende:", 3, {"Ende:"}},
        {"(a) b", 5, {"(a)", "b"}},
        {"abcdefgh ij", 4, {"abcdefgh ", "ij"}},
        {"a b c", 2, {"a ", "b ", "c"}},
        {"Größe über", 7, {"Größe ", "über"}},
    };
    const auto measure = [](const std::u32string& t) { return static_cast<int>(t.size()); };
    for (const auto& c : cases) {
        const std::u32string line = [&] {
            std::u32string u;
            for (char32_t ch : QString::fromUtf8(c.line).toStdU32String())
                u.push_back(ch);
            return u;
        }();
        std::vector<std::string> parts;
        // WrapTextPart takes a 1-based position and moves it on; the cap of 10 parts ends the loop
        // if a call ever fails to advance.
        int pos = 1;
        while (pos <= static_cast<int>(line.size()) && parts.size() < 10)
            parts.push_back(QString::fromStdU32String(WrapTextPart(line, pos, c.width, measure))
                                .toStdString());
        EXPECT_EQ(parts, c.parts) << c.line << " " << c.width;
    }
}

// FOR TEXT runs its body once per line and takes the text as TEXTFIELD: "abc" followed by two CR
// LF pairs gives two lines, and a width argument splits a line into parts.
TEST(ScriptData, ForTextTakesLinesAndParts)
{
    KAVOR_SQLITE_REPORT_SQL("char");
    DataBench b;
    b.db.Connection().ExecSQL("UPDATE prs_main SET Name = 'abc' || char(13) || char(10) || "
                              "char(13) || char(10) WHERE PersNr = 1");
    b.db.Connection().ExecSQL("UPDATE prs_main SET Name = 'eins zwei drei' WHERE PersNr = 2");
    // Two lines, "abc" and an empty one: the break at the end adds none.
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT Name FROM prs_main WHERE PersNr = 1'; "
                    "FOR TEXT T1.NAME { PUT V, '[' ++ TEXTFIELD ++ ']'; };"),
              (Calls {Put("[abc]"), Put("[]")}));
    // Every character is 10 px at 96 px per inch: 10 mm hold three characters.
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT Name FROM prs_main WHERE PersNr = 2'; "
                    "FOR TEXT T1.NAME, 3 { PUT V, TEXTFIELD20; };"),
              (Calls {Put("eins "), Put("zwei "), Put("drei")}));
    // A single-line name gives one pass, and a NULL field never runs the body.
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT Name FROM prs_main WHERE PersNr = 3'; "
                    "FOR TEXT T1.NAME { PUT V, TEXTFIELD; }; SQL.T2 = 'SELECT NULL AS n'; "
                    "FOR TEXT T2.N { PUT V, 'nie'; };"),
              Calls {Put("Schulz")});
}

// QUERY fills the named parameters from the input dialog, widening the list to P4 with an empty
// P3, and writes the date answer back into P2 as text; a cancel makes RunScript return false with
// nothing handed over.
TEST(ScriptData, QueryAsksForParametersAndCancelEndsSilently)
{
    DataBench b;
    dialogs::Answer ok;
    ok.yes = true;
    ok.values = {"", "x", "", ""};
    ok.dates = {45356, 0, 0, 0};
    b.dialogs.QueueAnswer(ok);
    EXPECT_EQ(b.Run("QUERY 'Auswahl', 'Bitte angeben', 'Von', P2:DATE, 'Text', P4; PUT V, P2 ++ P4;",
                    {"a", "01.02.2024"}),
              Calls {Put("05.03.2024x")});
    EXPECT_EQ(b.lastParams, (std::vector<std::string> {"a", "05.03.2024", "", "x"}));
    EXPECT_EQ(FormInputx().Caption, "Auswahl");
    EXPECT_EQ(FormInputx().Label[0], "Von");
    EXPECT_TRUE(FormInputx().IsDate[0]);

    b.handOvers.clear();
    b.Store("T", "QUERY 'a', 'b', 'c', P1; PUT V, 'nie';");
    std::vector<std::string> params;
    b.dialogs.Clear();
    EXPECT_FALSE(RunScript(params, "T", true, 1));
    EXPECT_TRUE(b.handOvers.empty());
    EXPECT_TRUE(b.dialogs.ShownTexts().empty() || b.dialogs.ShownTexts()[0].kind == dialogs::Kind::Inputx);
    // With five prompt pairs the parser expects ";" after the fourth, so four is the most one
    // QUERY takes.
    EXPECT_EQ(b.Error("IF 0 { QUERY 'a', 'b', 'c', P1, 'd', P2, 'e', P3, 'f', P4, 'g', P5; };"),
              "1:60 \";\" erwartet");
}

TEST(ScriptData, AQueryOfManyRowsIsWalkedWithoutReadingItWhole)
{
    // The loop reaches the last row, and H01 holds its value.
    DataBench b;
    // 200,000 rows from the engine; FOR stops nothing, the body counts in H01.
    EXPECT_EQ(b.Run("SQL.T1 = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                    "WHERE i < 200000) SELECT i FROM n'; H01 = 0; FOR T1 { H01 = T1.I; }; PUT V, H01;"),
              Calls {Put("200000")});
}

// A trace that fills the message list ("… weitere Zeilen ausgelassen") still ends with what the
// traced query read, and with the engine's reason for a query that failed: both sum up lines
// before them. The count, written when the slot closes, used to be left out like any line.
TEST(ScriptData, AFullTraceStillTellsWhatTheQueryReadAndWhyOneFailed)
{
    // The list is filled to 10 lines below MaxErrorLines, so the walk's trace overflows it; the
    // last two lines are still the cut marker and the record count.
    DataBench b;
    ClearErrorLines();
    // The list holds a few lines less than it may: the walk's own trace fills it.
    for (std::size_t i = 0; i + 10 < MaxErrorLines; ++i)
        AddErrorLine("vorher");
    EXPECT_EQ(b.Run("DEBUG; SQL.T1 = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                    "FROM n WHERE i < 50) SELECT i FROM n'; FOR T1 { H01 = T1.I; }; PUT V, H01;"),
              Calls{Put("50")});
    std::vector<std::string> tail(ErrorLines().end() - 2, ErrorLines().end());
    EXPECT_EQ(tail, (std::vector<std::string>{ErrorLinesCutText, "RecordCount T1 = 50"}));

    // A failing traced query adds exactly one line, and that line names the missing table.
    const std::size_t before = ErrorLines().size();
    EXPECT_NE(b.Error("DEBUG; SQL.T2 = 'SELECT * FROM fehlt';"), "");
    ASSERT_EQ(ErrorLines().size(), before + 1);
    EXPECT_NE(ErrorLines().back().find("fehlt"), std::string::npos) << ErrorLines().back();
    ClearErrorLines();
}

} // namespace
} // namespace kavor::output::test
