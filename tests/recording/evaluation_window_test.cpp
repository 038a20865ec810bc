// The error list window: all persons' errors, the chosen entry, closing without a choice.
#include "recording/windows/auswerterror.h"

#include "test_database.h"

#include "db/table.h"
#include "recording/auswerterror.h"

#include "ui_test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace kavor;
using namespace kavor::recording;

namespace {


} // namespace

// Checks the error list window against a fresh test database in which errors are logged for two
// persons. Each check first registers a callback with test::OnModal and then calls
// ShowEvaluationErrors, which opens the window modally. While the window is open, the callback
// reads the grid or selects a row and clicks OK or Close. After the window returns, the test reads
// the chosen person and date from the form. The user settings go to a temporary directory so that
// the window reads and writes no real settings.
class EvaluationWindowTest : public QObject
{
    Q_OBJECT

private:
    // Holds the isolated user settings for the whole test object, so its directory exists until
    // the last test has ended.
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        // Runs once before any window is built, so that no test touches the settings of the real
        // user.
        test::IsolateUserSettings(m_settings.path());
    }

    void ListsEveryPersonsErrorsAndReturnsTheChosenOne()
    {
        auto db = test::TestDatabase::Create();
        EvaluationErrors a, b;
        a.LogEvaluationError(EvaluationErrorCode::GoWhileAbsent, test::At("2024-03-05 10:00"));
        a.LogEvaluationError(EvaluationErrorCode::ComeWhilePresent, test::At("2024-03-05 12:00"));
        b.LogEvaluationError(EvaluationErrorCode::NoTimeModel, test::At("2024-02-12"));
        // Person 7 gets two errors on one day and person 9 gets one error on another day. The grid
        // is expected to show one row for each person and day.
        WriteEvaluationErrors(db.Connection(), 7, a);
        WriteEvaluationErrors(db.Connection(), 9, b);
        QVERIFY(HasEvaluationErrors(db.Connection()));

        TFormAuswertError form(db.Connection());
        QCOMPARE(form.windowTitle(), QString("Fehlerliste Personalzeitauswertung"));
        int rows = -1;
        QString text;
        // Registered before ShowEvaluationErrors, because that call blocks until the modal window
        // closes. The callback is the only point at which the open grid can be read or clicked.
        test::OnModal([&](QWidget* w) {
            auto* f = static_cast<TFormAuswertError*>(w);
            rows = f->ui.dbGridReport->Model()->rowCount();
            text = f->ui.dbGridReport->Model()->TextAt(0, "Text");
            // Row 0 shows the later error of person 7 on 05.03, so choosing row 1 is expected to
            // return person 9 and 12.02.
            f->ui.dbGridReport->setCurrentIndex(f->ui.dbGridReport->Model()->index(1, 0));
            QTest::mouseClick(f->ui.BtOK, Qt::LeftButton);
        });
        QVERIFY(form.ShowEvaluationErrors(test::At("2024-04-15")));
        QCOMPARE(rows, 2); // one row per person and day, the later error of the day
        QCOMPARE(text, QString("Kommt, bereits anwesend!"));
        QCOMPARE(form.ChosenErrorPersNr(), 9);
        QCOMPARE(form.ChosenErrorDate(), test::At("2024-02-12"));
        // Once a choice has been returned, the window's table is expected to be closed again.
        QVERIFY(!form.Table().Active());

        test::OnModal([](QWidget* w) {
            QTest::mouseClick(static_cast<TFormAuswertError*>(w)->ui.BtClose, Qt::LeftButton);
        });
        QVERIFY(!form.ShowEvaluationErrors(test::At("2024-04-15")));
        QCOMPARE(form.ChosenErrorPersNr(), 0);
        // Closing without a choice gives person 0, and the date comes back as the passed date less
        // 1000.
        QCOMPARE(form.ChosenErrorDate(), test::At("2024-04-15") - 1000);
    }

    void AnEmptyListChoosesNothing()
    {
        auto db = test::TestDatabase::Create();
        QVERIFY(!HasEvaluationErrors(db.Connection()));
        TFormAuswertError form(db.Connection());
        // OK on an empty grid still returns false, with no person chosen.
        test::OnModal([](QWidget* w) {
            QTest::mouseClick(static_cast<TFormAuswertError*>(w)->ui.BtOK, Qt::LeftButton);
        });
        QVERIFY(!form.ShowEvaluationErrors(test::At("2024-04-15")));
        QCOMPARE(form.ChosenErrorPersNr(), 0);
    }
};

QTEST_MAIN(EvaluationWindowTest)
#include "evaluation_window_test.moc"
