// The presence board: the recomputation after five ticks, the row colours by state.
#include "recording/windows/status.h"

#include "test_database.h"

#include "db/table.h"
#include "recording/buchen.h"
#include "shell/divdialogs.h"

#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kavor;
using namespace kavor::recording;
using kavor::test::At;

// Qt test of the presence board window. The slot builds its own database.
class StatusWindowTest : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run and holds the isolated user settings.
    QTemporaryDir m_settings;

private slots:
    // Points user settings at the temporary directory before any slot runs, so stored window state
    // is not read from or written to the real profile.
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }

    void RecomputesAfterFiveTicksAndColoursTheRows()
    {
        auto db = test::TestDatabase::Create();
        // Person 7 comes at 08:00. Person 8 has a one-day vacation on the day the board's clock
        // reports.
        db.WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Kühn"}})
            .WithRow("stat.adt", {{"PersNr", 8}, {"Name", "Arndt"}})
            .WithBooking(7, "2024-03-04 08:00", BuchartKommt)
            .WithRow("url_item.adt", {{"Persnr", 8}, {"TagVon", At("2024-03-04")}, {"TagBis", At("2024-03-04")},
                                      {"Grund", "Urlaub"}});
        // Catches every dialog. It is checked empty at the end, so no message box was shown.
        dialogs::Recorder shown;
        // The lambda fixes the board's clock at 12:00.
        TformStatus board(db.Connection(), [] { return At("2024-03-04 12:00"); });
        QCOMPARE(board.windowTitle(), QString("Buchungsstatus"));
        for (int i = 0; i < 4; ++i)
            board.Timer1Timer();
        QVERIFY(board.Table().Active()); // opened at the second tick
        QCOMPARE(board.ui.dbGridMain->Model()->TextAt(0, "Status"), QString());
        // After this tick the countdown restarts at 600.
        board.Timer1Timer(); // the fifth: recomputation
        QCOMPARE(board.RefreshCountdown(), 600);
        auto* model = board.ui.dbGridMain->Model();
        QCOMPARE(model->TextAt(0, "Status"), QString("Anwesend"));
        QCOMPARE(model->TextAt(1, "Status"), QString("Urlaub"));

        // PaintCell fills in the cell's colours. Row 0 is the present person and row 1 is the
        // selected absent one.
        ui::CellPaint cell;
        cell.row = 0;
        board.ui.dbGridMain->PaintCell(cell);
        QCOMPARE(cell.background, QColor(0xC0, 0xFF, 0xC0));
        cell.row = 1;
        cell.selected = true;
        board.ui.dbGridMain->PaintCell(cell);
        QCOMPARE(cell.background, QColor(0x80, 0x00, 0x00));
        QCOMPARE(cell.foreground, QColor(Qt::white));
        QVERIFY(shown.Texts().empty());
    }
};

QTEST_MAIN(StatusWindowTest)
#include "status_window_test.moc"
