// The absence planner on a real database: a person chosen, days marked by clicks, an absence
// booked through the panel and deleted again, the chart and the balance following.
#include "recording/windows/Urlaub.h"

#include "test_database.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"

#include "ui_test_support.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavor;
using namespace kavor::recording;
using kavor::test::At;

// Where the yes/no popup would open: at the lower right corner of the control it is asked at.
struct PopupRecorder : dialogs::Recorder
{
    // Global point of the lower right corner of the last widget the form asked at; it keeps its
    // earlier value when the control is not a widget, and it is the default point until anything
    // is asked.
    QPoint at;
    // Records the position, then leaves the queued answer and the recorded text to the base
    // Recorder, so Texts() and QueueAnswers() keep working. The delete test compares this point
    // with the clicked cell's centre mapped to global, so the form must ask at a control whose
    // lower right corner sits on that centre.
    bool AskAt(QObject* control, const std::string& text) override
    {
        if (auto* w = qobject_cast<QWidget*>(control))
            at = w->mapToGlobal(QPoint(w->width(), w->height()));
        return Recorder::AskAt(control, text);
    }
};

// Each private slot is a separate test with its own database and form; only the rights string in
// Login() and the user settings directory are shared between them, and each test sets the rights
// again before building its form.
class AbsencePlannerWindowTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so every settings file written during the run lands in
    // this directory and is removed with it.
    QTemporaryDir m_settings;

    // Drives the form's timer by hand instead of waiting. The tests count ticks: a person typed is
    // drawn on the fifth tick, which the comments read as half a second after the last key.
    static void Ticks(TFormUrlaub& form, int n)
    {
        for (int i = 0; i < n; ++i)
            form.Timer1Timer();
    }
    // A pixel in the upper (background) and one in the lower (absence colour) part of a cell.
    static QColor Upper(TFormUrlaub& form, int month, int day)
    {
        // The cell centre is moved 9 pixels right and 8 up, into the upper half that carries the
        // day background, and to the right of any letter drawn in the middle.
        const QPoint c = form.CellCentre(month, day);
        return form.Image()->Picture().pixelColor(c.x() + 9, c.y() - 8);
    }
    static QColor Lower(TFormUrlaub& form, int month, int day)
    {
        // Same column as Upper, 8 pixels below the centre, where an absence's own colour is
        // painted.
        const QPoint c = form.CellCentre(month, day);
        return form.Image()->Picture().pixelColor(c.x() + 9, c.y() + 8);
    }

    // Opens a fresh table on the test connection, so it counts what the form has posted, not what
    // the form's own datasets hold.
    static int Rows(test::TestDatabase& db, const char* table)
    {
        db::Table t(db.Connection(), table);
        t.Open();
        return static_cast<int>(t.RecordCount());
    }

