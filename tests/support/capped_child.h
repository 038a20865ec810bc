// capped_child.h: a test run once more in a child process whose address space is capped, so
// that a test of a memory bound fails by running out of memory, and cannot take the machine's.
// The test's body asks InCappedChild(): in the child it does the work and says what it found;
// in the parent it calls RunThisTestCapped and checks the child's exit, time and peak memory.
#pragma once

#include <string>
#include <vector>

namespace kavor::test {

struct CappedRun
{
    int exitCode = -1;             // 0: the child's test passed
    double seconds = 0;            // wall time of the child
    long peakKb = -1;              // the child's peak resident memory, as it said
    std::vector<std::string> said; // the lines the child said, in order
};

// Whether this is a build with AddressSanitizer: its shadow memory needs a vast address space,
// it keeps freed memory for a while, and the code runs many times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool AddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool AddressSanitized = true;
#else
inline constexpr bool AddressSanitized = false;
#endif
#else
inline constexpr bool AddressSanitized = false;
#endif

// A wall-clock limit that only guards against a hang: `seconds` chosen generously for a busy
// machine, and ten times that under AddressSanitizer, which runs the code many times slower.
// What a run should take is measured in bench/, not asserted by a test.
constexpr double HangGuardSeconds(double seconds)
{
    return AddressSanitized ? 10 * seconds : seconds;
}

// Whether an address-space cap can be set: not under AddressSanitizer (the run then has no cap,
// and its peak says little).
bool CapApplies();

bool InCappedChild();
// In the child: the argument the parent gave RunThisTestCapped ("" when none), e.g. which of a
// test's cases the child is to run.
std::string CappedChildArgument();
// The current test once more, in a child capped at capMb megabytes of address space.
CappedRun RunThisTestCapped(long capMb, const std::string& argument = {});
// In the child: a line for the parent (CappedRun::said).
void Say(const std::string& line);
// In the child, at the end of the work: its peak resident memory (CappedRun::peakKb).
void SayPeakMemory();

// This process's peak resident memory in kB since it started or since the last ResetPeakMemory
// (Linux; 0 where the system does not say): what a piece of work took at most is the growth.
long PeakMemoryKb();
void ResetPeakMemory();

} // namespace kavor::test
