// The planner's year chart: the cell under a point, the day backgrounds, the marks of a year
// and the click rules.
#include "test_database.h"

#include "recording/Urlaubsplan.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::At;

TEST(AbsenceChart, CellUnderAPoint)
{
    const PlanGeometry g;
    struct Case
    {
        int x, y, month, day;
    } cases[] = {
        {80, 31, 1, 1},     // the first pixel inside
        {102, 31, 1, 1},    // the last pixel of the first column
        {103, 31, 1, 2},    // the shared border belongs to the next day
        {79, 100, 0, 0},    // left of the grid
        {100, 30, 0, 0},    // on the top line
        {792, 533, 12, 31}, // the last pixels
        {793, 100, 0, 0},   // a 32nd column
        {100, 534, 0, 0},   // a 13th row
        {-5, -5, 0, 0},
    };
    for (const Case& c : cases) {
        const PlanCell cell = PlanCellAt(g, c.x, c.y);
        EXPECT_EQ(cell.month, c.month) << c.x << "," << c.y;
        EXPECT_EQ(cell.day, c.day) << c.x << "," << c.y;
    }
    // Beside the grid in one direction counts as beside it altogether.
    EXPECT_FALSE(PlanCellAt(g, 100, 600).Inside());
    EXPECT_EQ(PlanCellAt(g, 100, 600).day, 0);
}

TEST(AbsenceChart, CellsFollowThePicturesSize)
{
    const int wide = PlanPictureWidth(23), high = PlanPictureHeight(42);
    EXPECT_EQ(wide, 794);
    EXPECT_EQ(high, 540);
    struct Case
    {
        int width, height, cellWidth, cellHeight;
    } cases[] = {
        {wide, high, 23, 42},             // the designed chart
        {wide + 500, high + 300, 23, 42}, // a larger picture keeps the designed cells
        {wide - 1, high - 1, 22, 41},     // one pixel less: day 31 and December would be cut
        {PlanPictureWidth(21) + 30, PlanPictureHeight(36) + 11, 21, 36},
        {PlanPictureWidth(20), PlanPictureHeight(30), 20, 30},
        {100, 100, 20, 30}, // smaller than that: the picture scrolls
        {0, 0, 20, 30},
    };
    for (const Case& c : cases) {
        const PlanGeometry g = PlanGeometryFor(c.width, c.height);
        EXPECT_EQ(g.cellWidth, c.cellWidth) << c.width;
        EXPECT_EQ(g.cellHeight, c.cellHeight) << c.height;
        if (c.width >= PlanPictureWidth(PlanCellWidthMin)) {
            EXPECT_LE(PlanPictureWidth(g.cellWidth), c.width) << c.width;
        }
        if (c.height >= PlanPictureHeight(PlanCellHeightMin)) {
            EXPECT_LE(PlanPictureHeight(g.cellHeight), c.height) << c.height;
        }
    }
    // A click is read with the cells drawn: the last pixels of 31 December at 21 by 36.
    const PlanGeometry g = PlanGeometryFor(PlanPictureWidth(21), PlanPictureHeight(36));
    const PlanCell last = PlanCellAt(g, 80 + 31 * 21 - 1, 30 + 12 * 36 - 1);
    EXPECT_EQ(last.month, 12);
    EXPECT_EQ(last.day, 31);
    EXPECT_FALSE(PlanCellAt(g, 80 + 31 * 21, 100).Inside());
    EXPECT_FALSE(PlanCellAt(g, 100, 30 + 12 * 36).Inside());
}

TEST(AbsenceChart, CellsWithoutADate)
{
    EXPECT_EQ(PlanCellDate(2024, {2, 29}), At("2024-02-29"));
    EXPECT_FALSE(PlanCellDate(2023, {2, 29}));
    EXPECT_FALSE(PlanCellDate(2024, {2, 30}));
    EXPECT_FALSE(PlanCellDate(2024, {4, 31}));
    EXPECT_FALSE(PlanCellDate(2024, {0, 5}));
    EXPECT_EQ(PlanCellDate(2024, {12, 31}), At("2024-12-31"));
}

