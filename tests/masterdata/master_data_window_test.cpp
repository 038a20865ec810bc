// The master-data window on a real database: the tree after the deferred load, page selection
// by item kind, "mehr..." showing every account, new models and day ranges through the button
// and F9 with queued answers, deletions, and F9 for a user whose rights lock the button.
#include "masterdata/windows/Zeitmodell.h"

#include "masterdata/windows/formula_editor.h"

#include "clerk_typing.h"
#include "connect_path.h"
#include "test_database.h"

#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/Scan.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/sysvar.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"

#include "ui_test_support.h"

#include <QClipboard>
#include <QFontInfo>
#include <QHeaderView>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

#include <QTreeWidgetItemIterator>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace kavor;
using namespace kavor::masterdata;

namespace {

// Collects each item's first-column text in pre-order, so parents come before their children, as
// in the expected lists.
std::vector<std::string> TreeTexts(TFormZeitmodell& form)
{
    std::vector<std::string> out;
    for (QTreeWidgetItemIterator it(form.ui.TreeView); *it; ++it)
        out.push_back((*it)->text(0).toStdString());
    return out;
}

// Counts rows by walking a fresh table, so it sees what was stored.
int CountRows(db::Connection& c, const char* table)
{
    db::Table t(c, table);
    t.Open();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next())
        ++n;
    return n;
}

// Model 1 has one range, days 1 to 5, and model 2 has none. The accounts are 10, 20 and 30 with
// Index 1 to 3. The expected tree texts and keys in the tests refer to these rows.
test::TestDatabase TwoModelsThreeAccounts()
{
    auto db = test::TestDatabase::Create();
    db.WithRow("zm_main.adt", {{"Modell", 1}, {"SortNr", 1}, {"Bezeichnung", "Normal"}})
        .WithRow("zm_main.adt", {{"Modell", 2}, {"SortNr", 2}, {"Bezeichnung", "Schicht"}})
        .WithRow("zm_item.adt", {{"Modell", 1}, {"Tagvon", 1}, {"Tagbis", 5}})
        .WithRow("zk_main.adt", {{"Nummer", 10}, {"Bezeichnung", "Ist"}, {"Index", 1}})
        .WithRow("zk_main.adt", {{"Nummer", 20}, {"Bezeichnung", "Soll"}, {"Index", 2}})
        .WithRow("zk_main.adt", {{"Nummer", 30}, {"Bezeichnung", "Saldo"}, {"Index", 3}});
    return db;
}

// StartLoad defers the tree, and the third timer tick builds it, as
// LoadBuildsTheTreeAndSelectsTheStartRoot shows. The tests below see startKind 11 open the model
// list, 21 the account grid and 41 the settings page.
void Loaded(TFormZeitmodell& form, int startKind)
{
    form.StartLoad(startKind);
    for (int i = 0; i < 3; ++i)
        form.Timer1Timer();
}

// The window on a laptop's screen, active as the clerk's, with its accounts' page loaded; false
// when it does not become active.
bool ShownOnTheAccounts(TFormZeitmodell& form)
{
    form.resize(1200, 760);
    form.show();
    // Grid clicks and key presses need an active window. Activation can fail, so false lets the
    // caller QVERIFY it.
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowActive(&form))
        return false;
    Loaded(form, 21);
    return true;
}

// Only entries of area EINSTELL, in the log's default order.
std::vector<std::string> SettingsLog(db::Connection& c)
{
    db::Table log(c, "log.adt");
    log.Open();
    std::vector<std::string> out;
    for (log.First(); !log.Eof(); log.Next())
        if (log.FieldByName("Bereich").AsString() == "EINSTELL")
            out.push_back(log.FieldByName("Text").AsString());
    return out;
}

// Stores every page key as memory holds it: a workstation whose memory is what it read at start.
void StoreAsStarted(db::Connection& c, const SystemSettings& s)
{
    // Booleans are stored as "1" and "0", as the expected GetSysVar values show.
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    const std::pair<const char*, std::string> keys[] = {
        {"RUNDEN6", flag(s.Runden6)},
        {"RUNDENKOMMT", std::to_string(s.RundenKommt)},
        {"RUNDENGEHT", std::to_string(s.RundenGeht)},
        {"KURZPAUSE", std::to_string(s.KurzPause)},
        {"PAUSENACHT", flag(s.PauseNacht)},
        {"STANDARDFEHLZEIT", std::to_string(s.StandardFehlzeit)},
        {"AUTOZEIT", TimeToHHMM(s.AutoZeit)},
        {"AUTOZUGANG", flag(s.AutoZugang)},
        {"FEHLNURSOLL", flag(s.FehlNurSoll)},
        {"AUSTRITTLETZTERTAG", flag(s.AustrittLetzterTag)},
        {"EXPORTART", s.ExportArt},
        {"EXPORTDATEI", s.ExportDatei},
        {"EXPORTBERATER", s.ExportBerater},
        {"EXPORTMANDANT", s.ExportMandant}};
    // QVERIFY in a void helper returns only from the helper, so the calling test carries on after
    // a failed store.
    for (const auto& [key, value] : keys)
        QVERIFY(SetSysVar(c, key, value));
}

// Returns "(missing)" when formula nummer has no row, so a failed comparison shows a readable
// value.
std::string StoredFormula(db::Connection& c, int nummer)
{
    db::Table t(c, "zm_form.adt");
    t.SetIndexFieldNames("NUMMER");
    t.Open();
    return t.FindKey({nummer}) ? t.FieldByName("text").AsString() : "(missing)";
}

// Sends key to FormKeyDown and returns it afterwards. The form sets it to 0 when it takes the key:
// F9 comes back 0 below, while F5 comes back unchanged.
int F(TFormZeitmodell& form, int key)
{
    form.FormKeyDown(nullptr, key, Qt::NoModifier);
    return key;
}

} // namespace

class MasterDataWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;
    // The fixed "now" for every form's clock.
    double m_now = test::At("2024-05-06 09:00");
    // The settings passed to each form. Tests reset or preset them and check what a save writes
    // back into them.
    SystemSettings m_system;

