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
#include <vector>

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

// A set of files written together, all or none: the pages of a document as JPEG files. Each
// file's bytes go to a scratch file of a unique name beside its target, closed once written (a
// set of hundreds of files holds no file open), and Commit renames every one into place only
// when all are written; a set dropped before that (the destructor) removes its scratch files
// and leaves every target as it was. For each target SaveFile's rules hold: a link is written
// through, a target keeps its mode and a new one gets the user's mask, no other file is touched,
// and in a folder that takes no new file a writable target is written in place at Commit (its
// scratch file in the system's temporary folder), the one case that is not all or nothing.
// A target SaveFile would refuse (write-protected, a folder, a missing folder) refuses the
// whole set at the start, before anything is written.
class SaveFileSet
{
public:
    // `dropped`: files of an older set that this one replaces without a file of its own (the
    // older set's pages beyond the new count). Refused as targets are, removed at Commit once
    // every target is in place.
    explicit SaveFileSet(std::vector<std::filesystem::path> targets,
                         std::vector<std::filesystem::path> dropped = {});
    ~SaveFileSet(); // the scratch files always go
    SaveFileSet(const SaveFileSet&) = delete;
    SaveFileSet& operator=(const SaveFileSet&) = delete;

    // False when a file of the set is refused; Failure() names it and says why.
    bool IsOpen() const { return m_reason.empty() && m_refused.empty(); }
    kavor::Failure Failure() const;
    // The whole content of the target at that index (in the order given).
    Result<void> Write(std::size_t index, std::string_view bytes);
    // Every target in place, then the dropped files removed. Fails, leaving every target as it
    // was, when a target is not written or is refused by now; a rename the system refuses half
    // way leaves the targets before it replaced.
    Result<void> Commit();

private:
    struct Entry
    {
        std::filesystem::path target, place; // place: where a link leads
        std::filesystem::path scratch;       // empty until written
        bool beside = false;                 // the scratch file is in the place's folder
    };
    Result<void> Refuse(const std::filesystem::path& file, std::string reason);

    std::vector<Entry> m_entries;
    std::vector<std::filesystem::path> m_dropped;
    std::filesystem::path m_refused;
    std::string m_reason;
};

} // namespace kavor
