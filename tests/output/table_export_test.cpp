// The table export: rows from the texts' y positions, field names from the first row, German
// numbers converted, and the files written byte for byte.
#include "output_fixture.h"

#include "capped_child.h"
#include "ordinary_user.h"
#include "output/output_mail.h"
#include "output/page_images.h"
#include "output/table_export.h"
#include "save_file.h"
#include "shell/divdialogs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>

using namespace kavor;
using namespace kavor::output;
using namespace kavor::output::test;

namespace {

std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts a text at (x, y) millimetres from the margins.
void At(OutputDocument& d, double x, double y, std::string_view text)
{
    d.SetPos(x, y);
    d.PutText(text, AlignLeft, 40);
}

// A header line, a first line of field names and two records, one with an umlaut and a
// negative value; the second page continues the records.
void FillHours(OutputDocument& d)
{
    d.NewDocument("Stunden");
    d.SetSection(SectionHeader);
    At(d, 0, 0, "Kopfzeile");
    d.SetSection(SectionBody);
    At(d, 0, 10, "Name");
    At(d, 50, 10, "Stunden");
    At(d, 0, 15, "Müller; Jörg");
    At(d, 50, 15, "-3,25");
    d.PageBreak(0);
    At(d, 0, 10, "Meier");
    At(d, 50, 10, "1.234,50");
    At(d, 100, 10, "\\PN");
}

std::uint32_t Le(const std::string& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

// Every member of a zip container by name, inflated, read through its central directory.
std::map<std::string, std::string> Unzip(const std::string& zip)
{
    std::map<std::string, std::string> out;
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos)
        return out;
    const std::uint32_t entries = Le(zip, end + 10, 2);
    std::size_t at = Le(zip, end + 16, 4);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint32_t method = Le(zip, at + 10, 2);
        const std::uint32_t packed = Le(zip, at + 20, 4);
        const std::uint32_t size = Le(zip, at + 24, 4);
        const std::uint32_t nameLen = Le(zip, at + 28, 2);
        const std::uint32_t extra = Le(zip, at + 30, 2);
        const std::uint32_t comment = Le(zip, at + 32, 2);
        const std::uint32_t local = Le(zip, at + 42, 4);
        const std::string name = zip.substr(at + 46, nameLen);
        const std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
        std::string bytes(size, '\0');
        if (method == 0) {
            bytes = zip.substr(data, size);
        } else {
            z_stream z{};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef*>(bytes.data());
            z.avail_out = size;
            inflate(&z, Z_FINISH);
            inflateEnd(&z);
        }
        out[name] = bytes;
        at += 46 + nameLen + extra + comment;
    }
    return out;
}

// The workbook written while the C library's numeric locale is `numeric`, unpacked; the
// document properties carry the moment of writing and are left out.
std::map<std::string, std::string> XlsxUnder(const char* numeric, const ExportTableData& table,
                                             const std::filesystem::path& file)
{
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const bool set = std::setlocale(LC_NUMERIC, numeric) != nullptr;
    const auto written = WriteExportFile(table, ExportExcel, file, "04.03.2024");
    std::setlocale(LC_NUMERIC, before.c_str());
    if (!set || !written)
        return {};
    auto members = Unzip(ReadText(file));
    members.erase("docProps/core.xml");
    return members;
}

// `lines` records of four cells of 60 characters, 245 bytes a line as the progress counts them.
ExportTableData LongTable(std::size_t lines)
{
    ExportTableData table;
    table.title = "Lang";
    table.names = {"a", "b", "c", "d"};
    const std::string cell(60, 'x');
    table.records.assign(lines, {cell, cell, cell, cell});
    return table;
}

// A file of the export's name written before it, which a failed or stopped export keeps.
std::filesystem::path OlderFile(const kavor::test::TempDir& dir)
{
    const auto file = dir.Path() / "liste";
    std::ofstream(file, std::ios::binary) << "alt";
    return file;
}

// Whether the folder holds the older file alone, as it was: no new file, no helper beside it.
bool OnlyTheOlderFile(const kavor::test::TempDir& dir)
{
    return kavor::test::FolderNames(dir.Path()) == std::vector<std::string>{"liste"}
    && ReadText(dir.Path() / "liste") == "alt";
}

// The files this process holds open.
std::size_t OpenFiles()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

const int FileTypes[] = {ExportCsv, ExportText, ExportHtml, ExportExcel};

} // namespace

TEST(TableExport, ExcelSheetIsTheSameOnEveryDesktop)
{
    ExportTableData table;
    table.title = "Stunden";
    table.names = {"Name", "Stunden"};
    table.records = {{"Meier", "1234.5"}, {"Kühn", "-0.25"}};
    table.numbers = {{false, true}, {false, true}}; // converted from "1.234,5" and "-0,25"
    kavor::test::TempDir dir;

    const auto plain = XlsxUnder("C", table, dir.Path() / "c.xlsx");
    ASSERT_TRUE(plain.count("xl/worksheets/sheet1.xml"));
    const std::string& sheet = plain.at("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<v>1234.5</v>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<v>-0.25</v>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("left=\"0.7\""), std::string::npos) << sheet;

    // The desktop's own numbers (as Qt sets them from the environment), and a German desktop
    // where one is installed: every member of the container is the same as under "C".
    for (const char* numeric : {"", "de_DE.UTF-8"}) {
        SCOPED_TRACE(numeric);
        const char* probe = std::setlocale(LC_NUMERIC, nullptr);
        const std::string keep = probe ? probe : "C";
        const bool available = std::setlocale(LC_NUMERIC, numeric) != nullptr;
        std::setlocale(LC_NUMERIC, keep.c_str());
        if (!available)
            continue;
        EXPECT_EQ(XlsxUnder(numeric, table, dir.Path() / "d.xlsx"), plain);
    }
}

TEST(TableExport, CollectsRowsByLineAndSkipsTheHeader)
{
    FixedDoc f;
    FillHours(f.doc);
    ASSERT_EQ(f.doc.Pages.size(), 2u);
    const ExportRows rows = CollectTextRows(f.doc);
    const std::vector<std::string> expected = {"Name\tStunden", "Müller; Jörg\t-3,25",
                                               "Meier\t1.234,50\t\\PN"};
    EXPECT_EQ(rows.rows, expected);
    EXPECT_EQ(rows.fieldCount, 3);
}