private slots:
    void initTestCase()
    {
        // Run once more with the database on the test server; skipped without one.
        if (const std::string why = test::Unavailable(test::DefaultEngine()); !why.empty())
            QSKIP(why.c_str());
        test::IsolateUserSettings(m_settings.path());
        Login().LoginPersNr = 7;
        Login().LoginRights = "3333333333";
    }
    // A test that lowers the rights and fails half-way leaves them to no other test.
    void init() { Login().LoginRights = "3333333333"; }

    void LoadBuildsTheTreeAndSelectsTheStartRoot()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        QCOMPARE(form.windowTitle(), QStringLiteral("Zeitabrechnung Stammdaten"));
        form.StartLoad(21);
        form.Timer1Timer();
        form.Timer1Timer();
        QCOMPARE(form.ui.TreeView->topLevelItemCount(), 0); // not before the third tick
        form.Timer1Timer();
        // Models show as "SortNr [Modell] Bezeichnung" and ranges as "Tag von - Tag bis". The two
        // calculations come with a new test database, which
        // DeletedProcedureReturnsEmptyAtTheNextLoad counts as 2 rows in zm_form.adt.
        const std::vector<std::string> expected = {
            "Zeitmodelle", "1 [1] Normal", "Tag 1 - Tag 5", "2 [2] Schicht", "Zeitkonten",
            "10 Ist",      "20 Soll",      "30 Saldo",      "Berechnungen",  "1 TAG",
            "2 MONAT",     "Einstellungen", "Export"};
        QCOMPARE(TreeTexts(form), expected);
        // Start kind 21 selects the accounts root, and its page is the account grid.
        QCOMPARE(form.SelectedNode().kind, int(NodeAccounts));
        QCOMPARE(form.CurrentPage(), PageAccountGrid);
        QVERIFY(form.ui.TreeView->topLevelItem(0)->font(0).bold());
        QVERIFY(form.ui.BtPrint->isEnabled());
        QVERIFY(form.ui.BtMenu->isHidden());
    }

    void EachKindShowsItsPageAndPositionsItsTable()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 11);
        QCOMPARE(form.CurrentPage(), PageModelList);
        struct Case
        {
            int kind, key0, key1;
            MasterPage page;
        };
        // Each kind shows its own page. The calculations root, NodeCalculations, shows the empty
        // page.
        for (const Case c : {Case{NodeModel, 2, -1, PageModel}, Case{NodeRange, 1, 1, PageRange},
                             Case{NodeAccount, 20, -1, PageAccount},
                             Case{NodeCalculation, 2, -1, PageCalculation},
                             Case{NodeSettings, -1, -1, PageSettings},
                             Case{NodeExport, -1, -1, PageExportSettings},
                             Case{NodeCalculations, -1, -1, PageEmpty}}) {
            // key0 and key1 name the row: the model, the model and Tagvon for a range, the account
            // or the calculation number. -1 marks an unused key.
            form.SelectTreeNode(c.kind, c.key0, c.key1);
            QCOMPARE(form.CurrentPage(), c.page);
            QCOMPARE(form.SelectedNode().kind, c.kind);
        }
        form.SelectTreeNode(NodeModel, 1, -1);
        QCOMPARE(form.Models().FieldByName("Bezeichnung").AsString(), std::string("Normal"));
        form.SelectTreeNode(NodeAccount, 30, -1);
        QCOMPARE(form.Accounts().FieldByName("Bezeichnung").AsString(), std::string("Saldo"));
        // No match: selection and page stay.
        form.SelectTreeNode(NodeModel, 99, -1);
        QCOMPARE(form.CurrentPage(), PageAccount);
        // Still account 30 from the last successful selection.
        QCOMPARE(form.SelectedNode().key0, 30);
    }

    void WithoutModelsOnlyTheModelRootIsReachable()
    {
        auto db = test::TestDatabase::Create();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        // Without models only the models root is built, so start kind 21 finds nothing to select
        // and the selected kind stays 0.
        Loaded(form, 21);
        QCOMPARE(TreeTexts(form), std::vector<std::string>{"Zeitmodelle"});
        QCOMPARE(form.SelectedNode().kind, 0);
        QCOMPARE(form.CurrentPage(), PageEmpty);
    }

    void MoreShowsEveryAccountAndSelectsTheTwentieth()
    {
        auto db = TwoModelsThreeAccounts();
        // Adds accounts 40 to 250 with Index 4 to 25, 25 accounts in all.
        for (int i = 4; i <= 25; ++i)
            db.WithRow("zk_main.adt", {{"Nummer", i * 10}, {"Bezeichnung", "K"}, {"Index", i}});
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 21);
        QCOMPARE(form.SelectedNode().kind, int(NodeAccounts));
        // Selecting the "mehr..." item loads every account. The result arrives later, hence
        // QTRY_VERIFY.
        form.SelectTreeNode(NodeMoreAccounts, -1, -1);
        QTRY_VERIFY(form.ShowAllAccounts() && form.SelectedNode().kind == NodeAccount);
        // Account 200 is the twentieth by number: 10, 20, …, 200.
        QCOMPARE(form.SelectedNode().key0, 200);
        QCOMPARE(form.CurrentPage(), PageAccount);
        // All 25 accounts are now children of the accounts root, the second top-level item.
        QCOMPARE(form.ui.TreeView->topLevelItem(1)->childCount(), 25);
    }

    void NewModelAndRangeThroughButtonAndF9()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 11);
        dialogs::Recorder shown;
        // Answered no, the new-model question creates nothing.
        shown.QueueAnswers({false});
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zm_main.adt"), 2);

        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zm_main.adt"), 3);
        QCOMPARE(form.SelectedNode().kind, int(NodeModel));
        // The new model gets number 3 and SortNr 3, hence "3 [3] Neu".
        QCOMPARE(form.SelectedNode().text, std::string("3 [3] Neu"));
        QCOMPARE(form.CurrentPage(), PageModel);

        // F9 on the new model adds its first range and selects it.
        shown.QueueAnswers({true});
        QCOMPARE(F(form, Qt::Key_F9), 0);
        QCOMPARE(form.SelectedNode().kind, int(NodeRange));
        // The first range spans day 1 to day 1.
        QCOMPARE(form.SelectedNode().text, std::string("Tag 1 - Tag 1"));
        QCOMPARE(form.CurrentPage(), PageRange);

        // Deleting the range, then the model.
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        // Deleting a range selects its model, here model 3.
        QCOMPARE(form.SelectedNode().kind, int(NodeModel));
        QCOMPARE(form.SelectedNode().key0, 3);
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zm_main.adt"), 2);
        // After model 3 goes, model 2 is selected.
        QCOMPARE(form.SelectedNode().key0, 2);
        // Every queued answer was consumed, so each click asked exactly once.
        QCOMPARE(shown.PendingAnswers(), size_t(0));
    }

    void NewAndDeletedAccountSelectTheirItem()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 21);
        dialogs::Recorder shown;
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        QCOMPARE(form.SelectedNode().kind, int(NodeAccount));
        // The new account is number 40, after the highest stored number, 30.
        QCOMPARE(form.SelectedNode().key0, 40);
        QCOMPARE(CountRows(db.Connection(), "zk_main.adt"), 4);
        // The account page deletes the shown account.
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zk_main.adt"), 3);
        // After the delete either another account or the accounts root may be selected.
        QVERIFY(form.SelectedNode().kind == NodeAccount || form.SelectedNode().kind == NodeAccounts);
    }

    void ViewOnlyUserChangesNothingNotEvenByF9()
    {
        auto db = TwoModelsThreeAccounts();
        m_system = SystemSettings{};
        Login().LoginRights = "3313333333"; // area 3 view only
        // Read before the form opens, to show that the click on the disabled option stores
        // nothing.
        const std::string exitDay = GetSysVar(db.Connection(), "AUSTRITTLETZTERTAG");
        {
            TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
            Loaded(form, 11);
            QVERIFY(ControlReadOnly(form.ui.BtNeu));
            QVERIFY(form.ui.EditModellSortNr->isReadOnly());
            QVERIFY(!form.ui.BtAufwaerts->isEnabled());
            QVERIFY(!form.ui.BtAbwaerts->isEnabled());
            QVERIFY(form.ui.SpinRundenKommt->isReadOnly());
            QVERIFY(!form.ui.RbLetzterTag->isEnabled());
            QVERIFY(!form.ui.RbNachLetztem->isEnabled());
            QVERIFY(!form.ui.BtSpeichern->isEnabled());
            dialogs::Recorder shown;
            QCOMPARE(F(form, Qt::Key_F9), 0); // taken, but nothing is created
            QVERIFY(shown.Texts().empty());
            QCOMPARE(CountRows(db.Connection(), "zm_main.adt"), 2);
            form.SelectTreeNode(NodeSettings, -1, -1);
            // A click on the disabled option changes nothing, and the other option stays checked.
            QTest::mouseClick(form.ui.RbLetzterTag, Qt::LeftButton);
            QVERIFY(form.ui.RbNachLetztem->isChecked());
            // Closing saves pending settings for a user with rights, as
            // AutoTimeZeroSwitchesTheAutomaticOffAndClosingSavesPendingChanges shows. Here it must
            // store nothing.
            form.close();
        }
        QCOMPARE(GetSysVar(db.Connection(), "AUSTRITTLETZTERTAG"), exitDay);
        // Memory is untouched as well.
        QVERIFY(!m_system.AustrittLetzterTag);

        Login().LoginRights = "3333333333";
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 11);
        QVERIFY(!form.ui.EditModellSortNr->isReadOnly());
        QVERIFY(form.ui.RbLetzterTag->isEnabled());
        dialogs::Recorder shown;
        shown.QueueAnswers({true});
        QCOMPARE(F(form, Qt::Key_F9), 0);
        QCOMPARE(CountRows(db.Connection(), "zm_main.adt"), 3);
        // F5 is not taken, so the key comes back unchanged.
        int other = Qt::Key_F5;
        form.FormKeyDown(nullptr, other, Qt::NoModifier);
        QCOMPARE(other, int(Qt::Key_F5));
    }

    // The page shows memory; a save writes the keys changed on the page and logs them with the
    // values they replaced; a key another workstation stored meanwhile and this user left alone
    // keeps the other's value, on the page and in memory too.
    void SettingsPageShowsMemoryAndSavesTheChangedKeysWithOneLogEntry()
    {
        auto db = TwoModelsThreeAccounts();
        m_system = SystemSettings{};
        m_system.RundenKommt = 3;
        m_system.KurzPause = 10;
        // 22.0 / 24.0 is 22:00 as a fraction of a day, shown as "22:00".
        m_system.AutoZeit = 22.0 / 24.0;
        m_system.AutoZugang = true;
        m_system.StandardFehlzeit = 4;
        auto& c = db.Connection();
        // The database holds what memory holds, as on a workstation that has just started.
        StoreAsStarted(c, m_system);
        TFormZeitmodell form(c, m_system, [&] { return m_now; });
        Loaded(form, 41);
        QCOMPARE(form.CurrentPage(), PageSettings);
        QCOMPARE(form.ui.SpinRundenKommt->value(), 3);
        QCOMPARE(form.ui.EditAutoZeit->text(), QStringLiteral("22:00"));
        QVERIFY(form.ui.RbRunden15->isChecked());
        // AustrittLetzterTag false shows as RbNachLetztem.
        QVERIFY(form.ui.RbNachLetztem->isChecked());
        // Nothing has changed yet, so Speichern is off.
        QVERIFY(!form.ui.BtSpeichern->isEnabled());

        form.ui.RbRunden6->setChecked(true);
        form.ui.SpinKurzPause->setValue(12);
        QVERIFY(form.ui.BtSpeichern->isEnabled());
        // A rebuild keeps the unsaved change savable.
        form.BuildMasterTree();
        QVERIFY(form.ui.BtSpeichern->isEnabled());
        QVERIFY(SetSysVar(c, "RUNDENGEHT", "2")); // another workstation
        QTest::mouseClick(form.ui.BtSpeichern, Qt::LeftButton);
        QVERIFY(!form.ui.BtSpeichern->isEnabled());
        QVERIFY(m_system.Runden6);
        QCOMPARE(m_system.KurzPause, 12);
        // RUNDENGEHT was left alone here, so the other workstation's 2 is taken into memory and
        // onto the page.
        QCOMPARE(m_system.RundenGeht, 2);
        QCOMPARE(form.ui.SpinRundenGeht->value(), 2);
        const std::vector<std::pair<const char*, std::string>> stored = {
            {"RUNDEN6", "1"},           {"RUNDENKOMMT", "3"}, {"RUNDENGEHT", "2"},
            {"KURZPAUSE", "12"},        {"PAUSENACHT", "1"},  {"STANDARDFEHLZEIT", "4"},
            {"AUTOZEIT", "22:00"},      {"AUTOZUGANG", "1"},  {"FEHLNURSOLL", "0"},
            {"AUSTRITTLETZTERTAG", "0"}};
        for (const auto& [key, value] : stored)
            QCOMPARE(GetSysVar(c, key), value);
        // One entry for the save, its lines ending in \r, each a label and the value now stored.
        QCOMPARE(
            SettingsLog(c),
            std::vector<std::string>{"Einstellungen geändert neu :\rRundenkommt 3\rRundengeht 2\r"
                                     "Kurzpause 12\rPause Nachtzuschl. 1\rStandardfehlzeit 4\r"
                                     "Autozeit 22:00\rAutozugang 1\r"});
    }

    // A key this user changed was stored by another workstation meanwhile: the message says so,
    // nothing is written, the typed value stays and "Speichern" stays on; saving again writes it.
    void SettingsChangedMeanwhileAreNotOverwrittenAndTheTypedValueStays()
    {
        auto db = TwoModelsThreeAccounts();
        m_system = SystemSettings{};
        auto& c = db.Connection();
        StoreAsStarted(c, m_system);
        TFormZeitmodell form(c, m_system, [&] { return m_now; });
        Loaded(form, 41);
        // KURZPAUSE and RUNDENKOMMT are changed here. Then KURZPAUSE is also stored elsewhere, and
        // RUNDENGEHT only elsewhere.
        form.ui.SpinKurzPause->setValue(12);
        form.ui.SpinRundenKommt->setValue(4);
        QVERIFY(SetSysVar(c, "KURZPAUSE", "10")); // another workstation
        QVERIFY(SetSysVar(c, "RUNDENGEHT", "2"));
        dialogs::Recorder shown;
        QTest::mouseClick(form.ui.BtSpeichern, Qt::LeftButton);
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QCOMPARE(shown.ShownTexts()[0].kind, dialogs::Kind::Error);
        const std::string text = shown.ShownTexts()[0].text;
        QVERIFY2(text.find("an einem anderen Arbeitsplatz geändert") != std::string::npos,
                 text.c_str());
        QVERIFY2(text.find("Kurzpause ist jetzt \"10\"") != std::string::npos, text.c_str());
        QVERIFY2(text.find("Es wurde nichts gespeichert") != std::string::npos, text.c_str());
        QCOMPARE(form.ui.SpinKurzPause->value(), 12);
        QCOMPARE(form.ui.SpinRundenKommt->value(), 4);
        QCOMPARE(form.ui.SpinRundenGeht->value(), 2); // left alone: the stored value
        QVERIFY(form.ui.BtSpeichern->isEnabled());
        QCOMPARE(GetSysVar(c, "KURZPAUSE"), std::string("10"));
        // Still the value stored from a default SystemSettings, so nothing of this save was
        // written.
        QCOMPARE(GetSysVar(c, "RUNDENKOMMT"), std::string("7"));
        QVERIFY(SettingsLog(c).empty());
        // Memory takes the other workstation's 10, while the page keeps the typed 12.
        QCOMPARE(m_system.KurzPause, 10);

        // The second save writes the typed values without a new message.
        QTest::mouseClick(form.ui.BtSpeichern, Qt::LeftButton);
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QVERIFY(!form.ui.BtSpeichern->isEnabled());
        QCOMPARE(GetSysVar(c, "KURZPAUSE"), std::string("12"));
        QCOMPARE(GetSysVar(c, "RUNDENKOMMT"), std::string("4"));
        QCOMPARE(GetSysVar(c, "RUNDENGEHT"), std::string("2"));
        QCOMPARE(SettingsLog(c).size(), std::size_t(1));
        // The entry lists the saved values, starting with the typed Rundenkommt 4.
        QVERIFY(SettingsLog(c)[0].starts_with(
            "Einstellungen geändert neu :\rRundenkommt 4\rRundengeht 2\r"
            "Kurzpause 12\r"));
    }

    void AutoTimeZeroSwitchesTheAutomaticOffAndClosingSavesPendingChanges()
    {
        auto db = TwoModelsThreeAccounts();
        m_system = SystemSettings{};
        m_system.AutoZeit = 0.5;
        StoreAsStarted(db.Connection(), m_system);
        {
            TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
            Loaded(form, 41);
            // "00:00" stores 0.0 in memory and on the database.
            form.ui.EditAutoZeit->setText(QStringLiteral("00:00"));
            form.ui.RbLetzterTag->setChecked(true);
            form.ui.EditExportMandant->setText(QStringLiteral("4711"));
            // Closing saves the pending changes of both the settings and the export page.
            form.close();
        }
        QCOMPARE(m_system.AutoZeit, 0.0);
        QVERIFY(m_system.AustrittLetzterTag);
        QCOMPARE(GetSysVar(db.Connection(), "AUTOZEIT"), std::string("00:00"));
        QCOMPARE(GetSysVar(db.Connection(), "AUSTRITTLETZTERTAG"), std::string("1"));
        QCOMPARE(GetSysVar(db.Connection(), "EXPORTMANDANT"), std::string("4711"));
        // Two EINSTELL entries, one for the settings page and one for the export page's Mandant.
        QCOMPARE(SettingsLog(db.Connection()).size(), size_t(2));
    }

    void SettingsPageShowsTheStoredValuesAndStoresTheTimeAsTyped()
    {
        // A new database holds 0 for the short pause and the absence type.
        auto db = TwoModelsThreeAccounts();
        // Read from the new database rather than a default SystemSettings, so the page shows what
        // is stored.
        m_system = ReadSystemSettings(db.Connection());
        QCOMPARE(m_system.KurzPause, 0);
        QCOMPARE(m_system.StandardFehlzeit, 0);
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 41);
        QCOMPARE(form.ui.SpinKurzPause->value(), 0);
        QCOMPARE(form.ui.SpinStandardFehlzeit->value(), 0);
        QCOMPARE(form.ui.SpinRundenKommt->value(), m_system.RundenKommt);
        QCOMPARE(form.ui.SpinRundenGeht->value(), m_system.RundenGeht);

        struct Case
        {
            const char* typed;
            const char* stored; // nullptr: refused, nothing written
        };
        // Accepted forms are h:mm, hh:mm, hmm and hhmm, each stored as hh:mm, for example "730" →
        // "07:30". Empty stays empty. A one-digit minute, missing minutes, 24:00 and letters are
        // refused.
        const Case cases[] = {{"7:30", "07:30"}, {"07:30", "07:30"}, {"730", "07:30"},
                              {"2215", "22:15"}, {"", ""},           {"7:3", nullptr},
                              {"7:", nullptr},   {"24:00", nullptr}, {"7x30", nullptr}};
        for (const Case& c : cases) {
            const std::string storedBefore = GetSysVar(db.Connection(), "AUTOZEIT");
            form.ui.EditAutoZeit->clear();
            QTest::keyClicks(form.ui.EditAutoZeit, QString::fromUtf8(c.typed));
            dialogs::Recorder shown;
            const double before = m_system.AutoZeit;
            // Calls the slot directly, so each case is one save of its own.
            form.BtSpeichernClick();
            if (c.stored) {
                QVERIFY2(shown.Texts().empty(), c.typed);
                QCOMPARE(GetSysVar(db.Connection(), "AUTOZEIT"), std::string(c.stored));
                QCOMPARE(form.ui.EditAutoZeit->text(), QString::fromUtf8(c.stored));
                // Memory holds the parsed stored text.
                QVERIFY2(m_system.AutoZeit == StrToTimeLoose(c.stored), c.typed);
            } else {
                QCOMPARE(shown.Texts().size(), size_t(1));
                // The message names the expected format, hh:mm.
                QVERIFY2(shown.Texts()[0].find("hh:mm") != std::string::npos, c.typed);
                QCOMPARE(GetSysVar(db.Connection(), "AUTOZEIT"), storedBefore);
                QCOMPARE(m_system.AutoZeit, before);
            }
        }
        // The unchanged spins left what was stored alone.
        QCOMPARE(GetSysVar(db.Connection(), "KURZPAUSE"), std::string("0"));
        QCOMPARE(GetSysVar(db.Connection(), "STANDARDFEHLZEIT"), std::string("0"));
    }

    void ExportPageSavesItsFourKeys()
    {
        auto db = TwoModelsThreeAccounts();
        m_system = SystemSettings{};
        m_system.ExportArt = "LODAS";
        StoreAsStarted(db.Connection(), m_system);
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 41);
        form.SelectTreeNode(NodeExport, -1, -1);
        QCOMPARE(form.ui.ComboExportArt->currentText(), QStringLiteral("LODAS"));
        QVERIFY(!form.ui.BtExportSpeichern->isEnabled());
        // The file chooser is replaced by a function returning a fixed path, so no dialog opens.
        form.ChooseExportFile = [](const QString&) { return QStringLiteral("/daten/lohn.txt"); };
        QTest::mouseClick(form.ui.BtExportDatei, Qt::LeftButton);
        QCOMPARE(form.ui.EditExportDatei->text(), QStringLiteral("/daten/lohn.txt"));
        form.ui.EditExportBerater->setText(QStringLiteral("123"));
        form.ui.EditExportMandant->setText(QStringLiteral("45"));
        QTest::mouseClick(form.ui.BtExportSpeichern, Qt::LeftButton);
        QVERIFY(!form.ui.BtExportSpeichern->isEnabled());
        QCOMPARE(m_system.ExportDatei, std::string("/daten/lohn.txt"));
        QCOMPARE(GetSysVar(db.Connection(), "EXPORTDATEI"), std::string("/daten/lohn.txt"));
        QCOMPARE(GetSysVar(db.Connection(), "EXPORTBERATER"), std::string("123"));
        // The export entry's last line ends without \r, unlike the lines of the settings entry.
        QCOMPARE(SettingsLog(db.Connection()),
                 std::vector<std::string>{"Exporteinstellungen geändert neu :\rExportart LODAS\r"
                                          "Exportdatei /daten/lohn.txt\rExportberater 123\r"
                                          "ExportMandant 45"});
    }

    // Return starts the new line with the indentation of the line it breaks, and that is a
    // change of the procedure like any other.
    void ProcedureEditorIndentsANewLineLikeTheOneAbove()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 31);
        form.SelectTreeNode(NodeCalculation, 1, -1);
        auto* memo = form.ui.MemoFormel;
        struct Case
        {
            const char* text;
            int caret; // position before Return; -1 the end
            const char* typed;
            const char* expected;
        } cases[] = {
            {"WENN A {\n   B := 1", -1, "C", "WENN A {\n   B := 1\n   C"},
            {"\t X", -1, "Y", "\t X\n\t Y"},
            {"X", -1, "Y", "X\nY"},
            {"    AB", 5, "", "    A\n    B"},
            {"  ", -1, "Z", "  \n  Z"},
        };
        for (const Case& c : cases) {
            memo->setPlainText(QString::fromUtf8(c.text));
            QTextCursor cursor = memo->textCursor();
            const int end = static_cast<int>(memo->toPlainText().size());
            cursor.setPosition(c.caret < 0 ? end : c.caret);
            memo->setTextCursor(cursor);
            QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, c.typed);
            QCOMPARE(memo->toPlainText(), QString::fromUtf8(c.expected));
        }
        // Return counts as a change: post is on and the tree is locked until post or cancel.
        QVERIFY(form.ui.BtFormPost->isEnabled());
        QVERIFY(!form.ui.TreeView->isEnabled());
    }

    // A block, a rectangle of columns, is chosen with Alt+Shift and the arrows or Alt and the
    // mouse; it is copied, deleted and typed over line by line, each as one undo step.
    void ProcedureEditorSelectsAndEditsABlock()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 31);
        form.SelectTreeNode(NodeCalculation, 1, -1);
        auto* memo = form.ui.MemoFormel;
        // The columns of a block line up only in a fixed-pitch font, which the window's
        // general styling must leave as it is.
        const QFontInfo shown(memo->font());
        QVERIFY2(shown.fixedPitch(), qPrintable(shown.family()));
        QVERIFY2(!shown.family().contains(QStringLiteral("Sans")), qPrintable(shown.family()));
        // Equal widths for "iiii" and "WWWW" show that the font in use is really fixed-pitch, not
        // only reported as such.
        QCOMPARE(memo->fontMetrics().horizontalAdvance(QStringLiteral("iiii")),
                 memo->fontMetrics().horizontalAdvance(QStringLiteral("WWWW")));
        memo->setPlainText(QStringLiteral("ABCDEF\nGH\nIJKLMN"));
        QTextCursor cursor = memo->textCursor();
        // From column 1, three Alt+Shift+Right and two Alt+Shift+Down cover columns 1 to 3 on
        // three lines. "GH" is shorter, so its part is only "H".
        cursor.setPosition(1);
        memo->setTextCursor(cursor);
        const auto altShift = Qt::AltModifier | Qt::ShiftModifier;
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(memo, Qt::Key_Right, altShift);
        QTest::keyClick(memo, Qt::Key_Down, altShift);
        QTest::keyClick(memo, Qt::Key_Down, altShift);
        QVERIFY(memo->HasBlockSelection());
        QCOMPARE(memo->BlockSelectedText(), QStringLiteral("BCD\nH\nJKL"));
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("BCD\nH\nJKL"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("ABCDEF\nGH\nIJKLMN")); // copy changes nothing

        QTest::keyClick(memo, Qt::Key_Delete);
        // Delete cuts the block out of each line and leaves a zero-width block at column 1.
        QCOMPARE(memo->toPlainText(), QStringLiteral("AEF\nG\nIMN"));
        QVERIFY(form.ui.BtFormPost->isEnabled());
        QTest::keyClicks(memo, "xy"); // a block of width 0 writes on every line
        QCOMPARE(memo->toPlainText(), QStringLiteral("AxyEF\nGxy\nIxyMN"));
        QTest::keyClick(memo, Qt::Key_Backspace);
        QCOMPARE(memo->toPlainText(), QStringLiteral("AxEF\nGx\nIxMN"));
        // One undo restores all three lines, since the Backspace over the block was one step.
        memo->undo();
        QCOMPARE(memo->toPlainText(), QStringLiteral("AxyEF\nGxy\nIxyMN"));

        // A line shorter than the block is filled with blanks up to its column.
        memo->setPlainText(QStringLiteral("AB\nABCDE\n"));
        // A zero-width block at column 3 on the first two lines. "AB" has only two characters, so
        // one blank pads it before the bar.
        memo->SetBlockSelection(0, 3, 1, 3);
        QTest::keyClicks(memo, "|");
        QCOMPARE(memo->toPlainText(), QStringLiteral("AB |\nABC|DE\n"));

        // Any other key, or a click without Alt, ends the block.
        QTest::keyClick(memo, Qt::Key_Right);
        QVERIFY(!memo->HasBlockSelection());

        // Alt and a drag of the mouse.
        memo->setPlainText(QStringLiteral("12345\n67890\nabcde"));
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const auto at = [memo](int position) {
            QTextCursor c = memo->textCursor();
            c.setPosition(position);
            return memo->cursorRect(c).center();
        };
        // The drag runs from position 1 to 6 + 3, column 3 of the second line, since "12345\n"
        // fills positions 0 to 5. The block is therefore "23" over "78".
        QTest::mousePress(memo->viewport(), Qt::LeftButton, Qt::AltModifier, at(1));
        const QPointF to(at(6 + 3));
        // QTest::mouseMove sends no held button, so a move with the left button down is sent
        // directly.
        QMouseEvent move(QEvent::MouseMove, to, memo->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::AltModifier);
        QApplication::sendEvent(memo->viewport(), &move);
        QTest::mouseRelease(memo->viewport(), Qt::LeftButton, Qt::AltModifier, at(6 + 3));
        QCOMPARE(memo->BlockSelectedText(), QStringLiteral("23\n78"));
        // A click without Alt at position 0 ends the block.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, at(0));
        QVERIFY(!memo->HasBlockSelection());
    }

    void RefreshingTheTreeKeepsAnUnsavedProcedureText()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 31);
        form.SelectTreeNode(NodeCalculation, 2, -1);
        form.ui.MemoFormel->setFocus();
        QTest::keyClicks(form.ui.MemoFormel, "X := 1");
        QVERIFY(!form.ui.TreeView->isEnabled());
        // The tree is rebuilt while the typed text is still pending.
        QTest::mouseClick(form.ui.BtRefresh, Qt::LeftButton);
        // The page and its pending text come back; post or cancel frees the tree as always.
        QCOMPARE(form.CurrentPage(), PageCalculation);
        QCOMPARE(form.ui.MemoFormel->toPlainText(), QStringLiteral("X := 1"));
        QCOMPARE(form.SelectedNode().kind, int(NodeCalculation));
        QVERIFY(form.ui.BtFormPost->isEnabled());
        QTest::mouseClick(form.ui.BtFormPost, Qt::LeftButton);
        QVERIFY(form.ui.TreeView->isEnabled());
        db::Table formulas(db.Connection(), "zm_form.adt");
        formulas.SetIndexFieldNames("NUMMER");
        formulas.Open();
        QVERIFY(formulas.FindKey({2}));
        QCOMPARE(formulas.FieldByName("text").AsString(), std::string("X := 1"));
        // Nothing pending: a refresh leaves the tree usable.
        form.BuildMasterTree();
        QVERIFY(form.ui.TreeView->isEnabled());
    }

    void SelectingAccountsAddsNoTableListeners()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 21);
        // Listener numbers count up: the next one shows how many were added meanwhile.
        auto noop = [](db::Dataset&, db::DatasetEvent, db::Field*) {};
        const int modelsBefore = form.Models().Subscribe(noop);
        const int rangesBefore = form.Ranges().Subscribe(noop);
        form.SelectTreeNode(NodeAccount, 10, -1);
        form.SelectTreeNode(NodeAccount, 20, -1);
        QCOMPARE(form.CurrentPage(), PageAccount);
        const int modelsAfter = form.Models().Subscribe(noop);
        const int rangesAfter = form.Ranges().Subscribe(noop);
        // Exactly one more each, the ids this test took itself, so selecting accounts added no
        // listener.
        QCOMPARE(modelsAfter, modelsBefore + 1);
        QCOMPARE(rangesAfter, rangesBefore + 1);
        // Removes both test listeners, so the tables keep only their own.
        for (int id : {modelsBefore, modelsAfter})
            form.Models().Unsubscribe(id);
        for (int id : {rangesBefore, rangesAfter})
            form.Ranges().Unsubscribe(id);
    }

    // Another workstation saved the procedure while it was edited here: the post says so and
    // keeps the text typed here; "Abbrechen" shows the other's text, and a post after it goes
    // through.
    void CalculationPostOverAnotherWorkstationsSaveIsRefused()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 31);
        form.SelectTreeNode(NodeCalculation, 2, -1);
        form.ui.MemoFormel->setFocus();
        QTest::keyClicks(form.ui.MemoFormel, "X := 1");
        {
            // A second connection to the same database plays the other workstation. Its table
            // posts and is gone before the form's post.
            db::Connection other;
            test::PointAt(other, db.ConnectPath());
            db::Table formulas(other, "zm_form.adt");
            formulas.SetIndexFieldNames("NUMMER");
            formulas.Open();
            QVERIFY(formulas.FindKey({2}));
            formulas.Edit();
            formulas.FieldByName("text").SetAsString("Y := 2");
            formulas.Post();
        }
        dialogs::Recorder shown;
        QTest::mouseClick(form.ui.BtFormPost, Qt::LeftButton);
        QCOMPARE(shown.Texts().size(), size_t(1));
        QVERIFY(shown.Texts()[0].find("von einem anderen Arbeitsplatz geändert")
                != std::string::npos);
        QCOMPARE(form.ui.MemoFormel->toPlainText(), QStringLiteral("X := 1"));
        // Post stays on, so the typed text can be kept or cancelled.
        QVERIFY(form.ui.BtFormPost->isEnabled());
        QCOMPARE(StoredFormula(db.Connection(), 2), std::string("Y := 2"));

        // Cancel reloads the stored text, the other workstation's "Y := 2".
        QTest::mouseClick(form.ui.BtFormCancel, Qt::LeftButton);
        QCOMPARE(form.ui.MemoFormel->toPlainText(), QStringLiteral("Y := 2"));
        form.ui.MemoFormel->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.ui.MemoFormel, "; X := 1");
        QTest::mouseClick(form.ui.BtFormPost, Qt::LeftButton);
        // Still one message: the post after the cancel goes through silently.
        QCOMPARE(shown.Texts().size(), size_t(1));
        QCOMPARE(StoredFormula(db.Connection(), 2), std::string("Y := 2; X := 1"));
    }

    void CalculationPageEditsTextAndAktivAndCancelRestores()
    {
        auto db = TwoModelsThreeAccounts();
        // Account 40, named UEBERSTD, supplies the name inserted into the procedure.
        db.WithRow("zk_main.adt", {{"Nummer", 40}, {"Name", "UEBERSTD"}, {"Bezeichnung", "Ü"}, {"Index", 4}});
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 31);
        form.SelectTreeNode(NodeCalculation, 2, -1);
        QCOMPARE(form.CurrentPage(), PageCalculation);
        QCOMPARE(form.CurrentFormulaNummer(), 2);
        QCOMPARE(form.ui.EditFormBezeichnung->text(), QStringLiteral("MONAT"));
        QVERIFY(!form.ui.BtFormPost->isEnabled());

        // Typing locks the tree until cancel restores the stored text.
        form.ui.MemoFormel->setFocus();
        QTest::keyClicks(form.ui.MemoFormel, "X := 1");
        QVERIFY(form.ui.BtFormPost->isEnabled());
        QVERIFY(!form.ui.TreeView->isEnabled());
        QTest::mouseClick(form.ui.BtFormCancel, Qt::LeftButton);
        // Procedure 2 holds no stored text, so cancel empties the memo.
        QCOMPARE(form.ui.MemoFormel->toPlainText(), QString());
        QVERIFY(form.ui.TreeView->isEnabled());
        QVERIFY(!form.ui.BtFormPost->isEnabled());

        // An account name goes in at the caret; post stores text and Aktiv.
        QTest::keyClicks(form.ui.MemoFormel, "A := ");
        QString caption;
        // Picks account 40 in the selection list and confirms. Any other modal window is closed
        // unchanged.
        test::OnModal([&](QWidget* w) {
            auto* list = qobject_cast<TFormSelectList*>(w);
            if (!list) {
                w->close();
                return;
            }
            caption = list->windowTitle();
            list->LookupTable()->FindKey({40});
            list->BtOkClick();
        });
        QTest::mouseClick(form.ui.BtKontoEinsetzen, Qt::LeftButton);
        QCOMPARE(caption, QStringLiteral("Auswahl Zeitkonto"));
        QCOMPARE(form.ui.MemoFormel->toPlainText(), QStringLiteral("A := UEBERSTD"));
        // Aktiv is toggled from off, so the post stores true.
        QTest::mouseClick(form.ui.CbFormAktiv, Qt::LeftButton);
        QTest::mouseClick(form.ui.BtFormPost, Qt::LeftButton);
        QVERIFY(form.ui.TreeView->isEnabled());
        QCOMPARE(form.SelectedNode().kind, int(NodeCalculation));
        QCOMPARE(form.SelectedNode().key0, 2);
        db::Table formulas(db.Connection(), "zm_form.adt");
        formulas.SetIndexFieldNames("NUMMER");
        formulas.Open();
        QVERIFY(formulas.FindKey({2}));
        QCOMPARE(formulas.FieldByName("text").AsString(), std::string("A := UEBERSTD"));
        QVERIFY(formulas.FieldByName("Aktiv").AsBoolean());

        // Keywords are highlighted; a comment is one format, whatever it holds.
        form.ui.MemoFormel->setPlainText(QStringLiteral("WENN x %RUNDE%"));
        const auto formats = form.ui.MemoFormel->document()->firstBlock().layout()->formats();
        // Two formats: WENN at 0 with length 4, and "%RUNDE%" at 7 with length 7 as one comment.
        // The "x" between them gets none.
        QCOMPARE(formats.size(), qsizetype(2));
        QCOMPARE(formats[0].start, 0);
        QCOMPARE(formats[0].length, 4);
        QCOMPARE(formats[1].start, 7);
        QCOMPARE(formats[1].length, 7);
    }

    void DeletedProcedureReturnsEmptyAtTheNextLoad()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 31);
        form.SelectTreeNode(NodeCalculation, 2, -1);
        dialogs::Recorder shown;
        // Answered no, both procedures stay.
        shown.QueueAnswers({false});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zm_form.adt"), 2);
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zm_form.adt"), 1);
        QCOMPARE(form.SelectedNode().kind, int(NodeCalculation));
        // With procedure 2 gone, procedure 1 is selected.
        QCOMPARE(form.SelectedNode().key0, 1);
        Loaded(form, 31);
        form.BuildMasterTree();
        // After a reload and rebuild "2 MONAT" is listed exactly once again, back as an empty
        // procedure.
        QVERIFY(std::ranges::count(TreeTexts(form), std::string("2 MONAT")) == 1);
    }

    void ModelListMovesModelsAndModelPagePostsWithLogAndTreeText()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 11);
        QCOMPARE(form.CurrentPage(), PageModelList);
        // The list starts on model 1 with SortNr 1.
        QCOMPARE(form.ModelList().FieldByName("Modell").AsInteger(), int64_t(1));
        form.ModelList().Next();
        // Moving model 2 up gives it SortNr 1, and the cursor stays on it.
        QTest::mouseClick(form.ui.BtAufwaerts, Qt::LeftButton);
        QCOMPARE(form.ModelList().FieldByName("Modell").AsInteger(), int64_t(2));
        QCOMPARE(form.ModelList().FieldByName("SortNr").AsInteger(), int64_t(1));
        QTest::mouseClick(form.ui.BtAufwaerts, Qt::LeftButton); // at the top: nothing moves
        QCOMPARE(form.ModelList().FieldByName("SortNr").AsInteger(), int64_t(1));
        // Double-click opens the model page for the list's current row.
        form.ModelListDblClick();
        QCOMPARE(form.SelectedNode().kind, int(NodeModel));
        QCOMPARE(form.SelectedNode().key0, 2);
        QCOMPARE(form.CurrentPage(), PageModel);
        QCOMPARE(form.ui.EditModellNummer->text(), QStringLiteral("2"));

        form.ui.EditModellBezeichnung->setFocus();
        form.ui.EditModellBezeichnung->selectAll();
        QTest::keyClicks(form.ui.EditModellBezeichnung, "Nacht");
        QVERIFY(form.ui.BtModellPost->isEnabled());
        QTest::mouseClick(form.ui.BtModellPost, Qt::LeftButton);
        QVERIFY(!form.Models().Editing());
        // "1 [2] Nacht": model 2 now has SortNr 1, and the bracket holds the model number.
        QCOMPARE(form.ui.TreeView->currentItem()->text(0), QStringLiteral("1 [2] Nacht"));
        db::Table log(db.Connection(), "log.adt");
        log.Open();
        bool logged = false;
        for (log.First(); !log.Eof(); log.Next())
            logged = logged || (log.FieldByName("Bereich").AsString() == "ZEITMODELL" &&
                                log.FieldByName("Text").AsString().find("Zeitmodell 2") == 0);
        // Model 2's post wrote an entry in area ZEITMODELL starting with "Zeitmodell 2".
        QVERIFY(logged);
    }

    void RangePageEditsDaysPicksAccountsAndCopiesValues()
    {
        auto db = TwoModelsThreeAccounts();
        // Account 40 (PAUSE) is there to pick. Model 2 gets a range from day 6 to 7 to copy into.
        db.WithRow("zk_main.adt", {{"Nummer", 40}, {"Name", "PAUSE"}, {"Bezeichnung", "P"}, {"Index", 4}})
            .WithRow("zm_item.adt", {{"Modell", 2}, {"Tagvon", 6}, {"Tagbis", 7}});
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 11);
        form.SelectTreeNode(NodeRange, 1, 1);
        QCOMPARE(form.CurrentPage(), PageRange);
        QCOMPARE(form.ui.EditRangeModellName->text(), QStringLiteral("Normal"));
        // Übernehmen stays off until Merken has kept values.
        QVERIFY(!form.ui.BtUebernehmen->isEnabled());

        // Tagbis typed and posted: the item shows the new days.
        form.ui.EditTagbis->setFocus();
        form.ui.EditTagbis->selectAll();
        QTest::keyClicks(form.ui.EditTagbis, "4");
        QTest::mouseClick(form.ui.BtRangePost, Qt::LeftButton);
        QCOMPARE(form.ui.TreeView->currentItem()->text(0), QStringLiteral("Tag 1 - Tag 4"));

        test::OnModal([&](QWidget* w) {
            auto* list = qobject_cast<TFormSelectList*>(w);
            if (!list) {
                w->close();
                return;
            }
            list->LookupTable()->FindKey({40});
            list->BtOkClick();
        });
        // The edit's button opens the account list. The chosen name goes into KPause and the range
        // is posted, as Editing() false shows.
        emit form.ui.EditKPause->ButtonClick();
        QCOMPARE(form.Ranges().FieldByName("KPause").AsString(), std::string("PAUSE"));
        QVERIFY(!form.Ranges().Editing());

        // "Merken" here, "Übernehmen" on the range of the other model keeps its keys.
        QTest::mouseClick(form.ui.BtMerken, Qt::LeftButton);
        QVERIFY(form.ui.BtUebernehmen->isEnabled());
        form.SelectTreeNode(NodeRange, 2, 6);
        QTest::mouseClick(form.ui.BtUebernehmen, Qt::LeftButton);
        db::Table ranges(db.Connection(), "zm_item.adt");
        ranges.SetIndexFieldNames("MODELL;TAGVON");
        ranges.Open();
        QVERIFY(ranges.FindKey({2, 6}));
        QCOMPARE(ranges.FieldByName("KPause").AsString(), std::string("PAUSE"));
        // The target's Tagbis 7 is not overwritten by the remembered range's 4.
        QCOMPARE(ranges.FieldByName("Tagbis").AsInteger(), int64_t(7));
    }

    // Hours show "0.00 h" with the decimal comma until typed over; the day codes are spin
    // editors whose steps put the range into edit and are stored with the post.
    void RangeHoursShowHoursAndDayCodesSpin()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("zm_main.adt", {{"Modell", 1}, {"SortNr", 1}, {"Bezeichnung", "Normal"}})
            .WithRow("zm_item.adt",
                     {{"Modell", 1},
                      {"Tagvon", 1},
                      {"Tagbis", 5},
                      {"Soll", 8},
                      {"V2Min", 0.5},
                      {"Regelmin", 7.125},
                      {"N2Min", 0}});
        dialogs::Recorder shown;
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 11);
        form.SelectTreeNode(NodeRange, 1, 1);
        QCOMPARE(form.CurrentPage(), PageRange);
        // Hours are rounded to two decimals with a decimal comma: 7.125 shows 7,13. A null shows
        // empty and 0 shows "0,00 h".
        const std::pair<ui::DBEdit*, const char*> hours[] = {
            {form.ui.EditSoll, "8,00 h"},     {form.ui.EditV2Min, "0,50 h"},
            {form.ui.EditRegelmin, "7,13 h"}, {form.ui.EditN2Min, "0,00 h"},
            {form.ui.EditV1Min, ""},          {form.ui.EditN1Min, ""}};
        for (const auto& [edit, text] : hours)
            QCOMPARE(edit->text(), QString::fromUtf8(text));

        QSpinBox* from = form.ui.EditTagvon;
        QSpinBox* to = form.ui.EditTagbis;
        QCOMPARE(from->value(), 1);
        QCOMPARE(to->value(), 5);
        QVERIFY(!form.Ranges().Editing());
        // Two steps take Tagbis from 5 to 7 and put the range into edit.
        to->stepBy(2);
        QVERIFY(form.Ranges().Editing());

        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.ui.EditSoll->setFocus();
        // With focus the edit shows the bare number for typing.
        QCOMPARE(form.ui.EditSoll->text(), QStringLiteral("8"));
        form.ui.EditSoll->selectAll();
        // "7,6" with the decimal comma is stored as 7.6.
        QTest::keyClicks(form.ui.EditSoll, "7,6");
        QTest::mouseClick(form.ui.BtRangePost, Qt::LeftButton);
        QVERIFY(!form.Ranges().Editing());
        QCOMPARE(form.ui.TreeView->currentItem()->text(0), QStringLiteral("Tag 1 - Tag 7"));
        form.ui.EditV2Min->setFocus();
        // Focus moved away, so the formatted text is back.
        QCOMPARE(form.ui.EditSoll->text(), QStringLiteral("7,60 h"));
        db::Table ranges(db.Connection(), "zm_item.adt");
        ranges.SetIndexFieldNames("MODELL;TAGVON");
        ranges.Open();
        QVERIFY(ranges.FindKey({1, 1}));
        QCOMPARE(ranges.FieldByName("Tagbis").AsInteger(), int64_t(7));
        QCOMPARE(ranges.FieldByName("Soll").AsFloat(), 7.6);
        QVERIFY(shown.Texts().empty());
    }

    // The sorted column's title is yellow, the other titles plain; the page opens in Nummer
    // order whatever was chosen before, and a title that sorts nothing leaves the mark.
    void AccountGridMarksTheSortedTitle()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 21);
        auto* grid = form.ui.GridKonten;
        // Lists each title that has a background. A colour other than yellow adds "?" so that it
        // fails the comparison.
        const auto marked = [grid] {
            QStringList out;
            auto* model = grid->Model();
            for (int c = 0; c < model->columnCount(); ++c) {
                const QVariant background =
                    model->headerData(c, Qt::Horizontal, Qt::BackgroundRole);
                if (background.isValid()) {
                    if (background.value<QBrush>().color() != QColor(Qt::yellow))
                        out << QStringLiteral("?");
                    out << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                }
            }
            return out;
        };
        QCOMPARE(marked(), QStringList{"Nummer"});
        // Pairs of the clicked title and the title then marked. Bezeichnung and Export sort
        // nothing, so the previous mark stays.
        const std::pair<const char*, const char*> clicks[] = {
            {"Name", "Name"}, {"Bezeichnung", "Name"}, {"Spalte", "Spalte"},
            {"Info", "Info"}, {"Export", "Info"},      {"Index", "Index"}};
        for (const auto& [clicked, title] : clicks) {
            emit grid->TitleClick(0, QString::fromUtf8(clicked));
            QCOMPARE(marked(), QStringList{QString::fromUtf8(title)});
        }
        // Leaving the grid page and coming back restores Nummer order and its mark.
        form.SelectTreeNode(NodeModels, -1, -1);
        form.SelectTreeNode(NodeAccounts, -1, -1);
        QCOMPARE(marked(), QStringList{"Nummer"});
        QCOMPARE(form.Accounts().IndexFieldNames(), std::string("NUMMER"));
        // Even after sorting by Zeile, opening an account page sets the grid back to Nummer.
        emit grid->TitleClick(0, QStringLiteral("Zeile"));
        form.SelectTreeNode(NodeAccount, 20, -1);
        QCOMPARE(marked(), QStringList{"Nummer"});
    }

    void AccountGridSortsAndAccountPagePostsWithLog()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("zm_main.adt", {{"Modell", 1}, {"SortNr", 1}, {"Bezeichnung", "M"}})
            .WithRow("zk_main.adt", {{"Nummer", 10}, {"Name", "ZZ"}, {"Index", 1}})
            .WithRow("zk_main.adt", {{"Nummer", 20}, {"Name", "AA"}, {"Index", 2}});
        TFormZeitmodell form(db.Connection(), m_system, [&] { return m_now; });
        Loaded(form, 21);
        QCOMPARE(form.CurrentPage(), PageAccountGrid);
        QCOMPARE(form.Accounts().FieldByName("Nummer").AsInteger(), int64_t(10));
        // Sorting by Name puts AA, account 20, first.
        form.SortAccounts(QStringLiteral("Name"));
        form.Accounts().First();
        QCOMPARE(form.Accounts().FieldByName("Nummer").AsInteger(), int64_t(20));
        form.SortAccounts(QStringLiteral("Bezeichnung")); // not sortable: order stays
        QCOMPARE(form.Accounts().IndexFieldNames(), std::string("NAME"));
        // Opens the page of the grid's current row, AA.
        form.AccountGridDblClick();
        QCOMPARE(form.CurrentPage(), PageAccount);
        QCOMPARE(form.ui.EditKontoName->text(), QStringLiteral("AA"));

        // Re-entering the grid page returns to Nummer order.
        form.SelectTreeNode(NodeAccounts, -1, -1);
        QCOMPARE(form.Accounts().IndexFieldNames(), std::string("NUMMER"));

        form.SelectTreeNode(NodeAccount, 20, -1);
        form.ui.EditKontoBezeichnung->setFocus();
        QTest::keyClicks(form.ui.EditKontoBezeichnung, "Urlaub");
        QTest::mouseClick(form.ui.BtKontoPost, Qt::LeftButton);
        QVERIFY(!form.Accounts().Editing());
        db::Table accounts(db.Connection(), "zk_main.adt");
        accounts.SetIndexFieldNames("NUMMER");
        accounts.Open();
        QVERIFY(accounts.FindKey({20}));
        QCOMPARE(accounts.FieldByName("Bezeichnung").AsString(), std::string("Urlaub"));
        db::Table log(db.Connection(), "log.adt");
        log.Open();
        bool logged = false;
        for (log.First(); !log.Eof(); log.Next())
            logged = logged || (log.FieldByName("Bereich").AsString() == "ZEITKONTO" &&
                                log.FieldByName("Text").AsString().find("ZeitKonto 20") == 0);
        QVERIFY(logged);

        // Pure yellow is stored as $C0FFFF and the swatch follows.
        int preset = -1;
        // Replaces the colour dialog. It receives the stored value, 0 here, and returns 0x00FFFF.
        form.ChooseColour = [&](int current) -> std::optional<int> {
            preset = current;
            return 0x00FFFF;
        };
        QTest::mouseClick(form.ui.BtKontoFarbe, Qt::LeftButton);
        QCOMPARE(preset, 0);
        QCOMPARE(form.Accounts().FieldByName("Farbe").AsInteger(), int64_t(0xC0FFFF));
        QCOMPARE(form.ui.SwatchKontoFarbe->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xC0));
    }

    // A model, an account and the settings saved while another program holds the change log:
    // nothing is stored, the message says so, the edit stays; once the log is free the same
    // save stores both, and closing the window saves a pending edit with its entry.
    void SavesWhoseLogEntryCannotBeWrittenStoreNothing()
    {
        auto db = TwoModelsThreeAccounts();
        auto& c = db.Connection();
        m_system = SystemSettings{};
        m_system.KurzPause = 5;
        StoreAsStarted(c, m_system);
        dialogs::Recorder shown;
        // Opens log.adt exclusively on a second connection. While the returned table lives, the
        // form's log entries cannot be written.
        auto holdLog = [&](db::Connection& other) {
            test::PointAt(other, db.ConnectPath());
            auto log = std::make_unique<db::Table>(other, "log.adt");
            log->SetExclusive(true);
            log->Open();
            return log;
        };
        // Expects exactly one message containing "nicht gespeichert", then clears the recorder for
        // the next step.
        auto refusedOnce = [&] {
            QCOMPARE(shown.ShownTexts().size(), size_t(1));
            QVERIFY2(shown.ShownTexts()[0].text.find("nicht gespeichert") != std::string::npos,
                     shown.ShownTexts()[0].text.c_str());
            shown.Clear();
        };
        auto stored = [&](const char* table, const char* index, int key, const char* field) {
            db::Table t(c, table);
            t.SetIndexFieldNames(index);
            t.Open();
            // "(fehlt)" marks a missing row.
            return t.FindKey({key}) ? t.FieldByName(field).AsString() : std::string("(fehlt)");
        };
        {
            TFormZeitmodell form(c, m_system, [&] { return m_now; });
            Loaded(form, 11);
            form.SelectTreeNode(NodeModel, 2, -1);
            form.ui.EditModellBezeichnung->setFocus();
            form.ui.EditModellBezeichnung->selectAll();
            QTest::keyClicks(form.ui.EditModellBezeichnung, "Nacht");
            {
                db::Connection other;
                const auto held = holdLog(other);
                QTest::mouseClick(form.ui.BtModellPost, Qt::LeftButton);
                refusedOnce();
                // The model stays in edit with the typed name, so the save can be tried again.
                QVERIFY(form.Models().Editing());
                QCOMPARE(form.ui.EditModellBezeichnung->text(), QStringLiteral("Nacht"));
                QCOMPARE(stored("zm_main.adt", "MODELL", 2, "Bezeichnung"), std::string("Schicht"));

                // The settings page: neither the store nor memory changes.
                form.SelectTreeNode(NodeSettings, -1, -1);
                form.ui.SpinKurzPause->setValue(12);
                QTest::mouseClick(form.ui.BtSpeichern, Qt::LeftButton);
                refusedOnce();
                // Memory keeps 5: it changes only with a successful store.
                QCOMPARE(m_system.KurzPause, 5);
                QCOMPARE(GetSysVar(c, "KURZPAUSE"), std::string("5"));
                QVERIFY(form.ui.BtSpeichern->isEnabled());
            }
            // The refused save logged nothing.
            QVERIFY(SettingsLog(c).empty());
            QTest::mouseClick(form.ui.BtSpeichern, Qt::LeftButton);
            QVERIFY(shown.ShownTexts().empty());
            QCOMPARE(m_system.KurzPause, 12);

            // The model's pending edit is saved as the tree moves on.
            form.SelectTreeNode(NodeModel, 1, -1);
            QVERIFY(shown.ShownTexts().empty());
            QVERIFY(!form.Models().Editing());
            QCOMPARE(stored("zm_main.adt", "MODELL", 2, "Bezeichnung"), std::string("Nacht"));

            // An account edit left pending is saved with its entry when the window closes.
            form.SelectTreeNode(NodeAccount, 20, -1);
            form.ui.EditKontoBezeichnung->setFocus();
            form.ui.EditKontoBezeichnung->selectAll();
            QTest::keyClicks(form.ui.EditKontoBezeichnung, "Urlaub");
            QVERIFY(form.Accounts().Editing());
        }
        QVERIFY(shown.ShownTexts().empty());
        QCOMPARE(stored("zk_main.adt", "NUMMER", 20, "Bezeichnung"), std::string("Urlaub"));
        db::Table log(c, "log.adt");
        // The entries are sorted afterwards anyway, so their order in the log does not matter.
        log.SetIndexFieldNames("ZEIT");
        log.Open();
        std::vector<std::string> entries;
        for (log.First(); !log.Eof(); log.Next())
            entries.push_back(log.FieldByName("Bereich").AsString() + " "
                              + log.FieldByName("Text").AsString().substr(0, 12));
        std::sort(entries.begin(), entries.end());
        QCOMPARE(entries,
                 (std::vector<std::string>{"EINSTELL Einstellunge", "ZEITKONTO ZeitKonto 20",
                                           "ZEITMODELL Zeitmodell 2"}));
    }

    // A cell of the account grid typed over, then another row clicked while the change log
    // cannot be written: the row is not stored and stays in edit; once the log can be written
    // the click saves it with its entry.
    void AnAccountGridEditMovesOnOnlyWithItsLogEntry()
    {
        auto db = TwoModelsThreeAccounts();
        auto& c = db.Connection();
        dialogs::Recorder shown;
        TFormZeitmodell form(c, m_system, [&] { return m_now; });
        Loaded(form, 21);
        auto* grid = form.ui.GridKonten;
        auto* model = grid->Model();
        // Column 3 is Bezeichnung in this grid.
        grid->setCurrentIndex(model->index(0, 3));
        // setData on the model puts the account into edit, as typing into the cell would.
        QVERIFY(model->setData(model->index(0, 3), QStringLiteral("Anwesend"), Qt::EditRole));
        QVERIFY(form.Accounts().Editing());
        const auto storedName = [&] {
            db::Table t(c, "zk_main.adt");
            t.SetIndexFieldNames("NUMMER");
            t.Open();
            return t.FindKey({10}) ? t.FieldByName("Bezeichnung").AsString() : std::string();
        };
        c.FailNthWrite(2); // the account's row first, then its entry
        grid->setCurrentIndex(model->index(1, 3));
        // Reset, so the next move writes normally.
        c.FailNthWrite(0);
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QVERIFY(shown.ShownTexts()[0].text.find("nicht gespeichert") != std::string::npos);
        QVERIFY(form.Accounts().Editing());
        // The cursor stays on account 10, not on the clicked row.
        QCOMPARE(form.Accounts().FieldByName("Nummer").AsInteger(), int64_t(10));
        QCOMPARE(storedName(), std::string("Ist"));

        // The next move stores the row and its entry without a new message.
        grid->setCurrentIndex(model->index(2, 3));
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QVERIFY(!form.Accounts().Editing());
        QCOMPARE(storedName(), std::string("Anwesend"));
        db::Table log(c, "log.adt");
        log.Open();
        // One log row: the refused try left none.
        QCOMPARE(log.RecordCount(), int64_t(1));
        QVERIFY(log.FieldByName("Text").AsString().starts_with(
            "ZeitKonto 10:\rBezeichnung: Ist->Anwesend\r\n"));
    }

    // "Abbrechen" of the account grid after a name typed on a cell of account 10 (and typed
    // into again after a click in its text), the cell left open or with Enter: the grid and the
    // account's page show the stored name, another row is chosen without an edit, and closing
    // the window stores and logs nothing.
    void AbbrechenDropsWhatWasTypedIntoTheAccountGrid()
    {
        // Runs once with the cell left open and once after Enter.
        for (const bool enter : {false, true}) {
            qInfo() << (enter ? "left with Enter" : "left open");
            auto db = TwoModelsThreeAccounts();
            auto& c = db.Connection();
            dialogs::Recorder shown;
            {
                TFormZeitmodell form(c, m_system, [&] { return m_now; });
                QVERIFY(ShownOnTheAccounts(form));
                auto* grid = form.ui.GridKonten;
                auto* model = grid->Model();
                constexpr int bezeichnung = 3;
                QCOMPARE(model->Columns()[bezeichnung].field, QString("Bezeichnung"));
                // TypeOnCell opens the cell's editor and types. GoAndType places the caret at the
                // given position and types there.
                QLineEdit* cell = test::TypeOnCell(grid, 0, bezeichnung, "Abw");
                QVERIFY(cell);
                test::GoAndType(cell, 1, "XYZ");
                QVERIFY(form.Accounts().Editing());
                if (enter)
                    QTest::keyClick(cell, Qt::Key_Return);
                QCoreApplication::processEvents(); // Enter's write is queued

                QTest::mouseClick(form.ui.BtKontenCancel, Qt::LeftButton);
                QCoreApplication::processEvents();
                QVERIFY(!form.Accounts().Editing());
                QCOMPARE(model->data(model->index(0, bezeichnung), Qt::DisplayRole).toString(),
                         QString("Ist"));
                // No editor remains on the cell.
                QVERIFY(!grid->indexWidget(model->index(0, bezeichnung)));
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  test::CellPoint(grid, 1, bezeichnung));
                // A click on row 1 moves to account 20 without starting an edit.
                QCOMPARE(form.Accounts().FieldByName("Nummer").AsInteger(), int64_t(20));
                QVERIFY(!form.Accounts().Editing());
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  test::CellPoint(grid, 0, bezeichnung));
                QVERIFY(!form.Accounts().Editing());
                form.AccountGridDblClick();
                QCOMPARE(form.CurrentPage(), PageAccount);
                QCOMPARE(form.ui.EditKontoBezeichnung->text(), QString("Ist"));
            }
            db::Table accounts(c, "zk_main.adt");
            accounts.SetIndexFieldNames("NUMMER");
            accounts.Open();
            QVERIFY(accounts.FindKey({10}));
            QCOMPARE(accounts.FieldByName("Bezeichnung").AsString(), std::string("Ist"));
            QCOMPARE(CountRows(c, "log.adt"), 0);
            QVERIFY(shown.Texts().empty());
        }
    }

    // A number its column refuses, typed into the account grid as a hurried clerk types (on the
    // cell, then after a click into its text): each try to leave the cell says why once, the
    // text stays in the cell, the account stays in edit on its row and nothing is stored or
    // logged, not even by "Speichern" or by closing the window. Corrected, it is stored with
    // one entry; "Abbrechen" after it stores and logs nothing.
    void ANumberTheAccountGridRefusesStaysForCorrection()
    {
        enum Leave { Enter, Tab, OtherRow, Title, Speichern, CloseWindow, Abbrechen };
        struct Case
        {
            const char* what;
            Leave leave;
        };
        const Case cases[] = {
            {"Enter", Enter},
            {"Tab", Tab},
            {"a click on another row", OtherRow},
            {"a click on a title that sorts", Title},
            {"Speichern", Speichern},
            {"Fenster schliessen", CloseWindow},
            {"Enter, then Abbrechen", Abbrechen},
        };
        for (const Case& k : cases) {
            qInfo() << k.what;
            auto db = TwoModelsThreeAccounts();
            auto& c = db.Connection();
            const auto stored = [&] {
                db::Table t(c, "zk_main.adt");
                t.SetIndexFieldNames("NUMMER");
                t.Open();
                return t.FindKey({10}) ? t.FieldByName("Spalte").AsString() : "(fehlt)";
            };
            test::BoxRecorder shown;
            {
                TFormZeitmodell form(c, m_system, [&] { return m_now; });
                QVERIFY(ShownOnTheAccounts(form));
                auto* grid = form.ui.GridKonten;
                auto* model = grid->Model();
                // Spalte is column 6 and holds integers, so "4a" is refused.
                constexpr int spalte = 6;
                QCOMPARE(model->Columns()[spalte].field, QString("Spalte"));
                const QModelIndex index = model->index(0, spalte);
                // QPointer becomes null if the editor is deleted, so the checks below catch a lost
                // editor instead of using a dangling pointer.
                const QPointer<QLineEdit> cell = test::TypeOnCell(grid, 0, spalte, "4a");
                QVERIFY(cell);
                test::GoAndType(cell, 0, "x");
                // "x" was typed at caret 0 of "4a".
                QCOMPARE(cell->text(), QString("x4a"));
                const auto leave = [&](Leave how) {
                    switch (how) {
                    case Tab:
                        QTest::keyClick(cell, Qt::Key_Tab);
                        break;
                    case OtherRow:
                        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                          test::CellPoint(grid, 1, spalte));
                        break;
                    case Title: {
                        QHeaderView* titles = grid->horizontalHeader();
                        const int name = 2;
                        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                                          QPoint(titles->sectionViewportPosition(name)
                                                     + titles->sectionSize(name) / 2,
                                                 titles->height() / 2));
                        break;
                    }
                    case Speichern:
                        QTest::mouseClick(form.ui.BtKontenPost, Qt::LeftButton);
                        break;
                    case CloseWindow:
                        QTest::mouseClick(form.ui.BtClose, Qt::LeftButton);
                        break;
                    // Enter and Abbrechen both leave the cell by Return first.
                    default:
                        QTest::keyClick(cell, Qt::Key_Return);
                        break;
                    }
                    QTest::qWait(50); // Enter's write is queued
                };
                leave(k.leave);
                // One message per try, whatever the way of leaving.
                QCOMPARE(shown.Texts().size(), size_t(1));
                QVERIFY(shown.Texts()[0].find("kein gültiger Ganzzahlwert") != std::string::npos);
                QVERIFY(form.isVisible());
                QVERIFY(cell && grid->indexWidget(index) == cell);
                QCOMPARE(cell->text(), QString("x4a"));
                // Focus is back on the cell for correction.
                QVERIFY(form.focusWidget() == cell);
                QVERIFY(form.Accounts().Editing());
                QCOMPARE(form.Accounts().FieldByName("Nummer").AsInteger(), int64_t(10));
                // Spalte is still empty in the store.
                QCOMPARE(stored(), std::string());
                QApplication::setActiveWindow(&form); // as the window manager would
                QVERIFY(QTest::qWaitForWindowActive(&form));

                if (k.leave == Abbrechen) {
                    QTest::mouseClick(form.ui.BtKontenCancel, Qt::LeftButton);
                    QVERIFY(!form.Accounts().Editing());
                    QVERIFY(!grid->indexWidget(index));
                    // The cell shows the stored empty value again.
                    QCOMPARE(model->data(index, Qt::DisplayRole).toString(), QString());
                } else {
                    // Select all and type 4, a valid integer.
                    QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(cell, "4");
                    // CloseWindow is replaced by Speichern for the corrected value, so the window
                    // stays open for the checks that follow.
                    leave(k.leave == CloseWindow ? Speichern : k.leave);
                    // Not every way of leaving ends the edit. If the account is still in edit,
                    // Speichern posts it.
                    if (form.Accounts().Editing())
                        QTest::mouseClick(form.ui.BtKontenPost, Qt::LeftButton);
                    QVERIFY(!form.Accounts().Editing());
                    QCOMPARE(stored(), std::string("4"));
                }
                // Still one message: the corrected value raised none.
                QCOMPARE(shown.Texts().size(), size_t(1));
            }
            QCOMPARE(stored(), std::string(k.leave == Abbrechen ? "" : "4"));
            db::Table log(c, "log.adt");
            log.Open();
            if (k.leave == Abbrechen) {
                QCOMPARE(log.RecordCount(), int64_t(0));
                continue;
            }
            QCOMPARE(log.RecordCount(), int64_t(1));
            log.First();
            QCOMPARE(log.FieldByName("Text").AsString(),
                     std::string("ZeitKonto 10:\rSpalte: ->4\r\n"));
        }
    }
};

QTEST_MAIN(MasterDataWindowTest)
#include "master_data_window_test.moc"
