/*
 * Tests the booking writes against a real database: AddBooking, PostBookingEdit and DeleteBooking
 * each store or remove a row in buch and write a matching row in the change log buchedit, and
 * every test checks both tables. Messages and yes/no questions go through a dialogs::Recorder,
 * which records the texts and answers from queued replies. The Fixture opens buch on the
 * PERSNR;BUCHZEIT;ID index with person 7 and account GLEITZEIT present, and reads the log back as
 * pipe-joined strings. Further tests cover failing or held log writes, person field parsing, the
 * day range, list fields, change editors, value parsing and a second workstation run as a child
 * process.
 */
#include "child_process.h"
#include "connect_path.h"
#include "test_database.h"

#include "db/query.h"

#include "db/table.h"
#include "recording/buchen.h"
#include "shell/divdialogs.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <memory>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

struct Fixture
{
    TestDatabase db = TestDatabase::Create();
    // Opened in the constructor after the index is set. The tests post, edit and delete through
    // this one table.
    db::Table buch {db.Connection(), "buch.adt"};
    // Logged as AenderPerson 12, Aendergrund "vergessen" and Aenderdatum, which reads back as the
    // date only (05.03.2024).
    BookingChange change {12, At("2024-03-05 09:30"), "vergessen"};

    Fixture()
    {
        // Only person 7 and account GLEITZEIT exist, which is why person 8 and account URLAUB are
        // refused below.
        db.WithPerson(7, "Kühn").WithRow("zk_main.adt", {{"Name", "GLEITZEIT"}, {"Nummer", 1}});
        buch.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
        buch.Open();
    }

    // "Buchzeit1|Buchart1|...|Buchzeit2|...|Aenderdatum|AenderPerson|Aendergrund|AenderID"
    std::vector<std::string> LogRows()
    {
        // Rows come in PERSNR;LFDNR order. Each starts with Persnr; an adding row has an empty old
        // side and a deleting row an empty new side.
        std::vector<std::string> rows;
        db::Table log(db.Connection(), "buchedit.adt");
        log.SetIndexFieldNames("PERSNR;LFDNR");
        log.Open();
        for (log.First(); !log.Eof(); log.Next()) {
            std::string row = log.FieldByName("Persnr").AsString();
            for (const char* f : {"Buchzeit1", "Buchart1", "Zeitmodell1", "Konto1", "Wert1", "Buchzeit2",
                                  "Buchart2", "Zeitmodell2", "Konto2", "Wert2", "Aenderdatum",
                                  "AenderPerson", "Aendergrund", "AenderID"})
                row += "|" + log.FieldByName(f).AsString();
            rows.push_back(row);
        }
        return rows;
    }

    int Bookings()
    {
        // Refreshes first so the count includes rows written through another table or connection.
        buch.Refresh();
        return static_cast<int>(buch.RecordCount());
    }
};

} // namespace

TEST(BuchartNames, AreNineCharactersAndCutAtBothEnds)
{
    // size() counts UTF-8 bytes, and "ö" takes two, so one is subtracted for a name containing it.
    // That keeps the check at nine characters.
    for (const char* name : BuchartNames)
        EXPECT_EQ(std::u8string_view(reinterpret_cast<const char8_t*>(name)).size()
                      - (std::string(name).find("ö") != std::string::npos ? 1 : 0),
                  9u)
            << name;
    // A negative kind gives a padded "?". Kinds past the table, 33 and 99 here, give the last
    // name, Kurzpause.
    EXPECT_EQ(BuchartName(-4), "   ?     ");
    EXPECT_EQ(BuchartName(1), "Kommt    ");
    EXPECT_EQ(BuchartName(33), "Kurzpause");
    EXPECT_EQ(BuchartName(99), "Kurzpause");
}

TEST(AddBooking, CutsToTheMinuteAndLogsTheNewValues)
{
    Fixture f;
    dialogs::Recorder shown;
    // 08:15:59 is stored as 08:15:00, so seconds are dropped, not rounded. The log row's old side
    // is empty, and its last field is AenderID 1.
    ASSERT_TRUE(AddBooking(f.buch, {7, At("2024-03-04 08:15:59"), BuchartKommt, {}, 0}, f.change));
    EXPECT_EQ(f.buch.FieldByName("Buchzeit").AsString(), "04.03.2024 08:15:00");
    EXPECT_TRUE(f.buch.FieldByName("Aenderung").AsBoolean());
    EXPECT_EQ(f.LogRows(), std::vector<std::string> {
                               "7||||||04.03.2024 08:15:00|1||||05.03.2024|12|vergessen|1"});
    EXPECT_TRUE(shown.Texts().empty());
}

