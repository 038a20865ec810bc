// report_hand_over.h: what the logic and the window tests of a report that waits at its QUERY
// dialog share: the script, the dialog that lets the test act while it is open, the other
// workstation's save, and a look at the report's server session and locks.
#pragma once

#include "script_fixture.h"

#include "child_process.h"
#include "server_session.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace kavor::output::test {

// Reads the persons, prints its server session's number first ("0" on the embedded engine),
// then waits at a QUERY dialog and prints "fertig".
inline std::string QueryWaitingScript(bool onServer)
{
    return std::string("SQL.T1 = 'SELECT ") + (onServer ? "pg_backend_pid()" : "0")
        + " AS p, Name FROM prs_main ORDER BY PersNr'; PUT V, T1.P;\n"
          "FOR T1 { PUT V, T1.NAME; };\n"
          "QUERY 'Frage', 'Bitte warten', 'Wert', P1;\nPUT V, 'fertig';";
}

// A recorder that does something of the test's while the script's QUERY dialog is open.
struct QueryOpen : dialogs::Recorder
{
    std::function<void()> whileOpen;
    bool ExecuteInput(InputxFields& fields) override
    {
        if (whileOpen)
            whileOpen();
        return Recorder::ExecuteInput(fields);
    }
};

// The report's server session, by the number the script printed first; empty before that.
inline std::string ReportPid(const RecordingTarget& target)
{
    if (target.calls.empty())
        return "";
    const std::string& first = target.calls.front(); // "PutText 1 0 [4711]"
    const auto open = first.find('[');
    return open == std::string::npos ? "" : first.substr(open + 1, first.size() - open - 2);
}

// How many sessions of that number the server lists. `gone`: the connection was closed, so wait
// (up to two seconds) for its server process to end.
inline std::string ReportSessions(kavor::test::ServerSession& watch, const std::string& pid,
                                  bool gone)
{
    std::string n;
    for (int i = 0; i < 100; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        n = watch.Value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid);
        if (!gone || n == "0")
            break;
    }
    return n;
}

inline std::string ReportLocks(kavor::test::ServerSession& watch, const std::string& pid)
{
    return watch.Value("SELECT count(*) FROM pg_locks WHERE pid = " + pid);
}

// The other workstation, a process of its own, renames person 2.
struct OtherSave
{
    std::string said; // "fertig" once saved
    int exitCode = -1;
    std::chrono::steady_clock::duration took{};
};
inline OtherSave RenameFromOtherWorkstation(const std::filesystem::path& connectPath,
                                            const std::string& name)
{
    const auto begun = std::chrono::steady_clock::now();
    kavor::test::ChildProcess other(
        {"set", connectPath.string(), "prs_main.adt", "PERSNR", "2", "Name=" + name});
    OtherSave done;
    done.said = other.ReadLine();
    done.exitCode = other.Wait();
    done.took = std::chrono::steady_clock::now() - begun;
    return done;
}

} // namespace kavor::output::test
