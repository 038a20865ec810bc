// report_bounds_child DIR SCRIPT: runs one report script on the embedded database in DIR, in a
// process whose address space is capped at one gigabyte, and writes what became of it: the line
// "OK" or "ERROR " and the run's error text, then "PEAK " and the largest resident size in MB.
#include "connect_path.h"
#include "script_fixture.h"

#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace kavor::output;
    if (argc != 3)
        return 2;
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space than it uses: no cap under it.
    const rlimit cap{rlim_t{1} << 30, rlim_t{1} << 30};
    setrlimit(RLIMIT_AS, &cap);
#endif
    kavor::db::Connection connection;
    kavor::test::PointAt(connection, argv[1]);
    test::RecordingTarget target;
    FixedWidthMeasurer measurer{96};
    ScriptHost host;
    kavor::dialogs::Recorder dialogs;
    const std::string text = argv[2];
    host.Connection = &connection;
    host.Target = &target;
    host.Measurer = &measurer;
    host.ProgramPath = argv[1];
    host.Now = [] { return test::ScriptNow(); };
    host.HandOver = [](const ScriptHandOver&) {};
    host.Source = [&](const std::string&) { return std::optional<std::string>(text); };
    SetScriptHost(&host);
    std::vector<std::string> params;
    const bool ok = RunScript(params, "T", true, 1);
    SetScriptHost(nullptr);
    std::printf("%s%s\n", ok ? "OK" : "ERROR ", ok ? "" : LastScriptRun().ErrorText.c_str());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("PEAK %ld\n", usage.ru_maxrss / 1024);
    return 0;
}
