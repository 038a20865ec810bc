// The report-script language as scripts see it: tables of small scripts with the exact calls
// they record or the exact "line:column text" of their first error.
#include "script_fixture.h"

#include "output/script_interp.h"

#include "capped_child.h"
#include "output/qt_canvas.h"
#include "output_fixture.h"
#include "shell/Funcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <map>

#include <unistd.h>

namespace kavor::output::test {
namespace {

struct Case
{
    const char* script;
    const char* expected; // the text PUT V recorded, or "ERROR " and the error
};

// Runs "PUT V, <expr>;" and gives the recorded text, or the error.
std::string Value(ScriptBench& b, const std::string& expr)
{
    const auto calls = b.Run("PUT V, " + expr + ";");
    if (calls.size() == 1 && calls[0].starts_with("ERROR "))
        return calls[0];
    if (calls.size() != 1 || !calls[0].starts_with("PutText 1 0 ["))
        return "unexpected: " + (calls.empty() ? std::string("nothing") : calls[0]);
    return calls[0].substr(13, calls[0].size() - 14);
}

void ExpectValues(ScriptBench& b, std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(Value(b, c.script), c.expected) << c.script;
}

// ---- Reader and literals ----------------------------------------------------------------------

TEST(ScriptReader, LiteralsCommentsAndCase)
{
    ScriptBench b; // today is 2024-03-04
    ExpectValues(b, {
        {"'abc'", "abc"},
        {"'a%b'", "a%b"},
        {"%a'b% 'x'", "x"},
        {"1.5", "2"},
        {"2.5", "3"},
        {"-5", "-5"},
        {"1.2.2024", "01.02.2024"},
        {"1.2.", "01.02.2024"},
        {"5.3.", "05.03.2023"},
        {"4.3.", "04.03.2024"},
        {"1.2.99", "01.02.1999"},
        {"1.2.0", "01.02.2024"},
        {"1.2.3.4 * 10", "12"},
        {"31.2.2024", "ERROR 1:17 Fehler im Datum"},
        {"$DATE", "04.03.2024"},
        {"$DATETIME", "04.03.2024 07:58"},
        {"$TIME", "07:58"},
        {"$FIRSTOFMONTH", "01.03.2024"},
        {"$LASTOFMONTH", "31.03.2024"},
        {"$FIRSTOFLASTMONTH", "01.02.2024"},
        {"$LASTOFLASTMONTH", "29.02.2024"},
        {"$FIRSTOFYEAR", "01.01.2024"},
        {"$LASTOFYEAR", "31.12.2024"},
        {"$FIRSTOFLASTYEAR", "01.01.2023"},
        {"$lastoflastyear", "31.12.2023"},
        {"$NOW", "ERROR 1:12 Systemvariable erwartet"},
        {"[name mit blank]", "NAME MIT BLANK"},
        {"HEUTE", "HEUTE"},
        {"H100", "H100"},
        {"straße", "STRASE"},
    });
    b.now = 45292.5; // 2024-01-01: "1.2." is the latest 1 February not after today
    EXPECT_EQ(Value(b, "1.2."), "01.02.2023");
}

TEST(ScriptReader, StringAcrossLinesAndUnclosedTexts)
{
    ScriptBench b;
    EXPECT_EQ(b.Run("PUT V, 'a\r\nb';"), std::vector<std::string> {"PutText 1 0 [a  b]"});
    EXPECT_EQ(b.Run("PUT V, 'a\nb';"), std::vector<std::string> {"PutText 1 0 [a  b]"});
    // Never closed: the literal swallows the rest and the statement fails at the end.
    EXPECT_EQ(b.Error("PUT V, 'abc;\r\nNL;"), "4:1 \";\" erwartet");
    EXPECT_EQ(b.Error("% offen\r\nPUT V, 'x';"), "");
    EXPECT_EQ(b.Error("PUT V, [abc"), "3:1 \";\" erwartet");
}

TEST(ScriptReader, ErrorPositionsCountFromOneOnTheirLine)
{
    ScriptBench b;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NL;\r\nNL;\r\n  PUT X, 1;", "3:8 V,L,R oder C erwartet"},
        {"PUT V,\t1;", "1:7 Bezeichner erwartet"},
        {"\tNL;", "1:1 Bezeichner erwartet"},
        {".5;", "1:1 Bezeichner erwartet"},
        {"PUT V, - 5;", "1:11 , erwartet"},
        {"PUT V, 1; FOO;", "1:14 Befehl erwartet"},
        {"PUT V, [" + std::string(130, 'x') + "];", "1:136 Bezeichner in [...] zu lang"},
    };
    for (const auto& [script, error] : cases)
        EXPECT_EQ(b.Error(script), error) << script;
    EXPECT_EQ(LastScriptRun().ErrorLine, 1);
    EXPECT_EQ(LastScriptRun().ErrorColumn, 136);
    EXPECT_EQ(LastScriptRun().ErrorOffset, 136);
    // The offset counts characters of the text joined with CR LF.
    b.Error("NL;\nPUT Q, 1;");
    EXPECT_EQ(LastScriptRun().ErrorOffset, 5 + 6);
}

TEST(ScriptReader, ParametersVariablesAndTheirLenientNumbers)
{
    ScriptBench b;
    auto one = [&](const std::string& script, std::vector<std::string> params) {
        const auto calls = b.Run(script, std::move(params));
        return calls.empty() ? std::string() : calls[0];
    };
    EXPECT_EQ(one("PUT V, P1 ++ '/' ++ P2;", {"x"}), "PutText 1 0 [x/?]");
    EXPECT_EQ(one("PUT V, PERS1;", {"y"}), "PutText 1 0 [y]");
    EXPECT_EQ(one("PUT V, PERSNR;", {"y"}), "PutText 1 0 [PERSNR]");
    EXPECT_EQ(one("PUT V, D1;", {"31.12.2024"}), "PutText 1 0 [31.12.2024]");
    EXPECT_EQ(one("PUT V, D2;", {"31.12.2024"}), "PutText 1 0 [?]");
    EXPECT_EQ(one("PUT V, D1;", {"31.02.2024"}), "ERROR 1:10 Fehler im Datum: D1 = 31.02.2024");
    std::vector<std::string> many(999, "");
    many[998] = "last";
    EXPECT_EQ(one("PUT V, P1000;", many), "PutText 1 0 [last]");
    EXPECT_EQ(one("H05 = 'x'; PUT V, H5 ++ H2O;", {}), "PutText 1 0 [x]");
    EXPECT_EQ(one("H123 = 1; PUT V, H12;", {}), "PutText 1 0 [1]");
    EXPECT_EQ(one("IF P1 { PUT V, 'wahr'; };", {"0,5"}), "PutText 1 0 [wahr]");
    EXPECT_EQ(one("IF P1 { PUT V, 'wahr'; };", {"-1"}), "");
}

TEST(ScriptReader, NumberTextsFollowTheThousandsSwitchAndItIsRestored)
{
    ScriptBench b;
    ThousandsSeparators = false;
    EXPECT_EQ(Value(b, "1234.5"), "1235");
    EXPECT_EQ(b.Run("TPOINT = 1; PUT V, 1234.5;"),
              std::vector<std::string> {"PutText 1 0 [1.235]"});
    EXPECT_FALSE(ThousandsSeparators);
    EXPECT_EQ(b.Error("TPOINT = 1; PUT Q, 1;"), "1:18 V,L,R oder C erwartet");
    EXPECT_FALSE(ThousandsSeparators);
}

// ---- Operators and comparisons ----------------------------------------------------------------

TEST(ScriptExpressions, OperatorsShareOneLevelLeftToRight)
{
    ScriptBench b;
    ExpectValues(b,
                 {
                     {"2 + 3 * 4", "14"},
                     {"2 * 3 + 4", "10"},
                     {"1 + 2 = 3", "TRUE"},
                     {"1 = 1 AND 2 = 2", "FALSE"},
                     {"(1 = 1) AND (2 = 2)", "TRUE"},
                     {"1 = 2 ODER 3", "TRUE"},
                     {"'a' + 'b'", "ab"},
                     {"'a' + 1", "1"},
                     {"1 + '2'", "3"},
                     {"'a' ++ 1", "a1"},
                     {"1.5 ++ ''", "2"},
                     {"10 / 0", "10"},
                     {"7 / 2 * 2", "7"},
                     {"'3' * 2", "6"},
                     {"10 - 2 - 3", "5"},
                     {"'abc' $ 'xabcx'", "TRUE"},
                     {"'ABC' $ 'xabcx'", "FALSE"},
                     {"'' $ 'x'", "FALSE"},
                     {"'xabcx' $ 'abc'", "FALSE"},
                     {"'abc' $ 'abc'", "TRUE"},
                     {"'x' $ ''", "FALSE"},
                     {"'aab' $ 'aaaab'", "TRUE"},
                     {"'ä' $ 'Bär'", "TRUE"},
                     {"21 $ '3210'", "TRUE"},
                     {"'a' ++ 'b' $ 'xaby'", "TRUE"},
                     {"'B' > 'A'", "TRUE"},
                     {"'a' > 'B'", "TRUE"},
                     {"'ab' > 'a'", "TRUE"},
                     {"'Ä' > 'Z'", "TRUE"},
                     {"1.5 = '2'", "TRUE"},
                     {"P1 = 0", "TRUE"},
                     {"P1 = '0'", "FALSE"},
                     {"(1 = 1) = (2 = 2)", "TRUE"},
                     {"(1 = 1) < 2", "TRUE"},
                     {"((((1))))", "1"},
                     {"(1", "ERROR 2:1 \")\" erwartet"},
                 });
}

TEST(ScriptExpressions, DeepNestingEndsInRecursionError)
{
    ScriptBench b;
    EXPECT_EQ(b.Error("PUT V, " + std::string(990, '(') + "1" + std::string(990, ')') + ";"), "");
    const std::string deep = "PUT V, " + std::string(1200, '(') + "1;";
    EXPECT_EQ(b.Error(deep), "1:1007 Rekursionsfehler");
    EXPECT_EQ(b.Error("PUT V, " + std::string(1000000, '(')), "1:1007 Rekursionsfehler");
}

// ---- Functions --------------------------------------------------------------------------------

TEST(ScriptFunctions, ResultsAndErrors)
{
    ScriptBench b;
    ExpectValues(b, {
        {"NOT(1 = 2)", "TRUE"},
        {"NOT('abc')", "TRUE"},
        {"NOT(-1)", "TRUE"},
        {"UPCASE('Größe')", "GRÖßE"},
        {"COPYSTR('abcdef', 2, 3)", "bcd"},
        {"COPYSTR('abc', 0, 2)", "ab"},
        {"COPYSTR('abc', 5, 2)", ""},
        {"COPYSTR('Größe', 3, 2)", "öß"},
        {"LENSTR('Größe')", "5"},
        {"ROUND(2.675, 2) * 100", "268"},
        {"ROUND(1234.5678, 25) * 10000", "12345678"},
        {"ROUND(2.5, -1)", "3"},
        {"ENCODEDATE(24, 2, 30)", "29.02.2024"},
        {"ENCODEDATE(23, 2, 29)", "28.02.2023"},
        {"ENCODEDATE(1999, 4, 31)", "30.04.1999"},
        {"ENCODEDATE(50, 1, 1)", "01.01.1950"},
        {"ENCODEDATE(2024, 13, 1)", "ERROR 1:31 Fehler im Datum : (2024,13,1)"},
        {"ENCODEDATE(2100, 1, 1)", "ERROR 1:30 Fehler im Datum : (2100,1,1)"},
        {"ENCODEDATE(1900, 2, 29)", "ERROR 1:31 Fehler im Datum : (1900,2,29)"},
        {"DATETOYEAR(1.2.2023)", "2023"},
        {"DATETOMONTH(1.2.2023)", "2"},
        {"DATETOYEAR(99999999)", "ERROR 1:28 Fehler bei Datumkonvertierung"},
        {"MONTHNAME(3)", "März"},
        {"MONTHNAME(12.4)", "Dez."},
        {"MONTHNAME(0)", "ERROR 1:20 Nur Monat 1..12 erlaubt"},
        {"TODAY", "04.03.2024"},
        {"DEVELOP", "FALSE"},
        {"PAGENR ++ '/' ++ PAGECOUNT ++ COPYNAME", "\\PN/\\PC\\CN"},
        {"A[0] ++ A[150]", ""},
        {"ABC", "ERROR 2:1 [ erwartet"},
        {"LENSTR 'x'", "ERROR 1:16 ( erwartet"},
        {"COPYSTR('x' 1, 1)", "ERROR 1:21 , erwartet"},
        {"LENSTR('x' 1)", "ERROR 1:20 ) erwartet"},
    });
}

TEST(ScriptFunctions, PageEndAsksTheDocumentWithTheCutValueAlsoWhenOnlyRead)
{
    ScriptBench b;
    EXPECT_EQ(b.Run("IF 1 = 2 { IF PAGEEND(500) { NP; }; }; IF PAGEEND(-3) { NP; };"),
              (std::vector<std::string> {"PageEndReached 200", "PageEndReached 0"}));
}

TEST(ScriptFunctions, DateFunctionsAreNotComputedWhenOnlyRead)
{
    ScriptBench b;
    EXPECT_EQ(b.Error("IF 1 = 2 { H01 = MONTHNAME(0); H02 = ENCODEDATE(1, 13, 1); };"), "");
}

// ---- Control flow and limits ------------------------------------------------------------------

TEST(ScriptControl, IfElseBlocksAndTheirSyntax)
{
    ScriptBench b;
    EXPECT_EQ(b.Run("IF 1 = 2 { PUT V, 'x'; };"), std::vector<std::string> {});
    EXPECT_EQ(b.Run("WENN 1 = 1 { PUT V, 'a' } SONST { PUT V, 'b' };"),
              std::vector<std::string> {"PutText 1 0 [a]"});
    EXPECT_EQ(b.Run("IF 0 { PUT V, 'a'; } ELSE { IF 1 { PUT V, 'b'; }; };"),
              std::vector<std::string> {"PutText 1 0 [b]"});
    const std::initializer_list<std::pair<const char*, const char*>> errors = {
        {"IF 1 = 2 { PUT Q, 'x'; };", "1:17 V,L,R oder C erwartet"},
        {"IF 1 { NL; } NL;", "1:15 \";\" erwartet"},
        {"IF 1 { NL; }; ELSE { NL; };", "1:20 Befehl erwartet"},
        {"IF 1 NL;", "1:7 \"{\" nach IF erwartet"},
        {"IF 1 { NL; } ELSE NL;", "1:20 \"{\" nach ELSE erwartet"},
        {"IF 1 { NL;; };", "1:13 Bezeichner erwartet"},
        {"} NL;", ""},
    };
    for (const auto& [script, error] : errors)
        EXPECT_EQ(b.Error(script), error) << script;
}

std::string WhileScript(int passes)
{
    return "H01 = 0; WHILE H01 < " + std::to_string(passes) + " { H01 = H01 + 1; }; PUT V, H01;";
}

TEST(ScriptControl, WhileCountsItsTestsAndStopsAfterAHundred)
{
    ScriptBench b;
    EXPECT_EQ(b.Run(WhileScript(98)), std::vector<std::string> {"PutText 1 0 [98]"});
    EXPECT_EQ(b.Error(WhileScript(99)), "1:43 While > 100");
    EXPECT_EQ(b.Error("WHILE 1 { PUT V, 'x'; };"), "1:7 While > 100");
    // An endless loop ran its body 101 times before the error: the calls are not handed over,
    // but the document shows them.
    EXPECT_EQ(std::count(b.target.calls.begin(), b.target.calls.end(), "PutText 1 0 [x]"), 101);
    EXPECT_TRUE(b.Run("WHILE 0 { PUT V, 'x'; }; NL;") == std::vector<std::string> {"NewLine 1"});
    EXPECT_EQ(b.Error("WHILE 1 NL;"), "1:10 \"{\" nach WHILE erwartet");
}

TEST(ScriptControl, BreakLeavesTheInnermostLoopAfterItsStatement)
{
    ScriptBench b;
    EXPECT_EQ(b.Run("H01 = 0; WHILE 1 { H01 = H01 + 1; IF H01 = 3 { BREAK; PUT V, 'nach'; }; "
                    "PUT V, H01; }; PUT V, 'Ende';"),
              (std::vector<std::string> {"PutText 1 0 [1]", "PutText 1 0 [2]",
                                         "PutText 1 0 [nach]", "PutText 1 0 [Ende]"}));
    EXPECT_EQ(b.Run("BREAK; H01 = 0; WHILE H01 < 2 { H01 = H01 + 1; }; PUT V, H01;"),
              std::vector<std::string> {"PutText 1 0 [2]"});
}

TEST(ScriptControl, CallRunsAnotherLevelAndEndOnlyEndsThatLevel)
{
    ScriptBench b;
    b.Store("Unter", "DEBUG; PUT V, 'unter ' ++ P1; P1 = 'neu'; END; PUT V, 'nie';");
    EXPECT_EQ(b.Run("PUT V, 'vor'; CALL 'Unter'; PUT V, 'nach ' ++ P1; CALL 'Fehlt'; NL;", {"alt"}),
              (std::vector<std::string> {"PutText 1 0 [vor]", "PutText 1 0 [unter alt]",
                                         "PutText 1 0 [nach neu]", "NewLine 1"}));
    EXPECT_EQ(b.lastParams, std::vector<std::string> {"neu"});

    b.Store("Kaputt", "NL;\r\n PUT Q;");
    EXPECT_EQ(b.Error("CALL 'Kaputt'; PUT V, 'nie';"), "2:7 V,L,R oder C erwartet");
    EXPECT_TRUE(b.handOvers.empty() || b.handOvers.size() == 1);

    b.Store("Selbst", "CALL 'Selbst';");
    EXPECT_EQ(b.Error("CALL 'Selbst';"), "2:1 Rekursionsfehler");
}

TEST(ScriptControl, EndInsideABlockEndsTheRunWithoutError)
{
    ScriptBench b;
    EXPECT_EQ(b.Run("PUT V, 'a'; IF 1 { END; }; PUT V, 'b';"),
              std::vector<std::string> {"PutText 1 0 [a]"});
    EXPECT_EQ(b.Run("END; PUT V, 'b';"), std::vector<std::string> {});
    EXPECT_EQ(b.Run("IF 0 { END; }; PUT V, 'b';"), std::vector<std::string> {"PutText 1 0 [b]"});
}

TEST(ScriptControl, TraceGoesToTheMessageListWhileSwitchedOn)
{
    ScriptBench b;
    ClearErrorLines();
    b.Store("Unter", "H02 = 2;");
    b.Run("IF 0 { DEBUG; }; H01 = 5; A[2] = 'x'; B[1] = 1; P3 = 'p'; CALL 'Unter'; H03 = 1; "
          "DEBUG; WHILE 0 { };");
    EXPECT_EQ(ErrorLines(), (std::vector<std::string> {"H01 = 5", "A[2] = x", "P3 = p", "WHILE",
                                                      "While 1"}));
    ClearErrorLines();
}

// ---- Assignments and arrays -------------------------------------------------------------------

TEST(ScriptAssignments, VariablesParametersAndArrays)
{
    ScriptBench b;
    EXPECT_EQ(b.Run("P5 = 'a';", {"1", "2"}), std::vector<std::string> {});
    EXPECT_EQ(b.lastParams, (std::vector<std::string> {"1", "2", "", "", "a"}));
    EXPECT_EQ(b.Run("A[99.4] = 7; B[2.5] = 'z'; PUT V, A[99] ++ B[2];"),
              std::vector<std::string> {"PutText 1 0 [7z]"});
    EXPECT_EQ(b.Run("B[1] = 50; B[2] = 25; NORMARRAY B; PUT V, B[1] ++ '/' ++ B[2] ++ '/' ++ B[3];"),
              std::vector<std::string> {"PutText 1 0 [100/50/0]"});
    EXPECT_EQ(b.Run("NORMARRAY A; PUT V, A[1] ++ '.';"), std::vector<std::string> {"PutText 1 0 [.]"});
    EXPECT_EQ(b.Run("IF 1 { NORMARRAY A; };"), std::vector<std::string> {});
    // A new run starts with empty variables.
    EXPECT_EQ(b.Run("PUT V, H01 ++ A[1] ++ '.';"), std::vector<std::string> {"PutText 1 0 [.]"});
    const std::initializer_list<std::pair<const char*, const char*>> errors = {
        {"A[0.4] = 1;", "1:8 A[1]..A[99] erwartet"},
        {"B[100] = 1;", "1:8 B[1]..B[99] erwartet"},
        {"A 1] = 1;", "1:4 [ erwartet"},
        {"A[1 = 1;", "2:1 ] erwartet"},
        {"A[1] 1;", "1:7 = erwartet"},
        {"H00 = 1;", "1:5 1..99 erwartet"},
        {"IF 0 { H00 = 1; };", "1:12 1..99 erwartet"},
        {"H01 1;", "1:6 \"=\" erwartet"},
        {"P0 = 1;", "1:4 P1..P999 erwartet"},
        {"IF 0 { P0 = 1; };", ""},
        {"P1 1;", "1:5 = erwartet"},
        {"NORMARRAY C;", "1:12 A oder B erwartet"},
    };
    for (const auto& [script, error] : errors)
        EXPECT_EQ(b.Error(script), error) << script;
}

// ---- Run and hand-over ------------------------------------------------------------------------

TEST(ScriptRun, HandOverModesCopiesAndPrinterSetup)
{
    ScriptBench b;
    struct HandCase
    {
        const char* script;
        bool preview;
        int mode;
        int copies;
        const char* setup;
    };
    const HandCase cases[] = {
        {"NL;", true, 0, 1, ""},
        {"NL;", false, 1, 1, ""},
        {"COPIES = 0;", false, 1, 1, ""},
        {"COPIES = 2.5;", false, 1, 2, ""},
        {"COPIES = 1500;", false, 1, 999, ""},
        {"EXPORTTO = 'l.csv';", true, 0, 1, ""},
        {"EXPORTTO = 'l.csv';", false, 5, 1, ""},
        {"EXPORTTO = 'l.csv', FORCE;", true, 5, 1, ""},
        {"PRINTERSETUP = 'Laser';", false, 1, 1, "Laser.cfg"},
        {"PRINTERSETUP = 'Laser.ini', COPY;", false, 1, 1, "Laser.cfg"},
    };
    for (const auto& c : cases) {
        b.handOvers.clear();
        b.Store("T", c.script);
        std::vector<std::string> params;
        ASSERT_TRUE(RunScript(params, "T", c.preview, 1)) << c.script;
        ASSERT_EQ(b.handOvers.size(), 1u);
        EXPECT_EQ(b.handOvers[0].Mode, c.mode) << c.script;
        EXPECT_EQ(b.handOvers[0].Copies, c.copies) << c.script;
        EXPECT_EQ(b.handOvers[0].SetupFile, c.setup) << c.script;
    }
    b.handOvers.clear();
    std::vector<std::string> params;
    b.Store("T", "NL;");
    RunScript(params, "T", false, 3);
    EXPECT_EQ(b.handOvers.at(0).Copies, 3);
}

TEST(ScriptRun, OnlyTheFirstErrorIsShownInFivePiecesAndNothingIsHandedOver)
{
    ScriptBench b;
    b.Store("T", "PUT V, 1.1.1.1.1; PUT X;");
    std::vector<std::string> params;
    EXPECT_FALSE(RunScript(params, "T", true, 1));
    EXPECT_TRUE(b.handOvers.empty());
    ASSERT_EQ(b.dialogs.ShownTexts().size(), 1u);
    EXPECT_EQ(b.dialogs.ShownTexts()[0].text, "1:24 V,L,R oder C erwartet\r\r\r\r");
    EXPECT_EQ(b.dialogs.ShownTexts()[0].caption, "Fehler");

    const std::string longName(200, 'x');
    b.Store("T", "P1 = 1; CALL '" + longName + "'; " + std::string("PUT Q;"));
    // A long error text is cut into pieces of 150 characters.
    b.Store("T", "LINECOLOR = " + std::string(300, 'Y') + ";");
    b.dialogs.Clear();
    EXPECT_FALSE(RunScript(params, "T", true, 1));
    const std::string shown = b.dialogs.ShownTexts().at(0).text;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\r'), 4);
    // The first piece holds 150 characters, the "ü" of "gültige" among them whole.
    EXPECT_EQ(ToU32(shown.substr(0, shown.find('\r'))).size(), 150u);
}

TEST(ScriptRun, TheErrorBoxCutsAtCharactersNotBytes)
{
    const std::string a149(149, 'a'), a148(148, 'a');
    struct BoxCase
    {
        std::string text;
        std::vector<std::string> pieces;
    };
    const BoxCase cases[] = {
        // An umlaut as the 150th character stays in the first piece.
        {a149 + "ä" + "bc", {a149 + "ä", "bc", "", "", ""}},
        // Two umlauts across the cut: one on each side, both whole.
        {a149 + "äö", {a149 + "ä", "ö", "", "", ""}},
        {a148 + "€ß" + "x", {a148 + "€ß", "x", "", "", ""}},
        // A character outside the Basic Multilingual Plane counts once.
        {a149 + "\U0001F600" + "z", {a149 + "\U0001F600", "z", "", "", ""}},
        {std::string(200, 'x'), {std::string(150, 'x'), std::string(50, 'x'), "", "", ""}},
        // Longer than five pieces: cut after 750 characters.
        {[] {
             std::string t;
             for (int i = 0; i < 400; ++i)
                 t += "äb";
             return t;
         }(),
         [] {
             std::string piece;
             for (int i = 0; i < 75; ++i)
                 piece += "äb";
             return std::vector<std::string>(5, piece);
         }()},
    };
    for (const auto& c : cases) {
        std::string expected;
        for (std::size_t i = 0; i < c.pieces.size(); ++i)
            expected += (i > 0 ? "\r" : "") + c.pieces[i];
        const std::string shown = ErrorBoxText(c.text);
        EXPECT_EQ(shown, expected) << c.text;
        EXPECT_EQ(ToUtf8(ToU32(shown)), shown) << "not valid UTF-8: " << c.text;
    }
}

TEST(ScriptRun, ASecondRunWhileOneIsUnderWayIsRefused)
{
    ScriptBench b;
    std::vector<std::string> inner;
    bool innerResult = true;
    b.host.HandOver = [&](const ScriptHandOver&) {
        std::vector<std::string> p;
        innerResult = RunScript(p, "T", true, 1);
    };
    b.Store("T", "NL;");
    std::vector<std::string> params;
    EXPECT_TRUE(RunScript(params, "T", true, 1));
    EXPECT_FALSE(innerResult);
    EXPECT_FALSE(ScriptRunning());
}

TEST(ScriptRun, AFailureOutsideTheLanguageBecomesTheRunsErrorAndNothingEscapes)
{
    ScriptBench b;
    b.Store("T", "NL;");
    b.db.Connection().ExecSQL("DROP TABLE qrdscript");
    std::vector<std::string> params;
    EXPECT_FALSE(RunScript(params, "T", true, 1));
    EXPECT_TRUE(b.handOvers.empty());
    EXPECT_EQ(b.dialogs.ShownTexts().size(), 1u);
    EXPECT_FALSE(ScriptRunning());
}

} // namespace
} // namespace kavor::output::test

