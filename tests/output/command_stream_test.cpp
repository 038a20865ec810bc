/*
 * Tests the binary layout of output command streams: record sizes, one text record compared byte
 * for byte, and the Windows-1252 text conversion. It also tests how Records reads streams that
 * hold unknown tags, cut-off or damaged length fields, or picture data written without a length.
 * Hex turns a stream into upper-case hex pairs so whole streams compare as strings.
 */
#include "output_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kavor;
using namespace kavor::output;
using namespace kavor::output::test;

namespace {

// Each byte becomes two digits, high nibble first, so the byte 0xFC gives "FC".
std::string Hex(const Stream& s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : s) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

TEST(CommandStream, RecordSizesFollowTheLayout)
{
    struct Case
    {
        const char* name;
        void (*write)(Stream&);
        std::size_t size;
    };
    // Each size is the record's fixed part plus its variable bytes. "abc" takes 62+3 = 65 bytes as
    // text, but 64 in the old form, which has no after-flowing byte.
    const Case cases[] = {
        {"text", [](Stream& s) { WriteRecord(s, TextRecord {.text = "abc"}); }, 62 + 3},
        {"text of an old file", [](Stream& s) { WriteRecord(s, TextRecord {.text = "abc"}, false); }, 61 + 3},
        {"vertical line", [](Stream& s) { WriteRecord(s, LineRecord {.vertical = true}); }, 40},
        {"horizontal line", [](Stream& s) { WriteRecord(s, LineRecord {}); }, 40},
        {"free line", [](Stream& s) { WriteRecord(s, FreeLineRecord {}); }, 48},
        {"rectangle", [](Stream& s) { WriteRecord(s, RectangleRecord {}); }, 52},
        {"barcode", [](Stream& s) { WriteRecord(s, BarcodeRecord {.text = "12345"}); }, 48 + 5},
        {"picture", [](Stream& s) { WriteRecord(s, PictureRecord {.jpeg = {1, 2, 3, 4, 5, 6, 7}}); }, 48 + 7},
        {"action", [](Stream& s) { WriteRecord(s, ActionRecord {.file = "a.pdf"}); }, 8 + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        c.write(s);
        EXPECT_EQ(s.size(), c.size);
    }
}

TEST(CommandStream, ATextRecordByteForByte)
{
    FixedDoc f;
    f.doc.SetFont("Arial", 10, "B", 0);
    f.doc.SetFrame(true);
    f.doc.PutText("Grüße", 2, 40);
    // Tag 1; x 15; y 20.5; anchor 16; width 40; height 4.5936 + 0.5; pen 0.1; font 2; framed;
    // "Grüße" in Windows-1252 (5 bytes); not after a flowing text.
    const std::string expected = "01000000"
                                 "0000000000002E40"
                                 "0000000000803440"
                                 "0000000000003040"
                                 "0000000000004440"
        + Hex([] {
              Stream s;
              // The height field is produced by the same writer rather than typed as a literal, so
              // the expected bytes match exactly what Double writes.
              StreamWriter(s).Double(10 / 2.83 * 1.3 + 0.5);
              return s;
          }())
        + "9A9999999999B93F"
          "02000000"
          "01"
          "05000000"
          "4772FC DF65"
          "00";
    // Spaces in the expected string, such as the one in "4772FC DF65", are stripped before
    // comparing.
    std::string compact;
    for (char c : expected)
        if (c != ' ')
            compact += c;
    EXPECT_EQ(Hex(f.doc.Pages[0].Stream), compact);
}

TEST(CommandStream, TextsTravelInWindows1252)
{
    EXPECT_EQ(ToStreamText("Größe ß €"), "Gr\xF6\xDF" "e \xDF \x80");
    EXPECT_EQ(FromStreamText("Gr\xF6\xDF" "e \xDF \x80"), "Größe ß €");
    EXPECT_EQ(ToStreamText("日本"), "??") << "characters the code page lacks";
    EXPECT_EQ(FromStreamText(ToStreamText("ÄÖÜäöüß")), "ÄÖÜäöüß");
}

TEST(CommandStream, UnknownTagsAreSkippedAsABareInt)
{
    Stream s;
    StreamWriter w(s);
    // 77 and 0 are tags with no known kind. Records skips each as a 4-byte int and still finds
    // both records.
    w.Int(77);
    WriteRecord(s, LineRecord {.vertical = true, .x = 1});
    w.Int(0);
    WriteRecord(s, ActionRecord {.file = "x"});
    const auto records = Records(s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::get<LineRecord>(records[0]).x, 1);
    EXPECT_EQ(std::get<ActionRecord>(records[1]).file, "x");
}

TEST(CommandStream, DamagedStreamsEndTheWalkWithoutReadingPastTheEnd)
{
    Stream good;
    WriteRecord(good, TextRecord {.text = "eins"});
    WriteRecord(good, BarcodeRecord {.text = "zwei"});
    WriteRecord(good, PictureRecord {.jpeg = JpegOf(4, 4)});
    const std::size_t full = Records(good).size();
    ASSERT_EQ(full, 3u);
    // Every shorter prefix reads whole records only, and fewer of them.
    for (std::size_t n = 0; n < good.size(); ++n) {
        Stream cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_LT(Records(cut).size(), full) << n;
    }

    struct Case
    {
        const char* name;
        std::int32_t length;
    };
    for (const Case c : {Case {"negative", -5}, Case {"2 GB", 0x7FFFFFFF}, Case {"one too many", 5}}) {
        SCOPED_TRACE(c.name);
        Stream s;
        WriteRecord(s, TextRecord {.text = "abcd"});
        std::int32_t length = c.length;
        // Offset 4+48+4+1 is the text length field: tag, six doubles, font, framed. A negative
        // length, a 2 GB length and a length one past the 4 bytes present all yield no record.
        std::memcpy(s.data() + 4 + 48 + 4 + 1, &length, 4);
        EXPECT_TRUE(Records(s).empty());

        Stream p;
        WriteRecord(p, PictureRecord {.jpeg = {1, 2, 3}});
        // In a picture record, the length sits at offset 4+32+8.
        std::memcpy(p.data() + 4 + 32 + 8, &length, 4);
        EXPECT_TRUE(Records(p).empty());
    }
}

TEST(CommandStream, OldTextRecordsHaveNoAfterFlowingByte)
{
    Stream s;
    // In the old form, afterFlowing=true is not written. Reading with the old-form flag returns
    // false for it, and the second text still lines up.
    WriteRecord(s, TextRecord {.text = "alt", .afterFlowing = true}, false);
    WriteRecord(s, TextRecord {.text = "auch"}, false);
    const auto old = Texts(s, true);
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old[1].text, "auch");
    EXPECT_FALSE(old[0].afterFlowing);
}

TEST(CommandStream, PictureDataWithoutTheMarkerEndWithTheImage)
{
    const auto jpeg = JpegOf(8, 6);
    Stream s;
    StreamWriter w(s);
    // A picture record is written here by hand with a tag and four doubles, followed by raw JPEG
    // bytes and no length. Records must take the image up to its end and then read the next
    // record.
    w.Int(TagPicture);
    for (double v : {1.0, 2.0, 3.0, 4.0})
        w.Double(v);
    w.Bytes(jpeg);
    WriteRecord(s, ActionRecord {.file = "danach"});
    const auto records = Records(s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::get<PictureRecord>(records[0]).jpeg, jpeg);
    EXPECT_EQ(std::get<ActionRecord>(records[1]).file, "danach");
}
