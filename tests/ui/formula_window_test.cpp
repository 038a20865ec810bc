// The formula window on a real database: the trace is written only while the window is
// visible, the first error always; after an error a hidden window is shown modally once and an
// open one stays in front without blocking; the print layout; the stored placement; the opener.
#include "db/table.h"
#include "recording/windows/Rechnen.h"
#include "shell/divdialogs.h"
#include "test_database.h"
#include "ui/formstorage.h"

#include "ui_test_support.h"

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kavor;
using namespace kavor::recording;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

// Fixed reference day passed to every run, so the results do not depend on the clock.
const double Today = At("2024-03-20");

// Builds person 7 with day rows for 4, 5 and 6 March and stores the procedure as the text of the
// active "TAG" formula. The row is found through the BEZEICHNUNG index, and the fixture throws
// when it is absent, since every test relies on it.
TestDatabase Fixture(const std::string& procedure)
{
    TestDatabase db = TestDatabase::Create();
    db.WithPerson(7, "Kühn");
    for (const char* day : {"2024-03-04", "2024-03-05", "2024-03-06"})
        db.WithRow("k_tag.adt", {{"Persnr", 7}, {"Datum", At(day)}});
    db::Table t(db.Connection(), "zm_form.adt");
    t.SetIndexFieldNames("BEZEICHNUNG");
    t.Open();
    if (!t.FindKey({db::Value("TAG")}))
        throw std::runtime_error("TAG missing");
    t.Edit();
    t.FieldByName("text").SetAsString(procedure);
    t.FieldByName("Aktiv").SetAsBoolean(true);
    t.Post();
    return db;
}

// Runs the formulas for person 7 on one day. Only the day varies between calls; every other
// argument stays the same.
void RunDay(TFormRechnen& w, const char* day)
{
    w.Runtime().RunFormula(7, 1, At(day), false, 1, 8, 16.5, Today);
}

// Counts modal showings of the window and closes each through its button.
struct ModalWatch
{
    int shown = 0;
    QStringList memoWhenShown;
    QTimer timer;

    // The timer polls every 5 ms. A modal window runs its own event loop, so the poll fires inside
    // it, records the memo as it was when shown and clicks the close button, which lets the
    // blocking run return.
    ModalWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* w = qobject_cast<TFormRechnen*>(QApplication::activeModalWidget());
            if (!w)
                return;
            ++shown;
            memoWhenShown = w->ui.Memo->toPlainText().split('\n');
            w->ui.BtClose->click();
        });
        timer.start(5);
    }
};

// Counts page objects by their "/Type /Page" markers in the written PDF, one count for each
// separator that may follow the marker. An unreadable file gives -1, which fails the "> 1" check.
int PdfPages(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = f.readAll();
    return static_cast<int>(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r")
                            + pdf.count("/Type /Page/") + pdf.count("/Type /Page "))
        - static_cast<int>(pdf.count("/Type /Pages "));
}

} // namespace

class FormulaWindowTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the directory handed to IsolateUserSettings stays for
    // every test.
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
    }

    void TraceOnlyWhileVisible()
    {
        auto db = Fixture("F01 = 2;");
        dialogs::Recorder rec;
        ModalWatch modal;
        TFormRechnen w(db.Connection());
        QCOMPARE(w.windowTitle(), QString("Rechnen"));
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);

        RunDay(w, "2024-03-04"); // hidden: nothing traced
        QCOMPARE(w.ui.Memo->toPlainText(), QString());

        w.show();
        RunDay(w, "2024-03-05");
        const QStringList lines = w.ui.Memo->toPlainText().split('\n');
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.front(), QString("TAG 05.03.2024"));
        // The memo shows the runtime's trace line for line: the day's heading first, then the
        // run's own lines.
        QCOMPARE(w.MemoLines(), w.Runtime().TraceLines());

        w.hide();
        RunDay(w, "2024-03-06");
        // Hidden again, the third run leaves the memo exactly as the second run wrote it.
        QCOMPARE(w.ui.Memo->toPlainText().split('\n'), lines);

        w.Runtime().ClearFormulaTrace();
        // Clearing the runtime's trace empties the memo as well.
        QCOMPARE(w.ui.Memo->toPlainText(), QString());
        // Nothing here fails, so neither the modal window nor a message box appears.
        QCOMPARE(modal.shown, 0);
        QVERIFY(rec.ShownTexts().empty());
    }

    void FirstErrorShowsAHiddenWindowOnceAndKeepsAnOpenOneInFront()
    {
        // F03 refers to a variable that does not exist, so the second statement fails on the first
        // run.
        auto db = Fixture("F02 = 2;\nF03 = NIX;");
        dialogs::Recorder rec;
        ModalWatch modal;
        TFormRechnen w(db.Connection());

        RunDay(w, "2024-03-04");
        RunDay(w, "2024-03-05"); // the person failed: nothing runs
        // The first failing run shows the hidden window once, modally. Its memo then holds only
        // the error line, because hidden runs trace nothing else.
        QCOMPARE(modal.shown, 1);
        QCOMPARE(modal.memoWhenShown, QStringList({"Fehler [2/10]: Variable NIX nicht gefunden"}));
        QVERIFY(!w.isVisible());
        QVERIFY(w.Runtime().FormulaErrorFlag());

        // The next person, with the window open beside the master data: no second modal box,
        // the error line is in the trace after the runs' own lines.
        w.Runtime().ClearFormulaTrace();
        // Clearing the trace and the flag lets the next run start again and write its lines from
        // the top.
        w.Runtime().SetFormulaErrorFlag(false);
        w.show();
        RunDay(w, "2024-03-06");
        // The window is already open, so the error joins the trace after the run's lines and no
        // second modal showing follows.
        QCOMPARE(modal.shown, 1);
        QVERIFY(w.isVisible());
        const QStringList lines = w.ui.Memo->toPlainText().split('\n');
        QCOMPARE(lines.front(), QString("TAG 06.03.2024"));
        QCOMPARE(lines.back(), QString("Fehler [2/10]: Variable NIX nicht gefunden"));
        QVERIFY(rec.ShownTexts().empty());
    }

    void PrintsThreeEmptyLinesThenIndentedLinesOverPages()
    {
        auto db = Fixture("");
        TFormRechnen w(db.Connection());
        w.ui.Memo->setPlainText("TAG 04.03.2024\nF01 = 2");
        const std::vector<std::string> expected = {"", "", "", "     TAG 04.03.2024",
                                                   "     F01 = 2"};
        // PrintLines puts three empty lines before the text and indents each memo line by five
        // spaces.
        QCOMPARE(w.PrintLines(), expected);

        QTemporaryDir dir;
        QStringList many;
        // 300 lines are more than one page holds, so the PDF must run over several pages.
        for (int i = 0; i < 300; ++i)
            many << QString("Zeile %1").arg(i);
        w.ui.Memo->setPlainText(many.join('\n'));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("trace.pdf"));
        w.PrintTo(printer);
        QVERIFY(PdfPages(dir.filePath("trace.pdf")) > 1);
    }

    void PlacementIsStoredAndTheOpenerShowsTheWindow()
    {
        auto db = Fixture("");
        dialogs::Recorder rec;
        ShowFormulaWindow(); // neither created at start nor a connection to create it on
        QCOMPARE(rec.Texts(), std::vector<std::string>({"Die Datenbank ist nicht verbunden"}));

        TFormRechnen& w = CreateFormRechnen(db.Connection());
        // Creating the window registers it as the one that FormRechnen returns and
        // ShowFormulaWindow opens.
        QCOMPARE(FormRechnen(), &w);
        ShowFormulaWindow();
        QVERIFY(w.isVisible());
        QVERIFY(w.Runtime().Visible());
        w.resize(640, 333);
        w.ui.BtClose->click();
        QVERIFY(!w.isVisible());
        // Closing through the button hides the window and clears the runtime's visibility
        // together.
        QVERIFY(!w.Runtime().Visible());
        ReleaseFormRechnen();
        QVERIFY(!FormRechnen());

        // The placement is kept in the "Rechnen" group of the user settings. A new window reads it
        // back and opens at the stored 640 by 333.
        auto settings = ui::UserSettings(ui::QuillmarekKey);
        settings->beginGroup("Rechnen");
        QVERIFY(!settings->allKeys().isEmpty());
        settings->endGroup();
        TFormRechnen again(db.Connection());
        again.show();
        QCOMPARE(again.size(), QSize(640, 333));
    }

    void CloseTimerClosesTheTablesOnlyWhileHidden()
    {
        auto db = Fixture("F01 = 2;");
        TFormRechnen w(db.Connection());
        // Stopping the window's timer leaves each tick to the test.
        w.Timer1().stop();
        RunDay(w, "2024-03-04");
        QVERIFY(w.Runtime().TablesOpen());
        w.show();
        // 700 ticks while the window is visible keep the tables open, because the window closes
        // them only while hidden.
        for (int i = 0; i < 700; ++i)
            w.Timer1Timer();
        QVERIFY(w.Runtime().TablesOpen());
        w.hide();
        // 600 ticks while hidden are enough to close them.
        for (int i = 0; i < 600; ++i)
            w.Timer1Timer();
        QVERIFY(!w.Runtime().TablesOpen());
    }
};

QTEST_MAIN(FormulaWindowTest)
#include "formula_window_test.moc"