namespace kavor::output::test {
namespace {

// The one run through the real document: texts land on the page with their fonts and lines.
TEST(ScriptRealDocument, TextsAndLinesAreRecordedOnThePage)
{
    ScriptBench b;
    FixedWidthMeasurer measurer {96};
    OutputDocument doc(measurer, [] { return ScriptNow(); });
    DocumentTarget target(doc);
    b.host.Target = &target;
    b.Store("T", "NEW2 'Liste'; FONT 'Arial', 12, 'B'; PUT L:40, 'Größe'; PUT R:30, 1234.567, F:2; "
                 "NL; LINE H:50; NP; PUT V, 'Seite 2';");
    std::vector<std::string> params;
    ASSERT_TRUE(RunScript(params, "T", true, 1));
    EXPECT_EQ(doc.DocName, "Liste");
    ASSERT_EQ(doc.Pages.size(), 2u);
    const auto first = Texts(doc.Pages[0].Stream);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].text, "Gr\xF6\xDF" "e"); // stored in the single-byte code page
    EXPECT_EQ(first[1].text, "1234,57");
    EXPECT_EQ(doc.FontById(first[0].fontId).Size, 12);
    EXPECT_EQ(Texts(doc.Pages[1].Stream).at(0).text, "Seite 2");
}

} // namespace
} // namespace kavor::output::test

