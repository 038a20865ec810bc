// Every print button prints through its report group with the parameters of what the window
// shows: personnel "PST", master data "ZMS", "ZFS", "ZKS", bookings list "BLI", booking change
// log "BLG", evaluation "ZAW". The script run is a recording fake; the chooser is not needed
// (the groups of a new database have one entry each).
#include "masterdata/windows/PStamm.h"
#include "masterdata/windows/Zeitmodell.h"
#include "recording/windows/Buch.h"
#include "recording/windows/Buchlog.h"
#include "recording/windows/auswert.h"

#include "output/Reports.h"
#include "test_database.h"

#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/sysvar.h"

#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kavor;
using kavor::test::At;

using Call = std::pair<std::string, std::vector<std::string>>; // script and parameters

// Each test gets a fresh database and a ReportTable registered as the form report. It then clicks
// a window's print button and compares the script name and parameters captured by the fake runner.
class ReportPrintButtonsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;
    // Every captured run, in call order.
    std::vector<Call> m_runs;
    std::unique_ptr<test::TestDatabase> m_db;
    std::unique_ptr<output::ReportTable> m_table;

    test::TestDatabase& Db() { return *m_db; }
    // Yields "(nothing)" with no parameters when no run was captured, so a silent button fails
    // QCOMPARE with a readable value.
    Call Last() { return m_runs.empty() ? Call {"(nothing)", {}} : m_runs.back(); }

private slots:
    void initTestCase()
    {
        kavor::test::IsolateUserSettings(m_settings.path());
        Login().LoginRights = "3333333333";
        // Replaces script running with a recorder that stores the name and parameters, ignores the
        // other two arguments, and reports success. cleanupTestCase restores it with an empty
        // function.
        output::SetScriptRunner([this](std::vector<std::string>& p, const std::string& name, bool,
                                       int) {
            m_runs.push_back({name, p});
            return true;
        });
    }
    void cleanupTestCase() { output::SetScriptRunner({}); }
    void init()
    {
        m_runs.clear();
        // Fresh per test so rows from one test never reach another. Person 7 is the only person,
        // time model 4 the only model, and account 30 the only account.
        m_db = std::make_unique<test::TestDatabase>(test::TestDatabase::Create());
        Db().WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}})
            .WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}})
            .WithRow("zm_main.adt", {{"Modell", 4}, {"Bezeichnung", "Normal"}, {"SortNr", 1}})
            .WithRow("zm_item.adt", {{"Modell", 4}, {"Tagvon", 1}, {"Tagbis", 5}})
            .WithRow("zk_main.adt", {{"Nummer", 30}, {"Name", "SALDO"}, {"Index", 3}})
            .WithBooking(7, "2024-03-04 07:58");
        // Created after the database and destroyed before it in cleanup, after it has been
        // unregistered.
        m_table = std::make_unique<output::ReportTable>(Db().Connection());
        output::SetFormReport(m_table.get());
    }
    void cleanup()
    {
        // Unregister first, then the table, then the database it reads from.
        output::SetFormReport(nullptr);
        m_table.reset();
        m_db.reset();
    }

    void PersonnelPrintsTheCurrentPerson()
    {
        masterdata::TFormPStamm form(Db().Connection(), [] { return At("2024-03-04 10:00"); });
        // With person 7 as the only row, the current person after filtering is 7.
        form.ApplyPersonnelFilter();
        form.ui.BtPrint->click();
        QCOMPARE(Last(), (Call {"PERSONALSTAMM", {"7"}}));
    }

    void MasterDataPrintsByTheSelectedNode()
    {
        SystemSettings settings;
        masterdata::TFormZeitmodell form(Db().Connection(), settings,
                                         [] { return At("2024-03-04 10:00"); });
        // The load is driven by calling Timer1Timer three times directly rather than waiting for a
        // real timer.
        form.StartLoad(11);
        for (int i = 0; i < 3; ++i)
            form.Timer1Timer();
        // A group node prints its script with one empty parameter, and a single node with its
        // first key. The range node (4, 1) prints only its model 4.
        struct Case
        {
            int kind, key0, key1;
            Call call;
        };
        const Case cases[] = {
            {NodeModels, -1, -1, {"ZEITMODELLE", {""}}},
            {NodeModel, 4, -1, {"ZEITMODELLE", {"4"}}},
            {NodeRange, 4, 1, {"ZEITMODELLE", {"4"}}},
            {NodeAccounts, -1, -1, {"ZEITKONTEN", {""}}},
            {NodeAccount, 30, -1, {"ZEITKONTEN", {"30"}}},
            {NodeCalculation, 2, -1, {"BERECHNUNGEN", {"2"}}},
        };
        for (const auto& c : cases) {
            m_runs.clear();
            form.SelectTreeNode(c.kind, c.key0, c.key1);
            // Confirms the selection took hold, so a wrong call is not blamed on the print button.
            QCOMPARE(form.SelectedNode().kind, c.kind);
            form.ui.BtPrint->click();
            QCOMPARE(Last(), c.call);
        }
        // The settings node must start no run at all.
        m_runs.clear();
        form.SelectTreeNode(NodeSettings, -1, -1);
        form.ui.BtPrint->click();
        QVERIFY(m_runs.empty());
    }

    void BookingsListPrintsThePersonAndThePeriod()
    {
        recording::TFormBuch form(Db().Connection(), [] { return At("2024-03-04 10:00"); });
        form.ui.EditPerson->setText("7");
        form.ApplyBookingFilter();
        form.ui.BtDrucken->click();
        // The period runs from the first to the last day of the injected clock's month.
        QCOMPARE(Last(), (Call {"BUCHUNGSLISTE", {"7", "2024-03-01", "2024-03-31"}}));

        recording::TFormbuchlog log(Db().Connection());
        log.ui.BtDrucken->click();
        // The change log prints with no parameters.
        QCOMPARE(Last(), (Call {"BUCHUNGSLOG", {}}));
    }

    void EvaluationPrintsThePersonsMonth()
    {
        SystemSettings settings;
        recording::TFormAuswertung form(Db().Connection(), settings,
                                        [] { return At("2024-04-15 12:00"); });
        form.show();
        form.ui.EditPersnr->setText("7");
        form.ShowPersonMonth();
        form.ui.Btprint->click();
        // The period is the whole month of this form's own clock, a month of 30 days, ending on
        // the 30th.
        QCOMPARE(Last(), (Call {"ZEITAUSWERTUNG", {"7", "2024-04-01", "2024-04-30"}}));
    }
};

QTEST_MAIN(ReportPrintButtonsTest)
#include "report_print_buttons_test.moc"
