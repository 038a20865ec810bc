// The main window on a laptop screen (1366 x 768, offscreen with that screen): the absence planner
// and the evaluation lay out in the room the window has, the window stays on the screen, the
// navigation column keeps its width and its splitter works, and a stored placement from a larger
// screen comes back clamped to this one.
#include "main_window_start.h"
#include "test_install.h"

#include "masterdata/windows/Konten.h"
#include "masterdata/windows/PStamm.h"
#include "masterdata/windows/Zeitmodell.h"
#include "masterdata/windows/abteilung.h"
#include "masterdata/windows/ftag.h"
#include "output/output.h"
#include "output/qt_canvas.h"
#include "output/windows/Reports.h"
#include "output/windows/export.h"
#include "output/windows/output.h"
#include "recording/windows/Buch.h"
#include "recording/windows/Buchlog.h"
#include "recording/windows/Urlaub.h"
#include "recording/windows/auswert.h"
#include "recording/windows/buchen.h"
#include "recording/windows/status.h"
#include "shell/divdialogs.h"
#include "shell/navigation.h"
#include "shell/windows/MInfo.h"
#include "shell/windows/ObjLog.h"
#include "shell/windows/about.h"
#include "shell/windows/common.h"
#include "shell/windows/divdialogs.h"
#include "shell/windows/main.h"
#include "shell/zugang.h"
#include "ui/formstorage.h"

#include "ui_test_support.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace kavor;
using kavor::test::StartMain;
using kavor::test::TestInstall;

namespace {

// Logged in as the supervisor without a size given.
void LogIn(TFormmain& main)
{
    main.Timer1->stop();
    main.showLoginDialog = [] {
        Login().LoginPersNr = 99999;
        Login().LoginRights = "3333333333";
    };
    for (int i = 1; i <= 6; ++i)
        main.Timer1Tick(45355.5);
}

// The buttons of a window whose caption is one of the English default captions.
QStringList EnglishButtons(QWidget* window)
{
    static const QStringList english = {"First",  "Prior", "Next", "Last",   "New",
                                        "Delete", "Edit",  "Save", "Cancel", "Refresh"};
    QStringList found;
    for (auto* button : window->findChildren<QAbstractButton*>())
        if (english.contains(button->text().remove(QLatin1Char('&'))))
            found << window->objectName() + "." + button->objectName() + " " + button->text();
    return found;
}

// The caption a tab shows: the tab bar shortens it to the room its style gives the text.
QString ShownTabCaption(QTabBar* bar, int index)
{
    struct Options : QTabBar
    {
        static QStyleOptionTab Of(QTabBar* bar, int index)
        {
            QStyleOptionTab option;
            static_cast<Options*>(bar)->initStyleOption(&option, index);
            return option;
        }
    };
    return Options::Of(bar, index).text;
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

    // The first start on a laptop screen: the window maximised, so that the master-data
    // window's side buttons show; its yes/no popup at "Neuer Eintrag" stays on the screen.
    void FirstStartFillsTheLaptopScreenAndPopupsStayOnIt()
    {
        ui::UserSettings(ui::QuillmarekKey)->remove(QStringLiteral("Main"));
        TestInstall inst;
        TFormmain main;
        QVERIFY(!main.PlacementRestored());
        LogIn(main);
        main.ShowAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QTest::qWait(50);
        QVERIFY(main.isMaximized());
        QVERIFY(Available().contains(main.frameGeometry()));

        masterdata::ShowMasterData(1);
        QTest::qWait(50);
        auto* master = main.findChild<masterdata::TFormZeitmodell*>();
        QVERIFY(master);
        for (const char* name : {"BtClose", "BtNeu", "BtLoeschen"}) {
            auto* button = master->findChild<QToolButton*>(name);
            QVERIFY2(button && WhollyVisible(button), name);
        }

        // The popup at the lower right corner of the button, which is at the screen's edge.
        auto* neu = master->findChild<QToolButton*>("BtNeu");
        InstallWindowDialogs();
        QRect popup;
        test::OnModal([&](QWidget* w) {
            popup = w->frameGeometry();
            w->findChild<QPushButton*>("BtNein")->click();
        });
        QVERIFY(!AskAt(neu, "Neuer Eintrag ?"));
        dialogs::SetProvider(nullptr);
        QVERIFY(popup.isValid());
        QVERIFY2(Available().contains(popup),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(popup.x())
                                .arg(popup.y())
                                .arg(popup.width())
                                .arg(popup.height())));
        // Where it fits, the popup keeps its place at the control.
        QWidget near;
        near.setGeometry(100, 100, 80, 30);
        near.show();
        QVERIFY(QTest::qWaitForWindowExposed(&near));
        InstallWindowDialogs();
        test::OnModal([&](QWidget* w) {
            popup = w->frameGeometry();
            w->findChild<QPushButton*>("BtNein")->click();
        });
        AskAt(&near, "Löschen ?");
        dialogs::SetProvider(nullptr);
        QCOMPARE(popup.topLeft(), near.mapToGlobal(QPoint(near.width(), near.height())));
    }

