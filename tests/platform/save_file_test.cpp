#include "save_file.h"

#include "failing_disk.h"
#include "ordinary_user.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace kavor;
using kavor::test::AsOrdinaryUser;
using kavor::test::FolderNames;
using kavor::test::UserTempDir;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A long content as its runs of one letter ("4096 n, 95904 a"): a failed check shows what is where.
std::string Runs(const std::string& text)
{
    std::string runs;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_not_of(text[at], at), text.size());
        runs += (runs.empty() ? "" : ", ") + std::to_string(end - at) + " " + text[at];
        at = end;
    }
    return runs;
}

// Whether the whole text went to the file (a file size limit may stop it).
bool Write(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return !out.fail();
}

// Written as a library writes a file by its name; the system's error number, 0 when it went.
int WriteAsLibrary(const fs::path& file, const std::string& text)
{
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return errno;
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    int error = written ? 0 : errno;
    if (std::fclose(out) != 0 && error == 0)
        error = errno;
    return written && error == 0 ? 0 : (error != 0 ? error : EIO);
}

unsigned Mode(const fs::path& file)
{
    struct stat st
    {
    };
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

enum class Way { Stream, ByName, Set };

// Every way of writing a file: a stream, a library that writes by name, a set of one file.
Result<void> SaveEachWay(const fs::path& target, const std::string& text, Way way)
{
    if (way == Way::Stream)
        return SaveWholeFile(target, text);
    if (way == Way::Set) {
        SaveFileSet set({target});
        if (auto written = set.Write(0, text); !written)
            return written;
        return set.Commit();
    }
    SaveFileByName file(target);
    if (!file.IsOpen())
        return file.Failure();
    // As the Excel export does, the caller checks what the library wrote before the commit.
    if (const int error = WriteAsLibrary(file.ScratchPath(), text); error != 0)
        return file.WriteFailed(error);
    return file.Commit();
}

// The file's scratch files: "<name>.<six letters>" in the folder.
std::vector<fs::path> ScratchFiles(const fs::path& folder, const std::string& name)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.size() == name.size() + 7 && file.starts_with(name + "."))
            found.push_back(entry.path());
    }
    return found;
}

// A write begun each way and dropped before its commit, as "Abbruch" drops it.
void DropHalfWay(const fs::path& target, const std::string& text, Way way)
{
    if (way == Way::Stream) {
        SaveFile file(target);
        file.Out() << text;
        file.Out().flush();
        return;
    }
    if (way == Way::Set) {
        SaveFileSet set({target});
        EXPECT_TRUE(set.Write(0, text));
        return;
    }
    SaveFileByName file(target);
    Write(file.ScratchPath(), text);
}

const char* WayName(Way way)
{
    return way == Way::Stream ? "stream"
        : way == Way::ByName  ? "by name (Excel)"
                              : "set (JPEG pages)";
}

// The way as the child of SaveInChild takes it.
std::string ChildWay(Way way)
{
    return way == Way::Stream ? "stream" : way == Way::ByName ? "byname" : "set";
}

} // namespace

