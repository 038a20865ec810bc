// child_process.h: a second program on the same data folder, for the tests of two workstations:
// the worker (db_worker) started as a real process, its output read line by line.
#pragma once

#include <string>
#include <vector>

namespace kavor::test {

class ChildProcess
{
public:
    // Starts the worker with these arguments; its standard output comes through a pipe.
    explicit ChildProcess(const std::vector<std::string>& args);
    // Another program (a benchmark starting itself again).
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    // ... with an environment of its own ("NAME=value" each) instead of this process's.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 std::vector<std::string> environment);
    ~ChildProcess(); // waits for the worker to end
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the worker wrote, without the line end; empty at its end.
    std::string ReadLine();
    // Everything it writes from here to its end.
    std::string ReadAll();
    // Waits for the end; the exit code (-1 when it did not end normally).
    int Wait();

private:
    void Start(const std::string& program, const std::vector<std::string>& args, char** envp);

    int m_pid = -1;
    int m_out = -1;
    std::string m_pending;
    int m_status = -1;
};

} // namespace kavor::test