    // Every window the navigation opens, tab modules and modal ones: no English button.
    void NoWindowShowsAnEnglishButton()
    {
        TestInstall inst;
        TFormmain main;
        StartMain(main, {1366, 738});
        QStringList english;
        masterdata::ShowPersonnel();
        masterdata::ShowMasterData(1);
        masterdata::ShowAccountValues();
        recording::OpenStatus();
        recording::ShowBookings();
        recording::ShowAbsencePlanner(0);
        recording::ShowEvaluation(false);
        QTest::qWait(50);
        english << EnglishButtons(&main);
        QCOMPARE(main.ui.FormPageControl->count(), 7);

        db::Connection& db = inst.global->AdsMain;
        const std::function<void()> modal[] = {
            [&] { masterdata::ShowDepartments(db); },
            [&] { masterdata::ShowGroups(db); },
            [&] { masterdata::ShowHolidays(db, [] { return 45355.5; }); },
            [] { ShowLog("Alle Änderungen", ""); },
            [] { recording::ShowBookingEntry(0, 45355.0); },
            [] { recording::ShowBookingLog(-1); },
            [] { output::ShowExport(0, 0); },
            [] { output::ShowReportTable(); },
            [] { ShowAbout(); },
        };
        int shown = 0;
        for (const auto& open : modal) {
            test::OnModal([&](QWidget* w) {
                ++shown;
                english << EnglishButtons(w);
                w->close();
            });
            open();
        }
        QCOMPARE(shown, static_cast<int>(std::size(modal)));
        QVERIFY2(english.isEmpty(), qPrintable(english.join(", ")));
    }

    // A fresh profile has no stored placement of the output window: its first preview opens
    // with the title bar on the screen, the whole frame inside the available area, and the next
    // program run finds it where the clerk left it.
    void FirstPreviewOfAFreshProfileLiesOnTheScreen()
    {
        ui::UserSettings(ui::QuillmarekKey)->remove(QStringLiteral("Output"));
        output::QtTextMeasurer measurer;
        output::OutputDocument doc(measurer, [] { return 45355.0; });
        doc.NewDocument("Urlaubsplan");
        doc.PutText("Januar", output::AlignLeft, 40);
        QRect frame, client;
        {
            output::TFormOutput form(doc);
            test::OnModal([&](QWidget* w) {
                QTest::qWait(50);
                frame = w->frameGeometry();
                client = w->geometry();
                w->move(w->pos() + QPoint(-30, -20));
                QTest::qWait(20);
                static_cast<QDialog*>(w)->accept();
            });
            form.ExecuteOutput(output::OutputPreview);
        }
        const QString shown = QStringLiteral("%1,%2 %3x%4 (client at %5)")
                                  .arg(frame.x())
                                  .arg(frame.y())
                                  .arg(frame.width())
                                  .arg(frame.height())
                                  .arg(client.y());
        QVERIFY2(Available().contains(frame), qPrintable(shown));
        QVERIFY2(client.top() > frame.top(), qPrintable(shown)); // a title bar above the client
        QVERIFY2(frame.top() >= Available().top(), qPrintable(shown));
        // In the middle of the area, as the main window opens on a larger screen: not pushed
        // to its top edge, where a window manager may put the title bar above the screen.
        const int above = frame.top() - Available().top();
        const int below = Available().bottom() - frame.bottom();
        QVERIFY2(above > 0 && std::abs(above - below) <= 1, qPrintable(shown));

        output::TFormOutput again(doc);
        QRect second;
        test::OnModal([&](QWidget* w) {
            QTest::qWait(50);
            second = w->frameGeometry();
            static_cast<QDialog*>(w)->accept();
        });
        again.ExecuteOutput(output::OutputPreview);
        // Where it was left, not centred again (restoring may shift it by a border's width).
        const QPoint left = frame.topLeft() + QPoint(-30, -20);
        QVERIFY2((second.topLeft() - left).manhattanLength() <= 8,
                 qPrintable(QStringLiteral("%1,%2").arg(second.x()).arg(second.y())));
    }