TEST(TableExport, TextsWithinHalfAMillimetreShareARow)
{
    struct Case
    {
        const char* name;
        double secondY;
        std::size_t rows;
    };
    const Case cases[] = {{"0.5 mm apart", 10.5, 1}, {"0.6 mm apart", 10.6, 2}, {"same y", 10, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedDoc f;
        f.doc.NewDocument("x");
        At(f.doc, 0, 10, "a");
        At(f.doc, 50, c.secondY, "b");
        EXPECT_EQ(CollectTextRows(f.doc).rows.size(), c.rows);
    }
}

// Only a cell that is one whole German number becomes a number: an optional "-", digits with
// thousands dots in groups of three, at most one ",", at least one digit. Texts that only look
// like numbers stay as printed: "1,2,3" went out as "1.2.3", "3,5,7,9" as "3.5.7.9", a lone ","
// as "." and "1.234,5,6" as "1234.5.6".
TEST(TableExport, OnlyAWholeGermanNumberBecomesANumber)
{
    struct Case
    {
        std::string text;
        const char* number; // the cell in the C form; nullptr: the text stays as it is
    };
    const Case cases[] = {
        {"1,5", "1.5"},
        {"1.234,56", "1234.56"},
        {"-12", "-12"},
        {"0,5", "0.5"},
        {"1234", "1234"},
        {"12.345.678", "12345678"},
        {"-1.000", "-1000"},
        {"-1.234,50", "-1234.50"},
        {",5", ".5"},
        {"1,2,3", nullptr},
        {"3,5,7,9", nullptr},
        {",", nullptr},
        {"-", nullptr},
        {"-,", nullptr},
        {"1.234,5,6", nullptr},
        {"", nullptr},
        {"1.", nullptr},
        {"1.23", nullptr},
        {".5", nullptr},
        {"1,2a", nullptr},
        {"1.2345", nullptr},
        {"1.234.5", nullptr},
        {"1..234", nullptr},
        {"1,5.000", nullptr},   // a dot after the comma
        {"1,234.567", nullptr}, // the English form
        {"--5", nullptr},
        {"+5", nullptr},
        {" 5", nullptr},
        {"12 h", nullptr},
        {"1" + std::string(400, '0'), nullptr}, // more than a number holds
    };
    ExportRows rows;
    rows.rows = {"Wert", ""};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows.rows[1] += (i > 0 ? "\t" : "") + cases[i].text;
    rows.fieldCount = static_cast<int>(std::size(cases));
    const ExportTableData table = MakeExportTable(rows, "T");
    ASSERT_EQ(table.records.size(), 1u);
    ASSERT_EQ(table.records[0].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("\"" + c.text.substr(0, 20) + "\"");
        EXPECT_EQ(table.IsNumber(0, i), c.number != nullptr);
        EXPECT_EQ(table.records[0][i], c.number ? c.number : c.text);
        if (c.text.size() < 100) {
            EXPECT_EQ(IsGermanNumber(c.text), c.number != nullptr);
        }
    }
}

TEST(TableExport, FirstRowNamesTheFieldsAndNumbersLoseTheirGrouping)
{
    ExportRows rows;
    rows.rows = {"Name\tStunden", "Meier\t1.234,50", "Kühn"};
    rows.fieldCount = 2;
    const ExportTableData table = MakeExportTable(rows, "T");
    EXPECT_EQ(table.names, (std::vector<std::string>{"Name", "Stunden"}));
    ASSERT_EQ(table.records.size(), 2u);
    EXPECT_EQ(table.records[0], (std::vector<std::string>{"Meier", "1234.50"}));
    // A row keeps its own cells; its line ends after them, which a spreadsheet reads as an
    // empty cell after "Kühn".
    EXPECT_EQ(table.records[1], (std::vector<std::string>{"Kühn"}));
    EXPECT_EQ(table.Columns(), 2u);
    EXPECT_EQ(CsvText(table), "Name;Stunden\r\nMeier;1234.50\r\nKühn\r\n");

    EXPECT_TRUE(MakeExportTable(ExportRows{}, "T").names.empty()); // an empty document
}

// The names line has every column and a record line only its own cells, in HTML one cell spans
// those a line lacks; a table wider or longer than an Excel sheet, or larger than the clipboard
// takes, is refused naming the bound; a write that fails leaves no file.
TEST(TableExport, ShortLinesWideTablesAndFailedWrites)
{
    ExportTableData table;
    table.title = "T";
    table.names = {"a", "b", "c", "d"};
    table.records = {{"1"}, {"1", "2", "3"}};
    EXPECT_NE(HtmlText(table, "04.03.2024")
                  .find("<tr><td align=\"right\">1</td><td colspan=\"3\"></td></tr>\r\n"
                        "<tr><td align=\"right\">1</td><td align=\"right\">2</td>"
                        "<td align=\"right\">3</td><td></td></tr>"),
              std::string::npos);
    EXPECT_EQ(TabText(table), "a\tb\tc\td\r\n1\r\n1\t2\t3\r\n");
    EXPECT_EQ(*ClipboardText(table), TabText(table));

    kavor::test::TempDir dir;
    struct Case
    {
        const char* name;
        std::size_t columns, records;
        const char* refusal; // empty: written
    };
    const Case cases[] = {
        {"as wide as a sheet", MaxExcelColumns, 1, ""},
        {"one column more", MaxExcelColumns + 1, 1,
         "Die Tabelle hat 16.385 Spalten, eine Excel-Datei höchstens 16.384. Bitte in den "
         "Optionen ein anderes Exportformat wählen."},
        {"as long as a sheet", 1, MaxExcelRows - 2, ""},
        {"one line more", 1, MaxExcelRows - 1,
         "Die Tabelle hat 1.048.577 Zeilen, eine Excel-Datei höchstens 1.048.576. Bitte in den "
         "Optionen ein anderes Exportformat wählen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportTableData sheet;
        sheet.names.assign(c.columns, "x");
        sheet.records.assign(c.records, {});
        const auto file = dir.Path() / "blatt.xlsx";
        std::filesystem::remove(file);
        EXPECT_EQ(WriteExportFile(sheet, ExportExcel, file, "04.03.2024").Error(), c.refusal);
        EXPECT_EQ(std::filesystem::exists(file), *c.refusal == '\0');
    }

    ExportTableData large;
    large.names = {std::string(MaxClipboardBytes, 'x')};
    EXPECT_EQ(ClipboardText(large).Error(),
              "Die Tabelle ist für die Zwischenablage zu groß (mehr als 64 MB). Bitte in den "
              "Optionen ein Exportformat mit Datei wählen.");

    // The target is a folder: the file cannot take its place, and no helper file stays.
    kavor::test::TempDir only;
    std::filesystem::create_directory(only.Path() / "ordner.csv");
    for (int type : {ExportCsv, ExportExcel}) {
        EXPECT_FALSE(WriteExportFile(table, type, only.Path() / "ordner.csv", "04.03.2024"));
        EXPECT_EQ(kavor::test::FolderNames(only.Path()), std::vector<std::string>{"ordner.csv"});
    }
}

// One line of 96,040 texts above 4,900 lines of one text each, in a child capped at 1 GB: the
// table holds the texts, and the CSV and text files (and the clipboard's text) are exactly the
// texts with a separator between two and a line break after each line; HTML spans the cells a
// line lacks with one; Excel refuses the width naming its bound. Padding every line to the
// widest took more than 2.1 GB of memory, then wrote 471 MB of CSV and as much text: 1,885 times
// the texts.
TEST(TableExport, AVeryWideLineExportsAsLargeAsItsTexts)
{
    constexpr int Wide = 96'040, Lines = 4'900;
    if (kavor::test::InCappedChild()) {
        kavor::test::TempDir dir;
        FixedDoc f;
        for (int i = 0; i < Wide; ++i)
            f.doc.PutText("x", AlignLeft, 0.001);
        for (int i = 0; i < Lines; ++i) {
            f.doc.NewLine();
            f.doc.PutText("Zeile " + std::to_string(i), AlignLeft, 0);
        }
        const ExportTableData table = MakeExportTable(CollectTextRows(f.doc), "Breit");
        for (int type : {ExportCsv, ExportText, ExportHtml, ExportExcel}) {
            const auto file = dir.Path() / "breit";
            const auto written = WriteExportFile(table, type, file, "04.03.2024");
            kavor::test::Say(written ? std::to_string(std::filesystem::file_size(file))
                                     : written.Error());
        }
        const auto clipboard = ClipboardText(table);
        kavor::test::Say(clipboard ? std::to_string(clipboard->size()) : clipboard.Error());
        kavor::test::SayPeakMemory();
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024);
    ASSERT_EQ(run.exitCode, 0);
    // The names line: 96,040 "x" with 96,039 separators; each other line "Zeile n".
    std::size_t texts = 2 * Wide - 1 + 2;
    for (int i = 0; i < Lines; ++i)
        texts += 6 + std::to_string(i).size() + 2;
    ASSERT_EQ(run.said.size(), 5u);
    EXPECT_EQ(run.said[0], std::to_string(texts)); // CSV
    EXPECT_EQ(run.said[1], std::to_string(texts)); // text
    // HTML: "<th>x</th>" for "x;", and "<tr><td>Zeile 0</td><td colspan=\"96039\"></td></tr>".
    EXPECT_LT(std::stoull(run.said[2]), 6 * texts);
    EXPECT_EQ(run.said[3],
              "Die Tabelle hat 96.040 Spalten, eine Excel-Datei höchstens 16.384. Bitte in den "
              "Optionen ein anderes Exportformat wählen.");
    EXPECT_EQ(run.said[4], std::to_string(texts)); // the clipboard's text
    EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(60));
    if (kavor::test::CapApplies()) {
        EXPECT_LT(run.peakKb, 200 * 1024);
    }
}

// A cell longer than an Excel cell holds is refused naming it as the spreadsheet does (the title
// in A1, the names on row 2, the records from row 3), and no file is written: the older one
// stays. The library refuses such a cell, and the export used to report success with the cell
// missing. A cell of the most characters goes in whole, also in letters of two bytes.
TEST(TableExport, ExcelNamesTheCellTooLongForIt)
{
    struct Case
    {
        const char* name;
        int line; // -1 the title, 0 the names, n the n-th record
        std::size_t column;
        std::string text;
        const char* refusal; // empty: written
    };
    // The title cell holds the title, a blank and the date: 11 characters more.
    const Case cases[] = {
        {"a title of 40,000", -1, 0, std::string(40'000 - 11, 'x'),
         "Zelle A1 hat 40.000 Zeichen, eine Excel-Zelle höchstens 32.767. Bitte in den Optionen "
         "ein anderes Exportformat wählen."},
        {"a name of 40,000", 0, 1, std::string(40'000, 'x'),
         "Zelle B2 hat 40.000 Zeichen, eine Excel-Zelle höchstens 32.767. Bitte in den Optionen "
         "ein anderes Exportformat wählen."},
        {"a record's cell of 40,000", 5, 2, std::string(40'000, 'x'),
         "Zelle C7 hat 40.000 Zeichen, eine Excel-Zelle höchstens 32.767. Bitte in den Optionen "
         "ein anderes Exportformat wählen."},
        {"one character too many", 1, 0, std::string(32'768, 'x'),
         "Zelle A3 hat 32.768 Zeichen, eine Excel-Zelle höchstens 32.767. Bitte in den Optionen "
         "ein anderes Exportformat wählen."},
        {"the most characters", 1, 0, std::string(32'767, 'x'), ""},
        {"the most characters of two bytes", 3, 1,
         [] {
             std::string text;
             for (int i = 0; i < 32'767; ++i)
                 text += "ü";
             return text;
         }(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportTableData table;
        table.title = "T";
        table.names = {"a", "b", "c"};
        table.records.assign(5, {"1", "zwei", "3"});
        if (c.line < 0)
            table.title = c.text;
        else if (c.line == 0)
            table.names[c.column] = c.text;
        else
            table.records[static_cast<std::size_t>(c.line - 1)][c.column] = c.text;

        kavor::test::TempDir dir;
        const auto file = OlderFile(dir);
        const auto written = WriteExportFile(table, ExportExcel, file, "04.03.2024");
        EXPECT_EQ(written.Error(), c.refusal);
        if (*c.refusal != '\0') {
            EXPECT_TRUE(OnlyTheOlderFile(dir));
            continue;
        }
        const auto sheet = Unzip(ReadText(file))["xl/worksheets/sheet1.xml"];
        EXPECT_NE(sheet.find(">" + c.text + "<"), std::string::npos);
        EXPECT_NE(sheet.find(">zwei<"), std::string::npos);
    }
}

// "Abbruch" in the progress window of a long export stops it at the step where it was pressed:
// no file and no helper are left, an older file of the name stays, and the Excel library's
// temporary file is closed (its disk space stayed taken until the program ended). "Abbruch"
// before a short export's first line stops that one too.
TEST(TableExport, AbbruchStopsALongExportAndKeepsTheOlderFile)
{
    const ExportTableData table = LongTable(5 * ExportProgressStepBytes / 245);
    for (int type : FileTypes) {
        SCOPED_TRACE(type);
        kavor::test::TempDir dir;
        const auto file = OlderFile(dir);
        const std::size_t openFiles = OpenFiles();
        dialogs::Recorder recorder;
        // The window opens, gets its steps and its start; "Abbruch" at the second step.
        recorder.CancelProgressAfter(4);
        EXPECT_EQ(WriteExportFile(table, type, file, "04.03.2024").Error(), OutputCancelledText);
        EXPECT_EQ(Progress().ProgressPos, 2);
        EXPECT_EQ(Progress().ProgressMax, 4);
        EXPECT_FALSE(Progress().visible);
        EXPECT_TRUE(recorder.ShownTexts().empty());
        EXPECT_TRUE(OnlyTheOlderFile(dir));
        EXPECT_EQ(OpenFiles(), openFiles);

        // Without "Abbruch" the same export is written, and its window closes.
        ASSERT_TRUE(WriteExportFile(table, type, file, "04.03.2024"));
        EXPECT_EQ(Progress().ProgressPos, 4);
        EXPECT_FALSE(Progress().visible);
        EXPECT_EQ(kavor::test::FolderNames(dir.Path()), std::vector<std::string>{"liste"});
        if (type != ExportExcel) {
            EXPECT_GT(std::filesystem::file_size(file), 4 * ExportProgressStepBytes);
        }
    }

    ExportTableData small;
    small.names = {"Name"};
    small.records = {{"Meier"}};
    for (int type : FileTypes) {
        SCOPED_TRACE(type);
        kavor::test::TempDir dir;
        const auto file = OlderFile(dir);
        dialogs::Recorder recorder;
        recorder.CancelProgressAfter(2);
        EXPECT_EQ(WriteExportFile(small, type, file, "04.03.2024").Error(), OutputCancelledText);
        EXPECT_TRUE(OnlyTheOlderFile(dir));
    }
}

// A disk that takes no more ends the export at the first write it refuses. A file size limit
// in a child stands for a full disk (a write beyond it fails, as on a full disk). At 2 MB, of a
// table of 24 MB the progress has gone at most 3 steps of 1 MB, the message names the file, and
// neither the file nor a helper is left; an older file stays. The export used to go on to the
// end of the table, and the failure showed only at the close. The Excel library writes its
// sheet once more when it packs the workbook, and reported success for a sheet that lost its end
// there: a limit just below that sheet's size must fail the export too.
TEST(TableExport, AFullDiskEndsTheExportAtOnce)
{
    if (kavor::test::InCappedChild()) {
        // Beyond the limit a write fails (EFBIG) rather than the signal ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const auto limitTo = [](std::size_t bytes) {
            const rlimit limit{static_cast<rlim_t>(bytes), RLIM_INFINITY};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        };
        const auto run = [](const ExportTableData& table, int type) {
            kavor::test::TempDir dir;
            const auto file = OlderFile(dir);
            dialogs::Recorder recorder;
            const auto written = WriteExportFile(table, type, file, "04.03.2024");
            std::string said = written.Error();
            const std::string named = "Datei kann nicht geschrieben werden: " + file.string();
            if (said.starts_with(named))
                said = "Schreibfehler" + said.substr(named.size());
            kavor::test::Say(said + (OnlyTheOlderFile(dir) ? ", alt" : ", verändert"));
            kavor::test::Say(std::to_string(Progress().ProgressPos) + " "
                             + std::to_string(Progress().ProgressMax));
        };

        const ExportTableData packed = LongTable(2'000);
        std::size_t sheetBytes = 0;
        {
            kavor::test::TempDir dir;
            if (WriteExportFile(packed, ExportExcel, dir.Path() / "a.xlsx", "04.03.2024"))
                sheetBytes =
                    Unzip(ReadText(dir.Path() / "a.xlsx"))["xl/worksheets/sheet1.xml"].size();
        }
        if (sheetBytes < 1000 || !limitTo(sheetBytes - 20)) {
            kavor::test::Say("keine Grenze");
            return;
        }
        run(packed, ExportExcel);

        if (!limitTo(std::size_t{2} << 20)) {
            kavor::test::Say("keine Grenze");
            return;
        }
        const ExportTableData table = LongTable(24 * ExportProgressStepBytes / 245);
        for (int type : FileTypes)
            run(table, type);
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024);
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.said.size(), 2 + 2 * std::size(FileTypes));
    // The sheet cut short at the close. The Excel library says no reason; the export finds it.
    EXPECT_EQ(run.said[0], "Schreibfehler (Die Datei wäre größer, als das System erlaubt.), alt");
    for (std::size_t i = 0; i < std::size(FileTypes); ++i) {
        SCOPED_TRACE(FileTypes[i]);
        EXPECT_EQ(run.said[2 + 2 * i],
                  "Schreibfehler (Die Datei wäre größer, als das System erlaubt.), alt");
        const std::string& steps = run.said[2 + 2 * i + 1];
        int position = -1, most = -1;
        const auto space = steps.find(' ');
        std::from_chars(steps.data(), steps.data() + space, position);
        std::from_chars(steps.data() + space + 1, steps.data() + steps.size(), most);
        EXPECT_EQ(most, 23) << steps;
        EXPECT_LE(position, 3) << steps;
        EXPECT_GE(position, 0) << steps;
    }
    EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(60));
}

// The Excel library keeps a sheet in two temporary files in turn, the second one while it packs
// the workbook, and looks at neither write. With a temporary folder that holds the first but not
// the second, it packed a sheet that lost most of its rows, cut from its middle, in a container
// that passed every check of its own and of the read-back (each part's checksum and closing tag),
// and the export said done: 15,546 of 150,002 rows with 30 MB free. The read-back compares every
// cell with what was written: the export fails naming the file and the full temporary folder
// (it said no reason before), and keeps the older file. With room enough, the same export is
// written whole. A tmpfs is the small folder (as root; else skipped).
TEST(TableExport, AnExcelSheetThatLostRowsInTheTemporaryFolderFails)
{
    const ExportTableData table = LongTable(40'000);
    std::size_t sheetBytes = 0;
    {
        kavor::test::TempDir dir;
        ASSERT_TRUE(WriteExportFile(table, ExportExcel, dir.Path() / "a.xlsx", "04.03.2024"));
        sheetBytes = Unzip(ReadText(dir.Path() / "a.xlsx"))["xl/worksheets/sheet1.xml"].size();
    }
    ASSERT_GT(sheetBytes, std::size_t{10} << 20);

    kavor::test::TempDir base, target;
    // Room for the first temporary file, not for both.
    kavor::test::SmallFolder temporary(base.Path() / "tmp", sheetBytes * 3 / 2);
    if (!temporary.Mounted())
        GTEST_SKIP() << "a small temporary folder needs root";
    struct TemporaryFolder
    {
        std::string before;
        explicit TemporaryFolder(const std::filesystem::path& folder)
        {
            const char* set = std::getenv("TMPDIR");
            before = set ? set : "";
            ::setenv("TMPDIR", folder.c_str(), 1);
        }
        ~TemporaryFolder()
        {
            if (before.empty())
                ::unsetenv("TMPDIR");
            else
                ::setenv("TMPDIR", before.c_str(), 1);
        }
    };
    const auto file = OlderFile(target);
    {
        const TemporaryFolder small(temporary.Path());
        EXPECT_EQ(WriteExportFile(table, ExportExcel, file, "04.03.2024").Error(),
                  "Datei kann nicht geschrieben werden: " + file.string()
                      + " (Im temporären Ordner " + temporary.Path().string()
                      + " ist nicht genug Platz frei.)");
    }
    EXPECT_TRUE(OnlyTheOlderFile(target));
    EXPECT_TRUE(kavor::test::FolderNames(temporary.Path()).empty());

    ASSERT_TRUE(WriteExportFile(table, ExportExcel, file, "04.03.2024"));
    const std::string sheet = Unzip(ReadText(file))["xl/worksheets/sheet1.xml"];
    EXPECT_EQ(sheet.size(), sheetBytes);
    EXPECT_NE(sheet.find("<row r=\"40002\""), std::string::npos);

    // The workbook itself does not fit beside the target: the library says so, and so does the
    // export.
    const auto workbookBytes = std::filesystem::file_size(file);
    kavor::test::SmallFolder small(base.Path() / "klein", workbookBytes / 2);
    const auto cut = small.Path() / "cut.xlsx";
    EXPECT_EQ(WriteExportFile(table, ExportExcel, cut, "04.03.2024").Error(),
              "Datei kann nicht geschrieben werden: " + cut.string()
                  + " (Auf dem Datenträger ist nicht genug Platz frei.)");
    EXPECT_TRUE(kavor::test::FolderNames(small.Path()).empty());
}

// Only a cell converted from a German number becomes a number in the workbook. A report's text of
// digits and dots that is no German number ("1.23", "1.10", "10.11") stays that text: it became
// the number 1.23, and "1.10" would have shown as 1.1. The CSV file keeps the texts as they are.
TEST(TableExport, OnlyConvertedGermanNumbersBecomeExcelNumbers)
{
    ExportRows rows;
    rows.rows = {"Text\tKurz\tDatum\tBetrag\tGanz\tMinus",
                 "1.23\t1.10\t10.11\t1.234,50\t1234\t-0,5"};
    rows.fieldCount = 6;
    const ExportTableData table = MakeExportTable(rows, "Zahlen");
    kavor::test::TempDir dir;
    ASSERT_TRUE(WriteExportFile(table, ExportExcel, dir.Path() / "a.xlsx", "04.03.2024"));
    const std::string sheet = Unzip(ReadText(dir.Path() / "a.xlsx"))["xl/worksheets/sheet1.xml"];
    struct Case
    {
        const char* cell;
        const char* content; // as the sheet holds it
    };
    const Case cases[] = {
        {"A3", " t=\"inlineStr\"><is><t>1.23</t>"},
        {"B3", " t=\"inlineStr\"><is><t>1.10</t>"},
        {"C3", " t=\"inlineStr\"><is><t>10.11</t>"},
        {"D3", "><v>1234.5</v>"},
        {"E3", "><v>1234</v>"},
        {"F3", "><v>-0.5</v>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_NE(sheet.find("<c r=\"" + std::string(c.cell) + "\"" + c.content), std::string::npos)
            << sheet;
    }
    ASSERT_TRUE(WriteExportFile(table, ExportCsv, dir.Path() / "a.csv", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "a.csv"),
              "Text;Kurz;Datum;Betrag;Ganz;Minus\r\n1.23;1.10;10.11;1234.50;1234;-0.5\r\n");
}

namespace {

// A cell of a sheet as a spreadsheet shows it.
struct ShownCell
{
    bool text = false; // else a number
    std::string value;
};

// The UTF-8 of a code point below 0x10000.
std::string Utf8Of(unsigned code)
{
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The content of a <t> as a spreadsheet reads it: the XML references resolved, then each
// "_xHHHH_" (hex digits of either case) read as the character it names, left to right.
std::string AsSpreadsheetReads(std::string_view raw)
{
    std::string xml;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            xml += raw[i];
            continue;
        }
        const std::size_t end = raw.find(';', i);
        const std::string_view name = raw.substr(i + 1, end - i - 1);
        xml += name == "amp" ? '&'
            : name == "lt"   ? '<'
            : name == "gt"   ? '>'
            : name == "quot" ? '"'
                             : '\'';
        i = end;
    }
    std::string out;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        unsigned code = 0;
        if (xml.compare(i, 2, "_x") == 0 && i + 6 < xml.size() && xml[i + 6] == '_'
            && std::from_chars(xml.data() + i + 2, xml.data() + i + 6, code, 16).ptr
                == xml.data() + i + 6) {
            out += Utf8Of(code);
            i += 6;
            continue;
        }
        out += xml[i];
    }
    return out;
}

// Every cell of a sheet part by its name ("C7"), as a spreadsheet shows it.
std::map<std::string, ShownCell> ShownCells(const std::string& sheet)
{
    std::map<std::string, ShownCell> out;
    for (std::size_t at = sheet.find("<c r=\""); at != std::string::npos;
         at = sheet.find("<c r=\"", at + 1)) {
        const std::size_t refEnd = sheet.find('"', at + 6);
        const std::size_t tagEnd = sheet.find('>', at);
        const std::string ref = sheet.substr(at + 6, refEnd - at - 6);
        ShownCell cell;
        cell.text = sheet.substr(at, tagEnd - at).find("t=\"inlineStr\"") != std::string::npos;
        const std::string open = cell.text ? "<t" : "<v>";
        const std::size_t start = sheet.find('>', sheet.find(open, tagEnd)) + 1;
        const std::size_t end = sheet.find(cell.text ? "</t>" : "</v>", start);
        cell.value = AsSpreadsheetReads(std::string_view(sheet).substr(start, end - start));
        out[ref] = cell;
    }
    return out;
}

} // namespace

// Texts that only look like German numbers go out as printed in every format, beside real German
// numbers, which become numbers: "1,2,3" went out as "1.2.3", "3,5,7,9" as "3.5.7.9", a lone ","
// as "." and "1.234,5,6" as "1234.5.6", in every format.
TEST(TableExport, TextsThatLookLikeNumbersGoOutAsPrintedInEveryFormat)
{
    ExportRows rows;
    rows.rows = {"Text\tZahl",  "1,2,3\t1,5", "3,5,7,9\t-12",
                 ",\t1.234,56", "-\t0,5",     "1.234,5,6\t7"};
    rows.fieldCount = 2;
    const ExportTableData table = MakeExportTable(rows, "Liste");
    const std::string lines[] = {"Text\tZahl", "1,2,3\t1.5", "3,5,7,9\t-12",
                                 ",\t1234.56", "-\t0.5",     "1.234,5,6\t7"};
    std::string tabs, csv;
    for (std::string line : lines) {
        tabs += line + "\r\n";
        std::replace(line.begin(), line.end(), '\t', ';');
        csv += line + "\r\n";
    }
    kavor::test::TempDir dir;

    ASSERT_TRUE(WriteExportFile(table, ExportCsv, dir.Path() / "a.csv", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "a.csv"), csv);

    ASSERT_TRUE(WriteExportFile(table, ExportText, dir.Path() / "a.txt", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "a.txt"), tabs);
    EXPECT_EQ(*ClipboardText(table), tabs);

    ASSERT_TRUE(WriteExportFile(table, ExportHtml, dir.Path() / "a.htm", "04.03.2024"));
    const std::string html = ReadText(dir.Path() / "a.htm");
    for (const char* cell : {"1,2,3", "3,5,7,9", ",", "-", "1.234,5,6", "1.5", "1234.56"})
        EXPECT_NE(html.find(std::string(">") + cell + "</td>"), std::string::npos) << cell;

    ASSERT_TRUE(WriteExportFile(table, ExportExcel, dir.Path() / "a.xlsx", "04.03.2024"));
    const auto cells =
        ShownCells(Unzip(ReadText(dir.Path() / "a.xlsx"))["xl/worksheets/sheet1.xml"]);
    struct Case
    {
        const char* cell;
        bool text;
        const char* shown;
    };
    const Case cases[] = {
        {"A3", true, "1,2,3"}, {"B3", false, "1.5"}, {"A4", true, "3,5,7,9"},
        {"B4", false, "-12"},  {"A5", true, ","},    {"B5", false, "1234.56"},
        {"A6", true, "-"},     {"B6", false, "0.5"}, {"A7", true, "1.234,5,6"},
        {"B7", false, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        ASSERT_TRUE(cells.count(c.cell));
        EXPECT_EQ(cells.at(c.cell).text, c.text);
        EXPECT_EQ(cells.at(c.cell).value, c.shown);
    }
}

// A report's text of the form "_x0041_" is what a spreadsheet reads as the escape of "A"; the
// sheet writes its underscore as "_x005F_", and the cell shows the text as printed, in the
// title, the field names and the records alike. The read-back of the written sheet agrees (the
// export is done). The escapes lengthen a cell in the file: a cell they would push beyond an
// Excel cell's length is refused with the reason, and the older file stays.
TEST(TableExport, AnExcelCellShowsEscapeLikeTextsAsPrinted)
{
    // "_x0041\001b": the library writes the control character as "_x0001_", whose underscore
    // would close an escape before it.
    const std::string texts[] = {
        "_x0041_", "_x004a_", "_X0041_",          "__x0041__",   "_x005F_",       "_x00",
        "_xZZZZ_", "_x0041",  "a_x0041_b_x0042_", "_x0041\001b", "Müller_x00FC_", "x_x0041_&<>\"",
    };
    ExportTableData table;
    table.title = "Bericht _x0041_";
    table.names = {"_x0042_", "Name"};
    for (const auto& text : texts)
        table.records.push_back({text, "1"});
    kavor::test::TempDir dir;
    ASSERT_TRUE(WriteExportFile(table, ExportExcel, dir.Path() / "a.xlsx", "04.03.2024"));
    const std::string sheet = Unzip(ReadText(dir.Path() / "a.xlsx"))["xl/worksheets/sheet1.xml"];
    EXPECT_NE(sheet.find("<t>_x005F_x0041_</t>"), std::string::npos) << sheet;
    const auto cells = ShownCells(sheet);
    EXPECT_EQ(cells.at("A1").value, "Bericht _x0041_ 04.03.2024");
    EXPECT_EQ(cells.at("A2").value, "_x0042_");
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        const std::string ref = "A" + std::to_string(i + 3);
        SCOPED_TRACE(ref + " " + texts[i]);
        ASSERT_TRUE(cells.count(ref));
        EXPECT_TRUE(cells.at(ref).text);
        EXPECT_EQ(cells.at(ref).value, texts[i]);
    }

    // 32,767 characters fit a cell, but not with the 6 more of the escape.
    table.records = {{"_x0041_" + std::string(MaxExcelCellCharacters - 7, 'x')}};
    kavor::test::TempDir refused;
    const auto file = OlderFile(refused);
    EXPECT_EQ(WriteExportFile(table, ExportExcel, file, "04.03.2024").Error(),
              "Zelle A3 hat 32.767 Zeichen, in der Excel-Datei 32.773, denn dort braucht jedes "
              "„_x“ vor vier Hexadezimalziffern (wie in „_x0041_“) 6 Zeichen mehr; eine "
              "Excel-Zelle hält höchstens 32.767. Bitte in den Optionen ein anderes Exportformat "
              "wählen.");
    EXPECT_TRUE(OnlyTheOlderFile(refused));
}

TEST(TableExport, WritesEachFormatByteForByte)
{
    FixedDoc f;
    FillHours(f.doc);
    const ExportTableData table = MakeExportTable(CollectTextRows(f.doc), "Stunden & Tage");
    kavor::test::TempDir dir;

    // CSV and text in the single-byte code page: "ü" is the one byte 0xFC.
    ASSERT_TRUE(WriteExportFile(table, ExportCsv, dir.Path() / "a.csv", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "a.csv"),
              "Name;Stunden;\r\n\"M\xFCller; J\xF6rg\";-3.25\r\nMeier;1234.50;\\PN\r\n");

    ASSERT_TRUE(WriteExportFile(table, ExportText, dir.Path() / "a.txt", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "a.txt"),
              "Name\tStunden\t\r\nM\xFCller; J\xF6rg\t-3.25\r\nMeier\t1234.50\t\\PN\r\n");

    ASSERT_TRUE(WriteExportFile(table, ExportHtml, dir.Path() / "a.htm", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "a.htm"),
              "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
              "<title>Stunden &amp; Tage</title>\r\n</head>\r\n<body>\r\n"
              "<h1>Stunden &amp; Tage</h1>\r\n<p>04.03.2024</p>\r\n<table border=\"1\">\r\n"
              "<tr><th>Name</th><th>Stunden</th><th></th></tr>\r\n"
              "<tr><td>Müller; Jörg</td><td align=\"right\">-3.25</td><td></td></tr>\r\n"
              "<tr><td>Meier</td><td align=\"right\">1234.50</td><td>\\PN</td></tr>\r\n"
              "</table>\r\n</body>\r\n</html>\r\n");

    ASSERT_TRUE(WriteExportFile(table, ExportExcel, dir.Path() / "a.xlsx", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "a.xlsx").substr(0, 2), "PK"); // a zip container

    // An unknown type writes CSV; the clipboard has no file; a folder that is missing fails.
    ASSERT_TRUE(WriteExportFile(table, 9, dir.Path() / "b.csv", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "b.csv"), ReadText(dir.Path() / "a.csv"));
    EXPECT_FALSE(WriteExportFile(table, ExportClipboard, dir.Path() / "c", "04.03.2024"));
    EXPECT_FALSE(WriteExportFile(table, ExportCsv, dir.Path() / "no" / "c.csv", "04.03.2024"));
    EXPECT_FALSE(WriteExportFile(table, ExportExcel, dir.Path() / "no" / "c.xlsx", "04.03.2024"));
}

// What a spreadsheet program on a German desktop shows of a text file it opens: behind a UTF-8
// byte-order mark the text as UTF-8, otherwise every byte as a character of Windows-1252.
// Decoded with the C library's converter, not with the program's own code page.
std::string AsGermanSpreadsheetReads(const std::string& bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return bytes.substr(3);
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "(no converter)";
    std::string in = bytes, out(bytes.size() * 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t left = in.size(), room = out.size();
    const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok)
        return "(not Windows-1252)";
    out.resize(out.size() - room);
    return out;
}

// Opened in a spreadsheet on a German desktop, the CSV and text files show every character as
// written: "Übertrag", not "Ãœbertrag". A name the single-byte code page cannot hold keeps its
// letters too.
TEST(TableExport, AGermanSpreadsheetReadsTheFilesAsWritten)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> records;
        bool byteOrderMark;
    };
    const Case cases[] = {
        {"German letters, euro and quotes",
         {"Übertrag", "Straße"},
         {{"Müller; Jörg", "€ 12.50"}, {"„Kühn“ – Öffner", "ÄÖÜäöüß"}},
         false},
        {"a letter outside the code page", {"Name", "Übertrag"}, {{"Łukasz Kühn", "2.50"}}, true},
        {"plain ASCII", {"Name"}, {{"Meier"}}, false},
    };
    kavor::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportTableData table;
        table.names = c.names;
        table.records = c.records;
        ASSERT_TRUE(WriteExportFile(table, ExportCsv, dir.Path() / "a.csv", "04.03.2024"));
        const std::string csv = ReadText(dir.Path() / "a.csv");
        EXPECT_EQ(AsGermanSpreadsheetReads(csv), CsvText(table));
        EXPECT_EQ(csv.starts_with("\xEF\xBB\xBF"), c.byteOrderMark);
        ASSERT_TRUE(WriteExportFile(table, ExportText, dir.Path() / "a.txt", "04.03.2024"));
        EXPECT_EQ(AsGermanSpreadsheetReads(ReadText(dir.Path() / "a.txt")), TabText(table));
    }
}

TEST(TableExport, CsvQuotesSeparatorsAndQuotes)
{
    ExportTableData table;
    table.names = {"a\"b", "c"};
    table.records = {{"x\ny", "z"}};
    EXPECT_EQ(CsvText(table), "\"a\"\"b\";c\r\n\"x\ny\";z\r\n");
    EXPECT_EQ(TabText(table), "a\"b\tc\r\nx y\tz\r\n");
}

TEST(JpegPages, BaseNameDropsTheLastExtension)
{
    struct Case
    {
        const char* chosen;
        const char* base;
    };
    const Case cases[] = {
        {"/tmp/list.jpg", "/tmp/list"},     {"/tmp/list.old.jpg", "/tmp/list.old"},
        {"/tmp/.jpg", "/tmp/.jpg"},         {"/tmp/list", "/tmp/list"},
        {"/tmp/a.b/list", "/tmp/a.b/list"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JpegBaseName(c.chosen).string(), c.base) << c.chosen;
}

// Two pages saved as "Scan" over the clerk's own Scan_001.JPG to Scan_005.JPG: the third to the
// fifth are no pages of this run, and were deleted without a question. One question names them
// before a page is drawn; "Nein" keeps them and writes the new pages all the same, "Ja" removes
// them once the new pages are in place. A file after a gap in the numbers is never asked about.
TEST(JpegPages, FilesTheRunDidNotWriteGoOnlyWhenTheClerkAgrees)
{
    struct Case
    {
        const char* name;
        int older;                 // the clerk's files Scan_001 ... up to this number
        std::vector<bool> answers; // queued
        std::string question;      // empty: none asked
        std::vector<std::string> left;
    };
    const std::vector<std::string> newPages{"Scan_001.JPG", "Scan_002.JPG"};
    const Case cases[] = {
        {"three, Nein",
         5,
         {false},
         "Die Bilddateien Scan_003.JPG bis Scan_005.JPG gehören zu keiner Seite dieses "
         "Dokuments. Sollen sie gelöscht werden?",
         {"Scan_001.JPG", "Scan_002.JPG", "Scan_003.JPG", "Scan_004.JPG", "Scan_005.JPG",
          "Scan_007.JPG"}},
        {"three, Ja",
         5,
         {true},
         "Die Bilddateien Scan_003.JPG bis Scan_005.JPG gehören zu keiner Seite dieses "
         "Dokuments. Sollen sie gelöscht werden?",
         {"Scan_001.JPG", "Scan_002.JPG", "Scan_007.JPG"}},
        {"two, Ja",
         4,
         {true},
         "Die Bilddateien Scan_003.JPG und Scan_004.JPG gehören zu keiner Seite dieses "
         "Dokuments. Sollen sie gelöscht werden?",
         {"Scan_001.JPG", "Scan_002.JPG", "Scan_007.JPG"}},
        {"one, Nein",
         3,
         {false},
         "Die Bilddatei Scan_003.JPG gehört zu keiner Seite dieses Dokuments. Soll sie gelöscht "
         "werden?",
         {"Scan_001.JPG", "Scan_002.JPG", "Scan_003.JPG", "Scan_007.JPG"}},
        {"none beyond", 2, {}, "", {"Scan_001.JPG", "Scan_002.JPG", "Scan_007.JPG"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kavor::test::TempDir dir;
        for (int n = 1; n <= c.older; ++n)
            std::ofstream(dir.Path() / ("Scan_00" + std::to_string(n) + ".JPG")) << "eigen " << n;
        std::ofstream(dir.Path() / "Scan_007.JPG") << "eigen 7";
        FixedDoc f;
        f.doc.PutText("Seite \\PN", AlignLeft, 0);
        f.doc.PageBreak(0);
        f.doc.PutText("Seite \\PN", AlignLeft, 0);
        dialogs::Recorder recorder;
        for (bool yes : c.answers)
            recorder.QueueAnswers({yes});
        ASSERT_TRUE(WriteJpegPages(f.doc, dir.Path() / "Scan", 30 / 25.4));
        if (c.question.empty()) {
            EXPECT_TRUE(recorder.ShownTexts().empty());
        } else {
            ASSERT_EQ(recorder.ShownTexts().size(), 1u);
            EXPECT_EQ(recorder.ShownTexts()[0].kind, dialogs::Kind::Question);
            EXPECT_EQ(recorder.ShownTexts()[0].text, c.question);
        }
        EXPECT_EQ(kavor::test::FolderNames(dir.Path()), c.left);
        for (const auto& page : newPages)
            EXPECT_EQ(ReadText(dir.Path() / page).substr(0, 3), "\xFF\xD8\xFF") << page;
        for (int n = 3; n <= c.older; ++n) {
            const auto file = dir.Path() / ("Scan_00" + std::to_string(n) + ".JPG");
            if (std::filesystem::exists(file)) {
                EXPECT_EQ(ReadText(file), "eigen " + std::to_string(n));
            }
        }
    }
}

// Beyond the file size limit (ulimit -f) the system ends the writing program with a signal
// (SIGXFSZ) unless the program ignores it; the program does so at its start, and a PDF written
// there fails with its usual message. A child writes a PDF of three pages under a limit of 8 KB,
// once prepared as the program prepares itself and once not.
TEST(PdfFile, AFileSizeLimitFailsTheWriteWithItsMessage)
{
    const std::string asTheProgram = "wie das Programm";
    if (kavor::test::InCappedChild()) {
        if (kavor::test::CappedChildArgument() == asTheProgram)
            IgnoreFileSizeLimitSignal();
        kavor::test::TempDir dir;
        const auto file = dir.Path() / "liste.pdf";
        FixedDoc f;
        f.doc.PageBreak(0);
        f.doc.NewLine();
        f.doc.PageBreak(0);
        const rlimit limit{8 << 10, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            kavor::test::Say("keine Grenze");
            return;
        }
        std::string said = WriteRasterPdf(f.doc, file, 200).Error();
        if (const auto at = said.find(file.string()); at != std::string::npos)
            said.replace(at, file.string().size(), "X");
        kavor::test::Say(said);
        kavor::test::Say(std::filesystem::exists(file) ? "Datei da" : "keine Datei");
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024, asTheProgram);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.said,
              (std::vector<std::string>{
                  "PDF-Datei kann nicht geschrieben werden: X (Die Datei wäre größer, "
                  "als das System erlaubt.)",
                  "keine Datei"}));
    const kavor::test::CappedRun bare = kavor::test::RunThisTestCapped(1024, "ohne");
    EXPECT_NE(bare.exitCode, 0) << "the signal ends a program that does not ignore it";
    EXPECT_TRUE(bare.said.empty());
}

TEST(Mail, DesktopArgumentsCarrySubjectBodyAttachmentAndRecipient)
{
    MailMessage m;
    m.subject = "Stunden März";
    m.text = "Grüße";
    m.toAddress = "a@b.de";
    m.fromAddress = "c@d.de";
    m.attachment = "/tmp/x.PDF";
    EXPECT_EQ(XdgEmailArguments(m),
              (std::vector<std::string>{"--utf8", "--subject", "Stunden März", "--body", "Grüße",
                                        "--attach", "/tmp/x.PDF", "a@b.de"}));
    m.toAddress.clear();
    m.attachment.clear();
    EXPECT_EQ(XdgEmailArguments(m).size(), 5u); // no recipient, no attachment
}

// The sender address reaches the composer that can take one; without a sender, or without
// that composer, the desktop's hand-over stays.
TEST(Mail, SenderGoesToTheComposerThatTakesIt)
{
    MailMessage m;
    m.subject = "Stunden März";
    m.text = "Grüße, Jörg's Büro";
    m.toAddress = "a@b.de";
    m.fromAddress = "buero@firma.de";
    m.attachment = "/tmp/Stunden 03.PDF";
    EXPECT_EQ(ComposerArguments(m),
              (std::vector<std::string>{
                  "-compose",
                  "to='a@b.de',subject='Stunden März',body='Grüße, Jörg’s Büro',"
                  "attachment='file:///tmp/Stunden%2003.PDF',from='buero@firma.de'"}));

    struct Case
    {
        const char* from;
        bool installed;
        const char* program;
    };
    const Case cases[] = {
        {"buero@firma.de", true, "thunderbird"},
        {"buero@firma.de", false, "xdg-email"},
        {"", true, "xdg-email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.installed ? " installed" : ""));
        m.fromAddress = c.from;
        EXPECT_EQ(MailHandOver(m, c.installed), c.program);
    }
    m.fromAddress.clear();
    m.toAddress.clear();
    m.attachment.clear();
    EXPECT_EQ(ComposerArguments(m)[1], "subject='Stunden März',body='Grüße, Jörg’s Büro'");
}
