/*
 * Tests the conversion between UTF-8 and the single-byte Windows-1252 code page, and the UTF-8
 * helpers that count, cut and append characters.
 */
#include "codepage.h"

#include <gtest/gtest.h>

using namespace kavor;

TEST(Codepage, WritesUmlautsEuroAndSignsAsSingleBytes)
{
    EXPECT_EQ(Utf8ToCp1252("Grüße € µ ÄÖÜäöü"),
              "Gr\xFC\xDF"
              "e \x80 \xB5 \xC4\xD6\xDC\xE4\xF6\xFC");
    EXPECT_EQ(Cp1252ToUtf8("Gr\xFC\xDF"
                           "e \x80 \xB5 \x84\x93"),
              "Grüße € µ „“");
}

TEST(Codepage, EveryByteSurvivesARoundTrip)
{
    // All 256 byte values, including the zero byte.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = Cp1252ToUtf8(all);
    // Each byte becomes exactly one UTF-8 character and converts back to itself, so the round trip
    // loses nothing.
    EXPECT_EQ(Utf8Length(utf8), 256u);
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Codepage, UnmappableAndBrokenTextBecomesQuestionMarks)
{
    struct Case
    {
        const char* name;
        std::string utf8;
        std::string cp1252;
    };
    // One question mark per character that cannot be written. A four-byte character counts once,
    // while the overlong and surrogate forms give one mark per byte. A real U+FFFD also has no
    // byte and becomes one mark.
    const Case cases[] = {
        {"characters outside the code page", "日本 ok", "?? ok"},
        {"emoji (4 bytes) is one character", "a\xF0\x9F\x98\x80z", "a?z"},
        {"stray continuation byte", "a\x80z", "a?z"},
        {"lead byte at the end", "ab\xC3", "ab?"},
        {"lead byte before ASCII",
         "\xC3"
         "a",
         "?a"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"real U+FFFD", "\xEF\xBF\xBD", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(Codepage, CountsAndCutsCharactersNotBytes)
{
    EXPECT_EQ(Utf8Length(""), 0u);
    EXPECT_EQ(Utf8Length("Grüße"), 5u);
    // Bytes that are not valid UTF-8 count one character each.
    EXPECT_EQ(Utf8Length("\xFF\xFE"), 2u);
    EXPECT_EQ(Utf8Offset("Grüße", 3), 4u); // after "Grü"
    // A count past the end is clamped to the string's size.
    EXPECT_EQ(Utf8Offset("Grüße", 99), std::string("Grüße").size());
    std::string out;
    AppendUtf8(out, U'ß');
    AppendUtf8(out, 0x1F600);
    AppendUtf8(out, 0xD800); // no character: U+FFFD
    EXPECT_EQ(out, "ß\xF0\x9F\x98\x80\xEF\xBF\xBD");
}