    void FirstPlacementMaximisesUpToTheLaptopScreen_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("placed"); // null: maximised
        QTest::newRow("laptop") << QRect(0, 0, 1366, 738) << QRect();
        QTest::newRow("small") << QRect(0, 0, 1024, 700) << QRect();
        QTest::newRow("wide but low") << QRect(0, 0, 1920, 768) << QRect();
        QTest::newRow("full HD") << QRect(0, 0, 1920, 1040) << QRect(277, 136, 1366, 768);
        QTest::newRow("second screen")
            << QRect(1920, 0, 2560, 1400) << QRect(1920 + 597, 316, 1366, 768);
    }
    void FirstPlacementMaximisesUpToTheLaptopScreen()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, placed);
        const std::optional<QRect> first = FirstPlacement(area);
        QCOMPARE(first.value_or(QRect()), placed);
    }

    void PlaceAtKeepsThePointOrMovesJustInside_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("fits") << QPoint(100, 200) << QPoint(100, 200);
        QTest::newRow("past the right edge") << QPoint(1300, 200) << QPoint(1366 - 222, 200);
        QTest::newRow("past the bottom") << QPoint(100, 740) << QPoint(100, 768 - 85);
        QTest::newRow("past both") << QPoint(1360, 760) << QPoint(1366 - 222, 768 - 85);
    }
    void PlaceAtKeepsThePointOrMovesJustInside()
    {
        QFETCH(QPoint, at);
        QFETCH(QPoint, placed);
        QWidget popup(nullptr, Qt::Popup);
        popup.resize(222, 85);
        ui::PlaceAt(&popup, at);
        QCOMPARE(popup.pos(), placed);
    }

    // A server's refusal is long: the error box wraps it and stays within the screen.
    void LongMessageWrapsWithinTheScreen()
    {
        const QString reason = QStringLiteral(
            "Datenbankfehler (1) Quillmarek / R\nconnection to server at \"db.example.org\" "
            "(192.0.2.17), port 5432 failed: Connection refused. Is the server running on that "
            "host and accepting TCP/IP connections? connection to server at \"db.example.org\" "
            "(2001:db8::17), port 5432 failed: Network is unreachable. Is the server running on "
            "that host and accepting TCP/IP connections?");
        TFormDialogs box(TFormDialogs::Box::Error, reason);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(box.frameGeometry().width() <= Available().width());
        QLabel* text = box.ui.Label1;
        QVERIFY(text->wordWrap());
        QVERIFY(text->geometry().right() < box.width());
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        QVERIFY(text->geometry().bottom() < box.ui.BTOK->y());
        // A short text keeps its one line.
        TFormDialogs small(TFormDialogs::Box::Info, QStringLiteral("Gespeichert."));
        QVERIFY(!small.ui.Label1->wordWrap());
    }

    // The progress window keeps its vertical bar at the left, beside the lines, and the bar is
    // drawn whole at that size, filling from the bottom; the window lies within the screen.
    void ProgressBarStandsAtTheLeftAndFillsFromTheBottom()
    {
        WindowDialogs& windows = InstallWindowDialogs();
        StartProgress("Auswertung Januar 2026", true);
        SetProgressMax(10);
        SetProgressPosition(4);
        SetProgressInfo("Person 7 Kühn");
        TFormMInfo& window = windows.FormMInfo();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Available().contains(window.frameGeometry()));
        QProgressBar* bar = window.ui.Progress;
        QCOMPARE(bar->orientation(), Qt::Vertical);
        QCOMPARE(bar->size(), QSize(29, 84));
        QVERIFY(window.rect().contains(bar->geometry()));
        for (const QWidget* line : {static_cast<QWidget*>(window.ui.LabelTitel),
                                    static_cast<QWidget*>(window.ui.LabelInfo),
                                    static_cast<QWidget*>(window.ui.Labelinfo2)})
            QVERIFY2(bar->geometry().right() < line->x(), qPrintable(line->objectName()));
        // Four tenths filled from the bottom, the rest empty.
        const QImage shot = bar->grab().toImage();
        const int middle = shot.width() / 2;
        QCOMPARE(shot.pixelColor(middle, shot.height() * 4 / 5),
                 shot.pixelColor(middle, shot.height() * 7 / 10));
        QVERIFY(shot.pixelColor(middle, shot.height() * 4 / 5)
                != shot.pixelColor(middle, shot.height() / 5));
        CloseProgress();
    }

    void BackgroundIsTheBlueGradient()
    {
        TestInstall inst;
        TFormmain main;
        StartMain(main, {1024, 700});
        const QImage shot = main.ui.ClientArea->grab().toImage();
        for (const QPoint at : {QPoint(5, 5), QPoint(shot.width() / 2, shot.height() / 2),
                                QPoint(shot.width() - 5, shot.height() - 5)}) {
            const QColor c = shot.pixelColor(at);
            QVERIFY2(c.blue() > c.red(), qPrintable(c.name()));
        }
        QCOMPARE(WindowsColour(14865867), QColor(0xCB, 0xD5, 0xE2)); // 0xE2D5CB
        QCOMPARE(WindowsColour(11174242), QColor(0x62, 0x81, 0xAA));
    }

    // Every tab module open in the smaller window: every tab stays in sight.
    void EveryTabStaysInSight()
    {
        TestInstall inst;
        TFormmain main;
        StartMain(main, {1024, 700});
        masterdata::ShowPersonnel();
        masterdata::ShowMasterData(1);
        masterdata::ShowAccountValues();
        recording::OpenStatus();
        recording::ShowBookings();
        recording::ShowAbsencePlanner(0);
        recording::ShowEvaluation(false);
        QTest::qWait(50);
        QTabBar* bar = main.ui.FormPageControl->tabBar();
        QVERIFY(bar->count() >= 6);
        for (int i = 0; i < bar->count(); ++i)
            QVERIFY2(bar->rect().contains(bar->tabRect(i)), qPrintable(bar->tabText(i)));
    }

    // A tab's caption is shortened only when the tabs do not fit: two modules on the laptop
    // screen show "Buchungen" and "Fehlzeitplaner" whole, whichever of them is active (bold);
    // in a narrow window every tab stays in sight, shortened.
    void TabCaptionsAreShortenedOnlyWhenTheTabsDoNotFit()
    {
        TestInstall inst;
        TFormmain main;
        StartMain(main, {1366, 738});
        recording::ShowBookings();
        recording::ShowAbsencePlanner(0);
        QTest::qWait(50);
        QTabBar* bar = main.ui.FormPageControl->tabBar();
        QCOMPARE(bar->count(), 2);
        for (int active : {1, 0, 1}) {
            main.ui.FormPageControl->setCurrentIndex(active);
            QTest::qWait(20);
            QCOMPARE(ShownTabCaption(bar, 0), QStringLiteral(" Buchungen "));
            QCOMPARE(ShownTabCaption(bar, 1), QStringLiteral(" Fehlzeitplaner "));
        }

        main.resize(520, 600);
        masterdata::ShowPersonnel();
        recording::ShowEvaluation(false);
        recording::OpenStatus();
        QTest::qWait(50);
        QVERIFY(bar->count() == 5);
        int shortened = 0;
        for (int i = 0; i < bar->count(); ++i) {
            QVERIFY2(bar->rect().contains(bar->tabRect(i)), qPrintable(bar->tabText(i)));
            shortened += ShownTabCaption(bar, i) != bar->tabText(i) ? 1 : 0;
        }
        QVERIFY(shortened > 0);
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
