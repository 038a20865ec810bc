// Booking entry through its buttons: the listed day, the duplicate question, value bookings for
// the person of their tab, changing and deleting with their log rows, and input that is refused.
#include "recording/windows/buchen.h"

#include "connect_path.h"
#include "test_database.h"

#include "db/table.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/Sellist.h"
#include "ui/formstorage.h"

#include "clerk_typing.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <string>
#include <vector>

using namespace kavor;
using namespace kavor::recording;
using kavor::test::At;

namespace {

// Runs the window's timer until the list refresh is done.
void Settle(TFormbuchen& form)
{
    for (int i = 0; i < 6 && form.RefreshCountdown() > 0; ++i)
        form.Timer1Timer();
}

// Shows the window at the users' screen size as the active one, on person 7's 4 March 2024, the
// way a clerk finds it before typing (false when it could not be shown).
bool ShowForTyping(TFormbuchen& form)
{
    form.resize(1366, 768);
    form.show();
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowActive(&form))
        return false;
    form.Prepare(7, At("2024-03-04"));
    Settle(form);
    return true;
}

// The same on the "Ändern" tab.
bool ShowChangesForTyping(TFormbuchen& form)
{
    if (!ShowForTyping(form))
        return false;
    form.ui.PageControl1->setCurrentWidget(form.ui.TabAendern);
    Settle(form);
    return true;
}

QStringList ListedRows(TFormbuchen& form)
{
    QStringList rows;
    auto* model = form.ui.dbGridBuch->Model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->TextAt(r, "BuchzeitText") + "|" + model->TextAt(r, "BuchText") + "|"
                + model->TextAt(r, "Konto") + "|" + model->TextAt(r, "WertText");
    return rows;
}

// "Persnr|old Buchzeit, Buchart, Zeitmodell, Konto, Wert|the new ones|AenderPerson|Aendergrund|
// AenderID"
std::vector<std::string> LogRows(db::Connection& c)
{
    std::vector<std::string> rows;
    db::Table log(c, "buchedit.adt");
    log.SetIndexFieldNames("PERSNR;LFDNR");
    log.Open();
    for (log.First(); !log.Eof(); log.Next()) {
        std::string row = log.FieldByName("Persnr").AsString();
        for (const char* f :
             {"Buchzeit1", "Buchart1", "Zeitmodell1", "Konto1", "Wert1", "Buchzeit2", "Buchart2",
              "Zeitmodell2", "Konto2", "Wert2", "AenderPerson", "Aendergrund", "AenderID"})
            row += "|" + log.FieldByName(f).AsString();
        rows.push_back(row);
    }
    return rows;
}

// "dd.mm.yyyy hh:mm:ss|Buchart" of every stored booking, in the order of the table's key.
QStringList StoredBookings(db::Connection& c)
{
    QStringList rows;
    db::Table buch(c, "buch.adt");
    buch.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    buch.Open();
    for (buch.First(); !buch.Eof(); buch.Next())
        rows << QString::fromStdString(buch.FieldByName("Buchzeit").AsString() + "|"
                                       + buch.FieldByName("Buchart").AsString());
    return rows;
}

int CountBookings(db::Connection& c)
{
    db::Table buch(c, "buch.adt");
    buch.Open();
    return static_cast<int>(buch.RecordCount());
}

// Presses OK on the lookup dialog's first row once it is shown; hands back its caption.
void ChooseFirstLookupRow(QString& caption)
{
    test::OnModal([&caption](QWidget* w) {
        auto* lookup = qobject_cast<TFormSelectList*>(w);
        if (!lookup) {
            w->close();
            return;
        }
        caption = lookup->windowTitle();
        lookup->ui.BtOk->click();
    });
}

struct Fixture
{
    test::TestDatabase db = test::TestDatabase::Create();
    double now = At("2024-03-04 08:15:59");

    Fixture()
    {
        db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}})
            .WithRow("prs_main.adt", {{"PersNr", 8}, {"Name", "Lorenz"}, {"Vorname", "Bert"}})
            .WithRow("zk_main.adt", {{"Name", "GLEITZEIT"}, {"Nummer", 1}});
        Login().LoginPersNr = 12;
        Login().LoginRights = "2222222222";
    }
};

} // namespace

class BookingWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        // Run once more with the database on the test server; skipped without one.
        if (const std::string why = test::Unavailable(test::DefaultEngine()); !why.empty())
            QSKIP(why.c_str());
        test::IsolateUserSettings(m_settings.path());
    }

    void BooksThroughTheButtonsAndListsTheDay()
    {
        Fixture f;
        dialogs::Recorder shown;
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        QCOMPARE(form.windowTitle(), QString("Personal Buchungen"));
        form.Prepare(7, At("2024-03-04"));
        Settle(form);
        QVERIFY(form.Listed());
        QCOMPARE(form.ui.EditPerson->text(), QString("7; Ada Kühn"));
        QCOMPARE(form.ui.EditZeit->text(), QString("08:15"));
        const int changeTab = form.ui.PageControl1->indexOf(form.ui.TabAendern);
        QVERIFY(!form.ui.PageControl1->isTabVisible(changeTab)); // nothing booked yet

        QTest::mouseClick(form.ui.BtKommt, Qt::LeftButton);
        Settle(form);
        QCOMPARE(ListedRows(form), QStringList{"04.03.2024 08:15|Kommt    ||"});
        QVERIFY(form.ui.PageControl1->isTabVisible(changeTab));

        // The same minute again: "Nein" books nothing, "Ja" books the second row.
        shown.QueueAnswers({false});
        QTest::mouseClick(form.ui.BtGeht, Qt::LeftButton);
        QCOMPARE(CountBookings(f.db.Connection()), 1);
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtGeht, Qt::LeftButton);
        Settle(form);
        QCOMPARE(ListedRows(form).size(), 2);
        QCOMPARE(shown.Texts(), (std::vector<std::string>(2, DuplicateBookingQuestion)));

        // "Jetzt" takes the pinned clock; the day after is listed for that day only.
        f.now = At("2024-03-05 16:40:30");
        QTest::mouseClick(form.ui.BtJetzt, Qt::LeftButton);
        QCOMPARE(form.ui.EditDatum->text(), QString("05.03.2024"));
        QCOMPARE(form.ui.EditDatum2->text(), QString("05.03.2024")); // the dates copy each other
        QTest::mouseClick(form.ui.BtPause, Qt::LeftButton);
        Settle(form);
        QCOMPARE(ListedRows(form), QStringList{"05.03.2024 16:40|Pause    ||"});
        QCOMPARE(LogRows(f.db.Connection()),
                 (std::vector<std::string>{"7||||||04.03.2024 08:15:00|1||||12||1",
                                           "7||||||04.03.2024 08:15:00|2||||12||2",
                                           "7||||||05.03.2024 16:40:00|3||||12||3"}));
    }

    void RefusesWhatDoesNotParseAndKeepsTheInput()
    {
        Fixture f;
        dialogs::Recorder shown;
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        form.Prepare(0, 0); // from the navigation: no person, today
        Settle(form);
        QVERIFY(!form.Listed());
        QCOMPARE(form.ui.EditDatum->text(), QString("04.03.2024"));
        QTest::mouseClick(form.ui.BtKommt, Qt::LeftButton);

        form.ui.EditPerson->setText("7");
        form.ui.EditZeit->setText("25:00");
        QTest::mouseClick(form.ui.BtKommt, Qt::LeftButton);
        QCOMPARE(form.ui.EditZeit->text(), QString("25:00"));
        form.ui.EditZeit->setText("08:00");
        form.ui.EditDatum->setText("31.02.2024");
        QTest::mouseClick(form.ui.BtKommt, Qt::LeftButton);
        QCOMPARE(form.ui.EditDatum->text(), QString("31.02.2024"));

        form.ui.EditDatum->setText("04.03.2024");
        form.ui.PageControl1->setCurrentWidget(form.ui.TabVortrag);
        form.ui.EditPerson2->setText("7");
        form.ui.EditKonto->setText("GLEITZEIT");
        form.ui.EditWert->setText("1,5 Std");
        QTest::mouseClick(form.ui.BtVortrag, Qt::LeftButton);
        QCOMPARE(form.ui.EditWert->text(), QString("1,5 Std"));
        form.ui.EditWert->setText("1,5");
        form.ui.EditKonto->setText("URLAUB");
        QTest::mouseClick(form.ui.BtVortrag, Qt::LeftButton);

        // The time of a value booking stands on the other tab: the message says where.
        form.ui.EditKonto->setText("GLEITZEIT");
        form.ui.EditZeit->setText("25:75");
        QTest::mouseClick(form.ui.BtVortrag, Qt::LeftButton);
        form.ui.EditZeit->setText("  :  ");
        QTest::mouseClick(form.ui.BtVortrag, Qt::LeftButton);

        QCOMPARE(shown.Texts(),
                 (std::vector<std::string>{
                     "Bitte zuerst eine Person auswählen.",
                     "'25:00' ist keine gültige Uhrzeit. Erlaubt sind 00:00 bis 23:59.",
                     "'31.02.2024' ist kein gültiges Datum. Bitte als TT.MM.JJJJ eingeben.",
                     "'1,5 Std' ist kein gültiger Vortragswert (z. B. 1,50 oder -2,25).",
                     "Das Zeitkonto URLAUB gibt es nicht.",
                     "Zeit auf der Seite \"Buchen\": '25:75' ist keine gültige Uhrzeit. Erlaubt "
                     "sind 00:00 bis 23:59.",
                     "Bitte auf der Seite \"Buchen\" eine Uhrzeit eingeben.",
                 }));
        QCOMPARE(CountBookings(f.db.Connection()), 0);
        QVERIFY(LogRows(f.db.Connection()).empty());
    }

    // A clerk types a time or a date, books, clicks into the field again wherever the click
    // lands (or tabs into it) and types the next one: each booking is stored at what was typed
    // last. The second typing once went into the middle of the first ("07:31", "01:60", a kept
    // 07:30, '02.11.202603.11.2026').
    void TypedTwiceTheBookingsTakeWhatWasTyped_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("stored");
        using test::ByTab;
        using test::RightOfText;
        const QStringList times{"04.03.2024 07:30:00|1", "04.03.2024 16:00:00|2"};
        for (const auto& [where, at] : {std::pair{"hours", 1},
                                        {"minutes", 4},
                                        {"right of the text", RightOfText},
                                        {"tab", ByTab}}) {
            QTest::addRow("time, %s", where) << "Zeit" << at << "0730"
                                             << "1600" << times;
            QTest::addRow("time with colon, %s", where) << "Zeit" << at << "7:30"
                                                        << "16:00" << times;
        }
        const QStringList days{"02.11.2026 08:15:00|1", "03.11.2026 08:15:00|2"};
        for (const auto& [where, at] : {std::pair{"day", 1},
                                        {"month", 4},
                                        {"year", 8},
                                        {"right of the text", RightOfText},
                                        {"tab", ByTab}}) {
            QTest::addRow("date, %s", where) << "Datum" << at << "02.11.2026"
                                             << "03.11.2026" << days;
            QTest::addRow("date as digits, %s", where) << "Datum" << at << "02112026"
                                                       << "031126" << days;
        }
    }
    void TypedTwiceTheBookingsTakeWhatWasTyped()
    {
        QFETCH(QString, field);
        QFETCH(int, at);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QStringList, stored);
        Fixture f;
        dialogs::Recorder shown;
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        QVERIFY(ShowForTyping(form));
        QLineEdit* edit = field == "Zeit" ? static_cast<QLineEdit*>(form.ui.EditZeit)
                                          : static_cast<QLineEdit*>(form.ui.EditDatum);

        test::GoAndType(edit, at, first);
        QTest::mouseClick(form.ui.EditPerson, Qt::LeftButton); // elsewhere
        QTest::mouseClick(form.ui.BtKommt, Qt::LeftButton);
        Settle(form);
        test::GoAndType(edit, at, second);
        QTest::mouseClick(form.ui.BtGeht, Qt::LeftButton);
        Settle(form);

        QCOMPARE(shown.Texts(), std::vector<std::string>());
        QCOMPARE(StoredBookings(f.db.Connection()), stored);
        // The list follows the day typed last.
        QCOMPARE(ListedRows(form).size(), field == "Zeit" ? 2 : 1);
    }

    // The change tab's time is bound to the booking: typed twice before the save, the second
    // time is saved, and the log row has both.
    void ChangedTimeTypedTwiceIsSavedAsTypedLast()
    {
        Fixture f;
        dialogs::Recorder shown;
        f.db.WithBooking(7, "2024-03-04 07:58");
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        QVERIFY(ShowChangesForTyping(form));
        QCOMPARE(form.ui.EditAendZeit->text(), QString("07:58"));

        test::GoAndType(form.ui.EditAendZeit, 4, "0930");
        QTest::mouseClick(form.ui.EditKommentar, Qt::LeftButton);
        test::GoAndType(form.ui.EditAendZeit, test::RightOfText, "1000");
        QTest::mouseClick(form.ui.EditKommentar, Qt::LeftButton);
        QTest::keyClicks(form.ui.EditKommentar, "vergessen");
        QTest::mouseClick(form.ui.dbSBtnPost, Qt::LeftButton);
        Settle(form);

        QCOMPARE(shown.Texts(), std::vector<std::string>());
        QCOMPARE(StoredBookings(f.db.Connection()), QStringList{"04.03.2024 10:00:00|1"});
        QCOMPARE(LogRows(f.db.Connection()),
                 (std::vector<std::string>{"7|04.03.2024 07:58:00|1||||04.03.2024 10:00:00|1||||"
                                           "12|vergessen|1"}));
    }

    // The clerk types into the "Ändern" time field and closes the window. Escape gave the
    // stored time back, but the booking stayed in edit state: closing then stores nothing and
    // logs nothing, and so does the same time typed again. A real change is stored with one
    // log row.
    void ClosingAfterAChangeTakenBackLogsNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("logged");
        QTest::newRow("Escape") << "0930" << true << "04.03.2024 07:58:00|1" << false;
        QTest::newRow("the same time") << "0758" << false << "04.03.2024 07:58:00|1" << false;
        QTest::newRow("a new time") << "0930" << false << "04.03.2024 09:30:00|1" << true;
    }
    void ClosingAfterAChangeTakenBackLogsNothing()
    {
        QFETCH(QString, typed);
        QFETCH(bool, escape);
        QFETCH(QString, stored);
        QFETCH(bool, logged);
        Fixture f;
        dialogs::Recorder shown;
        f.db.WithBooking(7, "2024-03-04 07:58");
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        QVERIFY(ShowChangesForTyping(form));

        test::GoAndType(form.ui.EditAendZeit, 0, typed);
        QVERIFY(form.Bookings().Editing());
        if (escape) {
            QTest::keyClick(form.ui.EditAendZeit, Qt::Key_Escape);
            QCOMPARE(form.ui.EditAendZeit->text(), QString("07:58"));
        }
        QTest::mouseClick(form.ui.BtClose, Qt::LeftButton);

        QVERIFY(form.isHidden());
        QCOMPARE(shown.Texts(), std::vector<std::string>());
        QCOMPARE(StoredBookings(f.db.Connection()), QStringList{stored});
        const std::vector<std::string> log{
            "7|04.03.2024 07:58:00|1||||04.03.2024 09:30:00|1||||12||1"};
        QCOMPARE(LogRows(f.db.Connection()), logged ? log : std::vector<std::string>());
        QCOMPARE(form.Wrote(), logged);
        db::Table buch(f.db.Connection(), "buch.adt");
        buch.Open();
        QCOMPARE(buch.FieldByName("Aenderung").AsBoolean(), logged);
    }

    // The clerk clicks the day's second booking on "Ändern", changes its kind and saves, with the
    // window's timer running as it does: the changed booking stays the current one, so that
    // "Löschen" then deletes it, not the day's first booking.
    void LoeschenAfterSpeichernDeletesTheBookingTheClerkSees()
    {
        Fixture f;
        dialogs::Recorder shown;
        f.db.WithBooking(7, "2024-03-04 07:15")
            .WithBooking(7, "2024-03-04 12:00")
            .WithBooking(7, "2024-03-04 16:00", 2);
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        QVERIFY(ShowChangesForTyping(form));
        auto* grid = form.ui.dbGridBuch;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->Model()->index(1, 0)).center());
        QCOMPARE(form.ui.EditAendZeit->text(), QString("12:00"));

        form.ui.cbBuchart->setFocus();
        QTest::keyClick(form.ui.cbBuchart, Qt::Key_Down); // "Gehen"
        QTest::keyClick(form.ui.cbBuchart, Qt::Key_Down); // "Pause"
        QVERIFY(form.Bookings().Editing());
        QTest::mouseClick(form.ui.dbSBtnPost, Qt::LeftButton);
        QTest::qWait(600); // the timer's ticks: nothing reads the list again under the clerk
        QCOMPARE(shown.Texts(), std::vector<std::string>());
        QCOMPARE(form.ui.EditAendZeit->text(), QString("12:00"));
        QCOMPARE(grid->currentIndex().row(), 1);
        QCOMPARE(form.Bookings().FieldByName("Buchart").AsInteger(), 3);

        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QTest::qWait(600);
        QCOMPARE(StoredBookings(f.db.Connection()),
                 (QStringList{"04.03.2024 07:15:00|1", "04.03.2024 16:00:00|2"}));
        QCOMPARE(ListedRows(form),
                 (QStringList{"04.03.2024 07:15|Kommt    ||", "04.03.2024 16:00|Geht     ||"}));
    }

    // A list of bookings open behind booking entry shows what is stored once the dialog closes.
    void TheBookingsListBehindShowsWhatBookingEntryStored()
    {
        Fixture f;
        dialogs::Recorder shown;
        f.db.WithBooking(7, "2024-03-04 07:15");
        int reread = 0;
        const int listener = WhenBookingsWritten([&] { ++reread; });
        test::OnModal([&](QWidget* w) {
            auto* form = qobject_cast<TFormbuchen*>(w);
            if (!form) {
                w->close();
                return;
            }
            Settle(*form);
            shown.QueueAnswers({true});
            QTest::mouseClick(form->ui.BtLoeschen, Qt::LeftButton);
            form->ui.BtClose->click();
        });
        ShowBookingEntry(f.db.Connection(), 7, At("2024-03-04"), [&] { return f.now; });
        QCOMPARE(CountBookings(f.db.Connection()), 0);
        QCOMPARE(reread, 1);

        test::OnModal([](QWidget* w) { w->close(); }); // opened and closed: nothing written
        ShowBookingEntry(f.db.Connection(), 7, At("2024-03-04"), [&] { return f.now; });
        QCOMPARE(reread, 1);
        ForgetBookingsWritten(listener);
    }

    void ValueBookingGoesToThePersonOfItsTabAndChangesAreLogged()
    {
        Fixture f;
        dialogs::Recorder shown;
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        form.Prepare(7, At("2024-03-04"));
        form.ui.PageControl1->setCurrentWidget(form.ui.TabVortrag);
        form.ui.EditPerson2->setText("8");
        form.ui.EditKonto->setText(" gleitzeit ");
        form.ui.EditWert->setText("-1,255");
        QTest::mouseClick(form.ui.BtVortrag, Qt::LeftButton);
        Settle(form);
        QCOMPARE(form.ui.EditPerson2->text(), QString("8; Bert Lorenz"));
        QCOMPARE(form.ui.EditPerson->text(), QString("8; Bert Lorenz")); // the fields follow
        QCOMPARE(ListedRows(form), QStringList{"04.03.2024 08:15|Vortrag  |GLEITZEIT|-1,25"});

        // The change tab: a value booking shows account and value, not the kind or model.
        form.ui.PageControl1->setCurrentWidget(form.ui.TabAendern);
        Settle(form);
        QVERIFY(!form.ui.cbBuchart->isEnabled());
        QVERIFY(!form.ui.EditAendKonto->isHidden());
        QVERIFY(form.ui.EditZeitmodell->isHidden());

        // An account chosen on the change tab goes in as the lookup gives it.
        form.pickAccount = [] { return std::optional<std::string>("Gleitzeit"); };
        form.ui.EditAendKonto->Button()->trigger();
        QCOMPARE(form.Snapshot().konto, std::string("GLEITZEIT"));
        QVERIFY(!form.ui.dbGridBuch->isEnabled()); // the list waits while the row is edited
        form.ui.EditKommentar->setText("Korrektur");
        QTest::mouseClick(form.ui.dbSBtnPost, Qt::LeftButton);
        QVERIFY(!form.Bookings().Editing());
        QCOMPARE(form.ui.EditKommentar->text(), QString());

        form.ui.EditKommentar->setText("falsch");
        shown.QueueAnswers({false, true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton); // "Nein"
        QCOMPARE(CountBookings(f.db.Connection()), 1);
        QCOMPARE(form.ui.EditKommentar->text(), QString("falsch"));
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        Settle(form);
        QCOMPARE(CountBookings(f.db.Connection()), 0);
        QCOMPARE(shown.Texts(), (std::vector<std::string>(2, DeleteBookingQuestion)));
        QVERIFY(
            !form.ui.PageControl1->isTabVisible(form.ui.PageControl1->indexOf(form.ui.TabAendern)));
        QCOMPARE(form.ui.PageControl1->currentWidget(), form.ui.TabBuchen);
        QCOMPARE(LogRows(f.db.Connection()),
                 (std::vector<std::string>{
                     "8||||||04.03.2024 08:15:00|30||GLEITZEIT|-1,25|12||1",
                     "8|04.03.2024 08:15:00|30||GLEITZEIT|-1,25|04.03.2024 08:15:00|30||Gleitzeit|"
                     "-1,25|12|Korrektur|1",
                     "8|04.03.2024 08:15:00|30||Gleitzeit|-1,25||||||12|falsch|1",
                 }));
    }

    // The change list has no person column: were it to follow the other tab's field, "Löschen"
    // or a time change would hit the bookings of a person the clerk no longer sees.
    void APersonTypedOnEitherTabIsTheOneListedAndChanged()
    {
        Fixture f;
        dialogs::Recorder shown;
        f.db.WithBooking(7, "2024-03-04 07:30");
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        QVERIFY(ShowForTyping(form));

        // Typed into "Buchen", booked, then "Ändern": person 8's booking, not person 7's.
        form.ui.EditPerson->clear();
        QTest::keyClicks(form.ui.EditPerson, "8");
        QCOMPARE(form.ui.EditPerson2->text(), QString("8"));
        QTest::mouseClick(form.ui.BtKommt, Qt::LeftButton);
        Settle(form);
        form.ui.PageControl1->setCurrentWidget(form.ui.TabAendern);
        Settle(form);
        QCOMPARE(form.ui.EditPerson->text(), QString("8; Bert Lorenz"));
        QCOMPARE(form.ui.EditPerson2->text(), QString("8; Bert Lorenz"));
        QCOMPARE(ListedRows(form), QStringList{"04.03.2024 08:15|Kommt    ||"});
        QCOMPARE(form.Bookings().FieldByName("PersNr").AsInteger(), 8);

        // Typed into "Vortrag": "Buchen" lists that person too.
        form.ui.PageControl1->setCurrentWidget(form.ui.TabVortrag);
        form.ui.EditPerson2->clear();
        QTest::keyClicks(form.ui.EditPerson2, "7");
        form.ui.PageControl1->setCurrentWidget(form.ui.TabBuchen);
        Settle(form);
        QCOMPARE(form.ui.EditPerson->text(), QString("7; Ada Kühn"));
        QCOMPARE(ListedRows(form), QStringList{"04.03.2024 07:30|Kommt    ||"});
        QVERIFY(shown.Texts().empty());
    }

    void APendingChangeIsSavedWithItsLogRowBeforeTheNextBooking()
    {
        Fixture f;
        dialogs::Recorder shown;
        f.db.WithRow("buch.adt",
                     {{"PersNr", 7}, {"Buchzeit", At("2024-03-04 07:58")}, {"Buchart", 1}});
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        form.Prepare(7, At("2024-03-04"));
        Settle(form);
        form.pickModel = [] { return std::optional<int>(3); };
        form.ui.EditZeitmodell->Button()->trigger(); // a come booking offers the model
        QVERIFY(form.Bookings().Editing());
        QTest::mouseClick(form.ui.BtGeht, Qt::LeftButton);
        Settle(form);
        QCOMPARE(ListedRows(form).size(), 2);
        QCOMPARE(
            LogRows(f.db.Connection()),
            (std::vector<std::string>{"7|04.03.2024 07:58:00|1||||04.03.2024 07:58:00|1|3|||12||1",
                                      "7||||||04.03.2024 08:15:00|2||||12||2"}));
        QVERIFY(shown.Texts().empty());
    }

    // The booking change log held by another program: "Kommt" books nothing, a changed model
    // is not stored and stays in the editor; each time the message says that nothing was saved.
    // Once the log is free the same save stores the change with its row.
    void NothingIsStoredWhileItsLogRowCannotBeWritten()
    {
        Fixture f;
        dialogs::Recorder shown;
        db::Connection& c = f.db.Connection();
        f.db.WithRow("buch.adt",
                     {{"PersNr", 7}, {"Buchzeit", At("2024-03-04 07:58")}, {"Buchart", 1}});
        TFormbuchen form(c, [&] { return f.now; });
        form.Prepare(7, At("2024-03-04"));
        Settle(form);
        form.pickModel = [] { return std::optional<int>(3); };
        form.ui.EditZeitmodell->Button()->trigger();
        QVERIFY(form.Bookings().Editing());
        {
            db::Connection other;
            test::PointAt(other, f.db.ConnectPath());
            db::Table held(other, "buchedit.adt");
            held.SetExclusive(true);
            held.Open();
            QTest::mouseClick(form.ui.dbSBtnPost, Qt::LeftButton);
            QCOMPARE(shown.ShownTexts().size(), size_t(1));
            QVERIFY(form.Bookings().Editing());
            QCOMPARE(form.Bookings().FieldByName("Zeitmodell").AsInteger(), int64_t(3));
            form.ui.PageControl1->setCurrentWidget(form.ui.TabBuchen);
            form.Bookings().Cancel();
            QTest::mouseClick(form.ui.BtKommt, Qt::LeftButton);
            QCOMPARE(shown.ShownTexts().size(), size_t(2));
        }
        for (const auto& text : shown.ShownTexts())
            QVERIFY2(text.text.find("nicht gespeichert") != std::string::npos, text.text.c_str());
        QCOMPARE(CountBookings(c), 1);
        QVERIFY(LogRows(c).empty());

        form.ui.EditZeitmodell->Button()->trigger();
        QTest::mouseClick(form.ui.dbSBtnPost, Qt::LeftButton);
        QCOMPARE(shown.ShownTexts().size(), size_t(2));
        QVERIFY(!form.Bookings().Editing());
        QCOMPARE(LogRows(c),
                 (std::vector<std::string>{"7|04.03.2024 07:58:00|1||||04.03.2024 "
                                           "07:58:00|1|3|||12||1"}));
    }

    void ViewRightsLockTheBookingControlsOnly()
    {
        Fixture f;
        f.db.WithBooking(7, "2024-03-04 07:58");
        Login().LoginRights = "2222212222"; // area 6 "Auswertung": view only
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        form.Prepare(7, At("2024-03-04"));
        Settle(form);
        for (QWidget* locked : std::initializer_list<QWidget*>{form.ui.BtKommt, form.ui.BtVortrag,
                                                               form.ui.BtJetzt, form.ui.BtLoeschen})
            QVERIFY2(!locked->isEnabled(), qPrintable(locked->objectName()));
        for (QLineEdit* locked : std::initializer_list<QLineEdit*>{
                 form.ui.EditPerson, form.ui.EditDatum2, form.ui.EditZeit, form.ui.EditWert})
            QVERIFY2(locked->isReadOnly(), qPrintable(locked->objectName()));
        QVERIFY(form.ui.cbBuchart->ReadOnly());
        QVERIFY(!form.ui.EditKommentar->isReadOnly()); // the reason is no booking data
        QVERIFY(!form.ui.EditAendZeit->isReadOnly());
    }

    void LookupsFillThePersonFieldsAndTheAccount()
    {
        Fixture f;
        dialogs::Recorder shown;
        f.db.WithRow("stat.adt", {{"PersNr", 8}, {"Name", "Lorenz"}, {"Vorname", "Bert"}});
        TFormbuchen form(f.db.Connection(), [&] { return f.now; });
        form.Prepare(7, At("2024-03-04"));
        Settle(form);
        QString caption;
        ChooseFirstLookupRow(caption);
        form.ui.EditPerson2->Button()->trigger();
        QCOMPARE(caption, QString("Personenauswahl"));
        QCOMPARE(form.ui.EditPerson->text(), QString("8; Bert Lorenz"));
        QCOMPARE(form.ui.EditPerson2->text(), QString("8; Bert Lorenz"));
        QCOMPARE(form.RefreshCountdown(), 2);

        ChooseFirstLookupRow(caption);
        form.ui.EditKonto->Button()->trigger();
        QCOMPARE(caption, QString("Auswahl Zeitkonto"));
        QCOMPARE(form.ui.EditKonto->text(), QString("GLEITZEIT"));
        QVERIFY(shown.Texts().empty());
    }

    void ShowsModallyAndKeepsItsPlacement()
    {
        Fixture f;
        bool listed = false;
        test::OnModal([&](QWidget* w) {
            auto* form = static_cast<TFormbuchen*>(w);
            Settle(*form);
            listed = form->Listed();
            QTest::mouseClick(form->ui.BtClose, Qt::LeftButton);
        });
        ShowBookingEntry(f.db.Connection(), 7, At("2024-03-04"), [&] { return f.now; });
        QVERIFY(listed);
        auto settings = ui::UserSettings(ui::QuillmarekKey);
        QVERIFY(settings->childGroups().contains("Buchen"));
    }
};

QTEST_MAIN(BookingWindowTest)
#include "booking_window_test.moc"
