/*
 * Tests how DecidePresence turns one person's bookings and absences into a presence code and text,
 * and how RefreshStatus writes those codes into the status table. Board holds a fresh test
 * database with a status row for person 7. At7 opens the absence and booking tables and asks for
 * the presence at a given moment. Absence adds an absence row and returns the board, so a booking
 * can be chained after it. Each case builds its own Board, so bookings from one case never reach
 * another.
 */
#include "test_database.h"

#include "db/table.h"
#include "recording/buchen.h"
#include "recording/status.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

struct Board
{
    TestDatabase db = TestDatabase::Create();

    Board() { db.WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Kühn"}}); }

    // Opens both tables anew on each call, so rows added after an earlier call are seen. The
    // indexes order absences by person and first day and bookings by person, time and id. The
    // moment is parsed by At.
    Presence At7(const char* now)
    {
        db::Table absences(db.Connection(), "url_item.adt");
        absences.SetIndexFieldNames("PERSNR;TAGVON");
        absences.Open();
        db::Table bookings(db.Connection(), "buch.adt");
        bookings.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
        bookings.Open();
        return DecidePresence(absences, bookings, 7, At(now));
    }

    // Adds one absence for person 7 covering the days from and to, with the reason as its text.
    // Returns *this so calls chain.
    Board& Absence(const char* from, const char* to, const char* reason)
    {
        db.WithRow("url_item.adt", {{"Persnr", 7}, {"TagVon", At(from)}, {"TagBis", At(to)}, {"Grund", reason}});
        return *this;
    }
};

} // namespace

TEST(Presence, FollowsTheLastRelevantBooking)
{
    // One row of the table: bookings as (time, kind) pairs, the moment asked about, and the
    // expected code and text.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, int>> bookings;
        const char* now;
        int code;
        const char* text;
    };
    // Read from the expectations: a come more than 100 days before now gives code 0 and no text; a
    // come today gives 1, a go 2, a pause 3, an errand 16. Value and short-pause bookings are
    // passed over, so the come at 08:00 decides. A come two days old gives 99 "Fehler", a go of
    // that age still 2. A go at 16:00 is later than 12:00 and is ignored.
    const Case cases[] = {
        {"nothing in 100 days", {{"2023-01-02 08:00", BuchartKommt}}, "2024-03-04 12:00", 0, ""},
        {"come today", {{"2024-03-04 08:00", BuchartKommt}}, "2024-03-04 12:00", 1, "Anwesend"},
        {"go after come", {{"2024-03-04 08:00", BuchartKommt}, {"2024-03-04 11:00", BuchartGeht}},
         "2024-03-04 12:00", 2, "N.A."},
        {"pause", {{"2024-03-04 08:00", BuchartKommt}, {"2024-03-04 11:00", BuchartPause}},
         "2024-03-04 12:00", 3, "Pause"},
        {"errand", {{"2024-03-04 11:00", BuchartDienstgang}}, "2024-03-04 12:00", 16, "Dienstgang"},
        {"value and short pause passed over",
         {{"2024-03-04 08:00", BuchartKommt}, {"2024-03-04 09:00", BuchartVortrag},
          {"2024-03-04 10:00", BuchartKurzpause}},
         "2024-03-04 12:00", 1, "Anwesend"},
        {"come two days old", {{"2024-03-02 08:00", BuchartKommt}}, "2024-03-04 12:00", 99, "Fehler"},
        {"go two days old is fine", {{"2024-03-02 16:00", BuchartGeht}}, "2024-03-04 12:00", 2, "N.A."},
        {"future bookings do not count",
         {{"2024-03-04 08:00", BuchartKommt}, {"2024-03-04 16:00", BuchartGeht}}, "2024-03-04 12:00", 1,
         "Anwesend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board per case.
        Board b;
        for (const auto& [when, kind] : c.bookings)
            b.db.WithBooking(7, when, kind);
        const Presence p = b.At7(c.now);
        EXPECT_EQ(p.code, c.code);
        EXPECT_EQ(p.text, c.text);
    }
}

TEST(Presence, AnAbsenceCoversItsDaysOverBookings)
{
    Board b;
    // The absence runs from the 4th to the 6th, with a come booked on the 5th inside it.
    b.Absence("2024-03-04", "2024-03-06", "Urlaub").db.WithBooking(7, "2024-03-05 08:00", BuchartKommt);
    EXPECT_EQ(b.At7("2024-03-04 09:00").text, "Urlaub");
    // The last minute of the absence's last day is still covered.
    EXPECT_EQ(b.At7("2024-03-06 23:59").text, "Urlaub");
    EXPECT_EQ(b.At7("2024-03-07 08:00").code, 99); // the come of the 5th, now two days old

    Board old;
    // Still running at the moment asked about, but begun more than 100 days before it.
    old.Absence("2023-10-01", "2024-12-31", "Elternzeit");
    EXPECT_EQ(old.At7("2024-03-04 09:00").code, 0); // begun more than 100 days ago
}

// Person 8 has stored code 0 and no bookings, so its code stays 0. Person 7 comes at 08:00, so its
// code becomes 1. RefreshStatus returns the number of rows it wrote and reports progress once per
// status row as (done, total).
TEST(RefreshStatus, WritesOnlyChangedCodes)
{
    Board b;
    b.db.WithRow("stat.adt", {{"PersNr", 8}, {"Name", "Arndt"}, {"Buchstat", 0}});
    b.db.WithBooking(7, "2024-03-04 08:00", BuchartKommt);
    std::vector<std::pair<int, int>> steps;
    EXPECT_EQ(RefreshStatus(b.db.Connection(), At("2024-03-04 12:00"),
                            [&](int done, int total) { steps.emplace_back(done, total); }),
              1);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>> {{1, 2}, {2, 2}}));
    db::Table stat(b.db.Connection(), "stat.adt");
    stat.SetIndexFieldNames("PERSNR");
    stat.Open();
    ASSERT_TRUE(stat.FindKey({7}));
    EXPECT_EQ(stat.FieldByName("Buchstat").AsInteger(), 1);
    EXPECT_EQ(stat.FieldByName("Status").AsString(), "Anwesend");
    stat.Close();
    // A minute later nothing has changed, so nothing is written and the count is 0.
    EXPECT_EQ(RefreshStatus(b.db.Connection(), At("2024-03-04 12:01")), 0);
}
