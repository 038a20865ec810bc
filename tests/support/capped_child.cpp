/*
 * Runs the current gtest test again in a child shell under a virtual-memory cap and collects what
 * the child reports. RunThisTestCapped starts /bin/sh through ChildProcess with the cap, a filter
 * naming this test and an argument. The child, recognised by the variable the script exports,
 * reports only through stdout lines starting with fixed marks; Say and SayPeakMemory print them
 * and the parent parses them. PeakMemoryKb and ResetPeakMemory read and reset this process's own
 * peak through /proc.
 */
#include "capped_child.h"

#include "child_process.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kavor::test {

namespace {

// Exported by the script only for the child, so InCappedChild tells the two runs apart.
constexpr const char* ChildVariable = "KAVOR_CAPPED_CHILD";
constexpr const char* ArgumentVariable = "KAVOR_CAPPED_ARGUMENT";
constexpr const char* SayMark = "#capped: ";
constexpr const char* PeakMark = "#capped-peak-kb: ";
constexpr const char* ExitMark = "#capped-exit: ";

} // namespace

bool CapApplies()
{
    return !AddressSanitized;
}

bool InCappedChild()
{
    return std::getenv(ChildVariable) != nullptr;
}

std::string CappedChildArgument()
{
    const char* argument = std::getenv(ArgumentVariable);
    return argument ? argument : "";
}

CappedRun RunThisTestCapped(long capMb, const std::string& argument)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // /proc/self/exe names the running test binary, which the script starts again filtered to this
    // one test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // ulimit -v counts kilobytes, so a capMb of 512 becomes 524288.
    const std::string cap = CapApplies() ? std::to_string(capMb * 1024) : "unlimited";
    // The shell sets the cap, runs the test and then says how it ended: a child killed for
    // want of memory still ends the parent's reading.
    const std::string script = std::string("ulimit -v \"$1\" || exit 90; export ") + ChildVariable
        + "=1 " + ArgumentVariable + "=\"$3\"; \"$0\" --gtest_filter=\"$2\"; echo \"" + ExitMark
        + "$?\"";
    // exitCode and peakKb start at -1 and stay there when the child never reports them.
    CappedRun run;
    const auto start = std::chrono::steady_clock::now();
    {
        ChildProcess child("/bin/sh", {"-c", script, self, cap, name, argument});
        // An empty line is also what the end of the output reads as.
        for (int empty = 0; empty < 100;) {
            const std::string line = child.ReadLine();
            empty = line.empty() ? empty + 1 : 0;
            // Lines without a mark, such as gtest's own output, are ignored. Reading stops at the
            // exit line or after 100 empty reads in a row.
            if (line.rfind(SayMark, 0) == 0)
                run.said.push_back(line.substr(std::string(SayMark).size()));
            else if (line.rfind(PeakMark, 0) == 0)
                run.peakKb = std::atol(line.c_str() + std::string(PeakMark).size());
            else if (line.rfind(ExitMark, 0) == 0)
                run.exitCode = std::atoi(line.c_str() + std::string(ExitMark).size());
            if (line.rfind(ExitMark, 0) == 0)
                break;
        }
        // A shell that ends with a nonzero status, such as 90 when the cap cannot be set,
        // overrides any exit code read.
        if (child.Wait() != 0)
            run.exitCode = -1;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

void Say(const std::string& line)
{
    // Flushed at once, so the line reaches the parent even if the child is later killed for lack
    // of memory.
    std::printf("%s%s\n", SayMark, line.c_str());
    std::fflush(stdout);
}

long PeakMemoryKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    return 0;
}

void ResetPeakMemory()
{
    // Writing 5 to clear_refs resets the kernel's peak resident size (VmHWM) to the current size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void SayPeakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kB.
    std::printf("%s%ld\n", PeakMark, usage.ru_maxrss);
    std::fflush(stdout);
}

} // namespace kavor::test
