#include "input_file.h"

#include "ini_file.h"
#include "output/document_file.h"
#include "output/output.h"
#include "output/script_editor.h"
#include "picture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

using namespace kavor;
namespace fs = std::filesystem;

// Every reader of a file the user names refuses what is no plain file, at once: "Laden" of a
// pipe blocked the program until some other program wrote into it, and a device never ends.
TEST(InputFile, OnlyPlainFilesAreRead)
{
    kavor::test::TempDir dir;
    const fs::path pipe = dir.Path() / "rohr.qr2";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(dir.Path() / "ordner.qrd");
    const fs::path plain = dir.Path() / "text.qrd";
    std::ofstream(plain) << "nl;";
    // A pipe nobody writes into: a reader that opens it blocking would wait here for ever.
    ::alarm(60);

    struct Reader
    {
        const char* name;
        std::function<bool(const fs::path&)> reads; // true: the file was taken as read
    };
    output::FixedWidthMeasurer measurer;
    const std::vector<Reader> readers{
        {"document",
         [&](const fs::path& f) {
             output::OutputDocument doc(measurer, [] { return 45355.0; });
             return bool(output::LoadDocument(doc, f));
         }},
        {"script", [](const fs::path& f) { return bool(output::ReadScriptFile(f)); }},
        {"picture", [](const fs::path& f) { return bool(ReadPictureBytes(f)); }},
        {"whole", [](const fs::path& f) { return bool(ReadWholeFile(f, 1 << 20, "zu groß")); }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        for (const fs::path& file :
             {pipe, dir.Path() / "ordner.qrd", fs::path("/dev/zero"), dir.Path() / "fehlt.qr2"})
            EXPECT_FALSE(reader.reads(file)) << file;
    }
    EXPECT_FALSE(IniFile::Read(pipe));
    ::alarm(0);

    const auto read = ReadWholeFile(plain, 1 << 20, "zu groß");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "nl;");
    EXPECT_EQ(ReadWholeFile(plain, 2, "zu groß").Error(), "zu groß");
    EXPECT_EQ(ReadWholeFile(pipe, 2, "zu groß").Error(),
              "Die Datei " + pipe.string()
                  + " kann nicht gelesen werden (Der Name ist keine gewöhnliche Datei.)");
    const auto document = [&] {
        output::OutputDocument doc(measurer, [] { return 45355.0; });
        return output::LoadDocument(doc, pipe).Error();
    }();
    EXPECT_EQ(document,
              "Datei kann nicht geöffnet werden: " + pipe.string()
                  + " (Der Name ist keine gewöhnliche Datei.)");
}
