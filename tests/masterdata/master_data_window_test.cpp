// The master-data window on a real database: the tree after the deferred load, page selection
// by item kind, "mehr..." showing every account, new models and day ranges through the button
// and F9 with queued answers, deletions, and F9 for a user whose rights lock the button.
#include "masterdata/windows/Zeitmodell.h"

#include "test_database.h"

#include "db/table.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"

#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QtTest>

using namespace kavor;
using namespace kavor::masterdata;

namespace {

std::vector<std::string> TreeTexts(TFormZeitmodell& form)
{
    std::vector<std::string> out;
    for (QTreeWidgetItemIterator it(form.ui.TreeView); *it; ++it)
        out.push_back((*it)->text(0).toStdString());
    return out;
}

int CountRows(db::Connection& c, const char* table)
{
    db::Table t(c, table);
    t.Open();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next())
        ++n;
    return n;
}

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

void Loaded(TFormZeitmodell& form, int startKind)
{
    form.StartLoad(startKind);
    for (int i = 0; i < 3; ++i)
        form.Timer1Timer();
}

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
    double m_now = test::At("2024-05-06 09:00");

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
        Login().LoginPersNr = 7;
        Login().LoginRights = "3333333333";
    }

    void LoadBuildsTheTreeAndSelectsTheStartRoot()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), [&] { return m_now; });
        QCOMPARE(form.windowTitle(), QStringLiteral("Zeitabrechnung Stammdaten"));
        form.StartLoad(21);
        form.Timer1Timer();
        form.Timer1Timer();
        QCOMPARE(form.ui.TreeView->topLevelItemCount(), 0); // not before the third tick
        form.Timer1Timer();
        const std::vector<std::string> expected = {
            "Zeitmodelle", "1 [1] Normal", "Tag 1 - Tag 5", "2 [2] Schicht", "Zeitkonten",
            "10 Ist",      "20 Soll",      "30 Saldo",      "Berechnungen",  "1 TAG",
            "2 MONAT",     "Einstellungen", "Export"};
        QCOMPARE(TreeTexts(form), expected);
        QCOMPARE(form.SelectedNode().kind, int(NodeAccounts));
        QCOMPARE(form.CurrentPage(), PageAccountGrid);
        QVERIFY(form.ui.TreeView->topLevelItem(0)->font(0).bold());
        QVERIFY(!form.ui.BtPrint->isEnabled());
        QVERIFY(form.ui.BtMenu->isHidden());
    }

    void EachKindShowsItsPageAndPositionsItsTable()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), [&] { return m_now; });
        Loaded(form, 11);
        QCOMPARE(form.CurrentPage(), PageModelList);
        struct Case
        {
            int kind, key0, key1;
            MasterPage page;
        };
        for (const Case c : {Case{NodeModel, 2, -1, PageModel}, Case{NodeRange, 1, 1, PageRange},
                             Case{NodeAccount, 20, -1, PageAccount},
                             Case{NodeCalculation, 2, -1, PageCalculation},
                             Case{NodeSettings, -1, -1, PageSettings},
                             Case{NodeExport, -1, -1, PageExportSettings},
                             Case{NodeCalculations, -1, -1, PageEmpty}}) {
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
        QCOMPARE(form.SelectedNode().key0, 30);
    }

    void WithoutModelsOnlyTheModelRootIsReachable()
    {
        auto db = test::TestDatabase::Create();
        TFormZeitmodell form(db.Connection(), [&] { return m_now; });
        Loaded(form, 21);
        QCOMPARE(TreeTexts(form), std::vector<std::string>{"Zeitmodelle"});
        QCOMPARE(form.SelectedNode().kind, 0);
        QCOMPARE(form.CurrentPage(), PageEmpty);
    }

    void MoreShowsEveryAccountAndSelectsTheTwentieth()
    {
        auto db = TwoModelsThreeAccounts();
        for (int i = 4; i <= 25; ++i)
            db.WithRow("zk_main.adt", {{"Nummer", i * 10}, {"Bezeichnung", "K"}, {"Index", i}});
        TFormZeitmodell form(db.Connection(), [&] { return m_now; });
        Loaded(form, 21);
        QCOMPARE(form.SelectedNode().kind, int(NodeAccounts));
        form.SelectTreeNode(NodeMoreAccounts, -1, -1);
        QTRY_VERIFY(form.ShowAllAccounts() && form.SelectedNode().kind == NodeAccount);
        QCOMPARE(form.SelectedNode().key0, 200);
        QCOMPARE(form.CurrentPage(), PageAccount);
        QCOMPARE(form.ui.TreeView->topLevelItem(1)->childCount(), 25);
    }

    void NewModelAndRangeThroughButtonAndF9()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), [&] { return m_now; });
        Loaded(form, 11);
        dialogs::Recorder shown;
        shown.QueueAnswers({false});
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zm_main.adt"), 2);

        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zm_main.adt"), 3);
        QCOMPARE(form.SelectedNode().kind, int(NodeModel));
        QCOMPARE(form.SelectedNode().text, std::string("3 [3] Neu"));
        QCOMPARE(form.CurrentPage(), PageModel);

        // F9 on the new model adds its first range and selects it.
        shown.QueueAnswers({true});
        QCOMPARE(F(form, Qt::Key_F9), 0);
        QCOMPARE(form.SelectedNode().kind, int(NodeRange));
        QCOMPARE(form.SelectedNode().text, std::string("Tag 1 - Tag 1"));
        QCOMPARE(form.CurrentPage(), PageRange);

        // Deleting the range, then the model.
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(form.SelectedNode().kind, int(NodeModel));
        QCOMPARE(form.SelectedNode().key0, 3);
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zm_main.adt"), 2);
        QCOMPARE(form.SelectedNode().key0, 2);
        QCOMPARE(shown.PendingAnswers(), size_t(0));
    }

    void NewAndDeletedAccountSelectTheirItem()
    {
        auto db = TwoModelsThreeAccounts();
        TFormZeitmodell form(db.Connection(), [&] { return m_now; });
        Loaded(form, 21);
        dialogs::Recorder shown;
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        QCOMPARE(form.SelectedNode().kind, int(NodeAccount));
        QCOMPARE(form.SelectedNode().key0, 40);
        QCOMPARE(CountRows(db.Connection(), "zk_main.adt"), 4);
        // The account page deletes the shown account.
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(CountRows(db.Connection(), "zk_main.adt"), 3);
        QVERIFY(form.SelectedNode().kind == NodeAccount || form.SelectedNode().kind == NodeAccounts);
    }

    void F9CreatesEvenWhenRightsLockTheButton()
    {
        auto db = TwoModelsThreeAccounts();
        Login().LoginRights = "3313333333"; // area 3 view only
        TFormZeitmodell form(db.Connection(), [&] { return m_now; });
        Loaded(form, 11);
        Login().LoginRights = "3333333333";
        QVERIFY(ControlReadOnly(form.ui.BtNeu));
        dialogs::Recorder shown;
        shown.QueueAnswers({true});
        QCOMPARE(F(form, Qt::Key_F9), 0);
        QCOMPARE(CountRows(db.Connection(), "zm_main.adt"), 3);
        int other = Qt::Key_F5;
        form.FormKeyDown(nullptr, other, Qt::NoModifier);
        QCOMPARE(other, int(Qt::Key_F5));
    }
};

QTEST_MAIN(MasterDataWindowTest)
#include "master_data_window_test.moc"