private slots:
    // Runs once before the first slot, so no test reads or writes the real user settings.
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }

    void BooksAndDeletesByClicks()
    {
        // Set before the form is built; ViewersCannotClick uses another string, and there clicks
        // are ignored.
        Login().LoginRights = "3333333333";
        auto db = test::TestDatabase::Create();
        // Person 7 with 30 days of leave, two absence types, and a type 1 day on Thursday 9 May
        // 2024, which is drawn with the holiday background.
        db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"},
                                    {"JahresUrlaub", 30}, {"Aktiv", true}})
            .WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}})
            .WithRow("zk_main.adt", {{"Nummer", 101}, {"Fehlzeitnr", 1}, {"Bezeichnung", "Urlaub"},
                                     {"Funktion", ""}, {"Farbe", 255}})
            .WithRow("zk_main.adt", {{"Nummer", 102}, {"Fehlzeitnr", 2}, {"Bezeichnung", "Krankheit"},
                                     {"Funktion", "B"}, {"Farbe", 65280}})
            .WithRow("ftag.adt", {{"Datum", At("2024-05-09")}, {"Typ", 1}}); // a Thursday
        // Captured by reference in the lambda below, so the later change of Abschluss reaches the
        // form without building a new one.
        AbsenceSettings settings {1, 0};
        PopupRecorder shown;
        // The clock is fixed at 10 April 2024. An empty selection starts at today plus 1000 days,
        // early in 2027, which is why a start after 1 January 2025 means nothing is marked.
        TFormUrlaub form(db.Connection(), [&] { return settings; }, [] { return At("2024-04-10 09:00"); });
        QCOMPARE(form.windowTitle(), QString("Fehlzeitplaner"));
        // The type list begins with a space before the number; the check depends on that.
        QVERIFY(form.ui.EditArt->currentText().startsWith(" 1 Urlaub"));
        form.ui.EditJahr->setValue(2024);

        // No person: button face everywhere, clicks do nothing.
        Ticks(form, 5);
        // With no number typed, nothing is drawn for a person, whatever the ticks.
        QCOMPARE(form.ShownPersNr(), 0);
        QCOMPARE(Upper(form, 5, 4), ClBtnFace());
        // A click on an empty chart changes nothing: the selection keeps its far start.
        form.ImageMouseDown(form.CellCentre(5, 6));
        QVERIFY(form.Selection().start > At("2025-01-01"));

        // The person typed: redrawn half a second after the last key.
        form.ui.EditPersnr->setText("7");
        // Four ticks after the text change are not enough; the fifth one draws person 7.
        Ticks(form, 4);
        QCOMPARE(form.ShownPersNr(), 0);
        Ticks(form, 1);
        QCOMPARE(form.ShownPersNr(), 7);
        // 6 May 2024 is a Monday, so 4 and 5 May are Saturday and Sunday; their colours match the
        // chart's backgrounds for codes 6 and 7, and the holiday matches code 8.
        QCOMPARE(Upper(form, 5, 6), QColor(Qt::white));           // Monday
        QCOMPARE(Upper(form, 5, 4), QColor(225, 225, 255));       // Saturday
        QCOMPARE(Upper(form, 5, 5), QColor(185, 185, 255));       // Sunday
        QCOMPARE(Upper(form, 5, 9), QColor(255, 255, 192));       // the holiday
        QCOMPARE(Upper(form, 2, 29), QColor(Qt::white));          // 2024 has a 29 February
        // 30 February has no date in any year, so it stays the button colour.
        QCOMPARE(Upper(form, 2, 30), ClBtnFace());

        // 6 May, then 10 May, then 8 May: "Neue Fehlzeit" for the range.
        form.ImageMouseDown(form.CellCentre(5, 6));
        // The second click, on a later day, makes a range: state 2 from 6 to 10 May.
        form.ImageMouseDown(form.CellCentre(5, 10));
        QCOMPARE(form.Selection().state, 2);
        // A day inside the marked range opens the input panel for the whole range.
        form.ImageMouseDown(form.CellCentre(5, 8));
        QVERIFY(!form.ui.PanelInput->isHidden());
        QCOMPARE(form.ui.Editvon->text(), QString("06.05.2024"));
        QCOMPARE(form.ui.EditBis->text(), QString("10.05.2024"));
        // The day count is filled after ticks. 6 to 10 May is five weekdays; without the holiday
        // on the 9th that leaves 4,0.
        Ticks(form, 2);
        QVERIFY(form.ui.cbJahresurlaub->isChecked());
        QCOMPARE(form.ui.EditTage->text(), QString("4,0")); // the holiday counts nothing
        form.ui.cbvonhalb->setChecked(true);
        // Called directly so the half first day is counted at once: 4,0 minus a half gives 3,5.
        form.UpdateAbsenceInput();
        QCOMPARE(form.ui.EditTage->text(), QString("3,5"));
        // While the panel is open the calendar takes no clicks.
        form.ImageMouseDown(form.CellCentre(6, 3));
        // The start is still 6 May, so the click on 3 June was ignored while the panel was open.
        QCOMPARE(form.Selection().start, At("2024-05-06"));

        // Books the absence and closes the panel; the chart is only redrawn after the next ticks.
        form.BtOkClick();
        QVERIFY(form.ui.PanelInput->isHidden());
        Ticks(form, 2);
        for (int day = 6; day <= 10; ++day)
            QVERIFY(form.DayMarked(5, day));
        QVERIFY(!form.DayMarked(5, 11));
        // The type's stored colour is 255, which reads as pure red because red sits in the low
        // byte.
        QCOMPARE(Lower(form, 5, 7), QColor(255, 0, 0)); // red in the low byte
        QCOMPARE(form.ui.dbGridItem->Model()->rowCount(), 1);
        // The yearly balance and the grid's footer both take the 3,5 days booked.
        QCOMPARE(form.Balance().FieldByName("DiesesJahr").AsFloat(), 3.5);
        QCOMPARE(form.ItemSum("Tage"), QString("3,5"));
        QVERIFY(shown.Texts().empty());

        // A closed month takes no clicks.
        settings.Abschluss = MonthIndexOf(At("2024-05-01"));
        // Abschluss set to the month of May closes May, so a click on 20 May only shows the lock
        // message.
        form.ImageMouseDown(form.CellCentre(5, 20));
        QCOMPARE(shown.Texts(), std::vector<std::string>{"Bearbeitung gesperrt !"});
        shown.Clear();
        settings.Abschluss = 0;

        // A coloured day with nothing marked: "Löschen?" answered with yes deletes it.
        shown.QueueAnswers({true});
        // With nothing marked a coloured day means delete; the queued yes answers the question.
        form.ImageMouseDown(form.CellCentre(5, 7));
        QCOMPARE(shown.Texts(), std::vector<std::string>{"Löschen?"});
        // The question opens at the clicked day, not at a fixed place on the form.
        QCOMPARE(shown.at, form.Image()->mapToGlobal(form.CellCentre(5, 7))); // at the day
        Ticks(form, 2);
        QVERIFY(!form.DayMarked(5, 7));
        QCOMPARE(Upper(form, 5, 7), QColor(Qt::white));
        QCOMPARE(form.ui.dbGridItem->Model()->rowCount(), 0);
        // Deleting the only item brings the year's leave back to zero.
        QCOMPARE(form.Balance().FieldByName("DiesesJahr").AsFloat(), 0.0);
    }

    // Two persons in the presence list and one absence type; the booking is made for everyone.
    void CollectiveBookingForEveryone()
    {
        Login().LoginRights = "3333333333";
        auto db = test::TestDatabase::Create();
        for (int persNr : {7, 8}) {
            db.WithRow("prs_main.adt", {{"PersNr", persNr}, {"Name", "Kühn"}, {"Vorname", "Ada"},
                                        {"JahresUrlaub", 30}, {"Aktiv", true}})
                .WithRow("stat.adt", {{"PersNr", persNr}, {"Name", "Kühn"}, {"Vorname", "Ada"}});
        }
        db.WithRow("zk_main.adt", {{"Nummer", 101}, {"Fehlzeitnr", 1}, {"Bezeichnung", "Urlaub"},
                                   {"Funktion", ""}, {"Farbe", 255}});
        dialogs::Recorder shown;
        TFormUrlaub form(db.Connection(), [] { return AbsenceSettings {1, 0}; },
                         [] { return At("2024-04-10 09:00"); });
        form.ui.EditJahr->setValue(2024);
        // The field takes the number followed by "; " and the name, as the spin buttons write it.
        form.ui.EditPersnr->setText("7; Ada Kühn");
        Ticks(form, 5);
        // The spin buttons walk the presence list.
        form.StepPerson(1);
        QCOMPARE(form.ui.EditPersnr->text(), QString("8; Ada Kühn"));
        // Person 8 is last in the list, so stepping further keeps 8.
        form.StepPerson(1);
        QCOMPARE(form.ui.EditPersnr->text(), QString("8; Ada Kühn"));
        Ticks(form, 2);
        QCOMPARE(form.ShownPersNr(), 8);

        // A range marked before opening the panel is taken over.
        form.ImageMouseDown(form.CellCentre(5, 6));
        form.ImageMouseDown(form.CellCentre(5, 10));
        // The range marked by the two clicks before fills the collective panel's from and to
        // dates.
        form.OpenCollective(false);
        QVERIFY(!form.ui.PanelBuInput->isHidden());
        QCOMPARE(form.ui.EditBuVon->date(), QDate(2024, 5, 6));
        QCOMPARE(form.ui.EditBuBis->date(), QDate(2024, 5, 10));
        Ticks(form, 2);
        // No holidays in this database: 6 to 10 May 2024 are five weekdays.
        QCOMPARE(form.ui.EditBuTage->text(), QString("5,0"));
        shown.QueueAnswers({true});
        // Confirmed with the queued yes; every person gets an item, and the chart shows it for
        // person 8.
        form.EditbuOkClick();
        QVERIFY(form.ui.PanelBuInput->isHidden());
        QVERIFY(form.DayMarked(5, 6));
        QVERIFY(form.DayMarked(5, 10));

        db::Table items(db.Connection(), "url_item.adt");
        items.Open();
        int count = 0;
        // One item per person, two in all, each counting the same five days.
        for (items.First(); !items.Eof(); items.Next()) {
            ++count;
            QCOMPARE(items.FieldByName("Tage").AsFloat(), 5.0);
        }
        QCOMPARE(count, 2);
    }

    void ShowingRefillsBookingCountsAtOnceAndDrawingWritesNothing()
    {
        Login().LoginRights = "3333333333";
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"},
                                    {"JahresUrlaub", 30}, {"Aktiv", true}})
            .WithRow("zk_main.adt", {{"Nummer", 101}, {"Fehlzeitnr", 1}, {"Bezeichnung", "Urlaub"},
                                     {"Funktion", ""}, {"Farbe", 255}});
        dialogs::Recorder shown;
        TFormUrlaub form(db.Connection(), [] { return AbsenceSettings {1, 0}; },
                         [] { return At("2024-04-10 09:00"); });
        form.ui.EditJahr->setValue(2024);

        // Drawing for nobody and for a number not in the personnel writes no balance row.
        Ticks(form, 5);
        form.ui.EditPersnr->setText("99");
        Ticks(form, 5);
        QCOMPARE(form.ShownPersNr(), 99);
        QCOMPARE(Rows(db, "url_main.adt"), 0);
        // Booking for that number says why and stores nothing.
        form.ImageMouseDown(form.CellCentre(5, 6));
        // Clicking the same day twice books that single day: the input panel opens.
        form.ImageMouseDown(form.CellCentre(5, 6));
        QVERIFY(!form.ui.PanelInput->isHidden());
        // The booking is refused with a message, and neither the item nor the balance table gains
        // a row.
        form.BtOkClick();
        QCOMPARE(shown.Texts(),
                 std::vector<std::string>{"Person 99 nicht im Personalstamm: nichts gebucht!"});
        QCOMPARE(Rows(db, "url_item.adt"), 0);
        QCOMPARE(Rows(db, "url_main.adt"), 0);
        shown.Clear();

        // A type added and an item stored reversed while the planner exists: taken up when it
        // is shown again.
        db.WithRow("zk_main.adt", {{"Nummer", 103}, {"Fehlzeitnr", 3}, {"Bezeichnung", "Schule"},
                                   {"Funktion", ""}, {"Farbe", 65280}})
            .WithRow("url_item.adt", {{"Persnr", 7}, {"TagVon", At("2024-07-10")},
                                      {"TagBis", At("2024-07-08")}, {"Art", 3}});
        // Types added after the form was built are not in the list yet; showing the form reloads
        // them.
        QCOMPARE(form.ui.EditArt->count(), 1);
        form.show();
        QCOMPARE(form.ui.EditArt->count(), 2);
        QCOMPARE(form.ui.EditBuArt->count(), 2);
        // The reload keeps type 1 selected rather than jumping to the new type.
        QVERIFY(form.ui.EditArt->currentText().startsWith(" 1 Urlaub"));
        db::Table items(db.Connection(), "url_item.adt");
        items.SetIndexFieldNames("PERSNR;TAGVON");
        items.Open();
        items.First();
        // The item stored with from after to reads back in order: its from date is now 8 July.
        QCOMPARE(items.FieldByName("TagVon").AsFloat(), At("2024-07-08"));
        // Closed so that opening it again later sees the rows the booking adds.
        items.Close();
        form.hide();
        db.WithRow("zk_main.adt", {{"Nummer", 104}, {"Fehlzeitnr", 4}, {"Bezeichnung", "Kur"},
                                   {"Funktion", ""}, {"Farbe", 65280}});
        form.show();
        // Each new show reloads again: hidden and shown, the list takes type 4 as well.
        QCOMPARE(form.ui.EditArt->count(), 3);

        // The collective booking counts its days when it books, not some ticks later.
        form.ui.EditPersnr->setText("7");
        Ticks(form, 5);
        form.OpenCollective(false);
        Ticks(form, 2);
        form.ui.EditBuVon->setDate(QDate(2024, 5, 6));
        // 6 to 17 May 2024 is two full weeks, ten weekdays.
        form.ui.EditBuBis->setDate(QDate(2024, 5, 17));
        shown.QueueAnswers({true});
        form.EditbuOkClick();
        QVERIFY(form.ui.PanelBuInput->isHidden());
        items.Open();
        QVERIFY(items.FindKey({7, At("2024-05-06")}));
        // The ten days are stored with the booking itself, not filled in by later ticks.
        QCOMPARE(items.FieldByName("Tage").AsFloat(), 10.0);

        // Back to the unknown number: the panel shows no balance, not person 7's.
        QVERIFY(!form.Balance().IsEmpty());
        form.ui.EditPersnr->setText("99");
        Ticks(form, 5);
        // The unknown number empties the balance instead of leaving person 7's values on screen.
        QVERIFY(form.Balance().IsEmpty());
    }

    // The sums stand in the footer under their own columns, also after a column is widened or
    // the grid scrolled; the balances show their decimals, not the stored double.
    void FooterSumsAndBalancesInTheirFormats()
    {
        Login().LoginRights = "3333333333";
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt",
                   {{"PersNr", 7},
                    {"Name", "Kühn"},
                    {"Vorname", "Ada"},
                    {"JahresUrlaub", 28},
                    {"Aktiv", true}})
            .WithRow("url_main.adt",
                     {{"Jahr", 2024},
                      {"PersNr", 7},
                      {"Anspruch", 25.0},
                      {"AnspruchExakt", 70.0 / 3},
                      {"Uebertrag", 5.0},
                      {"Vortrag", 5.0},
                      {"DiesesJahr", 4.5},
                      {"Rest", 25.5},
                      {"DiesesJahrKrank", 3.0},
                      {"DiesesJahrKrankLFZ", 0.25}})
            .WithRow("url_item.adt",
                     {{"Persnr", 7},
                      {"TagVon", At("2024-02-05")},
                      {"TagBis", At("2024-02-09")},
                      {"Art", 1},
                      {"Tage", 4.5}})
            .WithRow("url_item.adt",
                     {{"Persnr", 7},
                      {"TagVon", At("2024-03-04")},
                      {"TagBis", At("2024-03-06")},
                      {"Art", 2},
                      {"Krank", 3.0},
                      {"KrankLFZ", 0.25}})
            .WithRow("url_item.adt",
                     {{"Persnr", 7},
                      {"TagVon", At("2023-03-04")},
                      {"TagBis", At("2023-03-06")},
                      {"Art", 2},
                      {"Krank", 9.0}});
        dialogs::Recorder shown;
        TFormUrlaub form(
            db.Connection(),
            [] {
                return AbsenceSettings{1, 0};
            },
            [] { return At("2024-04-10 09:00"); });
        // Shown at a fixed size so the grid and its footer get real widths and positions to
        // compare.
        form.resize(1024, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ui.EditJahr->setValue(2024);
        Ticks(form, 5);
        // No person shown: the footer sums stay empty, not zero.
        for (const char* field : {"Tage", "Krank", "KrankLFZ"})
            QCOMPARE(form.ItemSum(field), QString()); // nobody shown
        form.ui.EditPersnr->setText("7");
        Ticks(form, 5);

        // Only the 2024 items count: Krank is 3, not 12 with the 2023 item. KrankLFZ 0,25 shows as
        // 0,3 with one decimal.
        const std::pair<const char*, const char*> sums[] = {
            {"Tage", "4,5"}, {"Krank", "3,0"}, {"KrankLFZ", "0,3"}};
        for (const auto& [field, sum] : sums)
            QCOMPARE(form.ItemSum(field), QString(sum));

        // "Von" and "Bis" with a two-digit year, the day counts with one decimal.
        QStringList firstRow;
        // Columns 1, 3 and 7 of the grid's model are from, to and days.
        for (int c : {1, 3, 7})
            firstRow << form.ui.dbGridItem->Model()->index(0, c).data().toString();
        QCOMPARE(firstRow, QStringList({"05.02.24", "09.02.24", "4,5"}));

        // AnspruchExakt holds 70/3, 23.333…, shown with two decimals; every other balance field
        // shows one.
        const std::pair<ui::DBEdit*, const char*> balances[] = {
            {form.ui.EditAnspruch, "25,0"},  {form.ui.EditAnspruchExakt, "23,33"},
            {form.ui.EditUebertrag, "5,0"},  {form.ui.EditVortrag, "5,0"},
            {form.ui.EditDiesesJahr, "4,5"}, {form.ui.EditRest, "25,5"},
            {form.ui.EditKrank, "3,0"},      {form.ui.EditKrankLFZ, "0,3"}};
        for (const auto& [edit, text] : balances)
            QCOMPARE(edit->text(), QString(text));

        // The footer's sections stand under the grid's columns, in every position.
        ui::TXDBGrid* grid = form.ui.dbGridItem;
        QHeaderView* footer = form.ItemFooter();
        QVERIFY(footer->isVisible());
        // Compares each column's left edge and width with its footer section, both mapped into the
        // form's coordinates.
        auto aligned = [&] {
            for (int c = 0; c < grid->Model()->columnCount(); ++c) {
                const QPoint cell =
                    grid->viewport()->mapTo(&form, QPoint(grid->columnViewportPosition(c), 0));
                const QPoint sum =
                    footer->viewport()->mapTo(&form, QPoint(footer->sectionViewportPosition(c), 0));
                if (cell.x() != sum.x() || grid->columnWidth(c) != footer->sectionSize(c))
                    return false;
            }
            return true;
        };
        QVERIFY(aligned());
        // Widening one column shifts all the columns to its right; the footer has to follow.
        grid->setColumnWidth(6, 400);
        QVERIFY(aligned());
        // Scrolled to the end, the columns move left; the footer sections must move with them.
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        QVERIFY(aligned());
        QVERIFY(shown.Texts().empty());
    }

    // A refused "Vortrag" stops the recalculation with one message, however the clerk leaves
    // the field for "Neu berechnen".
    void ARefusedCarryOverIsReportedOnce()
    {
        Login().LoginRights = "3333333333";
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt",
                   {{"PersNr", 7},
                    {"Name", "Kühn"},
                    {"Vorname", "Ada"},
                    {"JahresUrlaub", 30},
                    {"Aktiv", true}});
        dialogs::Recorder shown;
        TFormUrlaub form(
            db.Connection(),
            [] {
                return AbsenceSettings{1, 0};
            },
            [] { return At("2024-04-10 09:00"); });
        form.resize(1366, 768);
        form.show();
        // Keys and focus only arrive at an active window, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.ui.EditJahr->setValue(2024);
        form.ui.EditPersnr->setText("7");
        Ticks(form, 5);
        QVERIFY(!form.Balance().IsEmpty());

        form.ui.EditVortrag->setFocus();
        form.ui.EditVortrag->selectAll();
        // Text that is no number; it is only checked when the clerk leaves the field.
        QTest::keyClicks(form.ui.EditVortrag, "abc");
        // The click both leaves the field and starts the recalculation; the check below expects a
        // single message for both.
        QTest::mouseClick(form.ui.btCalc, Qt::LeftButton);
        Ticks(form, 3);
        QCOMPARE(shown.Texts().size(), size_t(1));
        // The refused text is kept and the balance stays in edit mode, so the clerk can correct
        // it.
        QCOMPARE(form.ui.EditVortrag->text(), QString("abc")); // kept for correction
        QVERIFY(form.Balance().Editing());

        // Mended, the recalculation runs and stores the carry-over.
        shown.Clear();
        form.ui.EditVortrag->selectAll();
        // The decimal comma is accepted: 2,5 is stored as 2.5.
        QTest::keyClicks(form.ui.EditVortrag, "2,5");
        QTest::mouseClick(form.ui.btCalc, Qt::LeftButton);
        Ticks(form, 3);
        QVERIFY(shown.Texts().empty());
        QVERIFY(!form.Balance().Editing());
        QCOMPARE(form.Balance().FieldByName("Vortrag").AsFloat(), 2.5);

        // Typed over, a whole number shows with its decimal once stored; while typing the
        // clerk's text stays as typed.
        form.ui.EditVortrag->setFocus();
        form.ui.EditVortrag->selectAll();
        QTest::keyClicks(form.ui.EditVortrag, "3");
        // While editing, the field shows exactly what was typed; formatting waits for the stored
        // value.
        QCOMPARE(form.ui.EditVortrag->text(), QString("3"));
        QVERIFY(form.Balance().Editing());
        // Saving posts the balance and the field is shown again in the stored format, 3,0.
        QTest::mouseClick(form.ui.dbSBtnSave2, Qt::LeftButton);
        QVERIFY(!form.Balance().Editing());
        QCOMPARE(form.Balance().FieldByName("Vortrag").AsFloat(), 3.0);
        QCOMPARE(form.ui.EditVortrag->text(), QString("3,0"));
        QVERIFY(shown.Texts().empty());
    }

    void ViewersCannotClick()
    {
        // A rights string without editing rights; the permission call below makes the form's
        // fields read-only.
        Login().LoginRights = "1111111111";
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Aktiv", true}});
        dialogs::Recorder shown;
        TFormUrlaub form(db.Connection(), [] { return AbsenceSettings {1, 0}; },
                         [] { return At("2024-04-10 09:00"); });
        ApplyFormPermission(&form, EditableTag, false, 7);
        QVERIFY(ControlReadOnly(form.ui.EditVortrag));
        form.ui.EditJahr->setValue(2024);
        form.ui.EditPersnr->setText("7");
        Ticks(form, 5);
        QCOMPARE(form.ShownPersNr(), 7);
        // Even with the person drawn, a click marks nothing and asks nothing.
        form.ImageMouseDown(form.CellCentre(5, 6));
        QVERIFY(form.Selection().start > At("2025-01-01"));
        QVERIFY(shown.Texts().empty());
    }
};

// Creates the application and runs every private slot; the moc include below supplies the meta
// code for the class, which is declared in this file.
QTEST_MAIN(AbsencePlannerWindowTest)
#include "absence_planner_window_test.moc"
