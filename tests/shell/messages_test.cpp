// The message list's lines, print pages and file; the markup box's layout.
#include "shell/SInfo.h"
#include "shell/error.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kavor;

TEST(MessageList, SeparatorReplacesTheWholeTextAndCountsAsALine)
{
    ClearErrorLines();
    AddErrorLine("Zeile 1");
    AddErrorLine("\x10 wird ignoriert");
    AddErrorLine("");
    ASSERT_EQ(ErrorLines().size(), 3u);
    EXPECT_EQ(ErrorLines()[1], "\x10----------------");
    EXPECT_EQ(ErrorLines()[1].size(), 17u);
    EXPECT_EQ(ErrorLineCount(), 3);
    SetErrorText("a\r\nb\n");
    EXPECT_EQ(ErrorLines(), (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(ErrorLineCount(), 3); // replacing the text keeps the count
    ClearErrorLines();
    EXPECT_EQ(ErrorLineCount(), 0);
}

TEST(MessageList, KeepsBoundedLinesAndBytesUntilEmptiedAndSaysItLeftLinesOut)
{
    ClearErrorLines();
    std::size_t shown = 0; // the lines the window would append
    SetErrorLinesObserver([&](const std::string* appended) { shown = appended ? shown + 1 : 0; });
    // By lines: the list takes its bound of lines, then one line saying more were left out.
    for (std::size_t i = 0; i < MaxErrorLines; ++i)
        ASSERT_TRUE(AddErrorLine("Zeile"));
    EXPECT_FALSE(AddErrorLine("eine zu viel"));
    EXPECT_FALSE(AddErrorLine("\x10"));
    ASSERT_EQ(ErrorLines().size(), MaxErrorLines + 1);
    EXPECT_EQ(ErrorLines().back(), "… weitere Zeilen ausgelassen");
    EXPECT_EQ(shown, MaxErrorLines + 1);
    // The count still counts every call: the list has something to show.
    EXPECT_EQ(ErrorLineCount(), static_cast<int>(MaxErrorLines + 2));
    // By bytes: long lines fill the list sooner; emptying it takes lines again.
    ClearErrorLines();
    const std::string mb(std::size_t{1} << 20, 'x');
    std::size_t taken = 0;
    while (AddErrorLine(mb))
        ++taken;
    EXPECT_EQ(taken, MaxErrorBytes / mb.size());
    EXPECT_FALSE(AddErrorLine("kurz"));
    EXPECT_EQ(ErrorLines().size(), taken + 1);
    EXPECT_EQ(ErrorLines().back(), ErrorLinesCutText);
    // A file shown in the list is kept whole; lines added after it count against the bound.
    SetErrorText(std::string(MaxErrorBytes, 'y') + "\r\nz");
    EXPECT_EQ(ErrorLines().size(), 2u);
    EXPECT_FALSE(AddErrorLine("danach"));
    EXPECT_EQ(ErrorLines().back(), ErrorLinesCutText);
    ClearErrorLines();
    EXPECT_TRUE(AddErrorLine("wieder"));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"wieder"});
    SetErrorLinesObserver(nullptr);
    ClearErrorLines();
}

TEST(MessageList, PrintPagesStartWithThreeEmptyLinesAndBreakAtSeparators)
{
    using Pages = std::vector<std::vector<std::string>>;
    EXPECT_EQ(PlainTextPages({}), (Pages {{"", "", ""}}));
    EXPECT_EQ(PlainTextPages({PageSeparator, "x"}), (Pages {{"", "", ""}, {"     x"}}));
    EXPECT_EQ(PlainTextPages({"a", PageSeparator, PageSeparator, "b"}),
              (Pages {{"", "", "", "     a"}, {}, {"     b"}}));
}

TEST(MessageList, SavesInTheSingleByteCodePageWithCrLfAndReplacesTheFile)
{
    test::TempDir dir;
    const auto file = dir.Path() / "liste.TXT";
    std::ofstream(file) << "old content that is longer";
    ASSERT_TRUE(SaveErrorLines(file, {"Grüße €", "-1,50 Std.", "日"}));
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "Gr\xFC\xDF" "e \x80\r\n-1,50 Std.\r\n?\r\n");

    const auto bad = SaveErrorLines(dir.Path() / "fehlt" / "x.TXT", {"a"});
    EXPECT_FALSE(bad);
    EXPECT_NE(bad.Error().find("kann nicht geschrieben werden"), std::string::npos);
}

// Every character 7 pixels wide, bold 8: enough to pin positions.
static int Width(const std::string& text, int, bool bold)
{
    return static_cast<int>(text.size()) * (bold ? 8 : 7);
}

