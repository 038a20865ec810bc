#include "save_file.h"

#include "ordinary_user.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

using namespace kavor;
using kavor::test::AsOrdinaryUser;
using kavor::test::FolderNames;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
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
    Write(file.ScratchPath(), text);
    return file.Commit();
}

} // namespace

// Each case as a clerk meets it, as an ordinary user (root ignores file modes). Before, a helper
// "<name>.tmp" was renamed over the target: a protected file was replaced and reported saved, a
// link became a file, group write was lost, the user's own "<name>.tmp" was emptied and deleted,
// and a writable file in a folder without create right was refused.
TEST(SaveFile, ReplacesOnlyWhatMayBeReplaced)
{
    for (const Way way : {Way::Stream, Way::ByName, Way::Set}) {
        SCOPED_TRACE(way == Way::Stream       ? "stream"
                         : way == Way::ByName ? "by name (Excel)"
                                              : "set (JPEG pages)");
        kavor::test::TempDir dir;
        const fs::path folder = dir.Path();
        Write(folder / "geschuetzt.pdf", "alt");
        Write(folder / "echt.qr2", "alt");
        fs::create_symlink("echt.qr2", folder / "verweis.qr2");
        Write(folder / "gruppe.csv", "alt");
        Write(folder / "liste.pdf", "alt");
        Write(folder / "liste.pdf.tmp", "Notizen des Benutzers");
        fs::create_directory(folder / "fest");
        Write(folder / "fest" / "offen.csv", "alt");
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
        EXPECT_EQ(
            FolderNames(folder),
            (std::vector<std::string>{"echt.qr2", "fest", "geschuetzt.pdf", "gruppe.csv",
                                      "liste.pdf", "liste.pdf.tmp", "neu.htm", "verweis.qr2"}));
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