// Each case as a clerk meets it, as an ordinary user (root ignores file modes). Before, a helper
// "<name>.tmp" was renamed over the target: a protected file was replaced and reported saved, a
// link became a file, group write was lost, the user's own "<name>.tmp" was emptied and deleted,
// and a writable file in a folder without create right was refused.
TEST(SaveFile, ReplacesOnlyWhatMayBeReplaced)
{
    for (const Way way : {Way::Stream, Way::ByName, Way::Set}) {
        SCOPED_TRACE(WayName(way));
        const UserTempDir dir; // where the ordinary user reaches it
        if (dir.Path().empty())
            GTEST_SKIP() << dir.Reason();
        const fs::path folder = dir.Path();
        Write(folder / "geschuetzt.pdf", "alt");
        Write(folder / "echt.qr2", "alt");
        fs::create_symlink("echt.qr2", folder / "verweis.qr2");
        Write(folder / "gruppe.csv", "alt");
        Write(folder / "liste.pdf", "alt");
        Write(folder / "liste.pdf.tmp", "Notizen des Benutzers");
        fs::create_directory(folder / "fest");
        Write(folder / "fest" / "offen.csv", "alt");
        ASSERT_EQ(::mkfifo((folder / "rohr.csv").c_str(), 0666), 0);
        AsOrdinaryUser(folder, [&] {
            ::umask(022);
            ::chmod((folder / "geschuetzt.pdf").c_str(), 0444);
            ::chmod((folder / "gruppe.csv").c_str(), 0664);
            ::chmod((folder / "fest" / "offen.csv").c_str(), 0644);
            ::chmod((folder / "fest").c_str(), 0555);

            const auto refused = SaveEachWay(folder / "geschuetzt.pdf", "neu", way);
            EXPECT_EQ(refused.Error(),
                      "Datei kann nicht geschrieben werden: " + (folder / "geschuetzt.pdf").string()
                          + " (Die Datei ist schreibgeschützt.)");
            EXPECT_EQ(ReadAll(folder / "geschuetzt.pdf"), "alt");
            EXPECT_EQ(Mode(folder / "geschuetzt.pdf"), 0444u);

            // A pipe (which would hold the program until someone reads it) is no file to write.
            EXPECT_EQ(SaveEachWay(folder / "rohr.csv", "neu", way).Error(),
                      "Datei kann nicht geschrieben werden: " + (folder / "rohr.csv").string()
                          + " (Der Name ist keine gewöhnliche Datei.)");

            ASSERT_TRUE(SaveEachWay(folder / "verweis.qr2", "neu", way));
            EXPECT_TRUE(fs::is_symlink(folder / "verweis.qr2"));
            EXPECT_EQ(ReadAll(folder / "echt.qr2"), "neu");

            ASSERT_TRUE(SaveEachWay(folder / "gruppe.csv", "neu", way));
            EXPECT_EQ(Mode(folder / "gruppe.csv"), 0664u);

            ASSERT_TRUE(SaveEachWay(folder / "liste.pdf", "neu", way));
            EXPECT_EQ(ReadAll(folder / "liste.pdf"), "neu");
            EXPECT_EQ(ReadAll(folder / "liste.pdf.tmp"), "Notizen des Benutzers");

            // No new file may be made there: the writable file is written in place, a new one
            // is refused.
            ASSERT_TRUE(SaveEachWay(folder / "fest" / "offen.csv", "neu", way));
            EXPECT_EQ(ReadAll(folder / "fest" / "offen.csv"), "neu");
            EXPECT_EQ(SaveEachWay(folder / "fest" / "neu.csv", "neu", way).Error(),
                      "Datei kann nicht geschrieben werden: "
                          + (folder / "fest" / "neu.csv").string()
                          + " (Im Ordner dürfen keine Dateien angelegt werden.)");
            EXPECT_EQ(FolderNames(folder / "fest"), std::vector<std::string>{"offen.csv"});
            ::chmod((folder / "fest").c_str(), 0755);

            // A new file gets the mode the user's mask gives.
            ASSERT_TRUE(SaveEachWay(folder / "neu.htm", "neu", way));
            EXPECT_EQ(Mode(folder / "neu.htm"), 0644u);
        });
        EXPECT_EQ(FolderNames(folder),
                  (std::vector<std::string>{"echt.qr2", "fest", "geschuetzt.pdf", "gruppe.csv",
                                            "liste.pdf", "liste.pdf.tmp", "neu.htm", "rohr.csv",
                                            "verweis.qr2"}));
    }
}