TEST(AbsenceChart, DayBackgrounds)
{
    struct Case
    {
        int code;
        PlanRgb rgb;
    } cases[] = {
        {1, {255, 255, 255}},  {5, {255, 255, 255}},  {6, {225, 225, 255}},
        {7, {185, 185, 255}},  {8, {255, 255, 192}},  {11, {255, 255, 192}},
        {12, {255, 255, 224}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanDayBackground(c.code, true), c.rgb) << c.code;
    for (int code = 1; code <= 12; ++code)
        EXPECT_FALSE(PlanDayBackground(code, false)) << code;
    // Red sits in the low byte of a stored colour.
    EXPECT_EQ(PlanColourOf(16761024), (PlanRgb{192, 192, 255}));
    EXPECT_EQ(PlanColourOf(255), (PlanRgb{255, 0, 0}));
}

TEST(AbsenceChart, MarksOfAYear)
{
    auto db = test::TestDatabase::Create();
    auto item = [&](int persNr, const char* from, const char* to, const char* grund, int farbe) {
        db.WithRow("url_item.adt", {{"Persnr", persNr}, {"TagVon", At(from)}, {"TagBis", At(to)},
                                    {"Grund", grund}, {"Farbe", farbe}});
    };
    item(7, "2023-12-30", "2024-01-02", "Urlaub", 1);    // belongs to 2023
    item(7, "2024-05-06", "2024-05-07", "Übung", 2);
    item(7, "2024-05-07", "2024-05-07", "Krankheit", 3); // drawn over the 7th
    item(7, "2024-12-30", "2025-01-02", "Urlaub", 4);    // only 30 and 31 December
    item(8, "2024-05-08", "2024-05-08", "Urlaub", 5);    // another person

    const std::vector<PlanMark> marks = PlanAbsenceMarks(db.Connection(), 7, 2024);
    ASSERT_EQ(marks.size(), 5u);
    EXPECT_EQ(marks[0].day, At("2024-05-06"));
    EXPECT_EQ(marks[0].letter, "Ü");
    EXPECT_EQ(marks[0].colour, 2);
    EXPECT_EQ(marks[1].day, At("2024-05-07"));
    EXPECT_EQ(marks[2].day, At("2024-05-07"));
    EXPECT_EQ(marks[2].letter, "K");
    EXPECT_EQ(marks[2].colour, 3);
    EXPECT_EQ(marks[3].day, At("2024-12-30"));
    EXPECT_EQ(marks[4].day, At("2024-12-31"));
    EXPECT_EQ(marks[4].colour, 4);

    const std::vector<PlanMark> earlier = PlanAbsenceMarks(db.Connection(), 7, 2023);
    ASSERT_EQ(earlier.size(), 2u); // 30 and 31 December 2023
    EXPECT_EQ(earlier[1].day, At("2023-12-31"));
    EXPECT_TRUE(PlanAbsenceMarks(db.Connection(), 0, 2024).empty());
}

TEST(AbsenceChart, TotalsOfAYear)
{
    auto db = test::TestDatabase::Create();
    auto item = [&](const char* from, db::Value tage, db::Value krank, db::Value lfz) {
        db.WithRow("url_item.adt", {{"Persnr", 7}, {"TagVon", At(from)}, {"TagBis", At(from)},
                                    {"Tage", tage}, {"Krank", krank}, {"KrankLFZ", lfz}});
    };
    item("2023-12-30", 5.0, db::Value(), db::Value()); // another year
    item("2024-02-01", 2.5, db::Value(), db::Value());
    item("2024-03-01", db::Value(), 3.0, db::Value());
    item("2024-12-31", 1.0, db::Value(), 0.5);
    const PlanTotals totals = PlanItemTotals(db.Connection(), 7, 2024);
    EXPECT_DOUBLE_EQ(totals.tage, 3.5);
    EXPECT_DOUBLE_EQ(totals.krank, 3.0);
    EXPECT_DOUBLE_EQ(totals.krankLfz, 0.5);
    EXPECT_DOUBLE_EQ(PlanItemTotals(db.Connection(), 8, 2024).tage, 0.0);
}

TEST(AbsenceChart, ClickRules)
{
    const double today = At("2024-04-10");
    const double d2 = At("2024-05-02"), d3 = At("2024-05-03"), d5 = At("2024-05-05"),
                 d7 = At("2024-05-07"), d9 = At("2024-05-09"), d12 = At("2024-05-12");

    // Mark a first and a last day, then a day between them: the range is booked.
    PlanSelection s = PlanSelection::None(today);
    EXPECT_FALSE(s.Covers(d5));
    EXPECT_EQ(PlanClickDay(s, d5, false), PlanClick::Marked);
    EXPECT_EQ(s.start, d5);
    EXPECT_EQ(s.end, d5);
    EXPECT_EQ(PlanClickDay(s, d9, false), PlanClick::Marked);
    EXPECT_EQ(s.state, 2);
    EXPECT_TRUE(s.Covers(d7));
    EXPECT_EQ(PlanClickDay(s, d7, false), PlanClick::OpenInput);
    EXPECT_EQ(s.start, d5);
    EXPECT_EQ(s.end, d9);
    // A coloured day inside the range opens the panel too (its overlap test refuses it).
    EXPECT_EQ(PlanClickDay(s, d9, true), PlanClick::OpenInput);

    // A click outside the range marks that day alone, coloured or not.
    EXPECT_EQ(PlanClickDay(s, d3, true), PlanClick::Marked);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.start, d3);
    EXPECT_EQ(s.end, d3);

    // One day marked: an earlier day moves the mark, the same day books it.
    EXPECT_EQ(PlanClickDay(s, d2, false), PlanClick::Marked);
    EXPECT_EQ(s.start, d2);
    EXPECT_EQ(PlanClickDay(s, d2, false), PlanClick::OpenInput);
    EXPECT_EQ(s.start, d2);
    EXPECT_EQ(s.end, d2);

    // A coloured day with nothing or one day marked deletes.
    EXPECT_EQ(PlanClickDay(s, d12, true), PlanClick::Delete);
    s.Reset(today);
    EXPECT_EQ(PlanClickDay(s, d12, true), PlanClick::Delete);
    EXPECT_EQ(s.start, today + 1000);
}

TEST(AbsenceChart, NothingMarkedIsNoDateInAnyYear)
{
    // The year that holds today + 1000 days shows no mark before a click, and the first
    // click there marks one day.
    const double today = At("2024-04-10");
    const double far = today + PlanNothingMarked, later = At("2027-01-20");
    PlanSelection s = PlanSelection::None(today);
    EXPECT_FALSE(s.Covers(far));
    EXPECT_EQ(PlanClickDay(s, later, false), PlanClick::Marked);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.start, later);
    EXPECT_EQ(s.end, later);
    EXPECT_TRUE(s.Covers(later));
    s.Reset(today);
    EXPECT_EQ(PlanClickDay(s, far, false), PlanClick::Marked); // not "the marked day again"
    EXPECT_EQ(PlanClickDay(s, far, false), PlanClick::OpenInput);
    EXPECT_EQ(s.end, far);
}
