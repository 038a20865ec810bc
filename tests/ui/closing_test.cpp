// Closing the main window, or a hosted window with its own "Fenster schliessen", while the window
// holds an edit and another workstation holds the database (a real second process): the edit
// stays in its window, on its tab brought to the front, the program stays and the message shows
// over it; once the other workstation lets go, the next close stores the edit once. One case per
// window that stores its edits on close; the program runs on the database of KAVOR_TEST_ENGINE.
#include "change_log_texts.h"
#include "connect_path.h"
#include "errors_over.h"
#include "held_elsewhere.h"
#include "test_database.h"

#include "db/connection.h"
#include "db/table.h"
#include "masterdata/MasterTree.h"
#include "masterdata/windows/Konten.h"
#include "masterdata/windows/Zeitmodell.h"
#include "recording/windows/Urlaub.h"
#include "shell/Global.h"
#include "shell/clock.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/sysvar.h"
#include "shell/windows/main.h"

#include "ui_test_support.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kavor;
using kavor::test::LogTexts;

namespace {

constexpr int K07Column = 5 + 6; // Persnr, Datum, Beginn, Ende, Zeitmodell, then K01...

// The program's data module on the test's database, as the start-up leaves it.
struct Program
{
    test::TestDatabase db = test::TestDatabase::Create();
    TFormGlobal global{{}, (db.Folder() / "").string()};

