// Urlaubsplan.h: the year chart of the absence planner without the drawing itself: which cell
// lies under a point, the background of a day, the absence marks of a person's year and the
// click rules that mark days, open the booking panel or delete an absence.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

// The chart: twelve month rows by 31 day columns.
struct PlanGeometry
{
    int cellWidth = 23;
    int cellHeight = 42;
    int gridLeft = 80;
    int gridTop = 30;
};

// The rows and columns follow the picture's size, from the designed 42 by 23 pixels down to
// what still holds the day number above the absence's letter.
inline constexpr int PlanCellHeightMax = 42;
inline constexpr int PlanCellHeightMin = 30;
inline constexpr int PlanCellWidthMax = 23;
inline constexpr int PlanCellWidthMin = 20;
inline constexpr int PlanBottomMargin = 5;

// The chart for a picture of that size: twelve rows and 31 columns as large as fit, within the
// limits above.
PlanGeometry PlanGeometryFor(int pictureWidth, int pictureHeight);
// The picture size that shows the whole chart at the given cell size.
int PlanPictureHeight(int cellHeight);
int PlanPictureWidth(int cellWidth);

struct PlanCell
{
    int month = 0; // 1 to 12, 0 = beside the grid
    int day = 0;   // 1 to 31, 0 = beside the grid
    bool Inside() const { return month != 0 && day != 0; }
};

// The cell under the pixel; month or day 0 beside the grid.
PlanCell PlanCellAt(const PlanGeometry& g, int x, int y);

// The date of the cell in the year; nothing for a cell without a date (30 February).
std::optional<double> PlanCellDate(int year, const PlanCell& cell);

struct PlanRgb
{
    int r = 0, g = 0, b = 0;
    bool operator==(const PlanRgb&) const = default;
};

// A stored colour with red in the low byte.
PlanRgb PlanColourOf(int storedColour);

// The background of a day by its day code (AbsenceDayCode): working days white, Saturday and
// Sunday blue tones, holidays yellow tones. Nothing (the button face) while no person is shown.
std::optional<PlanRgb> PlanDayBackground(int dayCode, bool personShown);

// One day of an absence in the chart.
struct PlanMark
{
    double day = 0;
    int colour = 0;     // stored colour, red in the low byte
    std::string letter; // the first letter of the reason, may be empty
};

// The marks of the person's items that start in the year, in TagVon order, only the days that
// lie in the year; a later item over the same day comes later in the list and wins.
std::vector<PlanMark> PlanAbsenceMarks(db::Connection& connection, int persNr, int year);

// The sums of Tage, Krank and KrankLFZ over the person's items that start in the year, as the
// item grid's footer shows them.
struct PlanTotals
{
    double tage = 0;
    double krank = 0;
    double krankLfz = 0;
};
PlanTotals PlanItemTotals(db::Connection& connection, int persNr, int year);

// ---- Clicks --------------------------------------------------------------------------------

// With nothing marked, the collective panel offers the day this far after today.
inline constexpr double PlanNothingMarked = 1000;

struct PlanSelection
{
    int state = 1; // 1: nothing or one day marked; 2: a range marked
    bool marked = false; // false: nothing marked, whatever start and end hold
    double start = 0;
    double end = 0;

    // Nothing marked, seen from `today`.
    static PlanSelection None(double today);
    void Reset(double today);
    bool Covers(double day) const { return marked && start <= day && day <= end; }
};

enum class PlanClick {
    Delete,    // delete the absence on the day
    OpenInput, // open "Neue Fehlzeit" for start to end
    Marked,    // the marks changed: redraw
};

// A click on the day `date`; `dayMarked` when an absence is drawn on it.
PlanClick PlanClickDay(PlanSelection& selection, double date, bool dayMarked);

} // namespace kavor
