// input_file.h: a file the user named, opened for reading only when it is a plain file. A pipe
// (FIFO) would block the program at its opening until some other program writes into it, and a
// device or a folder never ends or is no file at all: each is refused at once with a German
// reason, before a byte is read.
#pragma once

#include "result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kavor {

class InputFile
{
public:
    explicit InputFile(const std::filesystem::path& file);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Why the file is not open: "Die Datei fehlt.", "… ist keine gewöhnliche Datei." and so on.
    const std::string& Reason() const { return m_reason; }
    // The size when it was opened.
    std::uint64_t Size() const { return m_size; }

    // Up to `count` bytes; fewer only at the file's end. -1 on a read error.
    std::int64_t Read(void* into, std::size_t count);
    // Exactly `count` bytes, or false (end or error).
    bool ReadExactly(void* into, std::size_t count);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_reason;
};

// The whole file, when it is a plain file of at most maxBytes; the size is checked before
// anything is read. Failures name the file: "Die Datei X kann nicht gelesen werden (reason)",
// and beyond the bound `tooLarge` as given.
Result<std::string> ReadWholeFile(const std::filesystem::path& file, std::uint64_t maxBytes,
                                  const std::string& tooLarge);

} // namespace kavor
