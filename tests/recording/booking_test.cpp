#include "test_database.h"

#include "db/table.h"
#include "recording/buchen.h"
#include "shell/divdialogs.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

struct Fixture
{
    TestDatabase db = TestDatabase::Create();
    db::Table buch {db.Connection(), "buch.adt"};
    BookingChange change {12, At("2024-03-05 09:30"), "vergessen"};

    Fixture()
    {
        db.WithPerson(7, "Kühn").WithRow("zk_main.adt", {{"Name", "GLEITZEIT"}, {"Nummer", 1}});
        buch.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
        buch.Open();
    }

    // "Buchzeit1|Buchart1|...|Buchzeit2|...|Aenderdatum|AenderPerson|Aendergrund|AenderID"
    std::vector<std::string> LogRows()
    {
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
        buch.Refresh();
        return static_cast<int>(buch.RecordCount());
    }
};

} // namespace

TEST(BuchartNames, AreNineCharactersAndCutAtBothEnds)
{
    for (const char* name : BuchartNames)
        EXPECT_EQ(std::u8string_view(reinterpret_cast<const char8_t*>(name)).size()
                      - (std::string(name).find("ö") != std::string::npos ? 1 : 0),
                  9u)
            << name;
    EXPECT_EQ(BuchartName(-4), "   ?     ");
    EXPECT_EQ(BuchartName(1), "Kommt    ");
    EXPECT_EQ(BuchartName(33), "Kurzpause");
    EXPECT_EQ(BuchartName(99), "Kurzpause");
}

TEST(AddBooking, CutsToTheMinuteAndLogsTheNewValues)
{
    Fixture f;
    dialogs::Recorder shown;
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
    shown.QueueAnswers({false, true});
    EXPECT_FALSE(AddBooking(f.buch, {7, At("2024-03-04 08:15:40"), BuchartGeht, {}, 0}, f.change));
    EXPECT_EQ(f.Bookings(), 1);
    EXPECT_TRUE(AddBooking(f.buch, {7, At("2024-03-04 08:15:40"), BuchartGeht, {}, 0}, f.change));
    EXPECT_EQ(f.Bookings(), 2);
    EXPECT_EQ(shown.Texts(), (std::vector<std::string>(2, DuplicateBookingQuestion)));
    EXPECT_EQ(f.LogRows().size(), 2u);
}

TEST(AddBooking, ValueBookingsStoreTheAccountUpperCaseAndTheValueRounded)
{
    Fixture f;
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
    ASSERT_TRUE(PostBookingEdit(f.buch, before, {12, At("2024-03-06 10:00"), "Korrektur"}));

    shown.QueueAnswers({false, true});
    EXPECT_FALSE(DeleteBooking(f.buch, f.change)); // "Nein"
    EXPECT_EQ(f.Bookings(), 1);
    ASSERT_TRUE(DeleteBooking(f.buch, {12, At("2024-03-07 10:00"), "doppelt"}));
    EXPECT_EQ(f.Bookings(), 0);
    EXPECT_EQ(shown.Texts(), (std::vector<std::string>(2, DeleteBookingQuestion)));

    EXPECT_EQ(f.LogRows(),
              (std::vector<std::string> {
                  "7||||||04.03.2024 08:00:00|1||||05.03.2024|12|vergessen|1",
                  "7|04.03.2024 08:00:00|1||||04.03.2024 07:45:00|1|3|||06.03.2024|12|Korrektur|1",
                  "7|04.03.2024 07:45:00|1|3||||||||07.03.2024|12|doppelt|1",
              }));
}

TEST(BookingChanges, ABookingAndItsLogRowFailTogether)
{
    Fixture f;
    f.db.Connection().FailNthWrite(2); // the log row
    EXPECT_THROW(AddBooking(f.buch, {7, At("2024-03-04 08:00"), BuchartKommt, {}, 0}, f.change), db::Error);
    EXPECT_EQ(f.Bookings(), 0);
    EXPECT_TRUE(f.LogRows().empty());
    EXPECT_FALSE(f.buch.Editing());
}
