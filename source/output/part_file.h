// part_file.h: a file written beside its target and put in the target's place only once it is
// complete. A write that fails, is stopped or runs out of memory leaves neither a half file nor
// the helper file, and an older file of the target's name stays whole until then.
#pragma once

#include "result.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace kavor::output {

class PartFile
{
public:
    // Opens the helper file: the target's name with ".tmp" appended.
    explicit PartFile(std::filesystem::path target);
    ~PartFile(); // removes the helper file unless Commit succeeded
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool IsOpen() const { return m_out.is_open() && m_out.good(); }
    std::ofstream& Out() { return m_out; }
    // The helper's path, for a library that writes the file itself (the stream is closed then).
    const std::filesystem::path& Path() const { return m_part; }
    void CloseStream() { m_out.close(); }

    // Closes the helper and renames it to the target; on any fault the helper goes and the
    // result is "Datei kann nicht geschrieben werden: " and the target.
    Result<void> Commit();
    Failure WriteFailure() const;

private:
    std::filesystem::path m_target, m_part;
    std::ofstream m_out;
    bool m_committed = false;
};

} // namespace kavor::output
