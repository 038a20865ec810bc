// Pictures a report script records: each is kept with the pixels its box takes when printed, the
// document bound counts what it keeps, and a picture of the pictures table is looked at before it
// is read. Each run stands in a child whose address space is capped.
#include "capped_child.h"
#include "picture.h"
#include "picture_samples.h"
#include "script_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

using namespace kavor;
using namespace kavor::output;
using namespace kavor::output::test;

namespace {

void WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The pictures a document holds, as recorded.
std::vector<std::vector<std::uint8_t>> RecordedPictures(const OutputDocument& doc)
{
    std::vector<std::vector<std::uint8_t>> out;
    for (const tpage& page : doc.Pages) {
        RecordReader reader(page.Stream, doc.LoadedV001);
        while (auto record = reader.Next())
            if (auto* picture = std::get_if<PictureRecord>(&*record))
                out.push_back(std::move(picture->jpeg));
    }
    return out;
}

// A list of 98 lines, each the picture of `bytes` (a file `name` of the run's own) in a box of
// width x height mm, run into the program's document: the run's error ("" when it ended well)
// and what the document keeps.
struct ListRun
{
    std::string error;
    std::vector<std::vector<std::uint8_t>> pictures;
};
ListRun RunPictureList(const std::vector<std::uint8_t>& bytes, const char* name, int width,
                       int height)
{
    ScriptBench b;
    FixedWidthMeasurer fonts{96};
    DocumentBench d(b, fonts);
    const auto file = b.db.Folder() / name;
    WriteFile(file, bytes);
    ListRun run;
    run.error = b.Error("H01 = 0; WHILE H01 < 98 { PICTURE '" + file.generic_string() + "', "
                        + std::to_string(width) + ", " + std::to_string(height)
                        + "; NL; H01 = H01 + 1; };");
    run.pictures = RecordedPictures(d.doc);
    return run;
}

} // namespace

