// save_file.h: a file the user named, written whole or not at all.
//
// The new content goes to a scratch file first and takes the target's place only once it is
// complete. Where the target's folder takes a new file, the scratch file has a unique name beside
// the target and is renamed over it. Where it takes none (no right to create files there) but the
// target itself may be written, the scratch file is made in the system's temporary folder; once
// it is complete, the space it needs is reserved in the target, and only then is the target's
// content overwritten. So:
// - a write-protected target is refused at the start and stays as it is; so is a name that is no
//   plain file (a pipe would hold the program until some other program reads it);
// - a target that is a link is written through: the file it names gets the new content;
// - the target keeps its mode (a group's right to write, say), a new one gets the user's mask;
// - no other file is touched: a file of the user's named like a scratch file stays;
// - a failed, stopped or dropped write leaves neither a half file nor a scratch file, and an
//   older file of the target's name stays whole, also in a folder without create right: a full
//   disk or a file size limit there refuses the write before the older content is touched;
// - a scratch file may be read by the user alone until it takes the target's place, whatever
//   mode the target will have: a payroll file of mode 0600 is never readable by others on the
//   way;
// - the new content is on the disk (synced) before it takes the target's place.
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
    ~SaveFile(); // drops the scratch file unless Commit succeeded
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Whether the write could start; Failure() says why not.
    bool IsOpen() const;
    // The bytes to write; a failed write sets the stream's badbit and Commit then fails.
    std::ostream& Out();
    // Closes and puts the file in place; on any fault the scratch file goes and the target stays.
    Result<void> Commit();
    // Drops what was written: the scratch file goes and the target stays as it was.
    void Cancel();

    // "Datei kann nicht geschrieben werden: <target>", with the reason where one is known
    // ("Die Datei ist schreibgeschützt.", "Auf dem Datenträger ist nicht genug Platz frei.").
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

// For a library that writes a file only by its name: the library writes a scratch file (made
// empty, for the user alone, beside the target or in the temporary folder where the target's
// folder takes no new file), and Commit puts its content in the target's place by SaveFile's
// rules.
class SaveFileByName
{
public:
    explicit SaveFileByName(const std::filesystem::path& target);
    ~SaveFileByName(); // the scratch file always goes
    SaveFileByName(const SaveFileByName&) = delete;
    SaveFileByName& operator=(const SaveFileByName&) = delete;

    // Whether a scratch file could be made and the target may be written.
    bool IsOpen() const;
    // The scratch file's path for the library; empty when !IsOpen().
    const std::filesystem::path& ScratchPath() const;
    Result<void> Commit();
    kavor::Failure Failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// A set of files written together, all or none: the pages of a document as JPEG files. Each
// file's bytes go to a scratch file of its own, closed once written (a set of hundreds of files
// holds no file open), and Commit puts every one in place only when all are written; a set
// dropped before that (the destructor) removes its scratch files and leaves every target as it
// was. For each target SaveFile's rules hold. Targets in a folder that takes no new file have
// their space reserved, all of them, before the first target changes.
// A target SaveFile would refuse (write-protected, a folder, a missing folder) refuses the
// whole set at the start, before anything is written.
class SaveFileSet
{
public:
    // `dropped`: files that go when the set is put in place (an older set's pages beyond the new
    // count, which the user agreed to lose). Refused as targets are, removed at Commit once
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
    // was, when a target is not written, is refused by now or its space cannot be reserved; only
    // a rename the system refuses half way leaves the targets before it replaced.
    Result<void> Commit();

private:
    struct Entry;
    Result<void> Refuse(const std::filesystem::path& file, std::string reason);

    std::vector<Entry> m_entries;
    std::vector<std::filesystem::path> m_dropped;
    std::filesystem::path m_refused;
    std::string m_reason;
};

// A write beyond the file size limit (ulimit -f) then fails as any failed write does, with its
// message, instead of ending the program by the signal the system sends (SIGXFSZ). The program
// calls it once at its start.
void IgnoreFileSizeLimitSignal();

} // namespace kavor
