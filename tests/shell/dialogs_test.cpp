// The standard dialogs' seam, the progress window's numbers and the four-field input as the
// logic sees them.
#include "shell/divdialogs.h"

#include "day_fraction.h"

#include <gtest/gtest.h>

using namespace kavor;
using dialogs::Kind;

// While the Recorder lives it stands in for the dialogs. It answers questions from its queue in
// order and answers no once the queue is empty. Every dialog is recorded with its kind, caption
// and text, so the five here include the unanswered question.
TEST(DialogSeam, RecorderAnswersQuestionsInOrderAndRecordsCaptions)
{
    dialogs::Recorder rec;
    rec.QueueAnswers({true, false});
    EXPECT_TRUE(AskYesNo("Erste?"));
    EXPECT_FALSE(AskAt(nullptr, "Zweite?"));
    EXPECT_FALSE(AskYesNo("Dritte? (leere Warteschlange)"));
    ShowInfo("Gespeichert");
    ShowError("Kaputt");
    ASSERT_EQ(rec.ShownTexts().size(), 5u);
    EXPECT_EQ(rec.ShownTexts()[1].kind, Kind::AskAt);
    EXPECT_EQ(rec.ShownTexts()[3].caption, "Info");
    EXPECT_EQ(rec.ShownTexts()[4].caption, "Fehler");
    EXPECT_EQ(rec.Texts()[4], "Kaputt");
}

TEST(DialogSeam, ErrorHookRunsBeforeEveryErrorWithItsArguments)
{
    dialogs::Recorder rec;
    std::vector<std::string> hooked;
    // The hook gets (1, 0, text) before the error box is recorded.
    DialogErrorHook = [&](int a, int b, const std::string& text) {
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 0);
        EXPECT_TRUE(rec.ShownTexts().empty()); // before the box
        hooked.push_back(text);
    };
    ShowError("Datei fehlt");
    // IgnoreDialogError stops the hook's call, but the box is still recorded: two in all.
    DialogErrorHook = IgnoreDialogError;
    ShowError("still");
    // Reset so later tests run without a hook.
    DialogErrorHook = nullptr;
    EXPECT_EQ(hooked, std::vector<std::string> {"Datei fehlt"});
    EXPECT_EQ(rec.ShownTexts().size(), 2u);
}

TEST(DialogSeam, InputStringKeepsTheValueWhenCancelledAndTakesEmptyTextOnOk)
{
    dialogs::Recorder rec;
    std::string value = "ALT";
    // With nothing queued the input is cancelled and the value is kept.
    EXPECT_FALSE(InputString("Titel", "Name:", value)); // empty queue: "Abbruch"
    EXPECT_EQ(value, "ALT");
    // Queued empty text counts as OK and clears the value.
    rec.QueueInput("");
    EXPECT_TRUE(InputString("Titel", "Name:", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(rec.ShownTexts()[0].caption, "Titel");
    EXPECT_EQ(rec.ShownTexts()[0].text, "Name:");
}

// Without a Recorder every question answers no and input leaves the value unchanged.
TEST(DialogSeam, StandardErrorProviderSaysNoWithoutARecorder)
{
    std::string value = "X";
    EXPECT_FALSE(AskYesNo("Frage ohne Fenster"));
    EXPECT_FALSE(InputString("a", "b", value));
    EXPECT_EQ(value, "X");
}

TEST(FourFieldInput, ResetClearsEveryRowAndOkCopiesAllRowsBack)
{
    dialogs::Recorder rec;
    FormInputx().Label[3] = "alt";
    FormInputx().IsDate[2] = true;
    // Clears the caption, every label, value and date flag, and sets the row count back to 1.
    ResetInput();
    const InputxFields& f = FormInputx();
    EXPECT_EQ(f.Caption, "");
    EXPECT_EQ(f.Count, 1);
    EXPECT_EQ(f.Label[3], "");
    EXPECT_FALSE(f.IsDate[2]);

    FormInputx().Count = 2;
    FormInputx().IsDate[1] = true;
    FormInputx().Value[3] = "verschwindet";
    dialogs::Answer a;
    a.yes = true;
    a.values = {"eins", "", "", ""};
    // Row 1 is a date row, so its value is written from the date and shows the time because it is
    // not midnight.
    a.dates[1] = *EncodeDate(2024, 3, 4) + *EncodeTime(7, 30);
    rec.QueueAnswer(a);
    ASSERT_TRUE(ExecuteInput());
    EXPECT_EQ(f.Value[0], "eins");
    EXPECT_EQ(f.Value[1], "04.03.2024 07:30:00");
    // Hidden rows are copied back too: the fourth row's text is its (empty) editor's.
    EXPECT_EQ(f.Value[3], "");

    FormInputx().Value[0] = "bleibt";
    // Nothing queued: cancelled, and the values stay as they are.
    EXPECT_FALSE(ExecuteInput()); // "Abbruch"
    EXPECT_EQ(f.Value[0], "bleibt");
}

// Midnight gives the date alone; a single second past it adds the time.
TEST(FourFieldInput, DateTextShowsTheTimeOnlyWhenNotMidnight)
{
    EXPECT_EQ(InputxDateText(*EncodeDate(2024, 12, 31)), "31.12.2024");
    EXPECT_EQ(InputxDateText(*EncodeDate(2024, 1, 2) + *EncodeTime(0, 0, 1)),
              "02.01.2024 00:00:01");
}

// StartProgress sets the position to 1, and each info text adds one until a maximum is set. The
// bar shows the position modulo the maximum; -1 adds one, a maximum of 0 becomes 100, and any
// setter after the close shows the window again.
TEST(ProgressWindow, BusyModeAdvancesWithEveryInfoTextUntilAScaleIsSet)
{
    dialogs::Recorder rec;
    StartProgress("Auswertung", false);
    EXPECT_TRUE(Progress().visible);
    EXPECT_EQ(Progress().ProgressPos, 1);
    SetProgressInfo("Person 1");
    SetProgressInfo2("März");
    EXPECT_EQ(Progress().ProgressPos, 3);
    SetProgressMax(10);
    SetProgressInfo("Person 2");
    EXPECT_EQ(Progress().ProgressPos, 3); // no longer busy
    SetProgressPosition(10);
    EXPECT_EQ(Progress().Bar(), 0); // 10 modulo 10
    SetProgressPosition(-1);
    EXPECT_EQ(Progress().ProgressPos, 11);
    SetProgressMax(0);
    EXPECT_EQ(Progress().ProgressMax, 100);
    CloseProgress();
    EXPECT_FALSE(Progress().visible);
    SetProgressPosition(5); // a setter shows the window again
    EXPECT_TRUE(Progress().visible);
    CloseProgress();
}

TEST(ProgressWindow, CancelStaysSetUntilTheNextStart)
{
    dialogs::Recorder rec;
    StartProgress("Alle auswerten", true);
    // The queued cancel is first reported after the third position, and it also closes the window.
    rec.CancelProgressAfter(2);
    int done = 0;
    for (int i = 0; i < 10 && !ProgressCancelled(); ++i) {
        SetProgressPosition(i);
        ++done;
    }
    EXPECT_EQ(done, 3);
    EXPECT_FALSE(Progress().visible);
    EXPECT_TRUE(ProgressCancelled());
    // Only a new start clears the cancel.
    StartProgress("neu", true);
    EXPECT_FALSE(ProgressCancelled());
    CloseProgress();
}
