// The payroll import file: which persons and accounts give movement lines, how a value is
// written, the file's exact bytes, and that a failed write leaves nothing behind.
#include "output/export.h"

#include "test_database.h"

#include "shell/sysvar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kavor;
using namespace kavor::output;
using kavor::test::At;

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the CRLF endings and the single code-page byte written
// for "Ü" reach the comparison unchanged. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    // The temporary stream in binary mode truncates any existing file. A test uses it to plant an
    // old export before a run, then checks whether the run replaced that file or kept it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// Files in the folder, for "nothing left behind".
std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so the comparison does not depend on the order in which the file system returns the
    // entries.
    std::sort(names.begin(), names.end());
    return names;
}

// The fixed part of every file, with CRLF endings; 4711 and 12345 come from ExportBerater and
// ExportMandant in the Fixture. The record description lists the fields of a movement line in the
// order MovementLine writes them: "1", the month date, the value, the key, the wage type and the
// person number. A month with no movement lines gives exactly these bytes.
const char* const Header = "[Allgemein]\r\n"
                           "Ziel=LODAS\r\n"
                           "BeraterNr=4711\r\n"
                           "MandantenNr=12345\r\n"
                           "Datumsformat=TT.MM.JJJJ\r\n"
                           "\r\n"
                           "[Satzbeschreibung]\r\n"
                           "1;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;bs_wert_butab#bwd;"
                           "bs_nr#bwd;la_eigene#bwd;pnr#bwd\r\n"
                           "\r\n"
                           "[Bewegungsdaten]\r\n";

// Accounts with and without wage types, persons active and not, month rows of March 2024.
struct Fixture
{
    test::TestDatabase db = test::TestDatabase::Create();
    // The temporary folder that holds the export file; tests list it to prove nothing else was
    // written there.
    test::TempDir out;
    SystemSettings settings;

    Fixture()
    {
        settings.ExportArt = "LODAS";
        settings.ExportBerater = "4711";
        settings.ExportMandant = "12345";
        // ExportDatei points into out, so each run writes only into this fixture's own temporary
        // folder.
        settings.ExportDatei = (out.Path() / "lodas.txt").string();

        // Index picks the month column: 1 reads K01 and 8 reads K08. For person 17, K01 7.5 times
        // factor 1 with 2 decimals gives "7,50;01;1000"; the key is 01 because the wage type has
        // no ";".
        Account(1, "1000", 1, 2);
        // For person 17, K02 -3.25 times 1.5 is -4.875, written with one decimal as
        // "-4,9;02;2000"; the blanks around both parts are trimmed.
        Account(2, "  2000 ; 02  ", 1.5, 1);
        Account(3, "   ", 1, 2);               // blanks only: not exported
        Account(4, nullptr, 1, 2);             // no wage type
        // For person 17, K05 7.6 with no decimals gives "8". In the file, the Ü is the single byte
        // \xDC rather than UTF-8.
        Account(5, "Ü100", 1, 0);              // whole numbers; an umlaut in the file
        // K06 0.002 is above the threshold, so its line is written even though the product is
        // "0,00". The threshold therefore applies to the month value, not to the product.
        Account(6, "3000;", nullptr, 2);       // empty key; empty factor reads as 0
        // K07 1.0 times 2 gives a second "1000" line for person 17 with "2,00"; lines for the same
        // wage type are not merged.
        Account(7, "1000", 2, 2);              // the same wage type a second time
        Account(8, "4000;ABCDEFGHIJKL", 1, 2); // the key is cut to 10 characters
        // Neither 0 nor 100 matches a month column, and K99 of person 17 matches no account, so
        // none of them gives a line.
        Account(0, "9999", 1, 2);              // no month column
        Account(100, "9998", 1, 2);            // no month column

        // Entered out of order: the file follows the person numbers.
        Person(17, true);
        // Person 2's single K01 line (1,25) comes before person 17's six lines, although person 17
        // was entered first.
        Person(2, true);
        Person(18, false); // inactive: never exported
        Person(5, true);   // no month row
        Person(20, true);  // a row of another month only
        Person(3, true);   // values at or below the threshold only

        Month(17, "2024-03-01",
              {{"K01", 7.5},
               {"K02", -3.25},
               {"K03", 9.0},
               {"K04", 9.0},
               {"K05", 7.6},
               {"K06", 0.002},
               {"K07", 1.0},
               {"K08", 2.0},
               {"K99", 5.0}});
        Month(2, "2024-03-01", {{"K01", 1.25}, {"K05", 0.0005}, {"K07", -0.0009}});
        Month(18, "2024-03-01", {{"K01", 40.0}});
        Month(20, "2024-02-01", {{"K01", 40.0}});
        // Both +0.001 and -0.001 are dropped, so the threshold holds for negative values too. A
        // person left without lines is not counted, which makes the person count 2, not 3.
        Month(3, "2024-03-01", {{"K01", 0.001}, {"K02", -0.001}, {"K05", 0.0}});
    }