namespace kavor::output::test {
namespace {

// ---- Bounds of a run: text, held texts, document; stopping a long run -------------------------

double Elapsed(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// "H01 = 'ab';" and n doublings: 2^(n+1) bytes.
std::string Doubled(int n, const char* var = "H01")
{
    std::string s = std::string(var) + " = 'ab';";
    for (int i = 0; i < n; ++i)
        s += std::string(" ") + var + " = " + var + " ++ " + var + ";";
    return s + "\n";
}

TEST(ScriptBounds, TextsThatWouldGrowBeyondTheBoundEndTheRunAtOnce)
{
    ScriptBench b;
    const std::string nested = [] {
        std::string e = "H01";
        for (int i = 0; i < 40; ++i)
            e = "H01 ++ (" + e + ")";
        return e;
    }();
    const std::string params = [] {
        std::string s;
        for (int i = 1; i <= 40; ++i)
            s += "P" + std::to_string(i) + " = H01;";
        return s;
    }();
    struct BoundCase
    {
        std::string script;
        std::string error; // the end of the error text
    };
    const BoundCase cases[] = {
        {"H01 = 0; WHILE H01 < 2 { H01 = H01 ++ '/' ++ H01; };", "1:51 Text zu lang"},
        {"H01 = 'x'; WHILE 1 { H01 = H01 + H01; };", "Text zu lang"},
        // A text of digits only: its number is read once per new text, not digit by digit.
        {"H01 = 0; WHILE H01 < 5 { H01 = H01 ++ H01; IF H01 = 3 { BREAK; }; };", "Text zu lang"},
        // The 24th doubling would pass the bound: it fails, and the PUT is not reached.
        {Doubled(25) + "PUT L:10, H01;", "1:445 Text zu lang"},
        // Exactly the bound is a text; a blank and a unit more are not.
        {Doubled(23) + "PUT L:10, 1, F:0, H01;", "Text zu lang"},
        {Doubled(23) + "PUT V, UPCASE(H01 ++ 'ß');", "Text zu lang"},
        // Copies of a large text in the arrays, the parameters and the operands of one expression.
        {Doubled(20) + "H02 = 1; WHILE H02 < 99 { A[H02] = H01; B[H02] = H01; H02 = H02 + 1; };",
         "Text zu lang"},
        {Doubled(21) + params, "Text zu lang"},
        {Doubled(21) + "PUT V, " + nested + ";", "Text zu lang"},
        // Many texts below the bound each still fill the document only so far.
        {Doubled(21) + "H02 = 0; WHILE H02 < 99 { PUT V, H01; H02 = H02 + 1; };",
         "Dokument zu groß"},
        {Doubled(21) + "H02 = 0; WHILE H02 < 99 { EMAILBODY = H01; H02 = H02 + 1; };",
         "Dokument zu groß"},
    };
    const std::size_t heldBefore = HeldTextBytes();
    for (const auto& c : cases) {
        b.handOvers.clear();
        kavor::test::ResetPeakMemory();
        const long peakBefore = kavor::test::PeakMemoryKb();
        const auto start = std::chrono::steady_clock::now();
        const std::string error = b.Error(c.script);
        const std::string tail =
            c.script.substr(c.script.size() - std::min<std::size_t>(c.script.size(), 60));
        EXPECT_LT(Elapsed(start), kavor::test::HangGuardSeconds(60)) << tail;
        EXPECT_TRUE(error.ends_with(c.error)) << error.substr(0, 200) << " / " << tail;
        EXPECT_TRUE(b.handOvers.empty());
        // Bounded: a few copies of the largest text, not gigabytes.
        if (peakBefore > 0) {
            EXPECT_LT(kavor::test::PeakMemoryKb() - peakBefore, 768 * 1024) << tail;
        }
        // What the values counted is given back when they go (the variables stay to the next run).
        ScriptVars().Clear();
        EXPECT_EQ(HeldTextBytes(), heldBefore) << tail;
    }
    // A text of exactly the bound is fine, and so are many small ones.
    EXPECT_EQ(b.Run(Doubled(23) + "PUT V, LENSTR(H01);"),
              std::vector<std::string>{"PutText 1 0 [16777216]"});
    EXPECT_EQ(
        b.Run(Doubled(20) + "A[1] = H01; A[2] = A[1]; H02 = H01; PUT V, LENSTR(A[2] ++ H02);"),
        std::vector<std::string>{"PutText 1 0 [4194304]"});
}

TEST(ScriptBounds, FieldsAndMemoLinesBeyondTheBoundEndTheRun)
{
    KAVOR_SQLITE_REPORT_SQL("printf");
    ScriptBench b;
    const std::string open =
        "ALIAS = 'K'; SQL.T1 = 'SELECT printf(\"%.*c\", 16777217, \"m\") AS BIG, "
        "printf(\"%.*c\", 16777216, \"m\") AS FITS';\n";
    EXPECT_EQ(b.Error(open + "PUT V, T1.BIG;"), "2:14 Text zu lang");
    EXPECT_EQ(b.Error(open + "FOR TEXT T1.BIG { PUT V, TEXTFIELD; };"), "2:19 Text zu lang");
    EXPECT_EQ(b.Error(open + "PUT V, TS('T1.BIG');"), "2:20 Text zu lang");
    EXPECT_TRUE(b.handOvers.empty());
    EXPECT_EQ(b.Run(open + "PUT V, LENSTR(T1.FITS);"),
              std::vector<std::string>{"PutText 1 0 [16777216]"});
}

TEST(ScriptBounds, TheNumberOfALongTextIsTheLenientNumberOfItsFirstDigits)
{
    const std::string zeros(3'000'000, '0'), text(3'000'000, 'x');
    const std::string nines(5000, '9'), ones(2000, '1');
    const std::string texts[] = {
        "",
        "abc",
        "12,5",
        "-3.25 Std",
        "x-7",
        "--5",
        "1.2.3",
        std::string("a\0b12", 5),
        ".5",
        "5.",
        text + "42,5",
        text + "-" + zeros + "7.25",
        zeros + "7,5",
        "1" + zeros,
        "0," + zeros + "1",
        "3." + ones + zeros + "9",
        "1." + zeros + ".5",
        nines,
        "0." + nines,
        "-0," + std::string(300, '0') + ones + zeros + "1" + text,
        std::string(5000, '0') + "," + nines,
        "7" + std::string(300, '0') + "." + zeros,
        "1." + zeros + "9",
        "-1," + zeros + "5x",
        std::string(1, '\0') + zeros + "12",
    };
    for (const auto& t : texts)
        EXPECT_EQ(TextNumber(t), StrToFloatDef0(t)) << t.substr(0, 40) << " (" << t.size() << ")";
}

TEST(ScriptBounds, TheTraceOfALongLoopOverLongTextsStaysBounded)
{
    ScriptBench b;
    ClearErrorLines();
    b.Run("DEBUG; H01 = 'ä'; H02 = 0; WHILE H02 < 10 { H01 = H01 ++ H01; H02 = H02 + 1; };"
          "H02 = 0; WHILE H02 < 90 { H02 = H02 + 1; H04 = 0; "
          "WHILE H04 < 90 { H03 = H01; A[1] = H01; H04 = H04 + 1; }; }; PUT V, 'Ende';");
    const auto& lines = ErrorLines();
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.size();
    EXPECT_LE(bytes, MaxErrorBytes + ErrorLinesCutText.size());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ErrorLinesCutText);
    // A long line keeps its first thousand characters, umlauts whole.
    const auto longLine = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("H03 = "); });
    ASSERT_NE(longLine, lines.end());
    EXPECT_EQ(
        *longLine, "H03 = " + [] {
            std::string t;
            for (int i = 0; i < 994; ++i)
                t += "ä";
            return t;
        }() + "…");
    ClearErrorLines();
}