// A list of 98 persons with a photo of 16 Mpx each at 30 x 22 mm became a document of 166 MB:
// every picture was kept at 16 Mpx at least, whatever its box. Each is kept now with the pixels
// the box takes at 600 dpi, in a few hundred kilobytes, and the list stays well within the bound.
TEST(ScriptPictures, PhotosAreKeptWithThePixelsTheirBoxesTake)
{
    if (kavor::test::InCappedChild()) {
        using kavor::test::Say;
        const auto photo = kavor::test::Photo16Mpx();
        Say("photo " + std::to_string(photo.size() >> 20) + " MB");
        const ListRun run = RunPictureList(photo, "foto.jpg", 30, 22);
        Say("run " + run.error);
        const auto& pictures = run.pictures;
        Say("pictures " + std::to_string(pictures.size()));
        std::size_t largest = 0, total = 0;
        for (const auto& jpeg : pictures) {
            largest = std::max(largest, jpeg.size());
            total += jpeg.size();
        }
        Say(largest < 300'000 ? "each under 300 KB" : "one of " + std::to_string(largest));
        Say(total < MaxDocumentBytes / 2 ? "within the bound" : "total " + std::to_string(total));
        const auto first = DecodePicture(pictures.at(0));
        Say("kept " + std::to_string(first->width) + "x" + std::to_string(first->height));
        kavor::test::SayPeakMemory();
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(120));
    const std::vector<std::string> said = {"photo 2 MB",       "run ",
                                           "pictures 98",      "each under 300 KB",
                                           "within the bound", "kept 694x520"};
    EXPECT_EQ(run.said, said);
    if (kavor::test::CapApplies()) {
        EXPECT_LT(run.peakKb, 400 * 1024);
    }
}

// 98 copies of a small PNG in boxes of 300 x 300 mm became 1.5 GB in memory, and the run said
// nothing: the bound counted a picture by its file name. It counts each by what the document
// keeps of it now, and the run ends with the bound's message.
TEST(ScriptPictures, LargePicturesEndTheRunAtTheDocumentBound)
{
    if (kavor::test::InCappedChild()) {
        using kavor::test::Say;
        const auto png = kavor::test::NoiseTiledPng(3000, 3000);
        Say(png.size() < 200'000 ? "a small file" : "a large file");
        const ListRun run = RunPictureList(png, "muster.png", 300, 300);
        Say("run " + run.error);
        Say(run.pictures.size() < 20 ? "stopped early" : std::to_string(run.pictures.size()));
        kavor::test::SayPeakMemory();
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(120));
    ASSERT_EQ(run.said.size(), 3u);
    EXPECT_EQ(run.said[0], "a small file");
    EXPECT_TRUE(run.said[1].ends_with("Dokument zu groß")) << run.said[1];
    EXPECT_EQ(run.said[2], "stopped early");
    if (kavor::test::CapApplies()) {
        EXPECT_LT(run.peakKb, 400 * 1024);
    }
}

// A picture of the pictures table is read only after the database has told its size: one larger
// than a picture file may be is refused with the run's message and never read (a blob of 900 MB
// took 4.4 GB and crashed the program); a picture within the bound goes to the document, an
// unknown name records nothing.
class StoredPictures : public ::testing::TestWithParam<kavor::test::Engine>
{
};

TEST_P(StoredPictures, ALargePictureIsRefusedBeforeItIsRead)
{
    KAVOR_REQUIRE_ENGINE(GetParam());
    if (kavor::test::InCappedChild()) {
        using kavor::test::Say;
        ScriptBench b(GetParam());
        const std::string size = std::to_string(MaxPictureFileBytes + 1);
        b.db.Connection().ExecSQL("INSERT INTO \"pictures\" (\"ID\", \"picture\") VALUES ('GROSS', "
                                  + (GetParam() == kavor::test::Engine::Sqlite
                                         ? "zeroblob(" + size + ")"
                                         : "convert_to(repeat('x', " + size + "), 'SQL_ASCII')")
                                  + ")");
        b.db.WithRow("pictures.adt", {{"ID", "KLEIN"}, {"picture", db::Bytes{1, 2, 3}}});
        kavor::test::ResetPeakMemory();
        const long before = kavor::test::PeakMemoryKb();
        for (const char* id : {"GROSS", "KLEIN", "FEHLT", "KLEIN  "}) {
            const auto calls = b.Run(std::string("PICTURE '") + id + "', 30, 22;");
            Say(std::string(id) + ": " + (calls.empty() ? "" : calls[0]));
        }
        Say(std::to_string(kavor::test::PeakMemoryKb() - before)); // what the runs took
        return;
    }
    const kavor::test::CappedRun run =
        kavor::test::RunThisTestCapped(1024, kavor::test::EngineName(GetParam()));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(120));
    ASSERT_EQ(run.said.size(), 5u);
    const std::vector<std::string> said = {"GROSS: ERROR 2:1 Bild ist zu groß",
                                           "KLEIN: PutPictureStream 3 30 22",
                                           "FEHLT: ", "KLEIN  : PutPictureStream 3 30 22"};
    EXPECT_EQ(std::vector<std::string>(run.said.begin(), run.said.begin() + 4), said);
    if (kavor::test::CapApplies()) {
        EXPECT_LT(std::stol(run.said[4]), 32 * 1024); // the picture alone would take 128 MB
    }
}

// The embedded engine keeps what it is given: a picture written as text stays text, and its
// length() counts characters. 45 M characters of three bytes each (135 MB) passed the bound as
// 45 M, were read whole and failed as damaged; counted in bytes, the picture is refused before it
// is read.
TEST(StoredPicturesOnSqlite, APictureStoredAsTextIsCountedInBytes)
{
    if (kavor::test::InCappedChild()) {
        using kavor::test::Say;
        ScriptBench b(kavor::test::Engine::Sqlite);
        const std::uint64_t characters = MaxPictureFileBytes / 3 + 1'000'000;
        b.db.Connection().ExecSQL(
            "INSERT INTO \"pictures\" (\"ID\", \"picture\") VALUES ('TEXT', "
            "replace(printf('%.*c', " + std::to_string(characters) + ", 'x'), 'x', '€'))");
        kavor::test::ResetPeakMemory();
        const long before = kavor::test::PeakMemoryKb();
        const auto calls = b.Run("PICTURE 'TEXT', 30, 22;");
        Say(calls.empty() ? "" : calls[0]);
        Say(std::to_string(kavor::test::PeakMemoryKb() - before));
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024, "");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(120));
    ASSERT_EQ(run.said.size(), 2u);
    EXPECT_EQ(run.said[0], "ERROR 2:1 Bild ist zu groß");
    if (kavor::test::CapApplies()) {
        EXPECT_LT(std::stol(run.said[1]), 32 * 1024); // the text alone is 135 MB
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StoredPictures,
                         ::testing::Values(kavor::test::Engine::Sqlite,
                                           kavor::test::Engine::Postgres),
                         [](const auto& info) { return kavor::test::EngineName(info.param); });
