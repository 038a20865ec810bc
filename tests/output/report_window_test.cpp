// The report table window "Reporttabelle" on a real database: the group choice, the buttons
// new, up, delete and "Menü testen" (through the real chooser "Auswahl Reports"), and rights.
#include "output/windows/Oreport.h"
#include "output/windows/Reports.h"
#include "output/windows/RepSel.h"

#include "output/Reports.h"
#include "test_database.h"

#include "db/table.h"
#include "shell/common.h"
#include "shell/divdialogs.h"

#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kavor;
using namespace kavor::output;

namespace {

// Reads one group's rows directly from reports.adt as "sub-number:file" in index order,
// independently of the window's own model.
QStringList Entries(db::Connection& c, const std::string& group)
{
    db::Table t(c, "reports.adt");
    t.SetIndexFieldNames("NUMMER;UNTERNUMMER");
    t.Open();
    t.SetRange({group}, {group});
    QStringList out;
    for (t.First(); !t.Eof(); t.Next())
        out << QString::fromStdString(t.FieldByName("Unternummer").AsString() + ":"
                                      + t.FieldByName("Datei").AsString());
    return out;
}

} // namespace

// Each test slot builds a fresh database, table and window; initTestCase installs the real chooser
// and a recording script runner once for all slots.
class ReportWindowTest : public QObject
{
    Q_OBJECT

private:
    // Kept as a member, so the temporary settings folder lasts for the whole run.
    QTemporaryDir m_settings;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_runs;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
        // The real "Auswahl Reports" dialog is used, and tests answer it through OnModal.
        InstallReportChooser();
        SetScriptRunner([this](std::vector<std::string>& p, const std::string& name, bool, int) {
            m_runs.push_back({name, p});
            return true;
        });
    }
    // The runner lambda captures this, so it is removed before the test object is destroyed.
    void cleanupTestCase() { SetScriptRunner({}); }
    // Runs before each slot, so each slot starts with the same rights string and an empty run
    // list, whatever the previous slot changed.
    void init()
    {
        Login().LoginRights = "3333333333";
        m_runs.clear();
    }

    // New adds BLI_MONAT with its file name upper-cased as entry 2 and makes it current; Up swaps
    // it to 1; Delete answered Yes leaves one row.
    void ButtonsKeepTheGroupsEntries()
    {
        auto db = test::TestDatabase::Create(); // with the starter entries, one per group
        ReportTable table(db.Connection());
        TFormReport form(table);
        form.show();
        form.ui.CboxGruppe->setCurrentIndex(0); // "BLI Buchungsliste (...)"
        QCOMPARE(table.ReportGroupCode(), std::string("BLI"));
        // The starter database holds one entry per group, so BLI shows one row.
        QCOMPARE(form.ui.dbGrid->model()->rowCount(), 1);
        QVERIFY(form.ui.BtNeu->isEnabled());

        dialogs::Recorder shown;
        dialogs::Answer entry;
        entry.yes = true;
        entry.values = {"Monatsliste", "bli_monat"};
        shown.QueueAnswer(entry);
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        QCOMPARE(Entries(db.Connection(), "BLI"),
                 (QStringList {"1:BUCHUNGSLISTE", "2:BLI_MONAT"}));
        QCOMPARE(form.ui.dbGrid->model()->rowCount(), 2);

        QTest::mouseClick(form.ui.BtUp, Qt::LeftButton); // the new row is current
        QCOMPARE(Entries(db.Connection(), "BLI"),
                 (QStringList {"1:BLI_MONAT", "2:BUCHUNGSLISTE"}));

        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(Entries(db.Connection(), "BLI").size(), 1);
        // The last text shown is the delete question.
        QCOMPARE(shown.Texts().back(), std::string("Reporteintrag löschen ?"));
    }

    // The modal handler checks that the chooser is open, notes whether the CheckBeleg box is
    // visible and how many titles are listed, and presses OK; PST has one starter entry, so its
    // script runs once with P1 to P3.
    void TestButtonShowsTheChooserWithItsCheckBox()
    {
        auto db = test::TestDatabase::Create();
        ReportTable table(db.Connection());
        TFormReport form(table);
        form.show();
        form.ui.CboxGruppe->setCurrentText("PST");
        bool checkShown = false;
        int titles = 0;
        test::OnModal([&](QWidget* w) {
            auto* chooser = qobject_cast<TFormReportSelect*>(w);
            QVERIFY(chooser);
            QCOMPARE(chooser->windowTitle(), QString("Auswahl Reports"));
            checkShown = chooser->ui.CheckBeleg->isVisible();
            titles = chooser->ui.ListReports->count();
            QTest::mouseClick(chooser->ui.BtOk, Qt::LeftButton);
        });
        QTest::mouseClick(form.ui.BtTest, Qt::LeftButton);
        QVERIFY(checkShown);
        QCOMPARE(titles, 1);
        QCOMPARE(m_runs.size(), size_t(1));
        QCOMPARE(m_runs[0].first, std::string("PERSONALSTAMM"));
        QCOMPARE(m_runs[0].second, (std::vector<std::string> {"P1", "P2", "P3"}));
    }

    // Edit opens a modal editor captioned with the current entry's script name; the handler closes
    // it, so the click returns.
    void EditOpensTheScriptOfTheCurrentEntry()
    {
        auto db = test::TestDatabase::Create();
        ReportTable table(db.Connection());
        TFormReport form(table);
        form.show();
        form.ui.CboxGruppe->setCurrentText("ZAW");
        QString caption;
        QString text;
        test::OnModal([&](QWidget* w) {
            caption = w->windowTitle();
            if (auto* editor = qobject_cast<TFormODAReport*>(w))
                text = editor->ui.Editor->toPlainText();
            w->close();
        });
        QTest::mouseClick(form.ui.BtBearbeiten, Qt::LeftButton);
        QCOMPARE(caption, QString("Report Script ZEITAUSWERTUNG"));
        QVERIFY(text.contains("NEW2 'Zeitauswertung';"));
    }

    // After a print through the registered table, a new window given FollowGroupText selects the
    // group that was printed.
    void APrintRunShowsItsGroupAtTheNextOpening()
    {
        auto db = test::TestDatabase::Create();
        ReportTable table(db.Connection());
        PrintReportGroup("ZAW", false, {"1"}); // no program table: nothing happens
        SetFormReport(&table);
        QVERIFY(!PrintReportGroup("ZAW", false, {"7", "2024-03-01", "2024-03-31"}));
        // Unregistering before `table` goes out of scope keeps later slots from printing through
        // it.
        SetFormReport(nullptr);
        // Only the second call ran a script, because the first one came before any table was
        // registered.
        QCOMPARE(m_runs.size(), size_t(1));
        TFormReport form(table);
        form.FollowGroupText();
        QCOMPARE(form.ui.CboxGruppe->currentText(), QString("ZAW"));
    }

    // With this rights string, New, Test and Up are disabled and the grid is read-only.
    void ViewRightsLockTheButtons()
    {
        Login().LoginRights = "3333333133";
        auto db = test::TestDatabase::Create();
        ReportTable table(db.Connection());
        TFormReport form(table);
        form.show();
        form.ui.CboxGruppe->setCurrentText("BLI");
        QVERIFY(!form.ui.BtNeu->isEnabled());
        QVERIFY(!form.ui.BtTest->isEnabled());
        QVERIFY(!form.ui.BtUp->isEnabled());
        QVERIFY(form.ui.dbGrid->ReadOnly());
    }
};

// QTEST_MAIN runs initTestCase, then each private slot with init before it, then cleanupTestCase.
QTEST_MAIN(ReportWindowTest)
#include "report_window_test.moc"