// A nested loop of 90^4 passes: minutes of work within every pass limit.
const char* const LongLoop =
    "H01 = 0; WHILE H01 < 90 { H01 = H01 + 1; H02 = 0; WHILE H02 < 90 { H02 = H02 + 1; "
    "H03 = 0; WHILE H03 < 90 { H03 = H03 + 1; H04 = 0; WHILE H04 < 90 { H04 = H04 + 1; "
    "PUT V, H04; }; }; }; }; PUT V, 'Ende';";

TEST(ScriptCancel, AbbruchEndsALongRunBetweenStatementsAndNothingIsHandedOver)
{
    ScriptBench b;
    // A clock that goes on a millisecond at every reading: two seconds pass after about two
    // thousand readings.
    double clock = 0;
    b.host.Seconds = [&] { return clock += 0.001; };
    b.dialogs.CancelProgressAfter(0); // "Abbruch" as soon as the window offers it
    const auto start = std::chrono::steady_clock::now();
    const std::string error = b.Error(LongLoop);
    EXPECT_LT(Elapsed(start), kavor::test::HangGuardSeconds(60)); // the loop takes minutes
    EXPECT_TRUE(error.ends_with(" Abbruch durch den Benutzer")) << error;
    EXPECT_TRUE(b.handOvers.empty());
    EXPECT_FALSE(Progress().visible);
    EXPECT_FALSE(ScriptRunning());
    ASSERT_FALSE(b.target.calls.empty());
    EXPECT_NE(b.target.calls.back(), "PutText 1 0 [Ende]");
    EXPECT_EQ(b.dialogs.ShownTexts().size(), 1u); // the error box, once
}

