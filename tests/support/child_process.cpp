/*
 * Starts a program with posix_spawn, sends its stdout into a pipe that the parent reads line by
 * line or whole, and reaps it on Wait or destruction. Every constructor ends in Start, with this
 * process's environment or a given list. ReadLine keeps bytes after the last newline in m_pending
 * and ReadAll begins with them, so the two can be mixed. Wait closes the pipe, so reads after it
 * return empty text.
 */
#include "child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace kavor::test {

// Without a program named, the child is KAVOR_DB_WORKER.
ChildProcess::ChildProcess(const std::vector<std::string>& args)
    : ChildProcess(KAVOR_DB_WORKER, args)
{
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
{
    Start(program, args, environ);
}

// envp points into environment, held by value, which only has to last until posix_spawn has run in
// Start.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           std::vector<std::string> environment)
{
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    Start(program, args, envp.data());
}

void ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         char** envp)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end becomes stdout and both original pipe ends are closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // argv[0] must be a path, since posix_spawn does not search PATH.
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    m_out = pipeFds[0];
    // On failure no child exists; the read end is closed and both members are set to -1 before the
    // throw.
    if (rc != 0) {
        ::close(m_out);
        m_out = -1;
        m_pid = -1;
        throw std::runtime_error("Der Testarbeitsplatz " + all[0] + " startet nicht");
    }
}

ChildProcess::~ChildProcess()
{
    Wait();
}

std::string ChildProcess::ReadLine()
{
    for (;;) {
        const auto end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        char buffer[256];
        // With the pipe already closed, this counts as end of file.
        const auto n = m_out >= 0 ? ::read(m_out, buffer, sizeof buffer) : 0;
        // At end of file or on error, whatever is pending without a newline is returned once;
        // later calls return empty strings.
        if (n <= 0) {
            std::string rest;
            rest.swap(m_pending);
            return rest;
        }
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

std::string ChildProcess::ReadAll()
{
    std::string all;
    all.swap(m_pending);
    char buffer[512];
    // Reads to end of file, retrying on EINTR and stopping on any other error.
    for (ssize_t n; m_out >= 0 && (n = ::read(m_out, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0)
            all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

int ChildProcess::Wait()
{
    // m_pid is cleared after the first wait, so a second Wait, such as the destructor's, returns
    // the stored status without waiting again.
    if (m_pid > 0) {
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
    }
    if (m_out >= 0) {
        ::close(m_out);
        m_out = -1;
    }
    return m_status;
}

} // namespace kavor::test
