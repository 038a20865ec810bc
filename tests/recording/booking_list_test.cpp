// The bookings list's period and range, month and person steps and print parameters, and the
// change-log viewer's rows and texts.
#include "test_database.h"

#include "db/table.h"
#include "recording/Buch.h"
#include "recording/Buchlog.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

// "PersNr Buchzeit" of every row in the table's range, in its order.
std::vector<std::string> Listed(db::Table& buch)
{
    // Walks from First to Eof, so the table's cursor ends past the last row. A midnight time
    // prints as a date only ("01.03.2024").
    std::vector<std::string> rows;
    for (buch.First(); !buch.Eof(); buch.Next())
        rows.push_back(buch.FieldByName("PersNr").AsString() + " "
                       + buch.FieldByName("Buchzeit").AsString());
    return rows;
}

} // namespace

TEST(PeriodOf, CoversTheMonthOrTheYearAndRefusesUnfinishedYears)
{
    // Month 0 means the whole year. The end falls after the last second of the period but before
    // the next period starts.
    const auto march = PeriodOf(2024, 3);
    ASSERT_TRUE(march);
    EXPECT_DOUBLE_EQ(march->start, At("2024-03-01"));
    EXPECT_GT(march->end, At("2024-03-31 23:59:59"));
    EXPECT_LT(march->end, At("2024-04-01"));

    const auto december = PeriodOf(2023, 12);
    ASSERT_TRUE(december);
    EXPECT_GT(december->end, At("2023-12-31 23:59:59"));
    EXPECT_LT(december->end, At("2024-01-01"));

    const auto year = PeriodOf(2024, 0);
    ASSERT_TRUE(year);
    EXPECT_DOUBLE_EQ(year->start, At("2024-01-01"));
    EXPECT_GT(year->end, At("2024-12-31 23:59:59"));
    EXPECT_LT(year->end, At("2025-01-01"));

    // Each of these year/month pairs gives no period: 1999, a three-digit year, year 0, month 13
    // and month -1.
    for (const auto& [y, m] : {std::pair{1999, 3}, {202, 3}, {0, 0}, {2024, 13}, {2024, -1}})
        EXPECT_FALSE(PeriodOf(y, m)) << y << "/" << m;
}

// Both bounds are inclusive: 03-01 00:00 and 03-31 23:59 are listed, while 02-29 23:59 and 04-01
// 00:00 are not. Person 0 lists every person, sorted by booking time, so persons 7 and 8
// interleave.
TEST(BookingListRange, OnePersonsMonthOrEveryPersonInTimeOrder)
{
    auto db = TestDatabase::Create();
    db.WithBooking(7, "2024-02-29 23:59")
        .WithBooking(7, "2024-03-31 23:59")
        .WithBooking(7, "2024-03-01 00:00")
        .WithBooking(7, "2024-04-01 00:00")
        .WithBooking(8, "2024-03-15 10:00")
        .WithBooking(8, "2024-03-10 07:00")
        .WithBooking(9, "2023-12-31 23:59")
        .WithBooking(9, "2025-01-01 00:00");
    db::Table buch(db.Connection(), "buch.adt");
    buch.Open();

    SetBookingListRange(buch, 7, *PeriodOf(2024, 3));
    EXPECT_EQ(Listed(buch), (std::vector<std::string>{"7 01.03.2024", "7 31.03.2024 23:59:00"}));

    SetBookingListRange(buch, 0, *PeriodOf(2024, 3));
    EXPECT_EQ(Listed(buch),
              (std::vector<std::string>{"7 01.03.2024", "8 10.03.2024 07:00:00",
                                        "8 15.03.2024 10:00:00", "7 31.03.2024 23:59:00"}));

    // The whole year ends before New Year's 00:00.
    SetBookingListRange(buch, 9, *PeriodOf(2024, 0));
    EXPECT_TRUE(Listed(buch).empty());
    SetBookingListRange(buch, 0, *PeriodOf(2023, 0));
    EXPECT_EQ(Listed(buch), (std::vector<std::string>{"9 31.12.2023 23:59:00"}));
}