TEST(ScriptCancel, LoopsWithEmptyBodiesAreStoppedToo)
{
    ScriptBench b;
    double clock = 0;
    b.host.Seconds = [&] { return clock += 0.001; };
    for (int i = 1; i <= 40; ++i)
        b.db.WithPerson(i, "P" + std::to_string(i));
    b.dialogs.CancelProgressAfter(0);
    // 90 x 90 passes of a FOR over 40 rows whose body is empty: no statement runs in it.
    const std::string error =
        b.Error("ALIAS = 'K'; SQL.T1 = 'SELECT PersNr FROM prs_main'; H01 = 0; WHILE H01 < 90 { "
                "H01 = H01 + 1; H02 = 0; WHILE H02 < 90 { H02 = H02 + 1; FOR T1 { }; }; }; "
                "PUT V, 'Ende';");
    EXPECT_TRUE(error.ends_with(" Abbruch durch den Benutzer")) << error;
    EXPECT_TRUE(b.handOvers.empty());
}

TEST(ScriptCancel, AbbruchStopsAQueryThatRunsWithoutEnd)
{
    ScriptBench b;
    // A running query polls about every tenth of a second: a clock going half a second at
    // every reading offers "Abbruch" within a few polls.
    double clock = 0;
    b.host.Seconds = [&] { return clock += 0.5; };
    b.dialogs.CancelProgressAfter(0);
    const auto start = std::chrono::steady_clock::now();
    // A recursive query without end: only the running statement's poll can stop it.
    const std::string error =
        b.Error("ALIAS = 'K'; SQL.T1 = 'WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                "FROM r) SELECT COUNT(*) AS c FROM r'; FOR T1 { PUT V, T1.C; }; PUT V, 'Ende';");
    EXPECT_LT(Elapsed(start), kavor::test::HangGuardSeconds(60)); // the query has no end
    EXPECT_TRUE(error.ends_with(" Abbruch durch den Benutzer")) << error;
    EXPECT_TRUE(b.handOvers.empty());
}