TEST(AddBooking, AsksBeforeASecondBookingAtTheSameMinute)
{
    Fixture f;
    dialogs::Recorder shown;
    ASSERT_TRUE(AddBooking(f.buch, {7, At("2024-03-04 08:15:10"), BuchartKommt, {}, 0}, f.change));
    // Both times fall in the same minute once cut, so AddBooking asks. The first answer, no,
    // writes nothing; the second, yes, books.
    shown.QueueAnswers({false, true});
    EXPECT_FALSE(AddBooking(f.buch, {7, At("2024-03-04 08:15:40"), BuchartGeht, {}, 0}, f.change));
    EXPECT_EQ(f.Bookings(), 1);
    EXPECT_TRUE(AddBooking(f.buch, {7, At("2024-03-04 08:15:40"), BuchartGeht, {}, 0}, f.change));
    EXPECT_EQ(f.Bookings(), 2);
    EXPECT_EQ(shown.Texts(), (std::vector<std::string>(2, DuplicateBookingQuestion)));
    // The refused attempt left no log row.
    EXPECT_EQ(f.LogRows().size(), 2u);
}

TEST(AddBooking, ValueBookingsStoreTheAccountUpperCaseAndTheValueRounded)
{
    Fixture f;
    // The account is trimmed and upper-cased before it is stored.
    ASSERT_TRUE(AddBooking(f.buch, {7, At("2024-03-04 00:00"), BuchartVortrag, "  gleitzeit ", -2.675},
                           f.change));
    EXPECT_EQ(f.buch.FieldByName("Konto").AsString(), "GLEITZEIT");
    EXPECT_DOUBLE_EQ(f.buch.FieldByName("Wert").AsFloat(), -2.67); // Round2 lifts ties upwards
}

