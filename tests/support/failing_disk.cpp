/*
 * Runs the save probe as a child process whose environment is this process's, minus any inherited
 * preload, failure settings and (when a temporary folder is given) TMPDIR, plus the failure
 * settings from `failing`, the preloaded writes library and merged sanitizer options; it returns
 * what the child printed, or a message with that output when the child's exit code is not 0.
 */
#include "failing_disk.h"

#include "child_process.h"

#include <utility>
#include <vector>

extern char** environ;

namespace kavor::test {

std::string SaveInChild(const std::string& way, const std::vector<std::filesystem::path>& targets,
                        std::size_t bytes, char letter, const FailingWrites& failing,
                        const std::filesystem::path& temporary)
{
    std::vector<std::string> environment;
    // The sanitizer options begin with this setting, and any inherited options are appended after
    // a colon so a run's own options still apply.
    std::string sanitizer = "verify_asan_link_order=0";
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        // Inherited values of the variables set below are skipped so each ends up in the
        // environment once, with the value given here.
        if (text.starts_with("LD_PRELOAD=") || text.starts_with("KAVOR_FAIL_")
            || (!temporary.empty() && text.starts_with("TMPDIR=")))
            continue;
        // The preloaded library comes before the sanitizer's, which it would refuse.
        if (text.starts_with("ASAN_OPTIONS=")) {
            // 13 is the length of "ASAN_OPTIONS=", so only the value is appended:
            // "ASAN_OPTIONS=detect_leaks=0" gives "verify_asan_link_order=0:detect_leaks=0".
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
    // The probe's arguments: the way, the byte count, the letter, then every target; "set", 4096
    // and 'x' with two paths make five arguments.
    std::vector<std::string> arguments{way, std::to_string(bytes), std::string(1, letter)};
    for (const auto& target : targets)
        arguments.push_back(target.string());
    ChildProcess child(KAVOR_SAVE_PROBE, arguments, std::move(environment));
    // The output is read to its end before waiting, so the exit code is taken once the child has
    // written everything.
    std::string said = child.ReadAll();
    if (child.Wait() != 0)
        return "save_probe endete nicht normal: " + said;
    // Only one trailing line end is dropped: "gespeichert\n" becomes "gespeichert".
    if (!said.empty() && said.back() == '\n')
        said.pop_back();
    return said;
}

} // namespace kavor::test