TEST(ScriptCancel, TheWindowOffersAbbruchOnlyAfterTwoSecondsAndCloses)
{
    ScriptBench b;
    double clock = 0;
    b.host.Seconds = [&] { return clock += 0.001; };
    // A short run never reaches the window: the armed "Abbruch" is not pressed.
    b.dialogs.CancelProgressAfter(0);
    EXPECT_EQ(b.Run("H01 = 0; WHILE H01 < 50 { H01 = H01 + 1; }; PUT V, H01;"),
              std::vector<std::string>{"PutText 1 0 [50]"});
    // A longer run shows it with "Abbruch"; nobody presses it, the run ends well and closes it.
    b.dialogs.CancelProgressAfter(-1);
    b.handOvers.clear();
    const auto calls = b.Run("H01 = 0; WHILE H01 < 90 { H01 = H01 + 1; H02 = 0; "
                             "WHILE H02 < 90 { H02 = H02 + 1; H03 = 0; "
                             "WHILE H03 < 20 { H03 = H03 + 1; }; }; }; PUT V, H01 ++ H02;");
    EXPECT_EQ(calls, std::vector<std::string>{"PutText 1 0 [9090]"});
    EXPECT_TRUE(Progress().cancellable);
    EXPECT_FALSE(Progress().visible);
    EXPECT_EQ(b.handOvers.size(), 1u);
    // Without a clock a run is never offered "Abbruch".
    b.host.Seconds = nullptr;
    b.dialogs.CancelProgressAfter(0);
    EXPECT_EQ(b.Run("H01 = 0; WHILE H01 < 90 { H01 = H01 + 1; H02 = 0; "
                    "WHILE H02 < 90 { H02 = H02 + 1; }; }; PUT V, H01;"),
              std::vector<std::string>{"PutText 1 0 [90]"});
}

} // namespace
} // namespace kavor::output::test

