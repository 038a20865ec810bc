// The main window on a laptop screen (1366 x 768, offscreen with that screen): the absence planner
// and the evaluation lay out in the room the window has, the window stays on the screen, the
// navigation column keeps its width and its splitter works, and a stored placement from a larger
// screen comes back clamped to this one.
#include "test_install.h"

#include "recording/windows/Urlaub.h"
#include "recording/windows/auswert.h"
#include "shell/navigation.h"
#include "shell/windows/main.h"
#include "shell/zugang.h"
#include "ui/formstorage.h"

#include "ui_test_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavor;
using kavor::test::TestInstall;

namespace {

// The main window started up and logged in as the supervisor, at the given size.
void StartMain(TFormmain& main, QSize size)
{
    main.Timer1->stop();
    main.showLoginDialog = [] {
        Login().LoginPersNr = 99999;
        Login().LoginRights = "3333333333";
    };
    for (int i = 1; i <= 6; ++i)
        main.Timer1Tick(45355.5);
    main.resize(size);
    main.move(0, 0);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
}

QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The whole of the widget is drawn: nothing of it is clipped by a scroll area or the window.
bool WhollyVisible(QWidget* w)
{
    return w->isVisible() && w->visibleRegion().boundingRect() == w->rect();
}

} // namespace

class ScreenFitTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

    // Opens the planner and the evaluation in a main window of the size; both must leave the
    // window on the screen with the balance panel and the month rows in sight.
    void OpenPlannerAndEvaluation(QSize size)
    {
        TestInstall inst;
        TFormmain main;
        StartMain(main, size);
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1366, 768));

        recording::ShowAbsencePlanner(0);
        QTest::qWait(50);
        auto* planner = main.findChild<recording::TFormUrlaub*>();
        QVERIFY(planner);
        QVERIFY(Available().contains(main.frameGeometry()));
        QVERIFY(main.height() <= size.height());
        for (QWidget* w : {static_cast<QWidget*>(planner->ui.PanelSalden),
                           static_cast<QWidget*>(planner->ui.EditUebertrag),
                           static_cast<QWidget*>(planner->ui.EditVortrag),
                           static_cast<QWidget*>(planner->ui.EditDiesesJahr),
                           static_cast<QWidget*>(planner->ui.EditRest),
                           static_cast<QWidget*>(planner->ui.EditKrank),
                           static_cast<QWidget*>(planner->ui.dbGridItem)})
            QVERIFY2(WhollyVisible(w), qPrintable(w->objectName()));

        recording::ShowEvaluation(false);
        QTest::qWait(50);
        auto* evaluation = main.findChild<recording::TFormAuswertung*>();
        QVERIFY(evaluation);
        QVERIFY(Available().contains(main.frameGeometry()));
        QVERIFY(main.height() <= size.height());
        QVERIFY(WhollyVisible(evaluation->ui.dbGridM));
        QVERIFY(WhollyVisible(evaluation->ui.GridText));
        QVERIFY(WhollyVisible(evaluation->ui.EditMonat));
        // The navigation column keeps its width.
        QCOMPARE(main.ui.Panel1->width(), 165);

        // Back to the planner: its panel is still in sight.
        recording::ShowAbsencePlanner(0);
        QTest::qWait(20);
        QVERIFY(WhollyVisible(planner->ui.PanelSalden));
    }

private slots:
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }
    void init()
    {
        Login() = LoginState{};
        ClearNavigationOpeners();
    }

    void PlannerAndEvaluationFitTheLaptopScreen() { OpenPlannerAndEvaluation({1366, 768 - 30}); }
    void PlannerAndEvaluationFitTheDefaultWindow() { OpenPlannerAndEvaluation({1024, 700}); }

    void SplitterMovesWithTheEvaluationOpen()
    {
        TestInstall inst;
        TFormmain main;
        StartMain(main, {1024, 700});
        recording::ShowEvaluation(false);
        QTest::qWait(50);
        QCOMPARE(main.ui.Panel1->width(), 165);
        // Dragging the handle 100 pixels to the right widens the column by as much.
        QSplitterHandle* handle = main.ui.Splitter1->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(100, 0)),
                         handle->mapToGlobal(QPointF(grip + QPoint(100, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(100, 0));
        QCOMPARE(main.ui.Panel1->width(), 265);
        QCOMPARE(main.ColumnWidth(), 265);
        QCOMPARE(main.width(), 1024);
    }

    void StoredPlacementIsClampedToTheScreen()
    {
        // A placement stored on a larger screen, partly beyond this one.
        {
            QWidget wide;
            wide.setGeometry(600, 300, 1600, 1000);
            ui::FormStorage(&wide, ui::QuillmarekKey, QStringLiteral("Wide")).SavePlacement();
        }
        QWidget restored;
        QVERIFY(ui::FormStorage(&restored, ui::QuillmarekKey, QStringLiteral("Wide"))
                    .RestorePlacement());
        restored.show();
        QVERIFY(QTest::qWaitForWindowExposed(&restored));
        QTest::qWait(20);
        QVERIFY2(Available().contains(restored.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(restored.frameGeometry().x())
                                .arg(restored.frameGeometry().y())
                                .arg(restored.frameGeometry().width())
                                .arg(restored.frameGeometry().height())));
    }

    void ClampMovesThenShrinks_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("clamped");
        const QRect area(0, 0, 1366, 768);
        QTest::newRow("inside") << QRect(10, 10, 800, 600) << QRect(10, 10, 800, 600);
        QTest::newRow("beyond right and bottom")
            << QRect(1000, 500, 800, 600) << QRect(566, 168, 800, 600);
        QTest::newRow("above and left") << QRect(-50, -20, 800, 600) << QRect(0, 0, 800, 600);
        QTest::newRow("larger") << QRect(100, 100, 1600, 978) << area;
    }
    void ClampMovesThenShrinks()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, clamped);
        QCOMPARE(ui::ClampToArea(frame, QRect(0, 0, 1366, 768)), clamped);
    }
};

QTEST_MAIN(ScreenFitTest)
#include "screen_fit_test.moc"