    // A null lohnart is stored as an empty db::Value, not as an empty string, to cover an account
    // with no wage type at all. Nummer and Index both take the index.
    void Account(int index, const char* lohnart, db::Value faktor, int dez)
    {
        db.WithRow("zk_main.adt",
                   {{"Name", "K" + std::to_string(index)},
                    {"Nummer", index},
                    {"Index", index},
                    {"Lohnart", lohnart ? db::Value(lohnart) : db::Value()},
                    {"Faktor", faktor},
                    {"Dez", dez}});
    }
    void Person(int persNr, bool aktiv)
    {
        db.WithRow("prs_main.adt", {{"PersNr", persNr}, {"Name", "P"}, {"Aktiv", aktiv}});
    }
    void Month(int persNr, const std::string& date,
               const std::vector<std::pair<std::string, double>>& values)
    {
        // Only the listed columns are given, besides the person number and the month's first day
        // as a date value.
        std::vector<std::pair<std::string, db::Value>> fields = {{"Persnr", persNr},
                                                                 {"Datum", At(date)}};
        for (const auto& [name, value] : values)
            fields.emplace_back(name, value);
        db.WithRow("k_mon.adt", fields);
    }
};

} // namespace

// SplitLohnart splits at the first ";" and trims both parts. Without ";" the key is 01; with
// nothing after ";" the key is empty. Empty or blank-only text gives no value, and such an account
// is not exported.
TEST(PayrollExport, SplitsWageTypeAndProcessingKey)
{
    struct Case
    {
        const char* lohnart;
        bool exported;
        const char* wage;
        const char* key;
    };
    const Case cases[] = {
        {"1000", true, "1000", "01"},
        {"  1000  ", true, "1000", "01"},
        {"1000;02", true, "1000", "02"},
        {" 1000 ; 02 ", true, "1000", "02"},
        {"1000;", true, "1000", ""},
        {"1000;02;9", true, "1000", "02;9"}, // only the first ";" splits
        {";02", true, "", "02"},
        {"1000;ABCDEFGHIJKL", true, "1000", "ABCDEFGHIJ"},
        {"1000;ÄÖÜäöüßÄÖÜäöü", true, "1000", "ÄÖÜäöüßÄÖÜ"}, // ten characters, not bytes
        {"1000;  ABCDEFGHIJ", true, "1000", "ABCDEFGH"},    // blanks count before the trim
        {"", false, "", ""},
        {"    ", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lohnart);
        const auto wage = SplitLohnart(c.lohnart);
        // ASSERT ends the test on a mismatch, so wage is never dereferenced when it holds no
        // value.
        ASSERT_EQ(wage.has_value(), c.exported);
        if (!wage)
            continue;
        EXPECT_EQ(wage->lohnart, c.wage);
        EXPECT_EQ(wage->key, c.key);
    }
}

// MovementLine multiplies the value by the factor and rounds to dez decimals with a comma. For
// example, 2.5 times -2 with one decimal gives "-5,0".
TEST(PayrollExport, WritesTheValueTimesFactorWithTheAccountsDecimals)
{
    // At gives the day as a double; the line writes it as 01.03.2024.
    const double march = At("2024-03-01");
    struct Case
    {
        double value, faktor;
        int dez;
        const char* line;
    };
    const Case cases[] = {
        {7.5, 1, 2, "1;01.03.2024;7,50;01;1000;17;"},
        {7.6, 1, 0, "1;01.03.2024;8;01;1000;17;"},
        {-3.25, 1, 2, "1;01.03.2024;-3,25;01;1000;17;"},
        {0.002, 0, 2, "1;01.03.2024;0,00;01;1000;17;"},
        {-0.002, 1, 2, "1;01.03.2024;0,00;01;1000;17;"}, // no "-0,00"
        {2.5, -2, 1, "1;01.03.2024;-5,0;01;1000;17;"},
        {1234567.891, 1, 2, "1;01.03.2024;1234567,89;01;1000;17;"}, // no thousands dots
        {2.675, 1, 2, "1;01.03.2024;2,67;01;1000;17;"},             // display rounding, not Round2
        {7.6, 1, -3, "1;01.03.2024;8;01;1000;17;"},                 // negative decimals as none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(MovementLine(march, c.value, c.faktor, c.dez, {"1000", "01"}, 17), c.line);
    }
}

