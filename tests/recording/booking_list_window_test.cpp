// The bookings list and the booking change-log viewer on a real database: the listed month of a
// person or of all persons, the month and person steps, booking entry for the current day, and
// the change log of one booking or of all.
#include "recording/windows/Buch.h"
#include "recording/windows/Buchlog.h"
#include "recording/windows/buchen.h"

#include "test_database.h"

#include "db/table.h"
#include "output/Reports.h"
#include "recording/buchen.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/main.h"
#include "ui/formstorage.h"

#include "ui_test_support.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

using namespace kavor;
using namespace kavor::recording;
using kavor::test::At;

namespace {

void Settle(TFormBuch& form)
{
    // Calls the timer handler directly instead of waiting for a real timer, stopping once
    // FilterCountdown reaches zero; the highest countdown these tests set is 5, so six ticks leave
    // one to spare. Without settling, the grid keeps the rows of the previous filter.
    for (int i = 0; i < 6 && form.FilterCountdown() > 0; ++i)
        form.Timer1Timer();
}

QStringList ListedRows(TFormBuch& form)
{
    // Builds "PersNr BuchzeitText BuchText" for each grid row in the model's order, e.g. "7
    // 01.03.2024 08:00 Kommt"; the kind name is trimmed because it comes padded.
    QStringList rows;
    auto* model = form.ui.dbGridMain->Model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->TextAt(r, "PersNr") + " " + model->TextAt(r, "BuchzeitText") + " "
                + model->TextAt(r, "BuchText").trimmed();
    return rows;
}

// "Persnr Buchtext1|Buchzeit1Text|Buchtext2|Buchzeit2Text|Aendergrund" of the viewer's rows.
QStringList LogRows(TFormbuchlog& form)
{
    QStringList rows;
    auto* model = form.ui.dbGridMain->Model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList values;
        for (const char* f :
             {"Buchtext1", "Buchzeit1Text", "Buchtext2", "Buchzeit2Text", "Aendergrund"})
            values << model->TextAt(r, f).trimmed();
        // Empty fields still get their separator, so a booking's adding row with no old side reads
        // "7 ||Kommt|04.03.24 07:30|".
        rows << model->TextAt(r, "Persnr") + " " + values.join("|");
    }
    return rows;
}

QStringList ShownTexts(const dialogs::Recorder& shown)
{
    // Converts the recorder's std::string texts so they can be compared with a QStringList.
    QStringList texts;
    for (const auto& text : shown.Texts())
        texts << QString::fromStdString(text);
    return texts;
}

struct Fixture
{
    // Persons 7 and 8 are in both prs_main and stat. The bookings are inserted out of time order
    // and sit on the edges the tests check: 31.03 23:59 and 01.04 00:00 for the end of March,
    // 29.02 for the leap day, and December 2023 for the step back over the year. The trailing 2
    // makes a booking list as "Geht". "now" falls in March 2024, which is the month selected when
    // the form opens.
    test::TestDatabase db = test::TestDatabase::Create();
    double now = At("2024-03-04 08:15:59");

    Fixture()
    {
        db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}})
            .WithRow("prs_main.adt", {{"PersNr", 8}, {"Name", "Lorenz"}, {"Vorname", "Bert"}})
            .WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}})
            .WithRow("stat.adt", {{"PersNr", 8}, {"Name", "Lorenz"}, {"Vorname", "Bert"}})
            .WithBooking(7, "2024-03-31 23:59", 2)
            .WithBooking(7, "2024-04-01 00:00")
            .WithBooking(8, "2024-03-02 07:00")
            .WithBooking(7, "2024-03-01 08:00")
            .WithBooking(7, "2024-02-29 16:00", 2)
            .WithBooking(8, "2023-12-15 09:00");
        // Sets the shared Login() object before any form of the test is created.
        Login().LoginPersNr = 12;
        Login().LoginRights = "2222222222";
    }
};

} // namespace