// A write that is dropped or fails keeps the older file whole and leaves nothing beside it.
TEST(SaveFile, ADroppedOrFailedWriteKeepsTheOlderFile)
{
    kavor::test::TempDir dir;
    const fs::path target = dir.Path() / "liste.qr2";
    Write(target, "ältere Datei");
    {
        SaveFile file(target);
        ASSERT_TRUE(file.IsOpen());
        file.Out() << "halb";
    }
    {
        SaveFile file(target);
        file.Out() << "halb";
        file.Out().setstate(std::ios::badbit); // as a refused write leaves the stream
        EXPECT_EQ(file.Commit().Error(), "Datei kann nicht geschrieben werden: " + target.string());
    }
    EXPECT_EQ(ReadAll(target), "ältere Datei");
    // A folder of the target's name is never replaced.
    fs::create_directory(dir.Path() / "ordner.csv");
    EXPECT_EQ(SaveWholeFile(dir.Path() / "ordner.csv", "x").Error(),
              "Datei kann nicht geschrieben werden: " + (dir.Path() / "ordner.csv").string()
                  + " (Der Name ist ein Ordner.)");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"liste.qr2", "ordner.csv"}));
    // A missing folder is named as the reason.
    EXPECT_EQ(SaveWholeFile(dir.Path() / "fehlt" / "x.pdf", "x").Error(),
              "Datei kann nicht geschrieben werden: " + (dir.Path() / "fehlt" / "x.pdf").string()
                  + " (Der Ordner fehlt.)");
}

// In a folder without the right to create files, a file the user may write was written in
// place, emptied first: "Abbruch" of a PDF left a file of 0 bytes where one of 20 KB stood, and a
// write cut off by a full disk (here a file size limit) left the new content's first 64 KB. Now
// the new content is made whole in the temporary folder first: dropped half way, or stopped by
// the limit, it leaves the older file as it was, and nothing beside it; written whole, it takes
// the older content's place, the file its mode.
TEST(SaveFile, WithoutCreateRightTheOlderFileStaysUntilTheNewOneIsWhole)
{
    const std::string older(20 << 10, 'a');
    const std::string newer(200 << 10, 'n');
    for (const Way way : {Way::Stream, Way::ByName, Way::Set}) {
        SCOPED_TRACE(WayName(way));
        const UserTempDir dir; // where the ordinary user reaches it
        if (dir.Path().empty())
            GTEST_SKIP() << dir.Reason();
        const fs::path folder = dir.Path() / "fest";
        const fs::path target = folder / "liste.pdf";
        fs::create_directory(folder);
        Write(target, older);
        AsOrdinaryUser(dir.Path(), [&] {
            ::chmod(target.c_str(), 0640);
            ::chmod(folder.c_str(), 0555);
            DropHalfWay(target, newer, way);
            EXPECT_EQ(ReadAll(target), older);

            // The limit stops the write beyond 64 KB, as a full disk would.
            rlimit before{};
            ::getrlimit(RLIMIT_FSIZE, &before);
            const auto signal = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 << 10, before.rlim_max};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            const auto stopped = SaveEachWay(target, newer, way);
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, signal);
            EXPECT_EQ(stopped.Error(),
                      "Datei kann nicht geschrieben werden: " + target.string()
                          + " (Die Datei wäre größer, als das System erlaubt.)");
            EXPECT_EQ(ReadAll(target), older);
            EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"liste.pdf"});

            ASSERT_TRUE(SaveEachWay(target, "neu", way));
            EXPECT_EQ(ReadAll(target), "neu");
            EXPECT_EQ(Mode(target), 0640u);
            EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"liste.pdf"});
            ::chmod(folder.c_str(), 0755);
        });
    }
}

// The space of the new content is made sure in the older file before its content changes: on a
// disk that holds the new content nowhere but in the temporary folder, the write is refused with
// the reason and the older file stays whole. A small file system (a tmpfs mounted by the test,
// as root; else skipped) is the disk.
TEST(SaveFile, WithoutCreateRightAFullDiskRefusesTheWriteBeforeTheOlderFileChanges)
{
    const std::string older(20 << 10, 'a');
    const std::string newer(1 << 20, 'n');
    const UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const kavor::test::SmallFolder folder(dir.Path() / "fest", 256 << 10);
    if (!folder.Mounted())
        GTEST_SKIP() << "a small disk needs root";
    const fs::path target = folder.Path() / "liste.pdf";
    Write(target, older);
    AsOrdinaryUser(dir.Path(), [&] {
        ::chmod(folder.Path().c_str(), 0555);
        for (const Way way : {Way::Stream, Way::ByName, Way::Set}) {
            SCOPED_TRACE(WayName(way));
            EXPECT_EQ(SaveEachWay(target, newer, way).Error(),
                      "Datei kann nicht geschrieben werden: " + target.string()
                          + " (Auf dem Datenträger ist nicht genug Platz frei.)");
            EXPECT_EQ(ReadAll(target), older);
            EXPECT_EQ(fs::file_size(target), older.size());
        }
        ASSERT_TRUE(SaveEachWay(target, newer.substr(0, 100 << 10), Way::Stream));
        EXPECT_EQ(ReadAll(target), newer.substr(0, 100 << 10));
        ::chmod(folder.Path().c_str(), 0755);
    });
}