TEST(PayrollExport, FileHoldsActivePersonsAccountsWithWageTypesByteForByte)
{
    Fixture f;
    const ExportRun run = RunPayrollExport(f.db.Connection(), 2024, 3, f.settings);
    EXPECT_TRUE(run.error.empty());
    EXPECT_TRUE(run.written);
    EXPECT_EQ(run.data.persons, 2);
    // Seven records: person 2's K01, plus person 17's K01, K02, K05, K06, K07 and K08. Person 18
    // is inactive, 20 has only February, 5 has no row and 3 has only threshold values, so none of
    // them counts.
    EXPECT_EQ(run.data.records, 7);

    // Lines follow the person number, then the account order 1, 2, 5, 6, 7, 8 within a person.
    // Each line ends with CRLF.
    const std::string expected = std::string(Header)
        + "1;01.03.2024;1,25;01;1000;2;\r\n"
          "1;01.03.2024;7,50;01;1000;17;\r\n"
          "1;01.03.2024;-4,9;02;2000;17;\r\n"
          "1;01.03.2024;8;01;\xDC"
          "100;17;\r\n"
          "1;01.03.2024;0,00;;3000;17;\r\n"
          "1;01.03.2024;2,00;01;1000;17;\r\n"
          "1;01.03.2024;2,00;ABCDEFGHIJ;4000;17;\r\n";
    EXPECT_EQ(ReadBytes(f.settings.ExportDatei), expected);
    // Only the export file is in the folder, so nothing else, such as a temporary file, is left
    // beside it.
    EXPECT_EQ(Listing(f.out.Path()), std::vector<std::string>{"lodas.txt"});

    // Summary order: title, file, month, person count, record count. Later tests read slots 3 and
    // 4.
    EXPECT_EQ(run.summary,
              (std::vector<std::string>{"Export", "Datei " + f.settings.ExportDatei,
                                        "Monat 01.03.2024", "2 Personen", "7 Datensätze"}));
}

TEST(PayrollExport, MonthWithoutRowsGivesTheHeaderOnlyAndReplacesTheOldFile)
{
    Fixture f;
    // The old content is longer than the header, so the comparison also proves the file was
    // truncated, not just overwritten from its start.
    WriteBytes(f.settings.ExportDatei, std::string(5000, 'x'));
    // April 2024 has no k_mon rows in the fixture.
    const ExportRun run = RunPayrollExport(f.db.Connection(), 2024, 4, f.settings);
    EXPECT_TRUE(run.written);
    EXPECT_EQ(run.data.persons, 0);
    EXPECT_EQ(run.data.records, 0);
    EXPECT_EQ(ReadBytes(f.settings.ExportDatei), Header);
    EXPECT_EQ(run.summary[3], "0 Personen");
    EXPECT_EQ(run.summary[4], "0 Datensätze");
}

TEST(PayrollExport, WithoutAnExportFileRefusesBeforeAnything)
{
    Fixture f;
    // A path of blanks only counts as no file at all.
    for (const char* path : {"", "   "}) {
        SCOPED_TRACE(std::string("'") + path + "'");
        f.settings.ExportDatei = path;
        const ExportRun run = RunPayrollExport(f.db.Connection(), 2024, 3, f.settings);
        EXPECT_EQ(run.error, NoExportFile);
        // The message names the setting „Datei“ in German quotes.
        EXPECT_NE(run.error.find("„Datei“"), std::string::npos);
        EXPECT_FALSE(run.written);
        EXPECT_TRUE(run.summary.empty()); // no counts that suggest a file was made
        EXPECT_TRUE(run.data.lines.empty());
        // The refusal comes before any writing, so the folder stays empty.
        EXPECT_TRUE(Listing(f.out.Path()).empty());
    }
}

