// held_elsewhere.h: another workstation, a real second process (db_worker), that holds the
// database for writing until it lets go: on the embedded engine another program's lock on the
// database file (BEGIN IMMEDIATE), on the server a write transaction, which holds the writers'
// turn.
#pragma once

#include "child_process.h"
#include "test_database.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kavor::test {

class HeldElsewhere
{
public:
    // `scratch` is a folder of the test's own for the stop file.
    HeldElsewhere(const std::filesystem::path& connectPath, const std::filesystem::path& scratch)
        : m_stop(Fresh(scratch / "los"))
        , m_worker(Arguments(connectPath, m_stop))
    {
        held = m_worker.ReadLine() == "bereit";
    }
    explicit HeldElsewhere(const TestDatabase& db)
        : HeldElsewhere(db.ConnectPath(), db.Folder())
    {
    }
    ~HeldElsewhere() { LetGo(); }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;

    void LetGo()
    {
        if (!held)
            return;
        held = false;
        std::ofstream(m_stop.string()) << "los\n";
        gone = m_worker.ReadLine() == "fertig" && m_worker.Wait() == 0;
    }

    bool held = false;
    bool gone = false;

private:
    static std::filesystem::path Fresh(const std::filesystem::path& stop)
    {
        std::filesystem::remove(stop);
        return stop;
    }
    static std::vector<std::string> Arguments(const std::filesystem::path& connectPath,
                                              const std::filesystem::path& stop)
    {
        const bool server = db::IsServerPath(connectPath.string());
        return {server ? "hold-until" : "engine-lock", connectPath.string(), stop.string()};
    }

    std::filesystem::path m_stop;
    ChildProcess m_worker;
};

} // namespace kavor::test