// The list's grid reads every row of the view at each change. The index switched before the
// range showed it the whole table for a moment, or, with the old range kept, a read of person
// numbers against a month's times that the server refused (and a list left empty after it).
TEST(BookingListRange, AListIsToldOnceAndReadsOnlyThePeriodShown)
{
    // April holds four bookings of person 9 and one of person 8, so person 0 sees 5 rows. The
    // subscriber records the row count at each AfterViewChange, and each step must produce exactly
    // one such event carrying the final count.
    auto db = TestDatabase::Create();
    db.WithBooking(9, "2024-04-02 08:00")
        .WithBooking(9, "2024-04-02 16:00", 2)
        .WithBooking(9, "2024-04-03 08:00")
        .WithBooking(9, "2024-04-03 16:00", 2)
        .WithBooking(8, "2024-04-05 07:00")
        .WithBooking(7, "2024-03-01 08:00");
    db::Table buch(db.Connection(), "buch.adt");
    buch.Open(); // as the window opens it, before any filter
    std::vector<size_t> listed;
    buch.Subscribe([&](db::Dataset& d, db::DatasetEvent e, db::Field*) {
        if (e == db::DatasetEvent::AfterViewChange)
            listed.push_back(d.ViewBookmarks().size());
    });
    struct Step
    {
        int persNr, month;
        size_t rows;
    };
    // Each change from the other index, from an empty list and from a full one.
    const Step steps[] = {{0, 5, 0}, {9, 5, 0}, {9, 4, 4}, {0, 4, 5}, {9, 4, 4}, {0, 5, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.persNr) + " in month " + std::to_string(step.month));
        listed.clear();
        SetBookingListRange(buch, step.persNr, *PeriodOf(2024, step.month));
        EXPECT_EQ(listed, std::vector<size_t>{step.rows});
        EXPECT_EQ(Listed(buch).size(), step.rows);
    }
}

TEST(StepMonth, CrossesTheYear)
{
    // Month 0 steps as if it were January: back to 2023/12, forward to 2024/2. Year 0 stepped back
    // gives year -1.
    struct Case
    {
        int year, month, delta, wantYear, wantMonth;
    };
    const Case cases[] = {
        {2024, 1, -1, 2023, 12}, {2023, 12, 1, 2024, 1},  {2024, 5, 1, 2024, 6},
        {2024, 5, -1, 2024, 4},  {2024, 0, -1, 2023, 12}, {2024, 0, 1, 2024, 2},
        {0, 1, -1, -1, 12}, // a year not yet typed must still give a month
    };
    for (const auto& c : cases) {
        const auto got = StepMonth(c.year, c.month, c.delta);
        EXPECT_EQ(got.year, c.wantYear) << c.year << "/" << c.month << " " << c.delta;
        EXPECT_EQ(got.month, c.wantMonth) << c.year << "/" << c.month << " " << c.delta;
    }
}

TEST(NeighbourPerson, WalksThePresenceListAndStaysAtItsEnds)
{
    // Rows are inserted as 9, 3, 7, and stepping shows the list order 3, 7, 9. At either end the
    // same person comes back. A number not in the list, including 0, gives nullopt. The text has
    // the form "PersNr; Vorname Name".
    auto db = TestDatabase::Create();
    db.WithRow("stat.adt", {{"PersNr", 9}, {"Name", "Zorn"}, {"Vorname", "Ida"}})
        .WithRow("stat.adt", {{"PersNr", 3}, {"Name", "Adler"}, {"Vorname", "Eva"}})
        .WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}});
    auto& c = db.Connection();
    EXPECT_EQ(NeighbourPerson(c, 7, -1), "3; Eva Adler");
    EXPECT_EQ(NeighbourPerson(c, 7, 1), "9; Ida Zorn");
    EXPECT_EQ(NeighbourPerson(c, 3, -1), "3; Eva Adler");
    EXPECT_EQ(NeighbourPerson(c, 9, 1), "9; Ida Zorn");
    EXPECT_EQ(NeighbourPerson(c, 5, 1), std::nullopt);
    EXPECT_EQ(NeighbourPerson(c, 0, -1), std::nullopt);
}

TEST(BookingListPrintParams, PersonAndFirstAndLastDay)
{
    // With no person the first parameter is empty. The days are ISO dates, and February 2024 ends
    // on the 29th.
    EXPECT_EQ(BookingListPrintParams(7, *PeriodOf(2024, 2)),
              (std::vector<std::string>{"7", "2024-02-01", "2024-02-29"}));
    EXPECT_EQ(BookingListPrintParams(std::nullopt, *PeriodOf(2024, 0)),
              (std::vector<std::string>{"", "2024-01-01", "2024-12-31"}));
}

