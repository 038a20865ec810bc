// The department and group windows: a new entry through the button, the delete questions, the
// groups' multi-selection toggle, and rights; and closing these modal lists and the holidays'
// while another workstation holds the database.
#include "masterdata/windows/abteilung.h"

#include "held_elsewhere.h"
#include "test_database.h"

#include "db/table.h"
#include "masterdata/windows/ftag.h"
#include "shell/common.h"
#include "shell/divdialogs.h"

#include "ui_test_support.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

using namespace kavor;
using namespace kavor::masterdata;

namespace {

// Reads through a fresh table on the connection in NUMMER;NAME order. The result is therefore what
// was stored, not what the form's own table still holds in its edit buffer.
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
    // The isolated user-settings directory lives as long as the test object and is removed with
    // it.
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
        // All ten rights digits at 3, so every test starts with full rights.
        // ViewRightsLockTheEditableControls lowers them and sets this value back.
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
        // The new entry takes the number after the stored 4.
        QCOMPARE(form.ui.EditNummer->text(), QString("5"));
        form.ui.EditName->setFocus();
        QTest::keyClicks(form.ui.EditName, "Kantine");
        QTest::keyClick(form.ui.EditName, Qt::Key_Return);
        // Post stores the row. Rows then reads it back after the existing 4.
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
        // The first click's question is answered no and the second yes. Each click on BtLoeschen
        // consumes one queued answer.
        shown.QueueAnswers({false, true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton); // "Nein"
        QCOMPARE(Rows(db.Connection(), "abt_main.adt").size(), 2);
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        // The yes removes only row 1, so the delete acted on one row and not on both.
        QCOMPARE(Rows(db.Connection(), "abt_main.adt"), QStringList {"2 B"});
        // Both clicks show the same question, whichever answer follows.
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
        // Last makes row 2 current, and the single-row delete removes exactly that row.
        form.Table().Last();
        dialogs::Recorder shown;
        shown.QueueAnswers({true});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(Rows(db.Connection(), "grp_main.adt"), QStringList {"1 Früh"});
        // With the multi-selection toggle down, the question switches to the plural text. It is
        // answered no, so only the texts are compared afterwards.
        form.ui.BtMulti->setChecked(true);
        shown.QueueAnswers({false});
        QTest::mouseClick(form.ui.BtLoeschen, Qt::LeftButton);
        QCOMPARE(shown.Texts(), (std::vector<std::string> {"Eintrag löschen ?", "Einträge löschen ?"}));
    }

    // A name typed into a modal list and "Schließen" while another workstation holds the
    // database: the list stays open with the name and the message over it, nothing is stored;
    // once the other workstation lets go, "Schließen" stores the name and closes the list.
    void AListClosesOnlyOnceItsEditIsStored_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("Abteilung") << "Abteilung";
        QTest::newRow("Gruppen") << "Gruppen";
        QTest::newRow("Feiertage") << "Feiertage";
    }
    void AListClosesOnlyOnceItsEditIsStored()
    {
        QFETCH(QString, window);
        // Feiertage uses ftag.adt with date, name and type columns. The other two windows use a
        // Nummer/Name table with one row each.
        const bool holidays = window == "Feiertage";
        const char* table = holidays ? "ftag.adt"
            : window == "Abteilung"  ? "abt_main.adt"
                                     : "grp_main.adt";
        auto db = test::TestDatabase::Create();
        if (holidays)
            db.WithRow(table,
                       {{"Datum", test::At("2024-05-01")}, {"Bezeichnung", "Lager"}, {"Typ", 1}});
        else
            db.WithRow(table, {{"Nummer", 4}, {"Name", "Lager"}});
        // Reads the first row's name through a fresh table, so it reports what is stored rather
        // than what the list shows. Each table here holds one row.
        const auto stored = [&] {
            db::Table t(db.Connection(), table);
            t.Open();
            return t.FieldByName(holidays ? "Bezeichnung" : "Name").AsString();
        };

        // Whether the list was seen when each error showed.
        struct Shown : dialogs::Recorder
        {
            std::vector<bool> listSeen;
            // Records, before the base class handles the error, whether a visible modal widget
            // existed. This proves the message appeared over the still-open list.
            void ShowError(const std::string& text) override
            {
                const QWidget* modal = QApplication::activeModalWidget();
                listSeen.push_back(modal && modal->isVisible());
                Recorder::ShowError(text);
            }
        } shown;
        // These are set inside the modal handler, which runs while the Show call below is still
        // blocked, and checked after it returns.
        bool held = false, stillOpen = false, gone = false;
        QString kept;
        std::string storedMeanwhile;
        // The handler types the name, tries to close while the database is held, then closes again
        // after release. The second click on BtClose is what ends the list.
        test::OnModal([&](QWidget* w) {
            auto* name = w->findChild<QLineEdit*>(holidays ? "EditTag" : "EditName");
            auto* close = w->findChild<QWidget*>("BtClose");
            name->setFocus();
            name->selectAll();
            test::TypeText(name, "Küche");
            // Limits how long a write waits on the held database, so the first click fails within
            // the test instead of waiting on the holder.
            db.Connection().SetBusyWait(300);
            {
                // While holder lives, another connection holds the database. held and gone record
                // that it really took hold and let go, so the test proves the condition it sets
                // up.
                test::HeldElsewhere holder(db);
                held = holder.held;
                QTest::mouseClick(close, Qt::LeftButton);
                stillOpen = w->isVisible();
                kept = name->text();
                // Released inside the block, so the refusal is seen under the hold and the second
                // click runs without it.
                holder.LetGo();
                gone = holder.gone;
            }
            // Still "Lager": the refused first click stored nothing.
            storedMeanwhile = stored();
            QTest::mouseClick(close, Qt::LeftButton);
        });
        if (holidays)
            ShowHolidays(db.Connection(), [] { return test::At("2024-04-10 09:00"); });
        else if (window == "Abteilung")
            ShowDepartments(db.Connection());
        else
            ShowGroups(db.Connection());
        QVERIFY(held && gone);
        QVERIFY(stillOpen);
        QCOMPARE(kept, QString("Küche"));
        QCOMPARE(storedMeanwhile, std::string("Lager"));
        // Exactly one message across both clicks, so the successful second close shows none.
        QCOMPARE(shown.ShownTexts().size(), size_t(1));
        QVERIFY2(shown.ShownTexts()[0].text.find("nichts gespeichert") != std::string::npos,
                 shown.ShownTexts()[0].text.c_str());
        QCOMPARE(shown.listSeen, std::vector<bool>{true});
        QCOMPARE(stored(), std::string("Küche"));
    }

    void ViewRightsLockTheEditableControls()
    {
        auto db = test::TestDatabase::Create();
        Login().LoginRights = "0010000000"; // Stammdaten at level 1
        bool newLocked = false;
        test::OnModal([&](QWidget* w) {
            auto* form = static_cast<TFormAbteilung*>(w);
            newLocked = !form->ui.BtNeu->isEnabled();
            // reject closes the modal list so that ShowDepartments returns.
            form->reject();
        });
        ShowDepartments(db.Connection());
        // The rights are restored before the check, so a failing QVERIFY does not leave lowered
        // rights to later tests.
        Login().LoginRights = "3333333333";
        QVERIFY(newLocked);
    }
};

QTEST_MAIN(CodeListWindowTest)
#include "code_list_window_test.moc"
