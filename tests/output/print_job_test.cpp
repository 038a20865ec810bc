// The sheets of a print job: collated copies of every copy name, the current page alone, and the
// action files listed for printing after the job.
#include "output_fixture.h"

#include "output/print_job.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace kavor::output;
using namespace kavor::output::test;

namespace {

// "page/name/+" per sheet, "+" where a new sheet starts.
std::vector<std::string> Plan(const OutputDocument& d, bool all, std::size_t current, int copies)
{
    std::vector<std::string> out;
    for (const auto& s : PlanPrintJob(d, all, current, copies))
        out.push_back(std::to_string(s.page + 1) + "/" + s.copyName + (s.newSheet ? "/+" : "/"));
    return out;
}

} // namespace

TEST(PrintJob, CopiesAreCollatedPerCopyName)
{
    FixedDoc f;
    f.doc.NewDocument("x");
    f.doc.PutText("a", AlignLeft, 10);
    f.doc.PageBreak(0);
    f.doc.PutText("b", AlignLeft, 10);
    f.doc.AddCopyName("Original");
    f.doc.AddCopyName("Kopie");
    ASSERT_EQ(f.doc.Pages.size(), 2u);

    EXPECT_EQ(Plan(f.doc, true, 0, 2),
              (std::vector<std::string>{"1/Original/", "2/Original/+", "1/Kopie/+", "2/Kopie/+",
                                        "1/Original/+", "2/Original/+", "1/Kopie/+", "2/Kopie/+"}));
    // The current page once per copy and copy name; copies below 1 print once.
    EXPECT_EQ(Plan(f.doc, false, 1, 0), (std::vector<std::string>{"2/Original/", "2/Kopie/+"}));
}

TEST(PrintJob, WithoutCopyNamesEachCopyIsTheWholeDocument)
{
    FixedDoc f;
    f.doc.NewDocument("x");
    for (const char* text : {"a", "b", "c"}) {
        if (*text != 'a')
            f.doc.PageBreak(0);
        f.doc.PutText(text, AlignLeft, 10);
    }
    ASSERT_EQ(f.doc.Pages.size(), 3u);
    EXPECT_EQ(Plan(f.doc, true, 0, 2),
              (std::vector<std::string>{"1//", "2//+", "3//+", "1//+", "2//+", "3//+"}));
    EXPECT_EQ(Plan(f.doc, false, 7, 1), (std::vector<std::string>{"1//"})); // index out of range
}

TEST(PrintJob, ActionFilesSkipBlankPaths)
{
    FixedDoc f;
    f.doc.NewDocument("x");
    f.doc.AddAction(101, "/tmp/Anlage Jürgen.pdf");
    f.doc.AddAction(101, "   ");
    f.doc.AddAction(102, "/tmp/nie.pdf");
    EXPECT_EQ(ActionFiles(f.doc), (std::vector<std::string>{"/tmp/Anlage Jürgen.pdf"}));
}

// The printer set-up file is read only when it is a plain file. A pipe in its place held
// "Drucken" and "Drucker Setup" until some other program wrote into it; now it is refused at
// once, and so is writing the set-up into it, each with the reason. A missing file gives no
// set-up (the current printer stays); a set-up written reads back, and so does one in the form
// the settings layer used to write.
TEST(PrinterSetup, OnlyAPlainFileIsReadAndTheReasonIsSaid)
{
    kavor::test::TempDir dir;
    const auto pipe = dir.Path() / "rohr.ini";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ::alarm(20); // a frozen read ends the test program instead of holding it
    const auto read = ReadPrinterSetup(pipe);
    const auto written = WritePrinterSetup(pipe, {"Etage 2", 1});
    ::alarm(0);
    EXPECT_EQ(read.Error(),
              "Die Datei " + pipe.string()
                  + " kann nicht gelesen werden (Der Name ist keine gewöhnliche "
                    "Datei.)");
    EXPECT_EQ(written.Error(),
              "Datei kann nicht geschrieben werden: " + pipe.string()
                  + " (Der Name ist keine gewöhnliche Datei.)");
    std::filesystem::create_directory(dir.Path() / "ordner.ini");
    EXPECT_EQ(ReadPrinterSetup(dir.Path() / "ordner.ini").Error(),
              "Die Datei " + (dir.Path() / "ordner.ini").string()
                  + " kann nicht gelesen werden (Der Name ist ein Ordner.)");

    const auto missing = ReadPrinterSetup(dir.Path() / "fehlt.ini");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    const auto file = dir.Path() / "drucker.ini";
    ASSERT_TRUE(WritePrinterSetup(file, {"Büro 2", 1}));
    const auto back = ReadPrinterSetup(file);
    ASSERT_TRUE(back && back->has_value());
    EXPECT_EQ((*back)->printerName, "Büro 2");
    EXPECT_EQ((*back)->duplex, 1);

    std::ofstream(file, std::ios::trunc) << "[Printer]\nDuplex=2\nName=Etage\n";
    const auto older = ReadPrinterSetup(file);
    ASSERT_TRUE(older && older->has_value());
    EXPECT_EQ((*older)->printerName, "Etage");
    EXPECT_EQ((*older)->duplex, 2);
}
