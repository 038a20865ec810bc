// The real program, started in this test's own process on a new database that an alias file
// names: the login as supervisor with a blank user name, a cancelled login, and a second start.
// With KAVOR_TEST_ENGINE=postgres the database is on the test server and the alias names its URI
// with the server type "R".
// The program's windows are reached through the run's hooks; nothing outside the test build
// can reach them.
#include "temp_dir.h"
#include "test_database.h"

#include "app/program.h"
#include "db/connection.h"
#include "db/table.h"
#include "shell/common.h"
#include "shell/main.h"
#include "shell/navigation.h"
#include "shell/windows/main.h"
#include "shell/windows/zugang.h"
#include "single_instance.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

using namespace kavor;
using kavor::test::TempDir;

namespace {

// Counts failed checks over the whole scenario; main turns any nonzero count into exit status 1.
int failures = 0;

// Prints one PASS or FAIL line for each check and never stops early, so a run reports every check
// of its scenario.
void Check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok)
        ++failures;
}

// A new database, the alias file that names it, and folders of its own for the lock file and
// the user's settings.
struct Workplace
{
    // Members are built in declaration order, so the temporary folder exists before the database
    // is created, and the constructor body runs after both.
    TempDir base;
    test::TestDatabase db = test::TestDatabase::Create();

    Workplace()
    {
        db.Connection().Disconnect(); // the program is the only one on it
        std::filesystem::create_directories(base.Path() / "win");
        std::filesystem::create_directories(base.Path() / "tmp");
        // The stream is a local of the constructor body, so the file is closed and flushed before
        // any scenario starts the program.
        std::ofstream alias(base.Path() / "win" / "ADS.INI");
        if (db.GetEngine() == test::Engine::Postgres)
            alias << "[DATABASES]\nQuillmarek=" << db.ConnectPath().string()
                  << "\n[DataBasesFlags]\nQuillmarek=R\n";
        else
            alias << "[DATABASES]\nQuillmarek=" << db.ConnectPath().string() << ";L\n";
        ::setenv("WINDIR", (base.Path() / "win").c_str(), 1);
        ::setenv("TMPDIR", (base.Path() / "tmp").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base.Path() / "config").c_str(), 1);
    }

    // Opens login.adt on the test's own connection and counts its rows, then disconnects again so
    // that the test keeps no connection open while the program runs; the supervisor scenario
    // expects 1 while the program runs and 0 after it.
    int Sessions()
    {
        db::Table t(db.Connection(), "login.adt");
        t.Open();
        const int count = static_cast<int>(t.RecordCount());
        db.Connection().Disconnect();
        return count;
    }
};

// Calls `step` every 20 ms until it returns true; ends the run after 30 s in any case.
void Every20ms(std::function<bool()> step)
{
    // The timer is parented to qApp and is never deleted here: once step returns true it only
    // stops. The 30 s single shot is never cancelled, so it fires only if the event loop is still
    // running then, and it records a failure and exits with 3.
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    // step is captured by value, so a mutable lambda inside it keeps its state, such as a phase,
    // from one tick to the next.
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (step())
            timer->stop();
    });
    timer->start();
    QTimer::singleShot(30000, qApp, [] {
        Check(false, "the run ended in time");
        QCoreApplication::exit(3);
    });
}

void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    // Scrolling first keeps visualItemRect inside the viewport; a click at the centre of an item
    // that is scrolled out of view would land outside it.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

int Run(const ProgramHooks& hooks)
{
    // QApplication requires argc and argv to stay valid while it exists, so the strings are
    // static; argc 3 leaves out the terminating null, and "-platform offscreen" runs Qt without a
    // display.
    static char name[] = "kavor";
    static char platform[] = "-platform";
    static char offscreen[] = "offscreen";
    char* argv[] = {name, platform, offscreen, nullptr};
    int argc = 3;
    return RunProgram(argc, argv, hooks);
}