TEST(AddBooking, RefusesWhatCannotBeBookedAndWritesNothing)
{
    Fixture f;
    struct Case
    {
        const char* name;
        NewBooking booking;
        const char* message;
    };
    // Each case is refused with its message and writes nothing; the unknown account is named
    // upper-cased in its message. One fixture serves all cases because none of them writes.
    const Case cases[] = {
        {"no person", {0, At("2024-03-04 08:00"), BuchartKommt, {}, 0}, "Bitte zuerst eine Person auswählen."},
        {"unknown person", {8, At("2024-03-04 08:00"), BuchartKommt, {}, 0},
         "Die Person 8 ist nicht im Personalstamm."},
        {"value without account", {7, At("2024-03-04 08:00"), BuchartVortrag, " ", 1},
         "Bitte ein Zeitkonto für den Vortrag angeben."},
        {"unknown account", {7, At("2024-03-04 08:00"), BuchartVortrag, "urlaub", 1},
         "Das Zeitkonto URLAUB gibt es nicht."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = AddBooking(f.buch, c.booking, f.change);
        EXPECT_FALSE(r);
        EXPECT_EQ(r.Error(), c.message);
    }
    EXPECT_EQ(f.Bookings(), 0);
    EXPECT_TRUE(f.LogRows().empty());
}

TEST(BookingChanges, EditAndDeleteLogOldAndNewValuesWithTheBookingsNumber)
{
    Fixture f;
    dialogs::Recorder shown;
    ASSERT_TRUE(AddBooking(f.buch, {7, At("2024-03-04 08:00"), BuchartKommt, {}, 0}, f.change));
    const auto before = TakeSnapshot(f.buch);
    f.buch.Edit();
    f.buch.FieldByName("Buchzeit").SetAsDateTime(At("2024-03-04 07:45"));
    f.buch.FieldByName("Zeitmodell").SetAsInteger(3);
    // The edit changes both the time and the model; its log row holds old 08:00/1 and new
    // 07:45/1/3.
    ASSERT_TRUE(PostBookingEdit(f.buch, before, {12, At("2024-03-06 10:00"), "Korrektur"}));

    // The first deletion question is answered no, the second yes.
    shown.QueueAnswers({false, true});
    EXPECT_FALSE(DeleteBooking(f.buch, f.change)); // "Nein"
    EXPECT_EQ(f.Bookings(), 1);
    ASSERT_TRUE(DeleteBooking(f.buch, {12, At("2024-03-07 10:00"), "doppelt"}));
    EXPECT_EQ(f.Bookings(), 0);
    EXPECT_EQ(shown.Texts(), (std::vector<std::string>(2, DeleteBookingQuestion)));

    // The deletion row has only the old side, and all three rows carry AenderID 1 of the same
    // booking.
    EXPECT_EQ(f.LogRows(),
              (std::vector<std::string> {
                  "7||||||04.03.2024 08:00:00|1||||05.03.2024|12|vergessen|1",
                  "7|04.03.2024 08:00:00|1||||04.03.2024 07:45:00|1|3|||06.03.2024|12|Korrektur|1",
                  "7|04.03.2024 07:45:00|1|3||||||||07.03.2024|12|doppelt|1",
              }));
}

// An edit left without a change (an editor's Escape, the same minute worked out anew from the
// day and the typed time) is given up: nothing posted, no change mark, no log row. A change
// after it is stored and logged once.
TEST(BookingChanges, AnEditThatChangesNothingIsGivenUp)
{
    Fixture f;
    ASSERT_TRUE(AddBooking(f.buch, {7, At("2024-03-04 08:00"), BuchartKommt, {}, 0}, f.change));
    // Clears the change mark so the test can see whether the given-up edit sets it again; Refresh
    // reads the updated row.
    f.db.Connection().ExecSQL("UPDATE \"buch\" SET \"Aenderung\" = 0");
    f.buch.Refresh();
    const auto before = TakeSnapshot(f.buch);
    f.buch.Edit();
    // The time of day as a fraction of a day. Added to the truncated day of the booking, it gives
    // the very same Buchzeit, so nothing changes.
    const double time = At("2024-03-04 08:00") - At("2024-03-04");
    f.buch.FieldByName("Buchzeit").SetAsDateTime(std::trunc(before.buchzeit) + time);
    const auto unchanged = PostBookingEdit(f.buch, before, f.change);
    ASSERT_TRUE(unchanged);
    // The result is ok, but its value false says nothing was stored; the table is back in Browse.
    EXPECT_FALSE(*unchanged);
    EXPECT_EQ(f.buch.State(), db::DatasetState::Browse);
    EXPECT_FALSE(f.buch.FieldByName("Aenderung").AsBoolean());
    EXPECT_EQ(f.LogRows().size(), 1u); // the new booking's only

    // A later edit against the same snapshot, changing the kind from Kommt to Geht, is stored and
    // logged once with both times 08:00.
    f.buch.Edit();
    f.buch.FieldByName("Buchart").SetAsInteger(BuchartGeht);
    const auto changed = PostBookingEdit(f.buch, before, f.change);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(*changed);
    EXPECT_TRUE(f.buch.FieldByName("Aenderung").AsBoolean());
    const auto rows = f.LogRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1],
              "7|04.03.2024 08:00:00|1||||04.03.2024 08:00:00|2||||05.03.2024|12|vergessen|1");
}

TEST(BookingChanges, ABookingAndItsLogRowFailTogether)
{
    Fixture f;
    // The booking row is the first write and its log row the second. After the throw, neither row
    // stays and the table is not left editing.
    f.db.Connection().FailNthWrite(2); // the log row
    EXPECT_THROW(AddBooking(f.buch, {7, At("2024-03-04 08:00"), BuchartKommt, {}, 0}, f.change), db::Error);
    EXPECT_EQ(f.Bookings(), 0);
    EXPECT_TRUE(f.LogRows().empty());
    EXPECT_FALSE(f.buch.Editing());
}