TEST(PayrollExport, FailedWriteLeavesNoFileAndKeepsTheSummary)
{
    Fixture f;
    struct Case
    {
        const char* name;
        fs::path target;
    };
    // "ordner" exists so that one case can name a folder as its target.
    fs::create_directory(f.out.Path() / "ordner");
    const Case cases[] = {
        {"folder missing", f.out.Path() / "fehlt" / "lodas.txt"},
        {"target is a folder", f.out.Path() / "ordner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.settings.ExportDatei = c.target.string();
        const ExportRun run = RunPayrollExport(f.db.Connection(), 2024, 3, f.settings);
        EXPECT_EQ(run.error, "Schreibfehler");
        EXPECT_FALSE(run.written);
        // The summary still counts seven records although nothing was written.
        EXPECT_EQ(run.summary[4], "7 Datensätze");
        // Neither the output folder nor "ordner" holds any file afterwards.
        EXPECT_EQ(Listing(f.out.Path()), std::vector<std::string>{"ordner"});
        EXPECT_TRUE(fs::is_directory(f.out.Path() / "ordner"));
        EXPECT_TRUE(fs::is_empty(f.out.Path() / "ordner"));
    }
}

TEST(PayrollExport, MonthThatIsNoDateWritesNothing)
{
    Fixture f;
    WriteBytes(f.settings.ExportDatei, "alt");
    // Years 0 and 10000 and months 0 and 13 are all refused with the same text, even where only
    // the month is wrong.
    for (const auto& [year, month] : {std::pair{0, 3}, {10000, 3}, {2024, 0}, {2024, 13}}) {
        const ExportRun run = RunPayrollExport(f.db.Connection(), year, month, f.settings);
        EXPECT_EQ(run.error, "Ungültiges Jahr");
        EXPECT_FALSE(run.written);
    }
    // The refused runs leave the earlier file untouched.
    EXPECT_EQ(ReadBytes(f.settings.ExportDatei), "alt");
}

TEST(PayrollExport, BackslashesInThePathAreFolderSeparators)
{
    Fixture f;
    fs::create_directory(f.out.Path() / "lohn");
    // The fs path uses "/" separators, but the name is joined with a backslash. The run still
    // writes into "lohn".
    std::string path = (f.out.Path() / "lohn").string() + "\\lodas.txt";
    f.settings.ExportDatei = path;
    const ExportRun run = RunPayrollExport(f.db.Connection(), 2024, 3, f.settings);
    EXPECT_TRUE(run.written);
    EXPECT_TRUE(fs::exists(f.out.Path() / "lohn" / "lodas.txt"));
}

// Two accounts with the same Index both read K04 and each give a line.
TEST(PayrollExport, AccountsSharingAMonthColumnEachGiveALine)
{
    test::TestDatabase db = test::TestDatabase::Create();
    db.WithRow("zk_main.adt",
               {{"Name", "A"}, {"Index", 4}, {"Lohnart", "1000"}, {"Faktor", 1.0}, {"Dez", 2}})
        .WithRow("zk_main.adt",
                 {{"Name", "B"}, {"Index", 4}, {"Lohnart", "2000;07"}, {"Faktor", 0.5}, {"Dez", 1}})
        .WithRow("prs_main.adt", {{"PersNr", 9}, {"Aktiv", true}})
        .WithRow("k_mon.adt", {{"Persnr", 9}, {"Datum", At("2024-03-01")}, {"K04", 3.0}});
    // settings is left at its defaults and passed straight to WriteLodasLines, which returns the
    // lines without line endings.
    SystemSettings settings;
    PayrollExport run = WriteLodasLines(db.Connection(), 2024, 3, settings);
    // Ten header lines plus two movement lines.
    ASSERT_EQ(run.lines.size(), 12u);
    // This test does not fix the order of two accounts sharing an index, so the movement lines are
    // sorted before comparing.
    std::sort(run.lines.begin() + 10, run.lines.end());
    // 3.0 times 0.5 with one decimal gives "1,5", with key 07 from "2000;07".
    EXPECT_EQ(run.lines[10], "1;01.03.2024;1,5;07;2000;9;");
    EXPECT_EQ(run.lines[11], "1;01.03.2024;3,00;01;1000;9;");
    EXPECT_EQ(run.persons, 1);
    EXPECT_EQ(run.records, 2);
}
