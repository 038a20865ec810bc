// A report that waits at its QUERY dialog, run as the script editor's "Test" and through a print
// button's report group ("Drucken"), on the embedded database and on the server: the other
// workstation, a process of its own, saves a person while the dialog is open, and when the
// document is handed over no session and no lock of the report is left; nor while a failed test
// run shows its box and its list.
#include "output/windows/Oreport.h"

#include "db/sqlite_backend.h"
#include "output/Reports.h"
#include "report_hand_over.h"
#include "script_fixture.h"

#include "child_process.h"
#include "server_session.h"
#include "test_database.h"
#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QtTest>


#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace kavor::output;
namespace db = kavor::db;
namespace dialogs = kavor::dialogs;
namespace kt = kavor::test;
namespace ot = kavor::output::test;

namespace {

// Holds one engine's test database, the recording output target, the script host and the saved
// script "LISTE". The constructor registers the host with SetScriptHost and the destructor clears
// it with nullptr, so a Bench must outlive every run it starts. Each loop pass in the slots builds
// its own Bench.
struct Bench
{
    kt::TestDatabase db;
    ot::RecordingTarget target;
    FixedWidthMeasurer measurer {96};
    ScriptHost host;
    // A second server connection that counts the report's sessions and locks from outside. It
    // stays null on the embedded engine, and every check below branches on it to pick server or
    // embedded assertions.
    std::unique_ptr<kt::ServerSession> watch; // on the server only
    // Failed checks are collected as text rather than stopping at once, because most checks run
    // inside dialog and hand-over callbacks, where a QVERIFY would only return from the callback.
    // The slots print this list and verify that it is empty.
    std::vector<std::string> failures;

    explicit Bench(kavor::test::Engine engine)
        : db(kt::TestDatabase::Create(engine))
    {
        host.Connection = &db.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.ProgramPath = db.Folder().string();
        // Returns the same ScriptNow() value the script is saved with below.
        host.Now = [] { return ot::ScriptNow(); };
        SetScriptHost(&host);
        ScriptProgram().AliasKey = "KAVOR";
        // Person 2 must exist so the other workstation has a row to rename and NameOf2 can read it
        // back.
        db.WithPerson(1, "Meier").WithPerson(2, "Müller");
        if (engine == kavor::test::Engine::Postgres)
            watch = std::make_unique<kt::ServerSession>(kt::ServerBaseUri());
        // watch must already be set here, because whether it is null picks the script variant. On
        // the server the script's first output is pg_backend_pid(), which ReportPid later reads;
        // on the embedded engine it prints 0.
        SaveScript(db.Connection(), "LISTE", ot::QueryWaitingScript(watch != nullptr),
                   ot::ScriptNow(), 7, "Tester");
    }
    ~Bench() { SetScriptHost(nullptr); }

    // Reads through the program's own connection, not the report's. It yields "" when person 2 is
    // missing, so that case fails the name comparison instead of throwing.
    std::string NameOf2()
    {
        auto stmt = db.Connection().Engine().Prepare("SELECT Name FROM prs_main WHERE PersNr = 2");
        return stmt->Step() ? stmt->Column(0).Text() : "";
    }
    void Check(bool ok, const std::string& what)
    {
        if (!ok)
            failures.push_back(what);
    }

    // Runs `start` with the QUERY dialog answered after the other workstation renamed person 2.
    void RunWithQueryOpen(const std::string& newName, const std::function<void()>& start)
    {
        // This local named dialogs hides the namespace alias of the same name inside this method.
        // QueryOpen calls whileOpen from ExecuteInput before the recorder supplies the queued
        // answer "42".
        ot::QueryOpen dialogs;
        dialogs.QueueInput("42");
        bool asked = false;
        // Runs while the script is paused at QUERY after reading the persons. On the server the
        // report session must still exist, counted once without waiting, and must hold at least
        // one lock. The separate process must then rename person 2 and exit 0 within the bound.
        dialogs.whileOpen = [&] {
            asked = true;
            if (watch) {
                const std::string report = ot::ReportPid(target);
                Check(ot::ReportSessions(*watch, report, false) == "1",
                      "report session while the dialog is open");
                Check(ot::ReportLocks(*watch, report) != "0",
                      "report reads while the dialog is open");
            }
            const ot::OtherSave other = ot::RenameFromOtherWorkstation(db.ConnectPath(), newName);
            Check(other.said == "fertig", "the other workstation: " + other.said);
            Check(other.exitCode == 0, "the other workstation ended well");
            // A save that waited for the report would wait the engine's 30 s and fail.
            Check(other.took < std::chrono::seconds(20), "the other workstation saved at once");
        };
        bool handedOver = false;
        // Fires when the finished document is passed on. By then the session must be gone:
        // ReportSessions with gone=true polls up to 100 times, 20 ms apart, for "0". The session
        // must also hold no locks; on the embedded engine no report memory bound may stay open.
        host.HandOver = [&](const ScriptHandOver&) {
            handedOver = true;
            if (watch) {
                const std::string report = ot::ReportPid(target);
                // ReportPid is empty when nothing was printed or the first call has no bracket, so
                // that case gets its own failure text.
                Check(!report.empty(), "the report printed its session");
                Check(ot::ReportSessions(*watch, report, true) == "0",
                      "no report session at the hand-over");
                Check(ot::ReportLocks(*watch, report) == "0", "no report lock at the hand-over");
            } else {
                Check(db::OpenReportMemoryBounds() == 0, "no report connection at the hand-over");
            }
        };
        // Both callbacks fire during this call, so asked and handedOver are read only after it
        // returns.
        start();
        Check(asked, "the QUERY dialog was shown");
        Check(handedOver, "the document was handed over");
        // The last recorded call must be the script's final PUT. That shows the run continued past
        // QUERY to its end.
        Check(!target.calls.empty() && target.calls.back() == "PutText 1 0 [fertig]",
              "the script ran to its end");
        Check(NameOf2() == newName, "the other workstation's save is there");
    }
};

// Always includes the embedded engine. The server engine is added only when ServerBaseUri() is
// non-empty, so each slot runs once or twice.
std::vector<kavor::test::Engine> Engines()
{
    std::vector<kavor::test::Engine> engines {kavor::test::Engine::Sqlite};
    if (!kt::ServerBaseUri().empty())
        engines.push_back(kavor::test::Engine::Postgres);
    return engines;
}

} // namespace