// The booking change log cannot be written (another program holds it, or its row's write
// fails): a new, changed or deleted booking is not stored either, the message says so, and a
// changed booking stays in the editors for another try.
TEST(BookingChanges, NothingIsStoredWithoutItsLogRowAndTheChangeStaysForAnotherTry)
{
    // The same checks run once with the log held open exclusively elsewhere and once with a
    // failing log write.
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "log held" : "log write fails");
        Fixture f;
        dialogs::Recorder shown;
        db::Connection& c = f.db.Connection();
        ASSERT_TRUE(AddBooking(f.buch, {7, At("2024-03-04 08:00"), BuchartKommt, {}, 0}, f.change));
        db::Connection other;
        std::unique_ptr<db::Table> log;
        // "held" opens buchedit exclusively through a second connection to the same database;
        // otherwise the nth write on this connection is made to fail.
        auto fault = [&](int nthWrite) {
            if (held) {
                test::PointAt(other, f.db.ConnectPath());
                log = std::make_unique<db::Table>(other, "buchedit.adt");
                log->SetExclusive(true);
                log->Open();
            } else {
                c.FailNthWrite(nthWrite);
            }
        };
        // Releases the exclusive table and resets the failing write, so the next step starts
        // without the fault.
        auto mended = [&] {
            log.reset();
            c.FailNthWrite(0);
        };
        auto saysNothingSaved = [](const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find("nicht gespeichert"), std::string::npos)
                << e.what();
        };

        fault(2); // the booking's row first, then its log row
        try {
            AddBooking(f.buch, {7, At("2024-03-04 16:00"), BuchartGeht, {}, 0}, f.change);
            ADD_FAILURE() << "booked";
        } catch (const db::Error& e) {
            saysNothingSaved(e);
        }
        mended();
        EXPECT_EQ(f.Bookings(), 1);

        // Returns to the 08:00 booking, since the failed add may have moved the cursor.
        ASSERT_TRUE(f.buch.FindKey({7, At("2024-03-04 08:00")}));
        const auto before = TakeSnapshot(f.buch);
        f.buch.Edit();
        f.buch.FieldByName("Buchzeit").SetAsDateTime(At("2024-03-04 07:45"));
        fault(2);
        try {
            PostBookingEdit(f.buch, before, {12, At("2024-03-06 10:00"), "Korrektur"});
            ADD_FAILURE() << "changed";
        } catch (const db::Error& e) {
            saysNothingSaved(e);
        }
        mended();
        // After the failed save, no transaction is left open and the table stays in Edit with
        // 07:45, so the same PostBookingEdit can be tried again below.
        EXPECT_FALSE(c.InTransaction());
        ASSERT_EQ(f.buch.State(), db::DatasetState::Edit);
        EXPECT_EQ(f.buch.FieldByName("Buchzeit").AsString(), "04.03.2024 07:45:00");

        fault(1); // the deletion's log row is written first
        shown.QueueAnswers({true});
        // Deletes through a second table on the same connection, so f.buch keeps its pending edit
        // for the retry; this table is closed before the retry.
        db::Table other_view(c, "buch.adt");
        other_view.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
        other_view.Open();
        ASSERT_TRUE(other_view.FindKey({7, At("2024-03-04 08:00")}));
        try {
            DeleteBooking(other_view, f.change);
            ADD_FAILURE() << "deleted";
        } catch (const db::Error& e) {
            saysNothingSaved(e);
        }
        mended();
        other_view.Close();
        EXPECT_EQ(f.LogRows().size(), 1u); // the first booking's only

        // Once the log can be written, the same save stores the change and its row.
        ASSERT_TRUE(PostBookingEdit(f.buch, before, {12, At("2024-03-06 10:00"), "Korrektur"}));
        // The retry changed the existing booking and added none.
        EXPECT_EQ(f.Bookings(), 1);
        const auto rows = f.LogRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1],
                  "7|04.03.2024 08:00:00|1||||04.03.2024 07:45:00|1||||06.03.2024|12|Korrektur|1");
    }
}

TEST(PersonField, ReadsTheFirstTokenAndRewritesAKnownPersonWithoutName)
{
    TestDatabase db = TestDatabase::Create();
    db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}});
    struct Case
    {
        const char* text;
        int persNr;
        std::optional<std::string> rewrite;
    };
    // The number is the first token. A known person's text is rewritten unless it already contains
    // the name; "Kühn, A." keeps as typed, while a wrong name is replaced. An unknown number
    // stays, "-3" parses as -3, and text without a number gives 0.
    const Case cases[] = {
        {"7", 7, "7; Ada Kühn"},
        {"7; Ada Kühn", 7, std::nullopt},
        {"7; Kühn, A.", 7, std::nullopt}, // the name is there: typed text stays
        {"7; Bert Lorenz", 7, "7; Ada Kühn"},
        {"8", 8, std::nullopt}, // unknown person: left as typed
        {"", 0, std::nullopt},
        {"abc", 0, std::nullopt},
        {"-3", -3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PersonFieldNumber(c.text), c.persNr);
        EXPECT_EQ(PersonFieldRewrite(db.Connection(), c.text), c.rewrite);
    }
}

