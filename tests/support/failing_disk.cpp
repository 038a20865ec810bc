#include "failing_disk.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace kavor::test {

std::string SaveInChild(const std::string& way, const std::vector<std::filesystem::path>& targets,
                        std::size_t bytes, char letter, const FailingWrites& failing,
                        const std::filesystem::path& temporary)
{
    std::vector<std::string> environment;
    std::string sanitizer = "verify_asan_link_order=0";
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (text.starts_with("LD_PRELOAD=") || text.starts_with("KAVOR_FAIL_")
            || (!temporary.empty() && text.starts_with("TMPDIR=")))
            continue;
        // The preloaded library comes before the sanitizer's, which it would refuse.
        if (text.starts_with("ASAN_OPTIONS=")) {
            sanitizer += ":" + text.substr(13);
            continue;
        }
        environment.push_back(text);
    }
    environment.push_back("ASAN_OPTIONS=" + sanitizer);
    environment.push_back(std::string("LD_PRELOAD=") + KAVOR_FAILING_WRITES);
    environment.push_back("KAVOR_FAIL_PATH=" + failing.path);
    environment.push_back("KAVOR_FAIL_AFTER=" + std::to_string(failing.after));
    environment.push_back("KAVOR_FAIL_TIMES=" + std::to_string(failing.times));
    if (failing.sync)
        environment.push_back("KAVOR_FAIL_SYNC=1");
    if (!temporary.empty())
        environment.push_back("TMPDIR=" + temporary.string());
    std::vector<std::string> arguments{KAVOR_SAVE_PROBE, way, std::to_string(bytes),
                                       std::string(1, letter)};
    for (const auto& target : targets)
        arguments.push_back(target.string());
    std::vector<char*> argv, envp;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; rc == 0 && (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR)
            break;
        if (got > 0)
            said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (rc != 0)
        return "save_probe startet nicht";
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "save_probe endete nicht normal: " + said;
    if (!said.empty() && said.back() == '\n')
        said.pop_back();
    return said;
}

} // namespace kavor::test
