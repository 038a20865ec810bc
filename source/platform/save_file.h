// save_file.h: a file the user named, written whole or not at all.
//
// The new content goes to a scratch file first and takes the target's place only once it is
// complete. Where the target's folder takes a new file and lets it take the target's place, the
// scratch file has a unique name beside the target and is renamed over it. Where it does not (no
// right to create files there, or a shared folder of mode 1777 where only a file's owner may
// replace it) but the target itself may be written, the target is written in place: the scratch
// file is made in the system's temporary folder, and once it is complete the older content is
// copied to the temporary folder and the space the new content needs reserved in the target;
// only then is the target's content overwritten, and a write that fails there puts the older
// content back from the copy. So:
// - a write-protected target is refused at the start and stays as it is; so is a name that is no
//   plain file (a pipe would hold the program until some other program reads it), a name longer
//   than the file system takes, and a target to be written in place that may not be read (its
//   older content could not be kept);
// - a target that is a link is written through: the file it names gets the new content;
// - the target keeps its mode (a group's right to write, say) and, written in place, its owner; a
//   new one gets the user's mask;
// - no other file is touched: a file of the user's named like a scratch file stays, and a
//   scratch name is cut to the file system's name length;
// - a failed, stopped or dropped write leaves neither a half file nor a scratch file, and an
//   older file of the target's name stays whole, also where it is written in place: a full disk
//   or a file size limit there refuses the write before the older content is touched (a file
//   system that cannot reserve space ahead, ext2 say, is given the space by the C library's
//   zeros beyond the older content; nothing is reserved where the new content is not larger,
//   and where no way of reserving works a full disk shows during the write and is undone as
//   below); a temporary folder without room for the copy of the older content refuses it
//   likewise; and a write that fails half way (an I/O error) is undone from the copy. Only where
//   putting the older content back fails too is the target left damaged: the copy then stays in
//   the temporary folder and the message names it. A crash of the machine during that last
//   write may leave the target damaged;
// - a scratch file, and the copy of an older content, may be read by the user alone, whatever
//   mode the target has: a payroll file of mode 0600 is never readable by others on the way;
// - the new content is on the disk (synced) before it takes the target's place;
// - every failure says why where the system says so ("Die Datei ist schreibgeschützt.", "Auf dem
//   Datenträger ist nicht genug Platz frei."), naming the temporary folder when it is what is
//   full, else with the system's error number.
#pragma once

#include "result.h"

#include <cstdint>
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

// Why a write failed with the system's error number, in the user's words (empty for 0): a full
// disk where the file lies in the temporary folder names that folder ("Im temporären Ordner /tmp
// ist nicht genug Platz frei."); a reason the user cannot act on gives the system's number.
std::string WriteFailureReason(int error, bool inTemporaryFolder = false);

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
    // The library's write failed with the system's error number `error` (0 when it gave none):
    // "Datei kann nicht geschrieben werden: <target>" with the reason, for the scratch file's
    // disk.
    kavor::Failure WriteFailed(int error) const;
    // The same for the library's own files in the temporary folder (which is named), which
    // took `bytes`. The library looks at none of their writes, so `error`, read after them,
    // counts only where it is one a write gives; else the file size limit and the temporary
    // folder's free space tell what they could not take, and failing that the reason is that
    // data were lost there.
    kavor::Failure OwnFilesFailed(int error, std::uint64_t bytes) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// A set of files written together, all or none: the pages of a document as JPEG files. Each
// file's bytes go to a scratch file of its own, closed once written (a set of hundreds of files
// holds no file open), and Commit puts every one in place only when all are written; a set
// dropped before that (the destructor) removes its scratch files and leaves every target as it
// was. For each target SaveFile's rules hold. Targets written in place have their space reserved
// and their older content copied, all of them, before the first target changes, and are written
// before any other target is renamed into place: one that fails puts back every one written.
// A target SaveFile would refuse (write-protected, a folder, a missing folder) refuses the
// whole set at the start, before anything is written.
class SaveFileSet
{
public:
    // `dropped`: files that go when the set is put in place (an older set's pages beyond the new
    // count, which the user agrees to lose). Each must be one the user may delete (a plain file,
    // not write-protected, in a folder that lets the user delete it) or the whole set is refused
    // at the start, so that the user is asked only about a set that can be written as answered;
    // KeepDropped when the user wants them kept. Removed at Commit once every target is in place.
    explicit SaveFileSet(std::vector<std::filesystem::path> targets,
                         std::vector<std::filesystem::path> dropped = {});
    ~SaveFileSet(); // the scratch files always go
    SaveFileSet(const SaveFileSet&) = delete;
    SaveFileSet& operator=(const SaveFileSet&) = delete;

    // False when a file of the set is refused; Failure() names it and says why ("Datei kann
    // nicht geschrieben werden: …", for a dropped file "Datei kann nicht gelöscht werden: …").
    bool IsOpen() const { return m_failure.empty(); }
    kavor::Failure Failure() const;
    // The dropped files stay where they are.
    void KeepDropped() { m_dropped.clear(); }
    // The whole content of the target at that index (in the order given).
    Result<void> Write(std::size_t index, std::string_view bytes);
    // Every target in place, then the dropped files removed. Fails, leaving every target as it
    // was, when a target is not written, is refused by now, its space cannot be reserved or its
    // older content not kept, or its write in place fails; only a rename the system refuses
    // half way leaves the targets before it replaced, and a dropped file that cannot be removed
    // by then leaves the new set in place (the message says which).
    Result<void> Commit();

private:
    struct Entry;
    Result<void> Refuse(std::string failure);

    std::vector<Entry> m_entries;
    std::vector<std::filesystem::path> m_dropped;
    std::string m_failure;
};

// A write beyond the file size limit (ulimit -f) then fails as any failed write does, with its
// message, instead of ending the program by the signal the system sends (SIGXFSZ). The program
// calls it once at its start.
void IgnoreFileSizeLimitSignal();

} // namespace kavor
