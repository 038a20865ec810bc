// failing_disk.h: a file saved as the program saves it, by a child process in which the system's
// writes to one file fail as a failing disk's do (failing_writes.c, preloaded into the child),
// for the tests of a save whose write or sync fails half way.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavor::test {

struct FailingWrites
{
    std::string path;    // the file: its whole path, or a beginning of it ending in "*"
    long long after = 0; // the bytes that reach it before the first write fails
    int times = 1;       // how many writes fail then (0: every one from then on)
    bool sync = false;   // its writes go through and its sync fails instead
};

// Saves `bytes` bytes of `letter` in a child, "stream" (SaveWholeFile), "byname" (SaveFileByName,
// written as a library writes) to the first target, or "set" (a SaveFileSet) to each, as the
// current user (within AsOrdinaryUser, the ordinary one), with `temporary` as its TMPDIR (empty:
// the current one). What the child said: "gespeichert" or the failure's text.
std::string SaveInChild(const std::string& way, const std::vector<std::filesystem::path>& targets,
                        std::size_t bytes, char letter, const FailingWrites& failing,
                        const std::filesystem::path& temporary = {});

} // namespace kavor::test