    Program()
    {
        test::PointAt(global.AdsMain, db.ConnectPath());
        global.AdsMain.Connect();
        global.settings = ReadSystemSettings(global.AdsMain);
        SetFormGlobal(&global);
    }
    ~Program() { SetFormGlobal(nullptr); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

std::string Stored(db::Connection& c, const char* table, const char* index,
                   const std::vector<db::Value>& key, const char* field)
{
    db::Table t(c, table);
    t.SetIndexFieldNames(index);
    t.Open();
    return t.FindKey(key) ? t.FieldByName(field).AsString() : "(fehlt)";
}

int ThisYear()
{
    return QDate::currentDate().year();
}

// One hosted window with an edit: the rows it needs, how it is opened and edited, whether the
// edit is still in it, and what is stored of it.
struct Case
{
    std::function<void(test::TestDatabase&)> rows;
    std::function<QWidget*(TFormmain&)> openAndEdit;
    std::function<bool(QWidget*)> editKept;
    std::function<std::string(db::Connection&)> stored;
    std::string before;
    std::string after;
    size_t logEntries = 0; // written by the store
};

template <typename Form> Form* Hosted(TFormmain& main)
{
    auto* form = main.findChild<Form*>();
    if (form && main.Hosts(form))
        return form;
    return nullptr;
}

Case Correction()
{
    const double today = std::floor(Now());
    return {
        [today](test::TestDatabase& db) {
            db.WithRow("k_tag.adt", {{"Persnr", 17}, {"Datum", today}, {"K07", 1.5}});
        },
        [](TFormmain& main) -> QWidget* {
            masterdata::ShowAccountValues();
            auto* form = Hosted<masterdata::TFormKonten>(main);
            if (!form)
                return nullptr;
            form->ui.EditPerson->setText("17");
            form->ApplyPersonMonthRange();
            // Typed into the cell, which is still open.
            ui::TXDBGrid* grid = form->ui.dbGridMain;
            const QModelIndex cell = grid->Model()->index(0, K07Column);
            grid->setCurrentIndex(cell);
            grid->edit(cell);
            auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
            if (!editor)
                return nullptr;
            editor->selectAll();
            QTest::keyClicks(editor, "3,25");
            return form;
        },
        [](QWidget* w) {
            // In the open cell, or in the row being edited once the cell was taken.
            auto* form = static_cast<masterdata::TFormKonten*>(w);
            ui::TXDBGrid* grid = form->ui.dbGridMain;
            const QModelIndex cell = grid->Model()->index(0, K07Column);
            if (auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(cell)))
                return editor->text() == "3,25";
            return form->Table().Editing() && grid->Model()->TextAt(0, "K07") == "3,25";
        },
        [today](db::Connection& c) {
            return Stored(c, "k_tag.adt", "PERSNR;DATUM", {17, today}, "K07");
        },
        "1,5",
        "3,25",
    };
}

masterdata::TFormZeitmodell* OpenMasterData(TFormmain& main)
{
    masterdata::ShowMasterData(1);
    auto* form = Hosted<masterdata::TFormZeitmodell>(main);
    if (!form)
        return nullptr;
    for (int tick = 0; tick < 3; ++tick)
        form->Timer1Timer();
    return form;
}

Case ModelName()
{
    return {
        [](test::TestDatabase& db) {
            db.WithRow("zm_main.adt", {{"Modell", 1}, {"Bezeichnung", "Normal"}, {"SortNr", 1}});
        },
        [](TFormmain& main) -> QWidget* {
            auto* form = OpenMasterData(main);
            if (!form)
                return nullptr;
            form->SelectTreeNode(NodeModel, 1, -1);
            form->ui.EditModellBezeichnung->setFocus();
            form->ui.EditModellBezeichnung->selectAll();
            test::TypeText(form->ui.EditModellBezeichnung, "Früh");
            return form;
        },
        [](QWidget* w) {
            auto* form = static_cast<masterdata::TFormZeitmodell*>(w);
            return form->Models().Editing()
                && form->ui.EditModellBezeichnung->text() == QString("Früh");
        },
        [](db::Connection& c) { return Stored(c, "zm_main.adt", "MODELL", {1}, "Bezeichnung"); },
        "Normal",
        "Früh",
        1,
    };
}

Case Settings()
{
    return {
        [](test::TestDatabase& db) {
            db.WithRow("zm_main.adt", {{"Modell", 1}, {"Bezeichnung", "Normal"}, {"SortNr", 1}});
        },
        [](TFormmain& main) -> QWidget* {
            auto* form = OpenMasterData(main);
            if (!form)
                return nullptr;
            form->SelectTreeNode(NodeSettings, -1, -1);
            form->ui.SpinKurzPause->setValue(12);
            return form;
        },
        [](QWidget* w) {
            auto* form = static_cast<masterdata::TFormZeitmodell*>(w);
            return form->ui.BtSpeichern->isEnabled() && form->ui.SpinKurzPause->value() == 12;
        },
        [](db::Connection& c) { return GetSysVar(c, SysVarKey::KurzPause); },
        "0",
        "12",
        1,
    };
}

Case CarryOver()
{
    return {
        [](test::TestDatabase& db) {
            db.WithRow("prs_main.adt",
                       {{"PersNr", 7}, {"Name", "Kühn"}, {"JahresUrlaub", 30}, {"Aktiv", true}});
        },
        [](TFormmain& main) -> QWidget* {
            recording::ShowAbsencePlanner(7);
            auto* form = Hosted<recording::TFormUrlaub>(main);
            if (!form)
                return nullptr;
            form->DrawYearCalendar();
            form->ui.EditVortrag->setFocus();
            form->ui.EditVortrag->selectAll();
            QTest::keyClicks(form->ui.EditVortrag, "3");
            return form;
        },
        [](QWidget* w) {
            auto* form = static_cast<recording::TFormUrlaub*>(w);
            return form->Balance().Editing() && form->ui.EditVortrag->text() == "3";
        },
        [](db::Connection& c) {
            // The carry-over, and the rest the recalculation makes of it.
            db::Table t(c, "url_main.adt");
            t.SetIndexFieldNames("JAHR;PERSNR");
            t.Open();
            if (!t.FindKey({ThisYear(), 7}))
                return std::string("(fehlt)");
            const auto value = [&t](const char* field) {
                return t.FieldByName(field).IsNull() ? 0.0 : t.FieldByName(field).AsFloat();
            };
            const double rest =
                value("Anspruch") + value("Uebertrag") + value("Vortrag") - value("DiesesJahr");
            return t.FieldByName("Vortrag").AsString()
                + (std::abs(value("Rest") - rest) < 1e-9 ? " Rest stimmt" : " Rest alt");
        },
        " Rest alt",
        "3 Rest stimmt",
    };
}

Case CaseNamed(const QString& name)
{
    if (name == "Zeitkonten")
        return Correction();
    if (name == "Zeitmodell")
        return ModelName();
    if (name == "Einstellungen")
        return Settings();
    return CarryOver();
}

} // namespace

class ClosingTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        if (const std::string why = test::Unavailable(test::DefaultEngine()); !why.empty())
            QSKIP(why.c_str());
        test::IsolateUserSettings(m_settings.path());
    }

    void init()
    {
        Login().LoginPersNr = 99999;
        Login().LoginRights = "3333333333";
    }

    // Each window's edit, closed with the main window or with the window's own "Fenster
    // schliessen".
    void ClosingKeepsAnEditTheDatabaseCannotTake_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("ownButton");
        // The daily account values: a correction still in its cell. The master data: a time
        // model's name, and the settings page without "Speichern". The absence planner: the
        // carry-over of the balance, recalculated once stored.
        for (const char* window : {"Zeitkonten", "Zeitmodell", "Einstellungen", "Fehlzeitplaner"})
            for (const bool ownButton : {false, true})
                QTest::addRow("%s, %s", window, ownButton ? "Fenster schliessen" : "Hauptfenster")
                    << window << ownButton;
    }
    void ClosingKeepsAnEditTheDatabaseCannotTake()
    {
        QFETCH(QString, window);
        QFETCH(bool, ownButton);
        const Case c = CaseNamed(window);
        Program program;
        c.rows(program.db);
        db::Connection& conn = program.db.Connection();
        const size_t logBefore = LogTexts(conn).size();
        std::unique_ptr<test::ErrorsOver> shown;
        {
            TFormmain main;
            main.Timer1->stop();
            shown = std::make_unique<test::ErrorsOver>(&main);
            main.resize(1366, 768);
            main.show();
            QVERIFY(QTest::qWaitForWindowExposed(&main));
            QPointer<QWidget> form = c.openAndEdit(main);
            QVERIFY(form);
            QVERIFY(c.editKept(form));
            auto* closeButton = form->findChild<QAbstractButton*>("BtClose");
            QVERIFY(closeButton);
            // Another tab in front: the one whose edit stays comes forward.
            QWidget other;
            other.setWindowTitle("Andere");
            if (!ownButton)
                main.AddFormTab(&other);

            program.global.AdsMain.SetBusyWait(300);
            test::HeldElsewhere holder(program.db);
            QVERIFY(holder.held);
            if (ownButton)
                QTest::mouseClick(closeButton, Qt::LeftButton);
            else
                QVERIFY(!main.close());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(main.isVisible());
            QVERIFY(!form.isNull());
            QVERIFY(main.Hosts(form));
            QCOMPARE(main.ui.FormPageControl->currentWidget()->objectName(),
                     QStringLiteral("Tab") + form->objectName());
            QCOMPARE(shown->ShownTexts().size(), size_t(1));
            QCOMPARE(shown->ShownTexts()[0].kind, dialogs::Kind::Error);
            QVERIFY2(shown->ShownTexts()[0].text.find("nichts gespeichert") != std::string::npos,
                     shown->ShownTexts()[0].text.c_str());
            QCOMPARE(shown->windowSeen, std::vector<bool>{true});
            QVERIFY(c.editKept(form));

            holder.LetGo();
            QVERIFY(holder.gone);
            QCOMPARE(c.stored(conn), c.before);
            QCOMPARE(LogTexts(conn).size(), logBefore);

            if (ownButton) {
                QTest::mouseClick(closeButton, Qt::LeftButton);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QVERIFY(form.isNull());
                QVERIFY(main.isVisible());
            } else {
                main.CloseFormTab(&other);
                QVERIFY(main.close());
                QVERIFY(!main.isVisible());
            }
            QCOMPARE(shown->ShownTexts().size(), size_t(1));
            QCOMPARE(c.stored(conn), c.after);
            QCOMPARE(LogTexts(conn).size(), logBefore + c.logEntries);
        }
        // The windows' end stores nothing more.
        QCOMPARE(shown->ShownTexts().size(), size_t(1));
        QCOMPARE(c.stored(conn), c.after);
        QCOMPARE(LogTexts(conn).size(), logBefore + c.logEntries);
    }
};

QTEST_MAIN(ClosingTest)
#include "closing_test.moc"
