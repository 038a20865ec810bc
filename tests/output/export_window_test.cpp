// The payroll export window: the month it opens on, the month arrows at the ends of the year
// list, a run through the button with its summary and messages, and the file and folder buttons.
#include "output/windows/export.h"

#include "output/export.h"

#include "connect_path.h"
#include "test_database.h"

#include "app/program.h"
#include "shell/Global.h"
#include "shell/divdialogs.h"
#include "shell/error.h"
#include "shell/navigation.h"
#include "shell_open.h"

#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kavor;
using namespace kavor::output;
using kavor::test::At;

namespace {

// One account with index 1 and wage type "Ü100;02", an active person 17, and a December 2024 row
// with K01 -3.25.
struct Fixture
{
    test::TestDatabase db = test::TestDatabase::Create();
    test::TempDir out;
    SystemSettings settings;
    // Read through the lambda passed in Open at each call, so a test can move the clock between
    // windows.
    double now = At("2025-01-15 10:30");

    Fixture()
    {
        settings.ExportArt = "LODAS";
        settings.ExportBerater = "4711";
        settings.ExportMandant = "12345";
        settings.ExportDatei = (out.Path() / "lodas.txt").string();
        db.WithRow("zk_main.adt",
                   {{"Name", "UEBER"},
                    {"Nummer", 1},
                    {"Index", 1},
                    {"Lohnart", "Ü100;02"},
                    {"Faktor", 1.0},
                    {"Dez", 2}})
            .WithRow("prs_main.adt", {{"PersNr", 17}, {"Name", "Kühn"}, {"Aktiv", true}})
            .WithRow("k_mon.adt", {{"Persnr", 17}, {"Datum", At("2024-12-01")}, {"K01", -3.25}});
    }

    // The window as ShowExport prepares it.
    std::unique_ptr<TformExport> Open(int year, int month)
    {
        // The lambda captures this, so the form must not outlive its Fixture.
        auto form =
            std::make_unique<TformExport>(db.Connection(), settings, [this] { return now; });
        // As ShowExport does, the caller's month is set before InitExportForm. InitExportForm
        // takes it and resets both fields to 0, as checked below.
        form->ExportYear = year;
        form->ExportMonth = month;
        form->InitExportForm();
        return form;
    }
};

QString Chosen(const TformExport& form)
{
    return form.ui.EditJahr->currentText() + " " + form.ui.EditMonat->currentText();
}

} // namespace

class ExportWindowTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so user settings written by the windows go into a
    // temporary folder.
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { test::IsolateUserSettings(m_settings.path()); }

    void OpensOnThePreviousOrTheCallersMonth()
    {
        Fixture f;
        struct Case
        {
            const char* now;
            int year, month;
            const char* chosen;
        };
        // With both values at 0, the window opens on the month before the clock's month;
        // 2025-01-15 gives 2024 Dezember.
        const Case cases[] = {
            {"2025-01-15", 0, 0, "2024 Dezember"}, // from the navigation
            {"2025-03-10", 0, 0, "2025 Februar"},
            {"2025-01-15", 2022, 7, "2022 Juli"}, // from the evaluation
            {"2025-01-15", 2026, 7, "2024 Juli"}, // listed but not taken
            {"2025-01-15", 2019, 13, "2024 Dezember"},
            {"2025-01-15", 2020, 1, "2020 Januar"}, // the first listed year
        };
        for (const auto& c : cases) {
            f.now = At(c.now);
            auto form = f.Open(c.year, c.month);
            QCOMPARE(Chosen(*form), QString(c.chosen));
            QCOMPARE(form->ExportYear, 0);
            QCOMPARE(form->ExportMonth, 0);
        }
        auto form = f.Open(0, 0);
        QCOMPARE(form->windowTitle(), QString("Datenexport"));
        // With the clock at 2025-01-15, the year list holds 2020 to 2026.
        QCOMPARE(form->ui.EditJahr->count(), 7);
        QCOMPARE(form->ui.EditJahr->itemText(0), QString("2020"));
        QCOMPARE(form->ui.EditJahr->itemText(6), QString("2026"));
        QCOMPARE(form->ui.LabelArt->text(), QString("LODAS"));
        QCOMPARE(form->ui.LabelDatei->text(), QString::fromStdString(f.settings.ExportDatei));
        QVERIFY(form->ui.Memo->toPlainText().isEmpty());
    }

    void MonthArrowsStepAcrossTheYearAndBeyondTheList()
    {
        Fixture f;
        // Up from 2024 Dezember crosses into January of the next year.
        auto form = f.Open(2026, 12); // 2026 is not taken: 2024 Dezember
        QTest::mouseClick(form->ui.BtSpinMonatUp, Qt::LeftButton);
        QCOMPARE(Chosen(*form), QString("2025 Januar"));
        QTest::mouseClick(form->ui.BtSpinMonatDown, Qt::LeftButton);
        QCOMPARE(Chosen(*form), QString("2024 Dezember"));

        // Index 6 is 2026 and index 11 is Dezember. Up goes past the list to 2027, and ChosenYear
        // reads 2027 although the list does not hold it.
        form->ui.EditJahr->setCurrentIndex(6);
        form->ui.EditMonat->setCurrentIndex(11);
        QTest::mouseClick(form->ui.BtSpinMonatUp, Qt::LeftButton);
        QCOMPARE(Chosen(*form), QString("2027 Januar"));
        QCOMPARE(form->ChosenYear(), 2027);

        // Index 0 is 2020 Januar; down leaves the list at 2019 Dezember.
        form->ui.EditJahr->setCurrentIndex(0);
        form->ui.EditMonat->setCurrentIndex(0);
        QTest::mouseClick(form->ui.BtSpinMonatDown, Qt::LeftButton);
        QCOMPARE(Chosen(*form), QString("2019 Dezember"));
        QTest::mouseClick(form->ui.BtSpinMonatUp, Qt::LeftButton);
        QCOMPARE(Chosen(*form), QString("2020 Januar"));
    }

    void ExportWritesTheFileAndShowsTheSummary()
    {
        Fixture f;
        // Records every dialog shown while it lives, so the test can check messages without
        // showing them.
        dialogs::Recorder shown;
        auto form = f.Open(0, 0);
        QTest::mouseClick(form->ui.BtExport, Qt::LeftButton);
        QVERIFY(shown.Texts().empty());
        // After a run, ExportYear and ExportMonth hold the month that was exported.
        QCOMPARE(form->ExportYear, 2024);
        QCOMPARE(form->ExportMonth, 12);
        QCOMPARE(form->ui.Memo->toPlainText(),
                 QString::fromStdString("Export\nDatei " + f.settings.ExportDatei
                                        + "\nMonat 01.12.2024\n1 Personen\n1 Datensätze"));
        // ExportLines keep the UTF-8 text "Ü100", while the file holds the code-page byte.
        QCOMPARE(form->ExportLines.back(), std::string("1;01.12.2024;-3,25;02;Ü100;17;"));

        // "Datei" shows the written file, read back from the code page, in the message list.
        QTest::mouseClick(form->ui.BtShow, Qt::LeftButton);
        // A single message-list dialog; the file's lines are looked up through ErrorLines.
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QCOMPARE(shown.ShownTexts()[0].kind, dialogs::Kind::MessageList);
        QVERIFY(
            std::find(ErrorLines().begin(), ErrorLines().end(), "1;01.12.2024;-3,25;02;Ü100;17;")
            != ErrorLines().end());
    }

    void FailuresAreShownAndTheSummaryStays()
    {
        Fixture f;
        f.settings.ExportDatei = (f.out.Path() / "fehlt" / "lodas.txt").string();
        dialogs::Recorder shown;
        auto form = f.Open(0, 0);
        QTest::mouseClick(form->ui.BtExport, Qt::LeftButton);
        QCOMPARE(shown.Texts(), std::vector<std::string>{"Schreibfehler"});
        QCOMPARE(shown.ShownTexts()[0].caption, std::string("Fehler"));
        // The summary stays in the memo although writing failed.
        QVERIFY(form->ui.Memo->toPlainText().endsWith("1 Datensätze"));
        // The failed write does not create the missing folder.
        QVERIFY(!std::filesystem::exists(f.out.Path() / "fehlt"));

        shown.Clear();
        QTest::mouseClick(form->ui.BtShow, Qt::LeftButton);
        QCOMPARE(shown.Texts(), std::vector<std::string>{"Datei nicht vorhanden"});

        // Something other than a file at the name is told as what it is; a pipe is not waited
        // on for a writer.
        const std::filesystem::path pipe = f.out.Path() / "pipe.txt";
        // mkfifo makes a named pipe; 0 means it was created.
        QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
        struct Case
        {
            std::filesystem::path name;
            std::string reason;
        };
        const Case cases[] = {
            {f.out.Path(), "Der Name ist ein Ordner."},
            {pipe, "Der Name ist keine gewöhnliche Datei."},
            {"/dev/null", "Der Name ist keine gewöhnliche Datei."},
        };
        for (const Case& c : cases) {
            f.settings.ExportDatei = c.name.string();
            // A fresh window is opened from the changed settings for each name.
            auto other = f.Open(0, 0);
            shown.Clear();
            QTest::mouseClick(other->ui.BtShow, Qt::LeftButton);
            QCOMPARE(shown.Texts(),
                     std::vector<std::string>{"Die Datei " + c.name.string()
                                              + " kann nicht gelesen werden (" + c.reason + ")"});
            QCOMPARE(shown.ShownTexts()[0].caption, std::string("Fehler"));
        }
        f.settings.ExportDatei = (f.out.Path() / "fehlt" / "lodas.txt").string();

        // No export file set: refused with the setting's name, no counts shown.
        shown.Clear();
        f.settings.ExportDatei = "  ";
        auto blank = f.Open(0, 0);
        QTest::mouseClick(blank->ui.BtExport, Qt::LeftButton);
        QCOMPARE(shown.Texts(), std::vector<std::string>{output::NoExportFile});
        QVERIFY(blank->ui.Memo->toPlainText().isEmpty());
        // The blank window is closed before the first window is used again.
        blank.reset();
        f.settings.ExportDatei = (f.out.Path() / "fehlt" / "lodas.txt").string();

        // A year typed as text that names no year writes nothing.
        shown.Clear();
        // The first window, opened on the missing-folder name, is used again; "abc" in the
        // editable year box names no year.
        form->ui.EditJahr->setEditText("abc");
        QTest::mouseClick(form->ui.BtExport, Qt::LeftButton);
        QCOMPARE(shown.Texts(), std::vector<std::string>{"Ungültiges Jahr"});
        QVERIFY(form->ui.Memo->toPlainText().isEmpty());

        // A table that cannot be opened is told, not thrown past the window.
        shown.Clear();
        form->ui.EditJahr->setEditText("2024");
        // With k_mon dropped, reading the month rows fails. The window shows an Error dialog and
        // leaves the memo empty.
        f.db.Connection().ExecSQL("DROP TABLE \"k_mon\"");
        QTest::mouseClick(form->ui.BtExport, Qt::LeftButton);
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QCOMPARE(shown.ShownTexts()[0].kind, dialogs::Kind::Error);
        QVERIFY(form->ui.Memo->toPlainText().isEmpty());
    }

    void FolderButtonOpensTheFoldersOfThePath()
    {
        Fixture f;
        std::vector<std::string> opened;
        // The stub records the requested file and reports success, so no real program is started.
        // The previous runner is returned for restoring.
        auto previous = SetShellRunner([&](const ShellRequest& r) {
            opened.push_back(r.file);
            return ShellSucceeded;
        });
        auto form = f.Open(0, 0);
        QTest::mouseClick(form->ui.BtOrdner, Qt::LeftButton);
        // Restored before QCOMPARE, because a failing QCOMPARE returns from the slot and would
        // leave the stub in place for later tests.
        SetShellRunner(previous);
        // BtOrdner asks once to open the folder holding the export file.
        QCOMPARE(opened, std::vector<std::string>{f.out.Path().string()});
    }

    void ShowsModallyUntilClosed()
    {
        Fixture f;
        QString chosen;
        // Called when a modal widget appears; closing it lets ShowExport return.
        test::OnModal([&](QWidget* w) {
            auto* form = qobject_cast<TformExport*>(w);
            if (form)
                chosen = Chosen(*form);
            w->close();
        });
        // The caller's month 2023 Mai is taken because it lies within the year list.
        ShowExport(f.db.Connection(), f.settings, 2023, 5, [&] { return f.now; });
        QCOMPARE(chosen, QString("2023 Mai"));
    }

    // Item 406 opens the export on the program's connection and settings, on the month before
    // the current one.
    void NavigationItemOpensOnThePreviousMonth()
    {
        Fixture f;
        TFormGlobal global({}, f.out.Path().string() + "/");
        // PointAt aims the main connection at the test database before Connect.
        test::PointAt(global.AdsMain, f.db.ConnectPath()); // a data folder or the test server
        global.AdsMain.Connect();
        global.settings = f.settings;
        // The global and the registered openers let item 406 find the connection and settings.
        SetFormGlobal(&global);
        RegisterModuleOpeners();
        QString chosen, datei;
        test::OnModal([&](QWidget* w) {
            if (auto* form = qobject_cast<TformExport*>(w)) {
                chosen = Chosen(*form);
                datei = form->ui.LabelDatei->text();
            }
            w->close();
        });
        // The navigation item opens on the real date, not on f.now, so the expected month comes
        // from QDate::currentDate.
        const QDate before = QDate::currentDate().addMonths(-1);
        QVERIFY(OpenNavigationItem(406));
        // Cleared before comparing, for the same reason the shell runner is restored early.
        SetFormGlobal(nullptr);
        ClearNavigationOpeners();
        QCOMPARE(chosen,
                 QString::number(before.year()) + " "
                     + QLocale(QLocale::German).monthName(before.month()));
        // The window shows the file named in the global's settings.
        QCOMPARE(datei, QString::fromStdString(f.settings.ExportDatei));
    }
};

// QTEST_MAIN runs initTestCase first, then each private slot in turn.
QTEST_MAIN(ExportWindowTest)
#include "export_window_test.moc"