TEST(MarkupBox, TheSchemaUpgradeSuccessBoxLaysOutAsDesigned)
{
    ClearInfoText();
    AddInfoText("|s 14|tDatenbankupdate 1.1,055|n|l500");
    AddInfoText("|s 11|tNach dem Programmupdate wurde die Datenbankanpassung");
    AddInfoText("|n|tfür Version 1.1,055");
    AddInfoText("|n|tin 3 Tabellen erfolgreich durchgeführt");
    AddInfoText("|l500|n|x340|b1OK");
    const auto layout = LayoutMarkup(JoinInfoText(InfoTextLines()), Width);
    ASSERT_EQ(layout.labels.size(), 4u);
    EXPECT_EQ(layout.labels[0].name, "L_0000");
    EXPECT_EQ(layout.labels[0].size, 14);
    EXPECT_EQ(std::make_pair(layout.labels[0].x, layout.labels[0].y), std::make_pair(20, 10));
    EXPECT_EQ(layout.labels[1].y, 67);
    EXPECT_EQ(layout.labels[1].size, 11);
    EXPECT_EQ(layout.labels[2].y, 87);
    EXPECT_EQ(layout.labels[3].y, 107);
    ASSERT_EQ(layout.rules.size(), 2u);
    EXPECT_EQ(layout.rules[0].y, 62);
    EXPECT_EQ(layout.rules[1].y, 129);
    EXPECT_EQ(layout.rules[1].name, "S_0001");
    ASSERT_EQ(layout.buttons.size(), 1u);
    EXPECT_EQ(layout.buttons[0].caption, "OK");
    EXPECT_EQ(std::make_pair(layout.buttons[0].x, layout.buttons[0].y), std::make_pair(360, 154));
    EXPECT_EQ(layout.width, 560);
    EXPECT_EQ(layout.height, 274);
    EXPECT_EQ(LayoutMarkup(JoinInfoText(InfoTextLines()), Width, 300).height, 200);
}

TEST(MarkupBox, SizeWeightWidthColourAndPositionCommands)
{
    const auto l = LayoutMarkup("|sB12|ta|S|tb|fR100|tc|td|f|te|c$0000FF|tf|x100|y5|tg|"
                                "v ignored|b5nothing|B2Zwei|tz",
                                Width);
    ASSERT_EQ(l.labels.size(), 8u);
    EXPECT_TRUE(l.labels[0].bold);
    EXPECT_EQ(l.labels[0].size, 12);
    EXPECT_FALSE(l.labels[1].bold); // a size command without a number: regular 10 point
    EXPECT_EQ(l.labels[1].size, 10);
    EXPECT_TRUE(l.labels[2].rightAlign);
    EXPECT_TRUE(l.labels[2].fixedWidth);
    EXPECT_EQ(l.labels[2].width, 100);
    EXPECT_EQ(l.labels[3].x, l.labels[2].x + 100);
    EXPECT_FALSE(l.labels[4].fixedWidth);
    EXPECT_EQ(l.labels[5].colour, 0x0000FFu);
    EXPECT_EQ(l.labels[6].x, 120);
    EXPECT_EQ(l.labels[6].y, 15);
    // The line height grows to the largest size on the line: 12 pt gives 22 (21.6 rounded).
    ASSERT_EQ(l.buttons.size(), 1u);
    EXPECT_EQ(l.buttons[0].number, 2);
    EXPECT_EQ(l.buttons[0].x, 120 + 7);
    EXPECT_EQ(l.labels[7].x, 127 + 160);
}

TEST(MarkupBox, NumbersAreReadLeniently)
{
    // Leading characters up to a sign or digit are skipped, reading stops at the first other
    // character, "$" reads hexadecimal, unreadable text is 0.
    const auto l = LayoutMarkup("|x 14 px|ta|n|y+7|tb|n|x-3|c$ff|tc|n|xabc|y99999999999|td", Width);
    ASSERT_EQ(l.labels.size(), 4u);
    EXPECT_EQ(l.labels[0].x, 34);
    EXPECT_EQ(l.labels[1].y, 10 + 18 + 7); // 10 pt lines are 18 high
    EXPECT_EQ(l.labels[2].x, 17);
    EXPECT_EQ(l.labels[2].colour, 0xFFu);
    EXPECT_EQ(l.labels[3].x, 20);
    EXPECT_EQ(l.labels[3].y, l.labels[2].y + 18);
}

TEST(MarkupBox, WithoutButtonsThereIsNoButtonAndEmptyTokensAreIgnored)
{
    const auto l = LayoutMarkup("||\r\n|tx||", Width);
    EXPECT_TRUE(l.buttons.empty());
    EXPECT_EQ(l.labels.size(), 1u);
}
