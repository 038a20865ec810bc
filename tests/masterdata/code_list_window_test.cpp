// The department and group windows: a new entry through the button, the delete questions, the
// groups' multi-selection toggle, and rights.
#include "masterdata/windows/abteilung.h"

#include "test_database.h"

#include "db/table.h"
#include "shell/common.h"
#include "shell/divdialogs.h"

#include "ui_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kavor;
using namespace kavor::masterdata;

namespace {

QStringList Rows(db::Connection& c, const char* table)
{
    QStringList rows;
    db::Table t(c, table);
    t.SetIndexFieldNames("NUMMER;NAME");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
        rows << QString::fromStdString(t.FieldByName("Nummer").AsString() + " "
                                       + t.FieldByName("Name").AsString());
    return rows;
}

} // namespace

class CodeListWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
        Login().LoginRights = "3333333333";
    }

    void NewEntryThenTypedNameIsStored()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("abt_main.adt", {{"Nummer", 4}, {"Name", "Lager"}});
        TFormAbteilung form(db.Connection());
        QCOMPARE(form.windowTitle(), QString("Abteilung"));
        form.Table().Open();
        QTest::mouseClick(form.ui.BtNeu, Qt::LeftButton);
        QCOMPARE(form.ui.EditNummer->text(), QString("5"));
        form.ui.EditName->setFocus();
        QTest::keyClicks(form.ui.EditName, "Kantine");
        QTest::keyClick(form.ui.EditName, Qt::Key_Return);
        QTest::mouseClick(form.ui.BtPost, Qt::LeftButton);
        QCOMPARE(Rows(db.Connection(), "abt_main.adt"), (QStringList {"4 Lager", "5 Kantine"}));
    }

    void DepartmentsAskOnceForTheSelectedRows()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("abt_main.adt", {{"Nummer", 1}, {"Name", "A"}})
            .WithRow("abt_main.adt", {{"Nummer", 2}, {"Name", "B"}});
        TFormAbteilung form(db.Connection());
        form.Table().Open();
        dialogs::Recorder shown;
        shown.QueueAnswers({false, true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton); // "Nein"
        QCOMPARE(Rows(db.Connection(), "abt_main.adt").size(), 2);
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(Rows(db.Connection(), "abt_main.adt"), QStringList {"2 B"});
        QCOMPARE(shown.Texts(), (std::vector<std::string>(2, "Eintrag(e) löschen ?")));
    }

    void GroupsDeleteTheCurrentRowUnlessMultiSelectionIsDown()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("grp_main.adt", {{"Nummer", 1}, {"Name", "Früh"}})
            .WithRow("grp_main.adt", {{"Nummer", 2}, {"Name", "Spät"}});
        TFormGruppen form(db.Connection());
        QCOMPARE(form.windowTitle(), QString("Gruppen"));
        form.Table().Open();
        form.Table().Last();
        dialogs::Recorder shown;
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(Rows(db.Connection(), "grp_main.adt"), QStringList {"1 Früh"});
        form.ui.BtMulti->setChecked(true);
        shown.QueueAnswers({false});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(shown.Texts(), (std::vector<std::string> {"Eintrag löschen ?", "Einträge löschen ?"}));
    }

    void ViewRightsLockTheEditableControls()
    {
        auto db = test::TestDatabase::Create();
        Login().LoginRights = "0010000000"; // Stammdaten at level 1
        bool newLocked = false;
        test::OnModal([&](QWidget* w) {
            auto* form = static_cast<TFormAbteilung*>(w);
            newLocked = !form->ui.BtNeu->isEnabled();
            form->reject();
        });
        ShowDepartments(db.Connection());
        Login().LoginRights = "3333333333";
        QVERIFY(newLocked);
    }
};

QTEST_MAIN(CodeListWindowTest)
#include "code_list_window_test.moc"
