// The table export: rows from the texts' y positions, field names from the first row, German
// numbers converted, and the files written byte for byte.
#include "output_fixture.h"

#include "output/output_mail.h"
#include "output/table_export.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

} // namespace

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

TEST(TableExport, RecognisesGermanNumbers)
{
    for (const char* yes : {"1.234,56", "-12", "0,5", "1234", "12.345.678", "-1.000"})
        EXPECT_TRUE(IsGermanNumber(yes)) << yes;
    for (const char* no : {"", "1.23", ".5", "1,2a", "1.2345", "1.234.5", "12 h"})
        EXPECT_FALSE(IsGermanNumber(no)) << no;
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
    EXPECT_EQ(table.records[1], (std::vector<std::string>{"Kühn", ""})); // missing cell empty

    EXPECT_TRUE(MakeExportTable(ExportRows{}, "T").names.empty()); // an empty document
}

TEST(TableExport, WritesEachFormatByteForByte)
{
    FixedDoc f;
    FillHours(f.doc);
    const ExportTableData table = MakeExportTable(CollectTextRows(f.doc), "Stunden & Tage");
    kavor::test::TempDir dir;

    ASSERT_TRUE(WriteExportFile(table, ExportCsv, dir.Path() / "a.csv", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "a.csv"),
              "Name;Stunden;\r\n\"Müller; Jörg\";-3.25;\r\nMeier;1234.50;\\PN\r\n");

    ASSERT_TRUE(WriteExportFile(table, ExportText, dir.Path() / "a.txt", "04.03.2024"));
    EXPECT_EQ(ReadText(dir.Path() / "a.txt"),
              "Name\tStunden\t\r\nMüller; Jörg\t-3.25\t\r\nMeier\t1234.50\t\\PN\r\n");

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
