// One report script through the real output window: the run hands its document over, the window
// writes it to a PDF of two pages, and the preview of the first page shows the script's text.
#include "output/windows/output.h"

#include "output/Oreport.h"
#include "output/output.h"
#include "output/qt_canvas.h"
#include "output/script_target.h"
#include "shell/divdialogs.h"
#include "shell/windows/MInfo.h"
#include "shell/windows/divdialogs.h"
#include "test_database.h"

#include "capped_child.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kavor;
using namespace kavor::output;

// Each private slot is one Qt test. Both slots point user settings at a temporary folder, build a
// fresh test database and lay a document with a fixed clock under a DocumentTarget.
class ScriptWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void ScriptDocumentBecomesAPdfWhosePagesShowTheText()
    {
        QTemporaryDir settings;
        test::IsolateUserSettings(settings.path());
        auto db = test::TestDatabase::Create();
        // The script emits NP before each person's name, so these two rows are the two pages the
        // test expects.
        db.WithPerson(1, "Meier").WithPerson(2, "Müller");
        QtTextMeasurer measurer;
        OutputDocument doc(measurer, [] { return 45355.5; });
        DocumentTarget target(doc);
        QTemporaryDir out;
        const auto pdf = std::filesystem::path(out.path().toStdString()) / "liste.pdf";
        bool written = false;
        int darkPixels = 0;
        ScriptHost host;
        host.Connection = &db.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.Now = [] { return 45355.5; };
        // The hand-over runs inside RunScript, so the PDF and the page image are finished when
        // RunScript returns. A failing QCOMPARE here returns only from the lambda, but Qt still
        // records the failure.
        host.HandOver = [&](const ScriptHandOver& h) {
            QCOMPARE(h.Mode, 0);
            TFormOutput form(doc);
            written = form.WritePdf(pdf);
            form.ShowCurrentPage();
            const QImage& page = form.PageImage();
            // Every second pixel in each direction is sampled, a quarter of the page. Gray below
            // 128 counts as dark, and more than 50 dark samples is taken as text shown.
            for (int y = 0; y < page.height(); y += 2)
                for (int x = 0; x < page.width(); x += 2)
                    darkPixels += qGray(page.pixel(x, y)) < 128;
        };
        // The host is process-wide and points at this slot's stack objects, so it is cleared right
        // after the run.
        SetScriptHost(&host);
        SaveScript(db.Connection(), "Liste",
                   "ALIAS = 'K'; NEW2 'Personen'; SQL.T1 = 'SELECT Name FROM prs_main ORDER BY "
                   "PersNr'; FONT 'Arial', 24, 'B'; FOR T1 { NP; PUT V, T1.NAME; };",
                   45355, 1, "Test");
        dialogs::Recorder dialogs;
        std::vector<std::string> params;
        QVERIFY(RunScript(params, "Liste", true, 1));
        SetScriptHost(nullptr);
        QVERIFY(written);
        QCOMPARE(doc.Pages.size(), std::size_t(2));
        std::ifstream in(pdf, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        QCOMPARE(bytes.substr(0, 5), std::string("%PDF-"));
        int pages = 0;
        // Each "/Type /Page" match is counted unless it is "/Type /Pages", which shares the
        // prefix. With two pages and one page tree there are three matches, and two are counted.
        for (auto at = bytes.find("/Type /Page"); at != std::string::npos;
             at = bytes.find("/Type /Page", at + 1))
            pages += bytes.compare(at, 12, "/Type /Pages") != 0;
        QCOMPARE(pages, 2);
        QVERIFY2(darkPixels > 50, "the first page shows no text");
    }

    // A run of minutes within every pass limit: after two seconds the progress window offers
    // "Abbruch"; pressing it ends the run at once with the error box and hands nothing over.
    void AbbruchInTheProgressWindowEndsALongRun()
    {
        QTemporaryDir settings;
        test::IsolateUserSettings(settings.path());
        auto db = test::TestDatabase::Create();
        QtTextMeasurer measurer;
        OutputDocument doc(measurer, [] { return 45355.5; });
        DocumentTarget target(doc);
        bool handedOver = false;
        double clock = 0;
        ScriptHost host;
        host.Connection = &db.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.Now = [] { return 45355.5; };
        // A millisecond at every reading: two seconds pass after about two thousand readings.
        host.Seconds = [&] { return clock += 0.001; };
        host.HandOver = [&](const ScriptHandOver&) { handedOver = true; };
        SetScriptHost(&host);
        SaveScript(
            db.Connection(), "Lang",
            "H01 = 0; WHILE H01 < 90 { H01 = H01 + 1; H02 = 0; WHILE H02 < 90 { H02 = H02 + 1; "
            "H03 = 0; WHILE H03 < 90 { H03 = H03 + 1; H04 = 0; WHILE H04 < 90 { "
            "H04 = H04 + 1; PUT V, H04; }; }; }; }; PUT V, 'Ende';",
            45355, 1, "Test");
        // The window dialogs become the dialog provider until SetProvider(nullptr) resets it after
        // the run.
        WindowDialogs& windows = InstallWindowDialogs();
        bool offered = false;
        // This timer polls every 5 ms. It clicks only once the progress window is visible with its
        // button enabled, and `offered` proves that state was reached.
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            TFormMInfo& progress = windows.FormMInfo();
            if (progress.isVisible() && progress.ui.BtAbbruch->isEnabled()) {
                offered = true;
                QWidget* button = progress.ui.BtAbbruch;
                // The click goes through the window handle at the button's centre, mapped into the
                // progress window's coordinates, as a user's click would.
                QTest::mouseClick(progress.windowHandle(), Qt::LeftButton, {},
                                  button->mapTo(&progress, button->rect().center()));
            }
        });
        press.start(5);
        // The error box; the progress window, modal while it offers "Abbruch", is not one.
        QString boxText;
        QTimer answer;
        // The progress window is also modal, but it fails the cast to TFormDialogs and is passed
        // over. The box's label texts are gathered before it closes, so they can be checked after
        // the run.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<TFormDialogs*>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (const QLabel* label : box->findChildren<QLabel*>())
                boxText += label->text();
            box->close();
        });
        answer.start(5);
        std::vector<std::string> params;
        const auto start = std::chrono::steady_clock::now();
        QVERIFY(!RunScript(params, "Lang", true, 1));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        press.stop();
        answer.stop();
        // Provider and host are reset before the checks, because a failing QVERIFY returns at once
        // and would otherwise leave them set.
        dialogs::SetProvider(nullptr);
        SetScriptHost(nullptr);
        QVERIFY(offered);
        QVERIFY(!handedOver);
        QVERIFY2(seconds < test::HangGuardSeconds(60), "the run went on after Abbruch");
        QVERIFY2(QString::fromStdString(LastScriptRun().ErrorText)
                     .endsWith("Abbruch durch den Benutzer"),
                 LastScriptRun().ErrorText.c_str());
        QVERIFY2(boxText.contains("Abbruch durch den Benutzer"), qPrintable(boxText));
        QVERIFY(!windows.FormMInfo().isVisible());
        // Both the window and the Progress state must report the progress display as closed.
        QVERIFY(!Progress().visible);
    }
};

// QTEST_MAIN supplies main with its QApplication. The moc include holds the meta-object code for
// the Q_OBJECT class declared in this file.
QTEST_MAIN(ScriptWindowTest)
#include "script_window_test.moc"