// A scratch file is the user's alone while the new content is written, whatever mode the file
// will have: the Excel library's scratch file beside a payroll file of mode 0600, and a JPEG page
// made in the temporary folder, had the user's mask (0644), so that other users of the machine
// could read them meanwhile. In place they get the target's mode, or a new file's.
TEST(SaveFile, ScratchFilesAreTheUsersAlone)
{
    const UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const fs::path folder = dir.Path();
    Write(folder / "lohn.txt", "alt");
    Write(folder / "gruppe.csv", "alt");
    fs::create_directory(folder / "fest");
    Write(folder / "fest" / "seite_001.JPG", "alt");
    AsOrdinaryUser(folder, [&] {
        ::umask(022);
        ::chmod((folder / "lohn.txt").c_str(), 0600);
        ::chmod((folder / "gruppe.csv").c_str(), 0664);
        ::chmod((folder / "fest" / "seite_001.JPG").c_str(), 0644);
        ::chmod((folder / "fest").c_str(), 0555);
        {
            SaveFile file(folder / "gruppe.csv");
            file.Out() << "neu";
            file.Out().flush();
            const auto scratch = ScratchFiles(folder, "gruppe.csv");
            ASSERT_EQ(scratch.size(), 1u);
            EXPECT_EQ(Mode(scratch[0]), 0600u);
            ASSERT_TRUE(file.Commit());
            EXPECT_EQ(Mode(folder / "gruppe.csv"), 0664u);
        }
        {
            SaveFileByName excel(folder / "lohn.txt");
            ASSERT_TRUE(excel.IsOpen());
            EXPECT_EQ(Mode(excel.ScratchPath()), 0600u);
            ASSERT_TRUE(Write(excel.ScratchPath(), "neu")); // as the library writes it
            EXPECT_EQ(Mode(excel.ScratchPath()), 0600u);
            ASSERT_TRUE(excel.Commit());
            EXPECT_EQ(Mode(folder / "lohn.txt"), 0600u);
        }
        {
            SaveFileSet set({folder / "fest" / "seite_001.JPG"});
            ASSERT_TRUE(set.Write(0, "neu"));
            const fs::path temporary = fs::temp_directory_path();
            const auto scratch = ScratchFiles(temporary, "seite_001.JPG");
            ASSERT_EQ(scratch.size(), 1u);
            EXPECT_EQ(Mode(scratch[0]), 0600u);
            ASSERT_TRUE(set.Commit());
            EXPECT_EQ(Mode(folder / "fest" / "seite_001.JPG"), 0644u);
            EXPECT_TRUE(ScratchFiles(temporary, "seite_001.JPG").empty());
        }
        ::chmod((folder / "fest").c_str(), 0755);
    });
}