class ReportGuardWindowTest : public QObject
{
    Q_OBJECT

private:
    // Holds the isolated user settings; as a member it lives for the whole test object.
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { kavor::test::IsolateUserSettings(m_settings.path()); }

    // Loads "LISTE" into the editor window and clicks its start button, which drives the whole
    // QUERY and hand-over sequence before the click returns.
    void TheEditorsTestRunHoldsNothingAtTheHandOver()
    {
        for (const auto engine : Engines()) {
            Bench bench(engine);
            TFormODAReport form(bench.db.Connection(), "LISTE");
            form.now = [] { return ot::ScriptNow(); };
            QVERIFY(form.LoadScript());
            form.show();
            bench.RunWithQueryOpen("Getestet",
                                   [&] { QTest::mouseClick(form.ui.Btstart, Qt::LeftButton); });
            // Each collected failure is printed first, because QVERIFY reports only the
            // expression, not which check failed.
            for (const auto& failure : bench.failures)
                qWarning("%s", failure.c_str());
            QVERIFY(bench.failures.empty());
        }
    }

    // The editor's test run of a traced script that fails while its slot stands on a row: its
    // error box and then its list "Informationen" find no session and no lock of the report.
    void TheEditorsFailedRunHoldsNothingWhileItsBoxAndListShow()
    {
        for (const auto engine : Engines()) {
            Bench bench(engine);
            // Overwrites "LISTE" with a traced script that prints its session number while T1
            // stands on its first row, then fails at FALSCH.
            SaveScript(bench.db.Connection(), "LISTE",
                       std::string("DEBUG; SQL.T1 = 'SELECT ")
                           + (bench.watch ? "pg_backend_pid()" : "0")
                           + " AS p, Name FROM prs_main ORDER BY PersNr'; PUT V, T1.P; FALSCH;",
                       ot::ScriptNow(), 7, "Tester");
            TFormODAReport form(bench.db.Connection(), "LISTE");
            form.now = [] { return ot::ScriptNow(); };
            // Follows the form's visibility, so it is true once form.show() below has run.
            bench.host.DevelopMode = [&] { return form.isVisible(); };
            QVERIFY(form.LoadScript());
            form.show();
            // Calls look before forwarding to Recorder, so the checks happen while the box or list
            // is being shown. look is called without a null check, so it must be assigned before
            // the click.
            struct WhileShown : dialogs::Recorder
            {
                std::function<void(const std::string&)> look;
                void ShowError(const std::string& text) override
                {
                    look("Fehler");
                    Recorder::ShowError(text);
                }
                void ShowMessageList(bool modal) override
                {
                    look("Informationen");
                    Recorder::ShowMessageList(modal);
                }
            } shown;
            std::vector<std::string> seen;
            // Records the order of what was shown, then checks that nothing of the report remains.
            // On the embedded engine that means no open memory bound; on the server, no session
            // and no locks.
            shown.look = [&](const std::string& what) {
                seen.push_back(what);
                if (!bench.watch) {
                    bench.Check(db::OpenReportMemoryBounds() == 0,
                                "no report connection while shown: " + what);
                    return;
                }
                const std::string report = ot::ReportPid(bench.target);
                bench.Check(!report.empty(), "the report printed its session");
                bench.Check(ot::ReportSessions(*bench.watch, report, true) == "0",
                            "no report session while shown: " + what);
                bench.Check(ot::ReportLocks(*bench.watch, report) == "0",
                            "no report lock while shown: " + what);
            };
            QTest::mouseClick(form.ui.Btstart, Qt::LeftButton);
            // The box must come first and the list second, each exactly once.
            bench.Check(seen == std::vector<std::string>{"Fehler", "Informationen"},
                        "the box, then the list");
            for (const auto& failure : bench.failures)
                qWarning("%s", failure.c_str());
            QVERIFY(bench.failures.empty());
        }
    }

    void DruckenHoldsNothingAtTheHandOver()
    {
        for (const auto engine : Engines()) {
            Bench bench(engine);
            // The group's one entry: the script above, printed.
            bench.db.Connection().ExecSQL("DELETE FROM reports WHERE Nummer = 'PST'");
            bench.db.WithRow("reports.adt", {{"Nummer", "PST"},
                                             {"Unternummer", 1},
                                             {"Bezeichnung", "Liste"},
                                             {"Datei", "LISTE"},
                                             {"Vorschau", false},
                                             {"Kopien", 1}});
            // The table must stay registered through PrintReportGroup. It is unregistered below
            // before it is destroyed at the end of the pass.
            ReportTable table(bench.db.Connection());
            SetFormReport(&table);
            bench.RunWithQueryOpen("Gedruckt", [&] { PrintReportGroup("PST", false, {"1"}); });
            SetFormReport(nullptr);
            for (const auto& failure : bench.failures)
                qWarning("%s", failure.c_str());
            QVERIFY(bench.failures.empty());
        }
    }
};

QTEST_MAIN(ReportGuardWindowTest)
#include "report_guard_window_test.moc"