class BookingListWindowTest : public QObject
{
    Q_OBJECT

private:
    // IsolateUserSettings points the user settings here for the whole test case, so the grid and
    // viewer layouts stored on close (checked through childGroups) land in a temporary directory.
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }

    void ListsAPersonsMonthAndStepsMonthAndPerson()
    {
        Fixture f;
        dialogs::Recorder shown;
        TFormBuch form(f.db.Connection(), [&] { return f.now; });
        QCOMPARE(form.windowTitle(), QString("Buchungen"));
        // The year box spans seven years, 2019 to 2025, around the current year 2024. Opening the
        // form sets a countdown of 2, as a month step does; a typed person sets 5.
        QCOMPARE(form.ui.cbJahr->count(), 7);
        QCOMPARE(form.ui.cbJahr->itemText(0), QString("2019"));
        QCOMPARE(form.ui.cbJahr->itemText(6), QString("2025"));
        QCOMPARE(form.ui.cbJahr->currentText(), QString("2024"));
        QCOMPARE(form.ui.cbMonat->currentText(), QString("März"));
        QCOMPARE(form.FilterCountdown(), 2);
        QVERIFY(form.ui.BtDrucken->isEnabled());

        // No person: every person's March in time order; 00:00 of April is not listed.
        Settle(form);
        // The April 00:00 booking is missing from March, so the month's upper bound is exclusive.
        QCOMPARE(ListedRows(form),
                 (QStringList{"7 01.03.2024 08:00 Kommt", "8 02.03.2024 07:00 Kommt",
                              "7 31.03.2024 23:59 Geht"}));

        // Only the first token counts as the person number, so the text after the semicolon is
        // ignored.
        QTest::keyClicks(form.ui.EditPerson, "7; egal");
        QCOMPARE(form.FilterCountdown(), 5);
        Settle(form);
        QCOMPARE(ListedRows(form),
                 (QStringList{"7 01.03.2024 08:00 Kommt", "7 31.03.2024 23:59 Geht"}));

        QTest::mouseClick(form.ui.BtMonthPrev, Qt::LeftButton);
        QCOMPARE(form.FilterCountdown(), 2);
        Settle(form);
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Februar"));
        QCOMPARE(ListedRows(form), QStringList{"7 29.02.2024 16:00 Geht"});

        // From January back to December of the year before, and forward again.
        form.ui.cbMonat->setCurrentIndex(1);
        // Index 1 is January. Stepping to the next person rewrites the field with that person's
        // name; at the last person, 8, the field stays as it is.
        QTest::mouseClick(form.ui.BtPersonNext, Qt::LeftButton);
        QCOMPARE(form.ui.EditPerson->text(), QString("8; Bert Lorenz"));
        QTest::mouseClick(form.ui.BtPersonNext, Qt::LeftButton); // the last person stays
        QCOMPARE(form.ui.EditPerson->text(), QString("8; Bert Lorenz"));
        // Stepping back from January changes the year box to 2023 as well as the month.
        QTest::mouseClick(form.ui.BtMonthPrev, Qt::LeftButton);
        Settle(form);
        QCOMPARE(form.ui.cbJahr->currentText(), QString("2023"));
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Dezember"));
        QCOMPARE(ListedRows(form), QStringList{"8 15.12.2023 09:00 Kommt"});
        QTest::mouseClick(form.ui.BtMonthNext, Qt::LeftButton);
        QCOMPARE(form.ui.cbJahr->currentText(), QString("2024"));
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Januar"));

        // A year still being typed leaves the list as it is; a person not in the presence
        // list is not stepped.
        form.ui.cbJahr->setCurrentText("2023");
        // Index 12 is December; index 0 is the empty whole-year entry.
        form.ui.cbMonat->setCurrentIndex(12);
        // Applies the filter at once, without a countdown, so the list shows December 2023 before
        // the year is retyped.
        form.ApplyBookingFilter();
        form.ui.cbJahr->lineEdit()->clear();
        // "199" is not yet a full year; after settling, the December 2023 rows are still listed.
        QTest::keyClicks(form.ui.cbJahr->lineEdit(), "199");
        Settle(form);
        QCOMPARE(ListedRows(form), QStringList{"8 15.12.2023 09:00 Kommt"});
        // Person 5 has no row in stat, so stepping leaves the text unchanged and starts no
        // countdown.
        form.ui.EditPerson->setText("5");
        QTest::mouseClick(form.ui.BtPersonPrev, Qt::LeftButton);
        QCOMPARE(form.ui.EditPerson->text(), QString("5"));
        QCOMPARE(form.FilterCountdown(), 0);
        QVERIFY(shown.Texts().empty());
    }

    // A person typed over a month's list of every person switches the index and the range
    // together: with the range of times kept for a moment, the server refused the read in an
    // error box and, after an empty list, left the person's list empty.
    void ATypedPersonIsListedAfterAnEmptyMonthAndAfterBookingEntry()
    {
        Fixture f;
        // Person 9's April bookings are inserted out of order, and person 8 gets one on 5 April,
        // so the all-persons list has to sort them.
        f.db.WithRow("prs_main.adt", {{"PersNr", 9}, {"Name", "Zorn"}, {"Vorname", "Ida"}})
            .WithRow("stat.adt", {{"PersNr", 9}, {"Name", "Zorn"}, {"Vorname", "Ida"}})
            .WithBooking(9, "2024-04-03 16:00", 2)
            .WithBooking(9, "2024-04-02 08:00")
            .WithBooking(9, "2024-04-03 08:00")
            .WithBooking(9, "2024-04-02 16:00", 2)
            .WithBooking(8, "2024-04-05 07:00");
        dialogs::Recorder shown;
        TFormBuch form(f.db.Connection(), [&] { return f.now; });
        Settle(form);
        QCOMPARE(ListedRows(form).size(), 3); // every person's March

        // May: nobody booked; then the person typed, then the month before.
        form.ui.cbMonat->setCurrentIndex(5);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // signal is emitted by hand to act like the clerk.
        emit form.ui.cbMonat->activated(5);
        Settle(form);
        QVERIFY(ListedRows(form).isEmpty());
        QTest::keyClicks(form.ui.EditPerson, "9");
        Settle(form);
        QVERIFY(ListedRows(form).isEmpty());
        // The case described above: stepping back to April after typing 9 over an empty May must
        // list all four of person 9's bookings, with no error box.
        QTest::mouseClick(form.ui.BtMonthPrev, Qt::LeftButton);
        Settle(form);
        QCOMPARE(ListedRows(form),
                 (QStringList{"9 02.04.2024 08:00 Kommt", "9 02.04.2024 16:00 Geht",
                              "9 03.04.2024 08:00 Kommt", "9 03.04.2024 16:00 Geht"}));

        // Booking entry for the current booking's day closes over the list, which reads again.
        form.Bookings().First();
        // Runs when the modal booking entry opens: it ticks the entry's refresh countdown, books
        // Kommt at 08:15 (the time of "now") on the day of the current booking, 02.04, and closes.
        // Any other modal window is just closed.
        test::OnModal([&](QWidget* w) {
            if (auto* entry = qobject_cast<TFormbuchen*>(w)) {
                for (int i = 0; i < 6 && entry->RefreshCountdown() > 0; ++i)
                    entry->Timer1Timer();
                QTest::mouseClick(entry->ui.BtKommt, Qt::LeftButton); // 08:15 of that day
            }
            w->close();
        });
        form.ActBookingsOfTheDay->trigger();
        // When the modal entry returns, the list is read again and includes the new 08:15 row.
        QCOMPARE(ListedRows(form).size(), 5);
        QCOMPARE(ListedRows(form).at(1), QString("9 02.04.2024 08:15 Kommt"));

        // The person cleared: every person's April in time order again.
        form.ui.EditPerson->selectAll();
        QTest::keyClick(form.ui.EditPerson, Qt::Key_Delete);
        // Clearing the person sets the longer countdown of 5, like typing one.
        QCOMPARE(form.FilterCountdown(), 5);
        Settle(form);
        QCOMPARE(ListedRows(form),
                 (QStringList{"7 01.04.2024 00:00 Kommt", "9 02.04.2024 08:00 Kommt",
                              "9 02.04.2024 08:15 Kommt", "9 02.04.2024 16:00 Geht",
                              "9 03.04.2024 08:00 Kommt", "9 03.04.2024 16:00 Geht",
                              "8 05.04.2024 07:00 Kommt"}));
        QCOMPARE(ShownTexts(shown), QStringList());
    }

    void TheEmptyMonthListsTheWholeYearAndPrintsIt()
    {
        Fixture f;
        // Adds a booking at the last minute of 2024 and one at 00:00 of 2025, to check both ends
        // of the whole-year range.
        f.db.WithBooking(7, "2024-12-31 23:59", 2).WithBooking(7, "2025-01-01 00:00");
        dialogs::Recorder shown;
        output::ReportTable reports(f.db.Connection());
        // The report table and the script runner are process-wide hooks. The runner copies the
        // arguments instead of printing. Both are reset at the end of the test because the lambda
        // captures the local "printed".
        output::SetFormReport(&reports);
        std::vector<std::string> printed;
        output::SetScriptRunner([&](std::vector<std::string>& p, const std::string&, bool, int) {
            printed = p;
            return true;
        });
        TFormBuch form(f.db.Connection(), [&] { return f.now; });
        form.resize(1024, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Thirteen entries: the empty whole-year entry first, then January to December at indexes
        // 1 to 12.
        QCOMPARE(form.ui.cbMonat->count(), 13);
        QCOMPARE(form.ui.cbMonat->itemText(0), QString());
        QCOMPARE(form.ui.cbMonat->itemText(1), QString("Januar"));
        QCOMPARE(form.ui.cbMonat->currentText(), QString("März"));
        form.ui.EditPerson->setText("7");
        Settle(form);

        // The empty entry chosen as a clerk does: 1 January to 31 December, not a minute more.
        form.ui.cbMonat->setCurrentIndex(0);
        emit form.ui.cbMonat->activated(0);
        // Choosing the whole year sets a countdown of 1, not the 2 of a month step.
        QCOMPARE(form.FilterCountdown(), 1);
        Settle(form);
        // All of person 7's 2024 bookings from 29.02 to 31.12 23:59; the 2025 00:00 booking is
        // left out.
        QCOMPARE(ListedRows(form),
                 (QStringList{"7 29.02.2024 16:00 Geht", "7 01.03.2024 08:00 Kommt",
                              "7 31.03.2024 23:59 Geht", "7 01.04.2024 00:00 Kommt",
                              "7 31.12.2024 23:59 Geht"}));
        QTest::mouseClick(form.ui.BtDrucken, Qt::LeftButton);
        // Printing passes the person number and the first and last day of the listed range as ISO
        // dates.
        QCOMPARE(printed, (std::vector<std::string>{"7", "2024-01-01", "2024-12-31"}));

        // Stepping from the whole year goes to a month again.
        QTest::mouseClick(form.ui.BtMonthNext, Qt::LeftButton);
        // Stepping forward from the whole-year entry selects a month, February here, instead of
        // staying on index 0.
        QCOMPARE(form.ui.cbMonat->currentText(), QString("Februar"));
        output::SetScriptRunner({});
        output::SetFormReport(nullptr);
        QVERIFY(shown.Texts().empty());
    }

    void BookingsOfTheDayOpensBookingEntryAndRereadsTheList()
    {
        Fixture f;
        dialogs::Recorder shown;
        TFormBuch form(f.db.Connection(), [&] { return f.now; });
        form.ui.EditPerson->setText("7");
        // Applies the filter at once, so Last() finds person 7's rows without settling.
        form.ApplyBookingFilter();
        form.Bookings().Last(); // 31.03.2024 23:59

        QString person, day;
        // Records the person and day the entry shows, books Kommt and then rejects the dialog. The
        // 08:15 booking still appears in the list afterwards, so it is stored before the reject.
        test::OnModal([&](QWidget* w) {
            auto* entry = qobject_cast<TFormbuchen*>(w);
            if (!entry) {
                w->close();
                return;
            }
            for (int i = 0; i < 6 && entry->RefreshCountdown() > 0; ++i)
                entry->Timer1Timer();
            person = entry->ui.EditPerson->text();
            day = entry->ui.EditDatum->text();
            QTest::mouseClick(entry->ui.BtKommt, Qt::LeftButton); // 08:15 of that day
            entry->reject();
        });
        form.ActBookingsOfTheDay->trigger();
        // The entry got the person rewritten with the name and the day of the current booking, not
        // today's date.
        QCOMPARE(person, QString("7; Ada Kühn"));
        QCOMPARE(day, QString("31.03.2024"));
        QCOMPARE(ListedRows(form),
                 (QStringList{"7 01.03.2024 08:00 Kommt", "7 31.03.2024 08:15 Kommt",
                              "7 31.03.2024 23:59 Geht"}));

        // From the list of all persons booking entry opens without a person.
        form.ui.EditPerson->clear();
        form.ApplyBookingFilter();
        test::OnModal([&](QWidget* w) {
            if (auto* entry = qobject_cast<TFormbuchen*>(w))
                person = entry->ui.EditPerson->text();
            w->close();
        });
        form.ActBookingsOfTheDay->trigger();
        // With no person filtered, the entry's person field shows "0".
        QCOMPARE(person, QString("0"));
        QVERIFY(shown.Texts().empty());
    }

    void ChangeLogOfOneBookingAndOfAll()
    {
        Fixture f;
        dialogs::Recorder shown;
        // One booking added through booking entry, then changed; another only added.
        {
            // Scoped so this table is closed before the form opens. Both bookings go through
            // AddBooking, so both have log rows. The 07:30 booking is then moved to 07:45 with the
            // reason "vergessen".
            db::Table buch(f.db.Connection(), "buch.adt");
            buch.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
            const BookingChange change{12, At("2024-03-04"), ""};
            QVERIFY(AddBooking(buch, {8, At("2024-03-05 07:00"), BuchartKommt, {}, 0}, change));
            QVERIFY(AddBooking(buch, {7, At("2024-03-04 07:30"), BuchartKommt, {}, 0}, change));
            // The snapshot is taken before Edit, so PostBookingEdit can log the old values next to
            // the new ones.
            const BookingSnapshot before = TakeSnapshot(buch);
            buch.Edit();
            buch.FieldByName("Buchzeit").SetAsDateTime(At("2024-03-04 07:45"));
            QVERIFY(PostBookingEdit(buch, before, {12, At("2024-03-04"), "vergessen"}));
        }
        TFormBuch form(f.db.Connection(), [&] { return f.now; });
        form.ui.EditPerson->setText("7");
        form.ApplyBookingFilter();

        // A booking that never went through booking entry has no changes to show.
        form.Bookings().First(); // 01.03.2024 08:00, read in
        // The menu state is refreshed by hand after each cursor move.
        form.UpdateMenu();
        QVERIFY(!form.ActChangesOfTheBooking->isEnabled());
        // No OnModal handler is set yet, so the test relies on the disabled action opening no
        // window.
        form.ActChangesOfTheBooking->trigger(); // nothing opens
        form.Bookings().Next();                 // 04.03.2024 07:45, added and changed
        form.UpdateMenu();
        QVERIFY(form.ActChangesOfTheBooking->isEnabled());

        QStringList rows;
        QString title;
        test::OnModal([&](QWidget* w) {
            auto* viewer = qobject_cast<TFormbuchlog*>(w);
            if (viewer) {
                title = viewer->windowTitle();
                rows = LogRows(*viewer);
            }
            w->close();
        });
        form.ActChangesOfTheBooking->trigger();
        QCOMPARE(title, QString("Buchungsänderungen"));
        // One booking's log: the adding row with an empty old side, then the change row with old,
        // new and the reason.
        QCOMPARE(rows,
                 (QStringList{"7 ||Kommt|04.03.24 07:30|",
                              "7 Kommt|04.03.24 07:30|Kommt|04.03.24 07:45|vergessen"}));

        // All rows, grouped by booking, the last one current.
        int current = -1;
        std::string reason;
        test::OnModal([&](QWidget* w) {
            if (auto* viewer = qobject_cast<TFormbuchlog*>(w)) {
                rows = LogRows(*viewer);
                current = viewer->ui.dbGridMain->currentIndex().row();
                reason = viewer->LogTable().FieldByName("Aendergrund").AsString();
            }
            w->close();
        });
        form.ActAllChanges->trigger();
        // All three log rows; the first is person 8's adding row. The viewer's cursor is on the
        // last row, and its table's current reason matches that row.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.first(), QString("8 ||Kommt|05.03.24 07:00|"));
        QCOMPARE(current, 2);
        QCOMPARE(reason, std::string("vergessen"));
        auto settings = ui::UserSettings(ui::QuillmarekKey);
        // The viewer stored its settings under the group "Buchlog".
        QVERIFY(settings->childGroups().contains("Buchlog"));
        QVERIFY(shown.Texts().empty());
    }

    void OneInstanceInItsTabReleasedOnClose()
    {
        Fixture f;
        // A second ShowBookings call returns the same instance. Closing schedules deletion, which
        // runs only when the posted DeferredDelete events are sent; after that the QPointer is
        // null.
        TFormBuch* first = ShowBookings(f.db.Connection());
        QVERIFY(first);
        QCOMPARE(ShowBookings(f.db.Connection()), first);
        QPointer<TFormBuch> gone(first);
        QTest::mouseClick(first->ui.BtClose, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(gone.isNull());
        TFormBuch* second = ShowBookings(f.db.Connection());
        QVERIFY(second);
        QTest::mouseClick(second->ui.BtClose, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto settings = ui::UserSettings(ui::QuillmarekKey);
        // Closing stored the grid layout under "Buch.dbGridMain".
        QVERIFY(settings->childGroups().contains("Buch.dbGridMain"));
    }

    void HostedInTheMainWindowsTabAndClosedWithIt()
    {
        Fixture f;
        TFormmain main;
        // The main window's timer is stopped so it cannot fire during the test.
        main.Timer1->stop();
        TFormBuch* form = ShowBookings(f.db.Connection());
        // A main window exists here, so the bookings form opens in one of its tabs and is listed
        // in FormList.
        QVERIFY(main.Hosts(form));
        QCOMPARE(ShowBookings(f.db.Connection()), form); // brings its tab to the front
        QCOMPARE(main.FormList().size(), size_t(1));
        QPointer<TFormBuch> gone(form);
        QTest::mouseClick(form->ui.BtClose, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(gone.isNull());
        // Closing the form also removes it from the main window's list.
        QVERIFY(main.FormList().empty());
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot as a test.
QTEST_MAIN(BookingListWindowTest)
#include "booking_list_window_test.moc"