TEST(BookingDay, ListsFromMidnightUpToAndIncludingTheNextMidnight)
{
    Fixture f;
    // Bookings just before, at, during and just after the day, plus another person on the same
    // day, mark the range's edges.
    f.db.WithPerson(8, "Lorenz")
        .WithBooking(7, "2024-03-03 23:59")
        .WithBooking(7, "2024-03-04 00:00")
        .WithBooking(7, "2024-03-04 12:30")
        .WithBooking(7, "2024-03-05 00:00")
        .WithBooking(7, "2024-03-05 00:01")
        .WithBooking(8, "2024-03-04 12:30");
    SetBookingDayRange(f.buch, 7, At("2024-03-04 15:45")); // the time of day does not count
    std::vector<std::string> listed;
    for (f.buch.First(); !f.buch.Eof(); f.buch.Next())
        listed.push_back(f.buch.FieldByName("Buchzeit").AsString());
    // 00:00 of the next day is included, 00:01 is not, and person 8's booking is left out.
    EXPECT_EQ(listed,
              (std::vector<std::string>{"04.03.2024", "04.03.2024 12:30:00", "05.03.2024"}));

    const double now = At("2024-03-04 10:00");
    // The boundary lies between now − 9999 and now − 10000. Person 0 is not listed even at "now".
    EXPECT_TRUE(BookingDayListed(7, now - 9999, now));
    EXPECT_FALSE(BookingDayListed(7, now - 10000, now));
    EXPECT_FALSE(BookingDayListed(0, now, now));
}

TEST(BookingList, ShowsTheKindNameTimeValueAndChangeMark)
{
    Fixture f;
    // Kind 99 shows as Kurzpause with no value; the second row is a Vortrag with a value and the
    // change mark set.
    f.db.WithRow("buch.adt", {{"PersNr", 7}, {"Buchzeit", At("2024-03-04 08:15")}, {"Buchart", 99}})
        .WithRow("buch.adt",
                 {{"PersNr", 7},
                  {"Buchzeit", At("2024-03-04 09:00")},
                  {"Buchart", 30},
                  {"Konto", "GLEITZEIT"},
                  {"Wert", -1.5},
                  {"Aenderung", true}});
    db::Table list(f.db.Connection(), "buch.adt");
    list.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    AddBookingListFields(list);
    list.Open();
    std::vector<std::string> rows;
    for (list.First(); !list.Eof(); list.Next()) {
        std::string row;
        for (const char* field : {"BuchzeitText", "BuchText", "WertText", "AenderungText"})
            row += list.FieldByName(field).AsString() + "|";
        rows.push_back(row);
    }
    // The value is shown with a decimal comma and two places, the change mark as "X", and the kind
    // name padded to nine characters.
    EXPECT_EQ(rows,
              (std::vector<std::string>{"04.03.2024 08:15|Kurzpause|||",
                                        "04.03.2024 09:00|Vortrag  |-1,50|X|"}));
}

TEST(ChangeEditors, FollowTheKindOfTheCurrentBooking)
{
    struct Case
    {
        int buchart;
        bool kindEnabled, accountShown, modelShown;
    };
    // Only Kommt shows the model. Vortrag shows the account and locks the kind. Every other kind,
    // including 0, shows neither.
    const Case cases[] = {
        {BuchartKommt, true, false, true},
        {BuchartGeht, true, false, false},
        {BuchartVortrag, false, true, false},
        {BuchartDGKommt, true, false, false},
        {0, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buchart);
        const ChangeEditors e = ChangeEditorsFor(c.buchart);
        EXPECT_EQ(e.kindEnabled, c.kindEnabled);
        EXPECT_EQ(e.accountShown, c.accountShown);
        EXPECT_EQ(e.modelShown, c.modelShown);
    }
}

TEST(BookingInput, ValuesParseOrSayWhy)
{
    struct ValueCase
    {
        const char* text;
        std::optional<double> value;
    };
    // Comma or dot and a leading sign are accepted, as are missing integer or fraction digits.
    // Thousands separators, exponents, a lone sign or comma, and a space after the sign are
    // refused.
    const ValueCase values[] = {
        {"1,5", 1.5}, {"-2.25", -2.25}, {"+3", 3.0}, {",5", 0.5},  {"7,", 7.0}, {"1.234,50", {}},
        {"1e3", {}},  {"-", {}},        {",", {}},   {"zwei", {}}, {"- 1", {}},
    };
    for (const auto& c : values) {
        SCOPED_TRACE(c.text);
        const auto r = ParseBookingValue(c.text);
        ASSERT_EQ(r.Ok(), c.value.has_value()) << r.Error();
        if (c.value)
            EXPECT_DOUBLE_EQ(*r, *c.value);
        else
            EXPECT_EQ(r.Error(),
                      std::string("'") + c.text
                          + "' ist kein gültiger Vortragswert (z. B. 1,50 oder -2,25).");
    }
    // Empty input has its own message instead of the quoted one.
    EXPECT_EQ(ParseBookingValue("").Error(), "Bitte einen Vortragswert eingeben.");
}

