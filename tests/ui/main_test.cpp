// The main window and the login dialog on a real data module over a new database: the tick
// sequence, the tree per rights, tab hosting, key forwarding and every login path.
#include "temp_dir.h"
#include "test_install.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/table.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/Tools.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/navigation.h"
#include "shell/new_database.h"
#include "shell/windows/main.h"
#include "shell/windows/zugang.h"
#include "shell/zugang.h"

#include "ui_test_support.h"
#include "upper_case_typing.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace kavor;

namespace {

// A new install with the users and sessions the login tests look at.
struct TestInstall : test::TestInstall
{
    using test::TestInstall::TestInstall;

    // Writes a user row into prs_main over a connection of its own to the install's "Daten"
    // directory. The password is stored as PasswordMarker followed by the scrambled text.
    void AddUser(int persNr, const std::string& login, const std::string& password,
                 const std::string& rights)
    {
        db::Connection c;
        c.SetConnectPath(program.Path() / "Daten");
        c.Connect();
        db::Table t(c, "prs_main.adt");
        t.Open();
        t.Append();
        t.FieldByName("PersNr").SetAsInteger(persNr);
        t.FieldByName("Name").SetAsString("Kühn");
        t.FieldByName("Anmeldename").SetAsString(login);
        t.FieldByName("Passwort").SetAsString(PasswordMarker + Scramble(password));
        t.FieldByName("Freigabe").SetAsString(rights);
        t.Post();
    }

    // Counts the rows of login.adt over a fresh connection. The login tests compare this count
    // with the sessions they expect.
    int Sessions()
    {
        db::Connection c;
        c.SetConnectPath(program.Path() / "Daten");
        c.Connect();
        db::Table t(c, "login.adt");
        t.Open();
        return static_cast<int>(t.RecordCount());
    }
};


// Answers the login dialog with a user name and password and OK.
void AnswerLogin(const QString& user, const QString& password)
{
    // The handler receives the modal window, checks that it is the login dialog, fills both edits
    // and clicks OK.
    test::OnModal([user, password](QWidget* w) {
        auto* dialog = qobject_cast<TFormZugang*>(w);
        QVERIFY(dialog);
        dialog->ui.EditNutzer->setText(user);
        dialog->ui.Editpasswort->setText(password);
        dialog->ui.BtOk->click();
    });
}

// Adds the time as a fraction of a day. At(7, 0) = 45355 + 25200 / 86400 = 45355.2916…, the same
// fraction as 7.0 / 24.
double At(int hour, int minute, int second = 0)
{
    return 45355 + (hour * 3600 + minute * 60 + second) / 86400.0; // 2024-03-04
}

// Walks every tree item, children of collapsed groups included, and keeps the captions of the
// items that are not hidden themselves.
QStringList VisibleCaptions(TFormmain& main)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(main.ui.Tree); *it; ++it)
        if (!(*it)->isHidden())
            out << (*it)->text(0);
    return out;
}

// A hosted module window that wants the forwarded keys; it keeps them from its editor when
// `consume` is set.
class KeyForm : public QWidget, public FunctionKeyReceiver
{
public:
    explicit KeyForm(const QString& name, bool consume = true)
        : m_consume(consume)
    {
        setObjectName(name);
        setWindowTitle(name);
        edit = new QLineEdit(this);
    }
    // Records each forwarded key and its sender. Setting the key to 0 consumes it, so the editor
    // never receives it.
    void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers) override
    {
        senders << sender;
        keys << key;
        if (m_consume)
            key = 0;
    }
    QLineEdit* edit;
    QList<int> keys;
    QList<QObject*> senders;

private:
    bool m_consume;
};