namespace kavor::output::test {
namespace {

// ---- The fuzzer's reproducers, each in a child process with an address-space cap --------------

// A run that takes all memory or hangs must not take the test program with it: each reproducer
// runs in a child capped at a gigabyte of address space and under a timer, and says what it
// found: "RESULT ...", "LIST ...", "MILLISECONDS ..." and its peak memory.
// Under the address sanitizer (a debug build) the interpreter runs some thirty times slower and
// the sanitizer keeps freed memory for a while: there the bounds are what counts, not the times.
constexpr bool Sanitized = kavor::test::AddressSanitized;

struct Reproducer
{
    const char* name;
    std::string script;
    std::string result; // the last run's calls joined by " | ", or "ERROR " and the error's end
    int runs = 1;       // runs one after the other, as from a print button
    bool realMeasurer = false; // zero-width characters need the fonts' own widths
};

// A memo of one field, made by the engine: no text of the script's own holds it.
std::string MemoQuery(const std::string& expression)
{
    return "ALIAS = 'K'; SQL.T1 = 'SELECT " + expression + " AS M';\n";
}

std::vector<Reproducer> Reproducers()
{
    const std::string doubling =
        "H1 = 'a'; H2 = 0; WHILE H2 < 20 { H1 = H1 ++ H1; H2 = H2 + 1; }; ";
    return {
        {"contains",
         doubling
             + "H3 = H1 ++ 'b'; H4 = H1 ++ H1; H5 = H3 $ H4; PUT V, H5; "
               "H6 = 'b' ++ H1; PUT V, H6 $ H4; PUT V, H3 $ (H4 ++ 'b'); "
               "PUT V, H6 $ ('a' ++ H6 ++ H1);",
         "PutText 1 0 [FALSE] | PutText 1 0 [FALSE] | PutText 1 0 [TRUE] | PutText 1 0 [TRUE]"},
        {"trace",
         "DEBUG; H01 = 0; WHILE H01 < 98 { H01 = H01 + 1; H02 = 0; WHILE H02 < 98 { "
         "H02 = H02 + 1; H03 = 0; WHILE H03 < 98 { H03 = H03 + 1; IF 1 { }; }; }; }; PUT V, H01;",
         "PutText 1 0 [98]", 6},
        {"memo-line-breaks",
         MemoQuery("printf(\"%.*c\", 16000000, char(10))") + "FOR TEXT T1.M { }; PUT V, 'Ende';",
         "ERROR FOR > 1000000"},
        {"zero-width-wrap",
         MemoQuery("\"a\" || replace(printf(\"%.*c\", 1000000, \"z\"), \"z\", char(8203)) || "
                   "replace(printf(\"%.*c\", 400, \"z\"), \"z\", \" b\")")
             + "H01 = 0; FOR TEXT T1.M { H01 = H01 + LENSTR(TEXTFIELD999); }; PUT V, H01;",
         "PutText 1 0 [1000801]", 1, true},
        // A character repeated into a text of more than half the length limit: the engine grew
        // its buffer a character at a time beyond that half, which the address sanitizer's
        // allocator moved each time (minutes; a tenth of a second elsewhere).
        {"long-repeat",
         "ALIAS = 'K'; SQL.T1 = 'SELECT length(printf(\"%.*c\", 39175162, \"x\")) AS a'; "
         "PUT V, T1.A;",
         "PutText 1 0 [39175162]"},
    };
}

std::string Joined(const std::vector<std::string>& calls)
{
    std::string s;
    for (const auto& c : calls)
        s += (s.empty() ? "" : " | ") + c.substr(0, 200);
    return s;
}

// The child's side: one reproducer; what it found goes to the parent.
void RunReproducer(const std::string& name)
{
    alarm(Sanitized ? 600 : 120); // a hang ends the child, and the parent sees no result
    const auto all = Reproducers();
    const auto r =
        std::find_if(all.begin(), all.end(), [&](const auto& x) { return x.name == name; });
    ASSERT_NE(r, all.end());
    ScriptBench b;
    QtTextMeasurer measurer;
    if (r->realMeasurer)
        b.host.Measurer = &measurer;
    ClearErrorLines();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> calls;
    // Two runs already show whether the list grows from run to run.
    for (int i = 0; i < (Sanitized ? std::min(r->runs, 2) : r->runs); ++i)
        calls = b.Run(r->script);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    std::size_t bytes = 0;
    for (const auto& line : ErrorLines())
        bytes += line.size();
    kavor::test::Say("RESULT " + Joined(calls));
    kavor::test::Say("LIST " + std::to_string(ErrorLines().size()) + " " + std::to_string(bytes));
    // Whole milliseconds: an integer reads back the same whatever locale the desktop set.
    kavor::test::Say("MILLISECONDS " + std::to_string(milliseconds));
    kavor::test::SayPeakMemory();
}

TEST(ScriptBounds, FuzzReproducersEndWithinSecondsAndWellUnderAGigabyte)
{
    KAVOR_SQLITE_REPORT_SQL("the fuzzer's inputs (printf, char)");
    if (kavor::test::InCappedChild()) {
        RunReproducer(kavor::test::CappedChildArgument());
        return;
    }
    for (const auto& r : Reproducers()) {
        const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024, r.name);
        std::map<std::string, std::string> found;
        for (const auto& line : run.said) {
            const auto blank = line.find(' ');
            found[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
        EXPECT_EQ(run.exitCode, 0) << r.name;
        ASSERT_TRUE(run.peakKb >= 0 && found.contains("MILLISECONDS"))
            << r.name << " ended without a result";
        const std::string& result = found["RESULT"];
        if (r.result.starts_with("ERROR ")) {
            EXPECT_TRUE(result.starts_with("ERROR ") && result.ends_with(r.result.substr(6)))
                << r.name << ": " << result;
        } else {
            EXPECT_EQ(result, r.result) << r.name;
        }
        const std::string& said = found["MILLISECONDS"];
        long long milliseconds = -1;
        const auto [end, error] =
            std::from_chars(said.data(), said.data() + said.size(), milliseconds);
        ASSERT_TRUE(error == std::errc{} && end == said.data() + said.size())
            << r.name << ": " << said;
        const double seconds = milliseconds / 1000.0;
        const long peakKb = run.peakKb;
        std::cout << r.name << ": " << seconds << " s, peak " << peakKb / 1024 << " MB, list "
                  << found["LIST"] << std::endl;
        EXPECT_LT(seconds, kavor::test::HangGuardSeconds(60)) << r.name;
        EXPECT_LT(peakKb, (Sanitized ? 1024 : 512) * 1024) << r.name;
    }
}

} // namespace
} // namespace kavor::output::test

namespace kavor::output::test {
namespace {

// ---- Inputs the fuzzer found ------------------------------------------------------------------

TEST(ScriptFuzzFinds, ASlotOpenedAnewInsideAForOverItGoesOnWithTheNewRows)
{
    ScriptBench b;
    b.db.WithPerson(1, "Meier").WithPerson(2, "Müller").WithPerson(3, "Schulz");
    // The loop read the dataset it started with after the body had opened the slot anew.
    EXPECT_EQ(b.Run("ALIAS = 'K'; SQL.T1 = 'SELECT PersNr FROM prs_main ORDER BY PersNr'; H01 = 0; "
                    "FOR T1 { H01 = H01 + 1; PUT V, T1.PERSNR; "
                    "SQL.T1 = 'SELECT PersNr FROM prs_main WHERE PersNr > 1 ORDER BY PersNr'; "
                    "IF H01 = 4 { BREAK; }; }; PUT V, H01;"),
              (std::vector<std::string>{"PutText 1 0 [1]", "PutText 1 0 [3]", "PutText 1 0 [3]",
                                        "PutText 1 0 [3]", "PutText 1 0 [4]"}));
}

} // namespace
} // namespace kavor::output::test
