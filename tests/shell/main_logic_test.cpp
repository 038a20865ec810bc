/*
 * Tests the main window's logic apart from its widgets. It covers which navigation items a rights
 * text leaves visible, the timer steps that start up, quit or launch the automatic evaluation, and
 * the single-instance mark. MainTimerLogic is driven by calling Tick with the current time, the
 * evaluation's time of day and a login value. Each call returns that tick's actions, while the
 * object keeps its tick count and the mark of an evaluation already run.
 */
#include "test_database.h"

#include "shell/main.h"
#include "single_instance.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::At;

namespace {

// Captions of the visible items for a rights text of one digit per area.
std::vector<std::string> Visible(const std::string& rights)
{
    const auto visible = TreeVisibility([&](int area) {
        // Areas are numbered from 1, so area n reads the n-th character; a missing or non-digit
        // character gives level 0.
        const size_t i = static_cast<size_t>(area - 1);
        return i < rights.size() && rights[i] >= '0' && rights[i] <= '9' ? rights[i] - '0' : 0;
    });
    std::vector<std::string> out;
    // The visibility vector runs parallel to NavigationItems(), so the same index gives the
    // caption.
    for (size_t i = 0; i < visible.size(); ++i)
        if (visible[i])
            out.push_back(NavigationItems()[i].caption);
    return out;
}

} // namespace

TEST(NavigationTree, ShowsWhatTheRightsAllow)
{
    const std::vector<std::string> system {"System", "Hilfe", "Info", "Neu anmelden", "Beenden"};
    // Blanks everywhere, or level 3 in only the first two areas, leave just the system items.
    EXPECT_EQ(Visible("          "), system);
    EXPECT_EQ(Visible("3300000000"), system);

    auto masterOnly = std::vector<std::string> {"Stammdaten", "Mitarbeiter", "Abteilungen", "Gruppen",
                                                "Zeitberechnung", "Zeitmodelle", "Zeitkonten",
                                                "Berechnungen", "Einstellungen", "Änderungen"};
    masterOnly.insert(masterOnly.end(), system.begin(), system.end());
    EXPECT_EQ(Visible("001"), masterOnly);

    // The automatic login: area 6 at level 2.
    auto evaluation = std::vector<std::string> {"Zeiterfassung", "Buchungen", "Buchen / Vortrag",
                                                "Änderungen", "Auswertungen", "Feiertage",
                                                "Zeitauswertung", "Zeitkonten", "Export"};
    evaluation.insert(evaluation.end(), system.begin(), system.end());
    EXPECT_EQ(Visible("     2    "), evaluation);
    // Level 3 in every area shows every item.
    EXPECT_EQ(Visible("3333333333").size(), NavigationItems().size());
}

TEST(MainTimer, StartsUpAtTickFiveAndEndsAtSixWithoutALogin)
{
    // With login value 0, the fifth tick asks to start up and log in and the sixth asks to
    // terminate. Once a login is given (7), the sixth tick does not terminate and no later tick
    // starts up again.
    MainTimerLogic timer;
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(timer.Tick(45000.3, 0, 0).startUpAndLogin);
    EXPECT_TRUE(timer.Tick(45000.3, 0, 0).startUpAndLogin);
    EXPECT_TRUE(timer.Tick(45000.3, 0, 0).terminate);

    MainTimerLogic loggedIn;
    for (int i = 1; i <= 5; ++i)
        loggedIn.Tick(45000.3, 0, 0);
    EXPECT_FALSE(loggedIn.Tick(45000.3, 0, 7).terminate);
    for (int i = 0; i < 2000; ++i)
        EXPECT_FALSE(loggedIn.Tick(45000.3, 0, 7).startUpAndLogin);
    // The count stops at 1000 although 2006 ticks were made.
    EXPECT_EQ(loggedIn.TickCount(), 1000);
}

TEST(MainTimer, StartsTheAutomaticEvaluationOncePerRunInsideItsFiveMinutes)
{
    const double seven = 7.0 / 24;
    struct Case
    {
        const char* now;
        bool starts;
    };
    // The evaluation may start from its time of day up to five minutes later, both ends included:
    // 07:05:00 starts and 07:05:01 does not.
    const Case cases[] = {
        {"2024-03-04 06:59:59", false}, {"2024-03-04 07:00:00", true},
        {"2024-03-04 07:05:00", true},  {"2024-03-04 07:05:01", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        MainTimerLogic timer;
        const auto a = timer.Tick(At(c.now), seven, 1);
        EXPECT_TRUE(a.showClock);
        EXPECT_EQ(a.autoText, "07:00");
        EXPECT_EQ(a.startAutoEvaluation, c.starts);
    }
    MainTimerLogic timer;
    EXPECT_TRUE(timer.Tick(At("2024-03-04 07:01:00"), seven, 1).startAutoEvaluation);
    EXPECT_FALSE(timer.Tick(At("2024-03-04 07:02:00"), seven, 1).startAutoEvaluation);
    EXPECT_EQ(timer.Tick(At("2024-03-05 07:02:00"), seven, 1).clockText, "07:02");
    EXPECT_FALSE(timer.Tick(At("2024-03-05 07:02:00"), seven, 1).startAutoEvaluation); // not at midnight
    // A time of day of 0 turns the automatic evaluation off and hides the clock.
    const auto off = timer.Tick(At("2024-03-05 07:02:00"), 0, 1);
    EXPECT_FALSE(off.showClock);
    EXPECT_FALSE(timer.AutoEvaluationDone()); // switching off clears the mark
    EXPECT_TRUE(timer.Tick(At("2024-03-05 07:02:00"), seven, 1).startAutoEvaluation);
}

TEST(SingleInstance, ASecondMarkIsRefusedUntilTheFirstEnds)
{
    kavor::test::TempDir dir;
    {
        // The mark lasts as long as the first object. Once that object is destroyed at the end of
        // the block, a new one with the same name and folder gets the mark.
        SingleInstance first("Quillmarek", dir.Path().string());
        EXPECT_TRUE(first.First());
        SingleInstance second("Quillmarek", dir.Path().string());
        EXPECT_FALSE(second.First());
        EXPECT_TRUE(first.First()); // the running one is not disturbed
    }
    SingleInstance later("Quillmarek", dir.Path().string());
    EXPECT_TRUE(later.First());
}
