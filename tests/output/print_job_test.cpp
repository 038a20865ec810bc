// The sheets of a print job: collated copies of every copy name, the current page alone, and the
// action files listed for printing after the job.
#include "output_fixture.h"

#include "output/print_job.h"

#include <gtest/gtest.h>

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
