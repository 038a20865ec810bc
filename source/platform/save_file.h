// save_file.h: a file the user named, written whole or not at all, by Qt's QSaveFile.
//
// The bytes go to a helper file of a unique name beside the target, which takes the target's
// place only at Commit. So:
// - a write-protected target is refused at the start and stays as it is;
// - a target that is a link is written through: the file it names gets the new content;
// - the target keeps its mode (a group's right to write, say);
// - no other file is touched: a file of the user's named like a helper ("liste.pdf.tmp") stays;
// - a failed, stopped or dropped write leaves neither a half file nor the helper, and an older
//   file of the target's name stays whole;
// - in a folder where no new file may be made, a target the user may write is written in place,
//   the one case that is not all or nothing (as QSaveFile's direct-write fallback does).
#pragma once

#include "result.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace kavor {

class SaveFile
{
public:
    explicit SaveFile(const std::filesystem::path& target);
    ~SaveFile(); // drops the helper unless Commit succeeded
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Whether the write could start; Failure() says why not.
    bool IsOpen() const;
    // The bytes to write; a failed write sets the stream's badbit and Commit then fails.
    std::ostream& Out();
    // Closes and puts the file in place; on any fault the helper goes and the target stays.
    Result<void> Commit();
    // Drops what was written: the helper goes and the target stays as it was (but for a target
    // written in place, see above, which keeps what was written so far).
    void Cancel();

    // "Datei kann nicht geschrieben werden: <target>", with the reason where one is known
    // ("Die Datei ist schreibgeschützt.").
    kavor::Failure Failure() const;
    // The reason alone, empty when none is known.
    std::string Reason() const;
    const std::filesystem::path& Target() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The bytes as the whole content of the file; failure as SaveFile::Failure.
Result<void> SaveWholeFile(const std::filesystem::path& target, std::string_view bytes);

// For a library that writes a file only by its name: the library writes a scratch file of a
// unique name beside the target (or in the system's temporary folder where the target's folder
// takes no new file), and Commit puts its content in the target's place by SaveFile's rules.
class SaveFileByName
{
public:
    explicit SaveFileByName(const std::filesystem::path& target);
    ~SaveFileByName(); // the scratch file always goes
    SaveFileByName(const SaveFileByName&) = delete;
    SaveFileByName& operator=(const SaveFileByName&) = delete;

    // Whether a scratch name could be made and the target may be written.
    bool IsOpen() const;
    // The scratch file's path for the library; empty when !IsOpen().
    const std::filesystem::path& ScratchPath() const { return m_scratch; }
    Result<void> Commit();
    kavor::Failure Failure() const;

private:
    std::filesystem::path m_target, m_scratch;
    std::string m_reason;
};

} // namespace kavor
