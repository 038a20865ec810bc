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

// Whether an address-space cap can be set: not under AddressSanitizer, whose shadow memory
// needs a vast address space (the run then has no cap, and its peak says little).
bool CapApplies();

bool InCappedChild();
// The current test once more, in a child capped at capMb megabytes of address space.
CappedRun RunThisTestCapped(long capMb);
// In the child: a line for the parent (CappedRun::said).
void Say(const std::string& line);
// In the child, at the end of the work: its peak resident memory (CappedRun::peakKb).
void SayPeakMemory();

} // namespace kavor::test
