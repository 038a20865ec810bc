// The planner and the evaluation in the main window on a laptop screen (offscreen, one 1366 x 768
// screen) and in the default window: the planner shows the whole year with its balances, the
// evaluation's month row stays under the day grid's columns when the grid scrolls sideways.
#include "main_window_start.h"
#include "test_install.h"

#include "db/table.h"

#include "recording/windows/Urlaub.h"
#include "recording/windows/auswert.h"
#include "shell/navigation.h"
#include "shell/windows/main.h"
#include "shell/zugang.h"
#include "ui/formstorage.h"

#include "test_database.h"
#include "ui_test_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavor;
using kavor::test::StartMain;
using kavor::test::TestInstall;

namespace {

// The part of the widget that is drawn, in its own coordinates.
QRect Shown(QWidget* w)
{
    return w->isVisible() ? w->visibleRegion().boundingRect() : QRect();
}

bool WhollyVisible(QWidget* w)
{
    return Shown(w) == w->rect();
}

} // namespace

class ScreenWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }
    void init()
    {
        Login() = LoginState{};
        ClearNavigationOpeners();
    }

    void PlannerShowsTheWholeYearAndTheBalances_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("storedPanelHeight"); // 0: none stored
        QTest::newRow("laptop screen") << QSize(1366, 768 - 30) << 0;
        QTest::newRow("default window") << QSize(1024, 700) << 0;
        // A bottom panel made tall on a larger screen leaves the calendar its rows.
        QTest::newRow("stored on a larger screen") << QSize(1366, 768 - 30) << 600;
    }
    void PlannerShowsTheWholeYearAndTheBalances()
    {
        QFETCH(QSize, size);
        QFETCH(int, storedPanelHeight);
        {
            QWidget form;
            ui::FormStorage(&form, ui::QuillmarekKey, QStringLiteral("Fehlzeitplaner"))
                .SetValue(QStringLiteral("PanelbHeight"), storedPanelHeight);
        }
        TestInstall inst([](db::Connection& c) {
            db::Table persons(c, "prs_main.adt");
            persons.Open();
            persons.Append();
            persons.FieldByName("PersNr").SetAsInteger(7);
            persons.FieldByName("Name").SetAsString("Kühn");
            persons.FieldByName("Aktiv").SetAsBoolean(true);
            persons.Post();
        });
        TFormmain main;
        StartMain(main, size);
        recording::ShowAbsencePlanner(7, 2024);
        QTest::qWait(50);
        auto* planner = main.findChild<recording::TFormUrlaub*>();
        QVERIFY(planner);
        for (int i = 0; i < 6; ++i)
            planner->Timer1Timer();
        QCOMPARE(planner->ShownPersNr(), 7);

        // December's row is drawn whole in the calendar's pane, day 31 included.
        const PlanGeometry& g = planner->Geometry();
        const QRect year(g.gridLeft, g.gridTop, 31 * g.cellWidth + 1, 12 * g.cellHeight + 1);
        const QRect shown = Shown(planner->Image());
        QVERIFY2(shown.contains(year),
                 qPrintable(QStringLiteral("%1 rows of %2 px in %3 px")
                                .arg(12)
                                .arg(g.cellHeight)
                                .arg(shown.height())));
        for (QWidget* w : {static_cast<QWidget*>(planner->ui.PanelSalden),
                           static_cast<QWidget*>(planner->ui.EditAnspruch),
                           static_cast<QWidget*>(planner->ui.EditRest),
                           static_cast<QWidget*>(planner->ui.EditKrankLFZ),
                           static_cast<QWidget*>(planner->ui.btCalc)})
            QVERIFY2(WhollyVisible(w), qPrintable(w->objectName()));
        // A click is read with the cells as drawn: the middle of 31 December marks that day.
        planner->ImageMouseDown(planner->CellCentre(12, 31));
        QVERIFY(planner->Selection().marked);
        QCOMPARE(planner->Selection().start, test::At("2024-12-31"));
        // The item grid keeps room for a few rows and its footer.
        QVERIFY(Shown(planner->ui.dbGridItem).height() >= 80);
        QVERIFY(WhollyVisible(planner->ItemFooter()));
    }

    void EvaluationMonthRowScrollsWithTheDayGrid_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("laptop screen") << QSize(1366, 768 - 30);
        QTest::newRow("default window") << QSize(1024, 700);
    }
    void EvaluationMonthRowScrollsWithTheDayGrid()
    {
        QFETCH(QSize, size);
        // Every account in a column: the grids are wider than the window.
        TestInstall inst([](db::Connection& c) {
            db::Table accounts(c, "zk_main.adt");
            accounts.Open();
            for (int n = 1; n <= 20; ++n) {
                accounts.Append();
                accounts.FieldByName("Nummer").SetAsInteger(900 + n);
                accounts.FieldByName("Index").SetAsInteger(60 + n);
                accounts.FieldByName("Name").SetAsString("KONTO" + std::to_string(n));
                accounts.FieldByName("Spalte").SetAsInteger(n);
                accounts.Post();
            }
            // A month of day rows: the day grid scrolls down too and shows its vertical bar.
            db::Table days(c, "k_tag.adt");
            days.Open();
            for (int d = 1; d <= 31; ++d) {
                days.Append();
                days.FieldByName("PersNr").SetAsInteger(7);
                days.FieldByName("Datum").SetAsDateTime(test::At("2024-03-01") + d - 1);
                days.Post();
            }
            db::Table months(c, "k_mon.adt");
            months.Open();
            months.Append();
            months.FieldByName("PersNr").SetAsInteger(7);
            months.FieldByName("Datum").SetAsDateTime(test::At("2024-03-01"));
            months.Post();
        });
        TFormmain main;
        StartMain(main, size);
        recording::ShowEvaluation(false);
        QTest::qWait(50);
        auto* evaluation = main.findChild<recording::TFormAuswertung*>();
        QVERIFY(evaluation);
        evaluation->ui.EditJahr->setCurrentText(QStringLiteral("2024"));
        evaluation->ui.EditMonat->setCurrentIndex(2);
        evaluation->ui.EditPersnr->setText(QStringLiteral("7"));
        evaluation->ShowPersonMonth();
        QTest::qWait(20);
        ui::TXDBGrid* month = evaluation->ui.dbGridM;
        ui::TXDBGrid* days = evaluation->ui.dbGridT;
        QCOMPARE(days->Model()->rowCount(), 31);
        QCOMPARE(month->Model()->rowCount(), 1);
        QVERIFY(days->verticalScrollBar()->isVisible());
        QScrollBar* bar = days->horizontalScrollBar();
        QVERIFY(bar->maximum() > 0);

        // Each column of the month row starts where the day grid's does, on the window.
        auto aligned = [&](const char* where) {
            for (int c = 0; c < days->Model()->columnCount(); ++c) {
                if (days->isColumnHidden(c))
                    continue;
                const int day =
                    days->viewport()->mapTo(&main, QPoint(days->columnViewportPosition(c), 0)).x();
                const int sum = month->viewport()
                                    ->mapTo(&main, QPoint(month->columnViewportPosition(c), 0))
                                    .x();
                if (day != sum) {
                    qWarning("%s: column %d at %d in the day grid, %d in the month row", where, c,
                             day, sum);
                    return false;
                }
            }
            return true;
        };
        QVERIFY(aligned("at the start"));
        bar->setValue(bar->maximum() / 2);
        QVERIFY(aligned("half way"));
        bar->setValue(bar->maximum());
        QVERIFY(aligned("at the end"));
        // Scrolled from the month row (wheel or keys there), the day grid follows.
        month->horizontalScrollBar()->setValue(0);
        QCOMPARE(bar->value(), 0);
        QVERIFY(aligned("back from the month row"));
        // A wider column moves both alike.
        days->setColumnWidth(3, days->columnWidth(3) + 60);
        bar->setValue(bar->maximum());
        QVERIFY(aligned("after widening"));
    }
};

QTEST_MAIN(ScreenWindowTest)
#include "screen_window_test.moc"
