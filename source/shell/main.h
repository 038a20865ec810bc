// main.h: what the main window decides, without the window: the navigation items with their
// numbers, captions and rights areas, which of them a user sees, and the timer's tick sequence
// (start-up and login at tick 5, end at tick 6 without a login, the clock, the automatic
// evaluation once per run).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kavor {

struct NavItem
{
    int number = 0;   // the item's Tag: 0 for a group
    std::string caption;
    int area = 0;     // the rights area that must be above level 0; 0 = always shown
    int level = 0;    // 0 top-level group, 1 item or sub-group, 2 item of the sub-group
    int image = -1;   // image of a group; items carry none
};

// The tree in its order: groups "Stammdaten", "Zeiterfassung", "Auswertungen",
// "Einstellungen", "System" with their items.
const std::vector<NavItem>& NavigationItems();

// Which items are visible for a user whose level in an area is `levelOf(area)`; one flag per
// item of NavigationItems(). Items are shown by their own area (the sub-group "Zeitberechnung"
// too); a top-level group whose children are all hidden, or that has none, is hidden.
std::vector<bool> TreeVisibility(const std::function<int(int area)>& levelOf);

// The main window's timer, one call per 100 ms tick.
class MainTimerLogic
{
public:
    struct Actions
    {
        bool startUpAndLogin = false; // tick 5: start-up, login, caption, tree rights
        bool terminate = false;       // tick 6 without a login
        bool showClock = false;       // the clock panel is visible
        std::string clockText;        // time of day, "hh:mm"
        std::string autoText;         // AutoZeit, "hh:mm"
        bool startAutoEvaluation = false;
    };

    // `now` is the current date-time; `autoZeit` the time of the automatic evaluation
    // (0 = off); `loginPersNr` the logged-in person (0 = nobody), read after tick 5's login.
    Actions Tick(double now, double autoZeit, int loginPersNr);

    int TickCount() const { return m_ticks; }
    bool AutoEvaluationDone() const { return m_autoDone; }

private:
    int m_ticks = 0;
    bool m_autoDone = false;
};

// "hh:mm" of the time of day of a day fraction (rounded to the minute as the original's
// format does: seconds are cut).
std::string ClockText(double dayFraction);

} // namespace kavor
