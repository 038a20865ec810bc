// test_install.h: a program folder as the program finds it on a new install, for the tests that
// start the main window and its modules.
#pragma once

#include "temp_dir.h"

#include "db/connection.h"
#include "shell/Global.h"
#include "shell/new_database.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavor::test {

// A program folder with "Daten/" holding a new database, reached through the fallback (the
// alias file folder has no "ADS.INI"); the program-wide data module points at it while it lives.
struct TestInstall
{
    TempDir program;
    TempDir windows;
    std::unique_ptr<TFormGlobal> global;

    explicit TestInstall(const std::function<void(db::Connection&)>& change = {})
    {
        ::setenv("WINDIR", windows.Path().c_str(), 1);
        {
            db::Connection c;
            CreateNewDatabase(c, program.Path() / "Daten");
            if (change)
                change(c);
        }
        global = std::make_unique<TFormGlobal>(std::vector<std::string>{},
                                               program.Path().string() + "/");
        SetFormGlobal(global.get());
    }
    ~TestInstall() { SetFormGlobal(nullptr); }
    TestInstall(const TestInstall&) = delete;
    TestInstall& operator=(const TestInstall&) = delete;
};

} // namespace kavor::test