namespace {

struct LogFixture
{
    TestDatabase db = TestDatabase::Create();

    // All four rows belong to person 7, and AenderID groups them by booking: 5 on the first, third
    // and fourth rows, 6 on the second. Their Lfdnr follows the written order, 1 to 4.
    LogFixture()
    {
        // Booking 5 added, booking 6 added, booking 5 changed, booking 5 deleted.
        db.WithRow("buchedit.adt",
                   {{"Persnr", 7},
                    {"Buchzeit2", At("2024-03-04 08:15")},
                    {"Buchart2", 1},
                    {"Aenderdatum", At("2024-03-04")},
                    {"AenderID", 5}})
            .WithRow("buchedit.adt",
                     {{"Persnr", 7},
                      {"Buchzeit2", At("2024-03-04 16:00")},
                      {"Buchart2", 40},
                      {"AenderID", 6}})
            .WithRow("buchedit.adt",
                     {{"Persnr", 7},
                      {"Buchzeit1", At("2024-03-04 08:15")},
                      {"Buchart1", 1},
                      {"Buchzeit2", At("2024-03-04 08:00")},
                      {"Buchart2", 0},
                      {"AenderID", 5}})
            .WithRow("buchedit.adt",
                     {{"Persnr", 7},
                      {"Buchzeit1", At("2024-03-04 08:00")},
                      {"Buchart1", 2},
                      {"AenderID", 5},
                      {"Aendergrund", "weg"}});
    }

    // "Lfdnr Buchtext1|Buchzeit1Text|Buchtext2|Buchzeit2Text|AenderdatumText"
    static std::string Row(db::Table& log)
    {
        std::string row = log.FieldByName("Lfdnr").AsString();
        for (const char* f :
             {"Buchtext1", "Buchzeit1Text", "Buchtext2", "Buchzeit2Text", "AenderdatumText"})
            row += (row.size() > 1 ? "|" : " ") + log.FieldByName(f).AsString();
        return row;
    }

    static std::vector<std::string> Rows(db::Table& log)
    {
        std::vector<std::string> rows;
        for (log.First(); !log.Eof(); log.Next())
            rows.push_back(Row(log));
        return rows;
    }
};

} // namespace

TEST(BookingLogRows, OneBookingInWrittenOrderWithItsTexts)
{
    LogFixture f;
    db::Table log(f.db.Connection(), "buchedit.adt");
    AddBookingLogFields(log);
    // Only AenderID 5's rows appear, in written order. Booking texts are padded to a fixed width,
    // and AenderdatumText shows the date without a time. An id with no rows leaves the table
    // empty.
    ShowBookingLogRows(log, 5);
    EXPECT_EQ(LogFixture::Rows(log),
              (std::vector<std::string>{
                  "1 ||Kommt    |04.03.24 08:15|04.03.24",
                  "3 Kommt    |04.03.24 08:15||04.03.24 08:00|", // kind 0 shows no name
                  "4 Geht     |04.03.24 08:00|||",
              }));
    ShowBookingLogRows(log, 99);
    EXPECT_TRUE(log.IsEmpty());
}

TEST(BookingLogRows, AllRowsGroupedByBookingStandingOnTheLast)
{
    LogFixture f;
    db::Table log(f.db.Connection(), "buchedit.adt");
    AddBookingLogFields(log);
    ShowBookingLogRows(log, 6);
    // -1 shows every row, grouped by AenderID: booking 5's rows 1, 3, 4, then booking 6's row 2.
    // The current row read before walking is row 2, the last in that order.
    ShowBookingLogRows(log, -1);
    EXPECT_EQ(LogFixture::Row(log), "2 ||Kurzpause|04.03.24 16:00|"); // a code above 33
    std::vector<std::string> order;
    for (log.First(); !log.Eof(); log.Next())
        order.push_back(log.FieldByName("Lfdnr").AsString());
    // Kind 40 is named "Kurzpause", so a code above 33 still gets a name.
    EXPECT_EQ(order, (std::vector<std::string>{"1", "3", "4", "2"}));
}