void ClickItem(TFormmain& main, QTreeWidgetItem* item)
{
    QTreeWidget* tree = main.ui.Tree;
    QCoreApplication::processEvents(); // the column's new width laid out
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(20); // the click handler runs after the view's selection
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
    }

    // Login state and navigation openers are global, so each test starts from empty ones.
    void init()
    {
        Login() = LoginState{};
        ClearNavigationOpeners();
    }

    void TickFiveStartsUpAndLogsInTickSixEndsWithoutALogin()
    {
        TestInstall inst;
        dialogs::Recorder shown;
        TFormmain main;
        // Stopping the timer leaves each tick to the test.
        main.Timer1->stop();
        int logins = 0;
        // The stubbed login counts its calls and checks that the start-up ran first. It then sets
        // person 7 and a rights string instead of showing the dialog.
        main.showLoginDialog = [&] {
            ++logins;
            QVERIFY(inst.global->values.started); // the start-up came first
            Login().LoginPersNr = 7;
            Login().LoginRights = "     2    ";
        };
        // Ticks 1 to 4 run neither the start-up nor the login.
        for (int i = 1; i <= 4; ++i)
            main.Timer1Tick(At(8, 0));
        QVERIFY(!inst.global->values.started);
        QCOMPARE(logins, 0);
        // The fifth tick runs the start-up, then the login, and switches the timer on again.
        main.Timer1Tick(At(8, 0));
        QCOMPARE(logins, 1);
        QVERIFY(main.Timer1->isActive()); // switched on again
        QCOMPARE(main.windowTitle(), QStringLiteral("Lunderby Tolvrane | "));
        QVERIFY(main.GroupItem("Stammdaten")->isHidden()); // rights applied
        QVERIFY(!main.GroupItem("Auswertungen")->isHidden());
        // Later ticks never log in again.
        for (int i = 0; i < 20; ++i)
            main.Timer1Tick(At(8, 0));
        QCOMPARE(logins, 1);
        QVERIFY(!main.TerminateRequested());
        QVERIFY(shown.Texts().empty());

        TFormmain nobody;
        nobody.Timer1->stop();
        // A login that leaves the state empty: the end is requested on tick 6, not tick 5.
        nobody.showLoginDialog = [] { Login() = LoginState{}; };
        for (int i = 1; i <= 5; ++i)
            nobody.Timer1Tick(At(8, 0));
        QVERIFY(!nobody.TerminateRequested());
        nobody.Timer1Tick(At(8, 0));
        QVERIFY(nobody.TerminateRequested());
    }

    void UnusableDatabaseEndsWithoutTheLogin()
    {
        // Dropping sys_var from the new database makes the start-up fail.
        TestInstall inst([](db::Connection& c) { c.ExecSQL("DROP TABLE \"sys_var\""); });
        dialogs::Recorder shown;
        TFormmain main;
        main.Timer1->stop();
        int logins = 0;
        main.showLoginDialog = [&] { ++logins; };
        for (int i = 1; i <= 5; ++i)
            main.Timer1Tick(At(8, 0));
        QCOMPARE(logins, 0);
        // The failed start-up ends the program on the fifth tick without calling the login. It
        // also stops the timer and shows the database message.
        QVERIFY(main.TerminateRequested());
        QVERIFY(!main.Timer1->isActive());
        QVERIFY(inst.global->values.databaseFailed);
        QCOMPARE(shown.Texts(), std::vector<std::string>{"Datenbankfehler (2) QUILLMAREK"});
    }

    void ClockAndAutomaticEvaluationOncePerRun()
    {
        TestInstall inst;
        TFormmain main;
        main.Timer1->stop();
        // Person 99999 logs in on tick six. With no automatic time set, the clock panel stays
        // hidden at 06:00.
        main.showLoginDialog = [] { Login().LoginPersNr = 99999; };
        for (int i = 1; i <= 6; ++i)
            main.Timer1Tick(At(6, 0));
        QVERIFY(main.ui.PanelUhr->isHidden());
        int started = 0;
        RegisterAutoEvaluation([&] { ++started; });
        inst.global->settings.AutoZeit = 7.0 / 24; // a setting written on this workstation
        // One second before the set time, the panel shows the clock and the automatic time, and
        // nothing has started yet.
        main.Timer1Tick(At(6, 59, 59));
        QVERIFY(!main.ui.PanelUhr->isHidden());
        QCOMPARE(main.ui.LabelUhr->text(), QStringLiteral("06:59"));
        QCOMPARE(main.ui.LabelAuto->text(), QStringLiteral("07:00"));
        QCOMPARE(started, 0);
        // Reaching 07:00 starts the evaluation. The later ticks at 07:03 and 07:05 do not start it
        // again.
        main.Timer1Tick(At(7, 0));
        main.Timer1Tick(At(7, 3));
        main.Timer1Tick(At(7, 5));
        QCOMPARE(started, 1);
        // Clearing the time hides the panel.
        inst.global->settings.AutoZeit = 0;
        main.Timer1Tick(At(7, 5));
        QVERIFY(main.ui.PanelUhr->isHidden());
        inst.global->settings.AutoZeit = 7.0 / 24; // switched off and on: once more
        main.Timer1Tick(At(7, 5));
        // Once set again, the evaluation starts once more, although 07:00 has already passed.
        QCOMPARE(started, 2);
    }

    void RealLoginDialogLogsInTheSupervisorOnANewDatabase()
    {
        TestInstall inst;
        TFormmain main;
        main.Timer1->stop();
        // An empty name and password answer the dialog that the sixth tick shows.
        AnswerLogin(QString(), QString());
        for (int i = 1; i <= 6; ++i)
            main.Timer1Tick(At(8, 0));
        // On a new database the blank login gives the supervisor 99999 with ten 3s as rights.
        // Every navigation item is then visible and one session is registered.
        QCOMPARE(Login().LoginPersNr, 99999);
        QCOMPARE(Login().LoginRights, std::string("3333333333"));
        QVERIFY(!main.TerminateRequested());
        QCOMPARE(VisibleCaptions(main).size(), static_cast<qsizetype>(NavigationItems().size()));
        QCOMPARE(inst.Sessions(), 1);
    }

    void TreeShowsWhatTheRightsAllow()
    {
        TestInstall inst;
        TFormmain main;
        main.Timer1->stop();
        const QStringList system{"System", "Hilfe", "Info", "Neu anmelden", "Beenden"};
        // A rights string of all zeros leaves only the system entries.
        Login().LoginRights = "0000000000";
        main.ApplyTreePermissions();
        QCOMPARE(VisibleCaptions(main), system);
        Login().LoginRights = "  1       ";
        main.ApplyTreePermissions();
        QCOMPARE(VisibleCaptions(main),
                 QStringList({"Stammdaten", "Mitarbeiter", "Abteilungen", "Gruppen",
                              "Zeitberechnung", "Zeitmodelle", "Zeitkonten", "Berechnungen",
                              "Einstellungen", "Änderungen"})
                     + system);
        Login().LoginRights = "       1  "; // reports only
        main.ApplyTreePermissions();
        QCOMPARE(VisibleCaptions(main), QStringList({"Einstellungen", "Reports"}) + system);
    }

    void TreeClicksOpenItemsAndNarrowTheColumn()
    {
        TestInstall inst;
        dialogs::Recorder shown;
        TFormmain main;
        main.Timer1->stop();
        // The clicks aim at item rectangles, so the window must be shown and laid out first.
        main.resize(900, 600);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        Login().LoginRights = "3333333333";
        main.ApplyTreePermissions();
        int opened = 0;
        // Item 101 gets a counting opener. The help entry is replaced so that item 908 records its
        // context instead of opening help.
        RegisterNavigationOpener(101, [&] { ++opened; });
        std::vector<int> helpContexts;
        SetHtmlHelpEntry([&](std::uintptr_t, const std::string&, unsigned, std::uintptr_t data) {
            helpContexts.push_back(static_cast<int>(data));
            return std::intptr_t(1);
        });

        // Clicking a group expands it.
        ClickItem(main, main.GroupItem("Stammdaten"));
        QVERIFY(main.GroupItem("Stammdaten")->isExpanded());
        ClickItem(main, main.TreeItem(101));
        ClickItem(main, main.TreeItem(101)); // the selection was cleared: opens again
        QCOMPARE(opened, 2);
        QVERIFY(main.ui.Tree->selectedItems().isEmpty());
        ClickItem(main, main.TreeItem(104)); // no module yet: nothing happens
        // The column keeps its width of 165 through these clicks.
        QCOMPARE(main.ColumnWidth(), 165);

        // A narrow column only widens on a click.
        main.SetColumnWidth(30);
        // TreeClick(false) widens a narrow column to 165 and marks it expanded, without opening
        // anything.
        main.TreeClick(false);
        QCOMPARE(main.ColumnWidth(), 165);
        QVERIFY(main.ColumnExpanded());
        QCOMPARE(opened, 2);
        // Widened by a click: the next item narrows it again, collapses the tree, then opens.
        ClickItem(main, main.TreeItem(101));
        QCOMPARE(opened, 3);
        // The column goes back to the 30 it had before.
        QCOMPARE(main.ColumnWidth(), 30);
        QVERIFY(!main.ColumnExpanded());
        QVERIFY(!main.GroupItem("Stammdaten")->isExpanded());
        main.SetColumnWidth(20);
        // Panel2Click widens a narrow column and marks it expanded.
        main.Panel2Click();
        QCOMPARE(main.ColumnWidth(), 165);
        QVERIFY(main.ColumnExpanded());
        main.Panel2Click(); // wide: it only stays wide after the next item
        QCOMPARE(main.ColumnWidth(), 165);
        QVERIFY(!main.ColumnExpanded());

        ClickItem(main, main.GroupItem("System"));
        ClickItem(main, main.TreeItem(908));
        // Help item 908 passes 10 as its context.
        QCOMPARE(helpContexts, std::vector<int>{10});
        SetHtmlHelpEntry(nullptr);
        // None of these clicks showed a message.
        QVERIFY(shown.Texts().empty());
        // Item 902 hides the main window.
        ClickItem(main, main.TreeItem(902));
        QVERIFY(!main.isVisible());
    }

    void TabsHostModulesAndCloseThroughCloseFormTab()
    {
        TestInstall inst;
        TFormmain main;
        main.Timer1->stop();
        main.show();
        QTabWidget* pages = main.ui.FormPageControl;
        // The page control starts hidden, holding one designed sheet.
        QWidget* designed = pages->widget(0);
        QVERIFY(pages->isHidden());

        QPointer<QWidget> a = new QWidget;
        a->setObjectName("FormA");
        a->setWindowTitle("Mitarbeiter");
        QPointer<QWidget> b = new QWidget;
        b->setObjectName("FormB");
        b->setWindowTitle("Buchungen");
        // The first module takes over the designed sheet, which is renamed "Tab" plus the module's
        // object name. The tab title is padded with a space on each side.
        main.AddFormTab(a);
        QVERIFY(!pages->isHidden());
        QCOMPARE(pages->widget(0), designed);
        QCOMPARE(designed->objectName(), QStringLiteral("TabFormA"));
        QCOMPARE(pages->tabText(0), QStringLiteral(" Mitarbeiter "));
        // A second module gets a new sheet and becomes the current tab.
        main.AddFormTab(b);
        QCOMPARE(pages->count(), 2);
        QCOMPARE(pages->currentIndex(), 1);
        QCOMPARE(pages->widget(1)->objectName(), QStringLiteral("TabFormB"));
        // The close button on the active tab only.
        QVERIFY(pages->tabBar()->tabButton(1, QTabBar::RightSide)->isVisible());
        QVERIFY(!pages->tabBar()->tabButton(0, QTabBar::RightSide)->isVisible());
        main.ActivateFormTab(a);
        QCOMPARE(pages->currentIndex(), 0);
        // A window that is not hosted is ignored by both activate and close.
        QWidget stranger;
        main.ActivateFormTab(&stranger);
        main.CloseFormTab(&stranger); // not hosted: nothing closes
        QCOMPARE(pages->count(), 2);

        // The tab's close button closes the window of the active page.
        a->setAttribute(Qt::WA_DeleteOnClose);
        // With WA_DeleteOnClose set, the button's click deletes the window later. Sending the
        // posted deferred deletes makes that happen before the checks.
        auto* close =
            qobject_cast<QAbstractButton*>(pages->tabBar()->tabButton(0, QTabBar::RightSide));
        QVERIFY(close);
        close->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(a.isNull());
        // The tab and the FormList entry go with the window.
        QCOMPARE(pages->count(), 1);
        QCOMPARE(main.FormList().size(), size_t(1));
        QCOMPARE(pages->tabText(0), QStringLiteral(" Buchungen "));

        // The last tab hides the page control; the next module reuses the sheet left.
        QWidget* left = pages->widget(0);
        // Closing the last tab hides the window and the page control without deleting the window.
        main.CloseFormTab(b);
        QVERIFY(pages->isHidden());
        QVERIFY(main.FormList().empty());
        QVERIFY(!b.isNull() && !b->isVisible());
        // Adding the window again reuses the sheet left behind.
        main.AddFormTab(b);
        QCOMPARE(pages->widget(0), left);
        QVERIFY(!pages->isHidden());
        main.CloseFormTab(b);
        delete b;
    }

    void TabModuleKeepsOneInstanceAndItsOpenFlag()
    {
        TestInstall inst;
        dialogs::Recorder shown;
        TFormmain main;
        main.Timer1->stop();
        int created = 0;
        // The factory counts its calls, so any second creation shows in `created`.
        TabModule module([&] {
            ++created;
            auto* w = new QWidget;
            w->setObjectName("FormPStamm");
            w->setWindowTitle("Personal");
            return w;
        });
        RegisterNavigationOpener(101, [&] { module.Open(); });
        QVERIFY(OpenNavigationItem(101));
        QVERIFY(module.IsOpen());
        QVERIFY(OpenNavigationItem(101)); // only brings the tab to the front
        QCOMPARE(created, 1);
        QCOMPARE(main.FormList().size(), size_t(1));

        int logins = 0;
        main.showLoginDialog = [&] { ++logins; };
        // With a tab open, item 901 shows the message and does not log in.
        main.RunItem(901);
        QCOMPARE(shown.Texts(), std::vector<std::string>{"Bitte erst alle Fenster schliessen !"});
        QCOMPARE(logins, 0);

        main.CloseFormTab(module.Form());
        // The closed form's deferred delete runs here. Afterwards the module reports itself closed
        // and its form as null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!module.IsOpen());
        QVERIFY(!module.Form());
        main.RunItem(901); // no tab open: a new login
        QCOMPARE(logins, 1);
        // A new open creates a second form and hosts it.
        module.Open();
        QCOMPARE(created, 2);
        QVERIFY(main.Hosts(module.Form()));
    }

    void FunctionKeysGoToTheActiveHostedWindowThatWantsThem()
    {
        TestInstall inst;
        TFormmain main;
        main.Timer1->stop();
        main.show();
        auto* wants = new KeyForm("FormPStamm");
        auto* passes = new KeyForm("FormZeitmodell", false);
        auto* plain = new QWidget;
        auto* plainEdit = new QLineEdit(plain);
        // `wants` consumes every key it receives.
        main.AddFormTab(wants);
        QTest::keyClick(wants->edit, Qt::Key_F5);
        QTest::keyClick(wants->edit, Qt::Key_Plus, Qt::KeypadModifier);
        QTest::keyClick(wants->edit, Qt::Key_Plus); // the main keyboard's plus is typed
        QTest::keyClick(wants->edit, Qt::Key_A);
        // Only F5 and the keypad plus are forwarded. The main keyboard's plus and the letter are
        // typed, so the edit shows "+a"; the sender is the main window.
        QCOMPARE(wants->keys, QList<int>({Qt::Key_F5, Qt::Key_Plus}));
        QCOMPARE(wants->senders.front(), static_cast<QObject*>(&main));
        QCOMPARE(wants->edit->text(), QStringLiteral("+a"));

        main.AddFormTab(passes); // a handler that leaves the key to the control
        // `passes` records the keypad minus but leaves it to the edit, which types "-".
        QTest::keyClick(passes->edit, Qt::Key_Minus, Qt::KeypadModifier);
        QCOMPARE(passes->keys, QList<int>({Qt::Key_Minus}));
        QCOMPARE(passes->edit->text(), QStringLiteral("-"));
        // A key nobody consumes climbs from the editor through every parent: forwarded once.
        QTest::keyClick(passes->edit, Qt::Key_F5);
        QTest::keyClick(passes->edit, Qt::Key_F5);
        // Each F5 is forwarded once, even though nobody consumes it.
        QCOMPARE(passes->keys, QList<int>({Qt::Key_Minus, Qt::Key_F5, Qt::Key_F5}));

        main.AddFormTab(plain); // another window: keys stay with the focused control
        QTest::keyClick(plainEdit, Qt::Key_F12);
        QTest::keyClick(plainEdit, Qt::Key_Minus, Qt::KeypadModifier);
        // The plain window gets nothing forwarded, and the other two windows get no new keys.
        QCOMPARE(wants->keys.size(), 2);
        QCOMPARE(passes->keys.size(), 3);
        QCOMPARE(plainEdit->text(), QStringLiteral("-"));
    }

    // ---- The login dialog ----

    void LoginDialogShowsItselfAndUpperCasesTheName()
    {
        TestInstall inst;
        // The name from an earlier login is replaced once the dialog shows.
        Login().LoginName = "KUEHN";
        TFormZugang dialog;
        dialog.ui.LabelFehler->setText("alt");
        dialog.show();
        QCOMPARE(dialog.ui.LabelTitle->text(), QStringLiteral("Lunderby\nTolvrane"));
        QCOMPARE(dialog.ui.LabelVersion->text(), QStringLiteral("1.1,055"));
        // Showing the dialog clears the old error, sets the name to "Nicht angemeldet" and the
        // rights to ten blanks.
        QVERIFY(dialog.ui.LabelFehler->text().isEmpty());
        QCOMPARE(Login().LoginName, std::string("Nicht angemeldet"));
        QCOMPARE(Login().LoginRights, std::string(10, ' '));
        QCOMPARE(dialog.ui.Editpasswort->echoMode(), QLineEdit::Password);
        QTest::keyClicks(dialog.ui.EditNutzer, "k");
        // The umlaut is sent together with its text, so the edit receives ü; it comes out upper
        // case as Ü.
        QTest::sendKeyEvent(QTest::Click, dialog.ui.EditNutzer, Qt::Key_Udiaeresis,
                            QStringLiteral("ü"), Qt::NoModifier);
        QTest::keyClicks(dialog.ui.EditNutzer, "hn");
        QCOMPARE(dialog.ui.EditNutzer->text(), QStringLiteral("KÜHN"));
        test::CheckUpperCaseTyping(dialog.ui.EditNutzer);
        QVERIFY(dialog.ui.BtOk->isDefault());
        QVERIFY(dialog.TimerZugang->isActive());
    }

    void LoginDialogPaths()
    {
        struct Case
        {
            const char* name;
            QString user, password;
            bool escape;
            int persNr;
            std::vector<std::string> messages;
            int sessions;
        };
        // The first case accepts "geheim" for the stored "Geheim". An unknown user fails without a
        // message. A blank name fails once the database has users, unlike on a new database.
        const Case cases[] = {
            {"user and password", "KUEHN", "geheim", false, 7, {}, 1},
            {"wrong password",
             "KUEHN",
             "falsch",
             false,
             0,
             {"Falsches Passwort, Zugriff abgelehnt !"},
             0},
            {"unknown user: no message", "MEIER", "geheim", false, 0, {}, 0},
            {"blank name on a database with users", "", "", false, 0, {}, 0},
            {"the old fixed supervisor code",
             "SUPERVISOR",
             "803967",
             false,
             0,
             {"Falsches Passwort, Zugriff abgelehnt !"},
             0},
            {"Escape is Abbruch", "KUEHN", "geheim", true, 0, {}, 0},
        };
        for (const auto& c : cases) {
            // Each case gets a fresh install with one user, KUEHN, password "Geheim", rights "33".
            TestInstall inst;
            inst.AddUser(7, "KUEHN", "Geheim", "33");
            Login() = LoginState{};
            dialogs::Recorder shown;
            TFormZugang dialog;
            dialog.show();
            dialog.ui.EditNutzer->setText(c.user);
            dialog.ui.Editpasswort->setText(c.password);
            // Enter on the password edit is OK.
            QTest::keyClick(dialog.ui.Editpasswort, c.escape ? Qt::Key_Escape : Qt::Key_Return);
            QVERIFY2(!dialog.isVisible(), c.name);
            // A non-zero person number means the dialog was accepted; 0 means it was rejected.
            QCOMPARE(dialog.result(), c.persNr ? int(QDialog::Accepted) : int(QDialog::Rejected));
            QCOMPARE(Login().LoginPersNr, c.persNr);
            // The automatic-login timer stops however the dialog closes.
            QVERIFY2(!dialog.TimerZugang->isActive(), c.name);
            QCOMPARE(shown.Texts(), c.messages);
            // Only an accepted login registers a session.
            QCOMPARE(inst.Sessions(), c.sessions);
        }
    }

    void LoginRunsTheStartUpWhenItHasNotRun()
    {
        TestInstall inst;
        QVERIFY(!inst.global->values.started);
        TFormZugang dialog;
        dialog.show();
        // OK on a dialog shown before any start-up runs the start-up first, then logs in the
        // supervisor 99999 of the new database.
        dialog.ui.BtOk->click();
        QVERIFY(inst.global->values.started);
        QCOMPARE(Login().LoginPersNr, 99999);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void AutomaticLoginAfterElevenSeconds()
    {
        TestInstall inst;
        RunStartUp(*inst.global);
        TFormZugang off;
        off.show();
        // With AutoZugang off, 15 ticks leave the dialog open.
        for (int i = 0; i < 15; ++i)
            off.TimerZugangTimer();
        QVERIFY(off.isVisible());

        inst.global->settings.AutoZugang = true;
        TFormZugang dialog;
        dialog.show();
        // Ten ticks keep it open. The eleventh accepts the dialog as AUTO with number 9999.
        for (int i = 0; i < 10; ++i)
            dialog.TimerZugangTimer();
        QVERIFY(dialog.isVisible());
        dialog.TimerZugangTimer();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(Login().LoginName, std::string("AUTO"));
        QCOMPARE(Login().LoginPersNr, 9999);
        QCOMPARE(inst.Sessions(), 0); // the automatic login registers nothing
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_test.moc"