void SupervisorLogsInAndEnds()
{
    Workplace place;
    int sessionsDuring = -1;
    int visibleItems = 0;
    QString caption;
    ProgramHooks hooks;
    hooks.mainWindowCreated = [&](TFormmain& main) {
        // Each tick advances at most one phase, so the click on the System group has been handled
        // 20 ms before the item below it is clicked.
        enum { Login, Menu, System, Done } phase = Login;
        // phase is copied into the mutable lambda, so each call sees the phase that the previous
        // call left.
        Every20ms([&main, &place, &sessionsDuring, &visibleItems, &caption, phase]() mutable {
            switch (phase) {
            case Login:
                if (auto* login = qobject_cast<TFormZugang*>(QApplication::activeModalWidget())) {
                    login->ui.BtOk->click(); // blank user name on a database without users
                    phase = Menu;
                }
                // False keeps polling until the login dialog is the active modal widget.
                return false;
            case Menu:
                // An empty caption means the login has not finished yet.
                if (main.windowTitle().isEmpty())
                    return false;
                caption = main.windowTitle();
                sessionsDuring = place.Sessions();
                // Counts every item that is not hidden, at any depth of the tree; at the end this
                // count is compared with NavigationItems().size().
                for (QTreeWidgetItemIterator it(main.ui.Tree); *it; ++it)
                    visibleItems += (*it)->isHidden() ? 0 : 1;
                ClickItem(main.ui.Tree, main.GroupItem("System"));
                phase = System;
                return false;
            case System:
                ClickItem(main.ui.Tree, main.TreeItem(902)); // "Beenden"
                phase = Done;
                // Stops polling; the program's own exit is what makes Run return.
                return true;
            case Done:
                return true;
            }
            // Not reached for the four enum values; it gives every path a return.
            return true;
        });
    };
    // Run returns only after the program's event loop ends, so the checks below read state left
    // behind, such as Login() and the table rows.
    const int result = Run(hooks);
    Check(result == 0, "the program ended normally");
    Check(caption == QStringLiteral("Lunderby Tolvrane | "), "the caption after the login");
    Check(kavor::Login().LoginPersNr == 99999 && kavor::Login().LoginName == "SUPERVISOR",
          "logged in as supervisor");
    Check(visibleItems == static_cast<int>(NavigationItems().size()),
          "the supervisor sees every navigation item");
    Check(sessionsDuring == 1, "the workstation's row while running");
    Check(place.Sessions() == 0, "the workstation's row removed at the end");
    Check(HasNavigationOpener(106) && HasNavigationOpener(202),
          "the modules that exist have their openers");
}

void CancelledLoginEndsTheProgram()
{
    Workplace place;
    ProgramHooks hooks;
    hooks.mainWindowCreated = [](TFormmain&) {
        // Cancels the login dialog as soon as it appears and stops polling on that same tick.
        Every20ms([] {
            auto* login = qobject_cast<TFormZugang*>(QApplication::activeModalWidget());
            if (login)
                login->ui.BtAbbruch->click();
            return login != nullptr;
        });
    };
    const int result = Run(hooks);
    Check(result == 0, "the program ended by itself after the cancelled login");
    Check(kavor::Login().LoginPersNr == 0, "nobody logged in");
    Check(place.Sessions() == 0, "no workstation row");
}

void SecondStartIsRefused()
{
    Workplace place;
    // Taking the mark under the same name before the program starts makes the program's own start
    // the second one.
    const SingleInstance first("Quillmarek"); // the running program
    Check(first.First(), "the first instance holds the mark");
    QString message;
    bool mainWindow = false;
    ProgramHooks hooks;
    // The refusal box is expected before any main window, so polling starts once the application
    // exists. Any modal widget ends the polling, even one without Label1, and then message stays
    // empty and the check fails.
    hooks.applicationCreated = [&message] {
        Every20ms([&message] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return false;
            if (auto* label = box->findChild<QLabel*>("Label1"))
                message = label->text();
            if (auto* ok = box->findChild<QPushButton*>("BTOK"))
                ok->click();
            return true;
        });
    };
    hooks.mainWindowCreated = [&mainWindow](TFormmain&) { mainWindow = true; };
    // The result is not checked; only the message and the absence of a main window count.
    Run(hooks);
    Check(message == QStringLiteral("Tolvrane läuft schon auf diesem Arbeitsplatz!"),
          "the second start says so");
    Check(!mainWindow, "no main window on a second start");
    // A new instance taken after the run must not be first, which shows that `first` still holds
    // the mark.
    const SingleInstance third("Quillmarek");
    Check(!third.First(), "the first instance keeps its mark");
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::string why = test::Unavailable(test::DefaultEngine()); !why.empty()) {
        std::printf("SKIP: %s\n", why.c_str());
        // Exit status 77 is the usual skip code of Automake-style test drivers.
        return 77;
    }
    // Each process runs one scenario, chosen by the first argument, so each gets a fresh
    // QApplication and a fresh login state; a missing or unknown name counts as a failure.
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "supervisor")
        SupervisorLogsInAndEnds();
    else if (scenario == "cancel")
        CancelledLoginEndsTheProgram();
    else if (scenario == "second")
        SecondStartIsRefused();
    else
        Check(false, "known scenario: supervisor, cancel or second");
    return failures == 0 ? 0 : 1;
}