// On a file system that reserves no space ahead (ext2, ext3, older network shares), every save
// into a folder without create right was refused ("Auf diesem Datenträger lässt sich der Platz für
// die Datei nicht vorab belegen."), even one smaller than the older file: the file was opened to
// be written only, and the C library's way of reserving space, which reads the file, failed.
// Now a smaller content reserves nothing, a larger one gets its space from the C library, and a
// content the disk cannot hold is refused before the older file changes. An ext2 image mounted
// by the test (as root; else skipped) is the disk.
TEST(SaveFile, OnADiskWithoutFallocateAFolderWithoutCreateRightTakesItsFiles)
{
    const UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const kavor::test::Ext2Folder disk(dir.Path() / "ext2", 2 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    const fs::path target = disk.Path() / "liste.pdf";
    const std::string older(100'000, 'a');
    ASSERT_TRUE(Write(target, older));
    AsOrdinaryUser(dir.Path(), [&] {
        ::chmod(disk.Path().c_str(), 0555);
        for (const Way way : {Way::Stream, Way::ByName, Way::Set}) {
            SCOPED_TRACE(WayName(way));
            ASSERT_TRUE(Write(target, older));
            const std::string smaller(60'000, 'k'), larger(150'000, 'g');
            ASSERT_TRUE(SaveEachWay(target, smaller, way));
            EXPECT_EQ(Runs(ReadAll(target)), Runs(smaller));
            ASSERT_TRUE(SaveEachWay(target, larger, way));
            EXPECT_EQ(Runs(ReadAll(target)), Runs(larger));
            EXPECT_EQ(SaveEachWay(target, std::string(3 << 20, 'z'), way).Error(),
                      "Datei kann nicht geschrieben werden: " + target.string()
                          + " (Auf dem Datenträger ist nicht genug Platz frei.)");
            EXPECT_EQ(Runs(ReadAll(target)), Runs(larger));
            EXPECT_EQ(FolderNames(disk.Path()), std::vector<std::string>{"liste.pdf"});
        }
        ::chmod(disk.Path().c_str(), 0755);
    });
}

// In a folder without create right a write that failed half way (an I/O error after its first
// 4,096 bytes) left 4,096 new bytes and 95,904 old ones. Now the older content is copied to the
// temporary folder first and put back: the file is as it was, the message says why, and nothing
// is left. Where putting it back fails too, the copy stays and the message names it. A set of
// pages written in place puts back the pages written before the one that failed. A sync that
// fails beside the target was reported without a reason. A child with a preloaded library that
// fails the writes to the file is the failing disk.
TEST(SaveFile, AWriteThatFailsHalfWayKeepsTheOlderFileAndSaysWhy)
{
    const UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const fs::path folder = dir.Path() / "fest", open = dir.Path() / "offen";
    const fs::path temporary = dir.Path() / "tmp";
    const fs::path target = folder / "liste.pdf", second = folder / "seite_002.JPG";
    const std::string older(100'000, 'a');
    for (const auto& made : {folder, open, temporary})
        fs::create_directory(made);
    const std::string ioError = " (Der Datenträger meldet einen Ein-/Ausgabefehler.)";
    AsOrdinaryUser(dir.Path(), [&] {
        for (const Way way : {Way::Stream, Way::ByName, Way::Set}) {
            SCOPED_TRACE(WayName(way));
            ASSERT_TRUE(Write(target, older));
            ::chmod(target.c_str(), 0640);
            ::chmod(folder.c_str(), 0555);
            const std::string cannot = "Datei kann nicht geschrieben werden: " + target.string();
            EXPECT_EQ(kavor::test::SaveInChild(ChildWay(way), {target}, 100'000, 'n',
                                               {target.string(), 4096, 1}, temporary),
                      cannot + ioError);
            EXPECT_EQ(Runs(ReadAll(target)), Runs(older));
            EXPECT_EQ(Mode(target), 0640u);
            EXPECT_TRUE(FolderNames(temporary).empty());

            // The disk fails for good: the older content stays in its copy, for the user alone.
            const std::string said = kavor::test::SaveInChild(
                ChildWay(way), {target}, 100'000, 'n', {target.string(), 4096, 0}, temporary);
            const std::string kept = " Die ältere Fassung der Datei lässt sich nicht "
                                     "zurückschreiben; sie liegt in ";
            ASSERT_EQ(FolderNames(temporary).size(), 1u);
            const fs::path copy = temporary / FolderNames(temporary)[0];
            EXPECT_EQ(said,
                      cannot + ioError.substr(0, ioError.size() - 1) + kept + copy.string() + ".)");
            EXPECT_EQ(Runs(ReadAll(target)), "4096 n, 95904 a");
            EXPECT_EQ(Runs(ReadAll(copy)), Runs(older));
            EXPECT_EQ(Mode(copy), 0600u);
            fs::remove(copy);
            ::chmod(folder.c_str(), 0755);

            // Beside the target, the new content's sync fails.
            ASSERT_TRUE(Write(open / "liste.pdf", older));
            EXPECT_EQ(kavor::test::SaveInChild(ChildWay(way), {open / "liste.pdf"}, 10, 'n',
                                               {(open / "liste.pdf.").string() + "*", 0, 1, true},
                                               temporary),
                      "Datei kann nicht geschrieben werden: " + (open / "liste.pdf").string()
                          + ioError);
            EXPECT_EQ(Runs(ReadAll(open / "liste.pdf")), Runs(older));
            EXPECT_EQ(FolderNames(open), std::vector<std::string>{"liste.pdf"});
        }

        // Two pages in place, the second fails: the first is put back too.
        ASSERT_TRUE(Write(target, older));
        ASSERT_TRUE(Write(second, std::string(50'000, 'b')));
        ::chmod(folder.c_str(), 0555);
        EXPECT_EQ(kavor::test::SaveInChild("set", {target, second}, 100'000, 'n',
                                           {second.string(), 4096, 1}, temporary),
                  "Datei kann nicht geschrieben werden: " + second.string() + ioError);
        EXPECT_EQ(Runs(ReadAll(target)), Runs(older));
        EXPECT_EQ(Runs(ReadAll(second)), Runs(std::string(50'000, 'b')));
        EXPECT_TRUE(FolderNames(temporary).empty());
        ASSERT_EQ(kavor::test::SaveInChild("set", {target, second}, 100'000, 'n', {}, temporary),
                  "gespeichert");
        EXPECT_EQ(Runs(ReadAll(second)), Runs(std::string(100'000, 'n')));
        ::chmod(folder.c_str(), 0755);
    });
}

// A full temporary folder was reported as a full disk ("Auf dem Datenträger ist nicht genug Platz
// frei.") while the target's disk had room. Where the target is written in place, the new
// content and the copy of the older one go to the temporary folder: when either does not fit,
// the message names the folder, and the older file stays. A small file system (a tmpfs mounted
// by the test, as root; else skipped) is the temporary folder.
TEST(SaveFile, AFullTemporaryFolderIsNamed)
{
    const UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const kavor::test::SmallFolder temporary(dir.Path() / "tmp", 64 << 10);
    if (!temporary.Mounted())
        GTEST_SKIP() << "a small temporary folder needs root";
    const fs::path folder = dir.Path() / "fest", target = folder / "liste.pdf";
    fs::create_directory(folder);
    Write(target, "alt");
    AsOrdinaryUser(dir.Path(), [&] {
        ::chmod(folder.c_str(), 0555);
        ::setenv("TMPDIR", temporary.Path().c_str(), 1); // in the child alone
        const std::string full = "Datei kann nicht geschrieben werden: " + target.string()
            + " (Im temporären Ordner " + temporary.Path().string()
            + " ist nicht genug Platz frei.)";
        for (const Way way : {Way::Stream, Way::ByName, Way::Set}) {
            SCOPED_TRACE(WayName(way));
            const std::string small(20 << 10, 'a'), large(100 << 10, 'b');
            ASSERT_TRUE(Write(target, small));
            EXPECT_EQ(SaveEachWay(target, std::string(200 << 10, 'n'), way).Error(), full);
            EXPECT_EQ(Runs(ReadAll(target)), Runs(small));
            // The new content fits, the copy of the older one does not.
            ASSERT_TRUE(Write(target, large));
            EXPECT_EQ(SaveEachWay(target, "neu", way).Error(), full);
            EXPECT_EQ(Runs(ReadAll(target)), Runs(large));
            EXPECT_TRUE(FolderNames(temporary.Path()).empty());
        }
        ::chmod(folder.c_str(), 0755);
    });
}

// In a shared folder of mode 1777 only a file's owner may replace it: another user's file of mode
// 0666 was refused as "Die Datei ist schreibgeschützt." although it may be written. It is written
// in place now, keeping its owner and mode; a file of another user's that may not be written
// stays refused, and a new file is made as anywhere. As root (for another user's file); else
// skipped.
TEST(SaveFile, InASharedFolderAnotherUsersWritableFileIsWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root";
    const UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const fs::path shared = dir.Path() / "geteilt", own = dir.Path() / "eigen";
    fs::create_directory(shared);
    fs::create_directory(own);
    ::chmod(shared.c_str(), 01777);
    Write(shared / "fremd.csv", "alt");
    ::chmod((shared / "fremd.csv").c_str(), 0666);
    Write(shared / "fest.csv", "alt");
    ::chmod((shared / "fest.csv").c_str(), 0644);
    AsOrdinaryUser(own, [&] {
        ::umask(022);
        for (const Way way : {Way::Stream, Way::ByName, Way::Set}) {
            SCOPED_TRACE(WayName(way));
            const std::string text = std::string("neu, ") + WayName(way);
            ASSERT_TRUE(SaveEachWay(shared / "fremd.csv", text, way));
            EXPECT_EQ(ReadAll(shared / "fremd.csv"), text);
            EXPECT_EQ(SaveEachWay(shared / "fest.csv", "neu", way).Error(),
                      "Datei kann nicht geschrieben werden: " + (shared / "fest.csv").string()
                          + " (Die Datei ist schreibgeschützt.)");
            ASSERT_TRUE(SaveEachWay(shared / (ChildWay(way) + ".csv"), text, way));
        }
    });
    struct stat st
    {
    };
    ASSERT_EQ(::stat((shared / "fremd.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadAll(shared / "fest.csv"), "alt");
    EXPECT_EQ(
        FolderNames(shared),
        (std::vector<std::string>{"byname.csv", "fest.csv", "fremd.csv", "set.csv", "stream.csv"}));
}

// A name of 249 to 255 bytes (some 125 umlauts) could not be saved at all ("Es kann keine
// Hilfsdatei angelegt werden."): the scratch name, the name and seven letters more, passed the
// file system's 255 bytes. Scratch names are cut to fit, beside the target and in the temporary
// folder; a name the file system cannot take says so.
TEST(SaveFile, ANameUpToTheFileSystemsLengthIsSaved)
{
    const UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const auto umlauts = [](int count, const std::string& tail) {
        std::string name;
        for (int i = 0; i < count; ++i)
            name += "ä";
        return name + tail;
    };
    const std::vector<std::string> names{umlauts(122, "x.pdf"), umlauts(123, ".pdf"),
                                         umlauts(125, "x.pdf")};
    ASSERT_EQ(names[0].size(), 249u);
    ASSERT_EQ(names[2].size(), 255u);
    const fs::path folder = dir.Path() / "fest";
    fs::create_directory(folder);
    AsOrdinaryUser(dir.Path(), [&] {
        for (const Way way : {Way::Stream, Way::ByName, Way::Set}) {
            SCOPED_TRACE(WayName(way));
            for (const auto& name : names) {
                SCOPED_TRACE(name.size());
                ASSERT_TRUE(SaveEachWay(folder / name, "neu", way));
                EXPECT_EQ(ReadAll(folder / name), "neu");
                // Written in place.
                ::chmod(folder.c_str(), 0555);
                ASSERT_TRUE(SaveEachWay(folder / name, std::string(5000, 'x'), way));
                EXPECT_EQ(Runs(ReadAll(folder / name)), Runs(std::string(5000, 'x')));
                ::chmod(folder.c_str(), 0755);
                EXPECT_EQ(FolderNames(folder), std::vector<std::string>{name});
                fs::remove(folder / name);
            }
            const std::string tooLong = umlauts(126, ".pdf");
            EXPECT_EQ(SaveEachWay(folder / tooLong, "neu", way).Error(),
                      "Datei kann nicht geschrieben werden: " + (folder / tooLong).string()
                          + " (Der Dateiname ist länger, als das Dateisystem erlaubt.)");
            EXPECT_TRUE(FolderNames(folder).empty());
        }
    });
}