namespace {

std::int64_t CountRows(db::Connection& c, const std::string& sql)
{
    // Returns the first column of the first result row, as a count query gives it.
    db::Query q(c);
    q.SetSQL(sql);
    q.Open();
    return q.FieldAt(0).AsInteger();
}

} // namespace

// While another workstation writes transaction after transaction (as "Alle auswerten" does),
// every booking here gets its turn within a short wait, each with its log row.
TEST(TwoWorkstations, BookingsGetTheirTurnWhileTheOtherWritesBackToBack)
{
    Fixture f;
    auto& c = f.db.Connection();
    // A long busy wait, so bookings wait their turn instead of failing while the child holds the
    // database.
    c.SetBusyWait(3000);
    const auto stop = f.db.Folder() / "stop";
    kavor::test::ChildProcess worker(
        {"write-loop", f.db.ConnectPath().string(), "10", stop.string()});
    // "bereit" means the child's write loop is running before the first booking is made.
    ASSERT_EQ(worker.ReadLine(), "bereit");
    int failed = 0;
    std::string firstFailure;
    for (int i = 0; i < 100; ++i) {
        try {
            // i / 1440.0 of a day puts each of the 100 bookings one minute later, so none asks
            // about a duplicate minute.
            AddBooking(f.buch, {7, At("2024-03-04 08:00") + i / 1440.0, BuchartKommt, {}, 0},
                       f.change);
        } catch (const db::Error& e) {
            if (failed++ == 0)
                firstFailure = e.what();
        }
    }
    // Writing the stop file ends the child's loop; it then reports how many writes it made.
    std::ofstream(stop).put('\n');
    const std::string made = worker.ReadLine();
    EXPECT_EQ(worker.Wait(), 0);
    EXPECT_EQ(failed, 0) << firstFailure;
    int madeCount = 0;
    std::from_chars(made.data(), made.data() + made.size(), madeCount);
    EXPECT_GT(madeCount, 0) << "the other workstation wrote too: " << made;
    EXPECT_EQ(f.Bookings(), 100);
    // Counts bookings with no log row of the same person and AenderID; every booking must have
    // one.
    EXPECT_EQ(CountRows(c, "SELECT count(*) FROM buch b WHERE NOT EXISTS (SELECT 1 FROM buchedit e "
                           "WHERE e.Persnr = b.PersNr AND e.AenderID = b.AID)"),
              0);
}

// A booking that cannot get its turn within the wait fails with a German message without
// statement text, and leaves neither the booking nor its log row.
TEST(TwoWorkstations, ABookingThatCannotWaitLongerFailsWhole)
{
    Fixture f;
    auto& c = f.db.Connection();
    // A short busy wait against a child that holds the database longer, so the booking has to give
    // up.
    c.SetBusyWait(150);
    kavor::test::ChildProcess worker({"hold", f.db.ConnectPath().string(), "1500"});
    ASSERT_EQ(worker.ReadLine(), "bereit");
    try {
        AddBooking(f.buch, {7, At("2024-03-04 08:00"), BuchartKommt, {}, 0}, f.change);
        FAIL() << "booked";
    } catch (const db::BusyError& e) {
        const std::string text = e.what();
        // The message must be German and carry no SQL keywords or table name.
        EXPECT_NE(text.find("anderen Arbeitsplatz"), std::string::npos) << text;
        for (const char* sql : {"INSERT", "SELECT", "BEGIN", "buch"})
            EXPECT_EQ(text.find(sql), std::string::npos) << text;
    }
    EXPECT_FALSE(f.buch.Editing());
    // "fertig" confirms the child held the database until it finished, after the booking failed.
    EXPECT_EQ(worker.ReadLine(), "fertig");
    EXPECT_EQ(f.Bookings(), 0);
    EXPECT_TRUE(f.LogRows().empty());
}
