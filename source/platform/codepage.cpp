/*
 * Converts between UTF-8 and Windows-1252 and walks UTF-8 text. NextUtf8 decodes one character and
 * is the reader behind Utf8Length, Utf8Offset and Utf8ToCp1252, while AppendUtf8 writes characters
 * for Cp1252ToUtf8. HighControls is the one table both directions use for the bytes 0x80 to 0x9F;
 * every other byte maps to the code point of the same number.
 */
#include "codepage.h"

namespace kavor {

// Code points of the bytes 0x80 to 0x9F; the unassigned ones keep their own number.
static constexpr char32_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

static constexpr char32_t Replacement = 0xFFFD;

char32_t NextUtf8(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    // Leads 0xC0 and 0xC1 could start only overlong two-byte forms, and leads above 0xF4 only
    // values beyond U+10FFFF, so they fall to the error branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return Replacement;
    }
    // pos + extra is the index of the last continuation byte; at or past the end, the sequence is
    // cut off.
    if (pos + extra >= text.size()) {
        ++pos;
        return Replacement;
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            // Every failure advances one byte only, so the bytes after a broken lead are read
            // again on their own: "\xC3A" gives U+FFFD, then 'A'.
            ++pos;
            return Replacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // minimum rejects overlong three- and four-byte forms, for example E0 80 80 for U+0000.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return Replacement;
    }
    pos += extra + 1;
    return c;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = Replacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t Utf8Length(std::string_view text)
{
    std::size_t count = 0;
    // Each NextUtf8 call moves at least one byte, so the loop ends; "a\xC3\xA4" counts 2.
    for (std::size_t pos = 0; pos < text.size(); ++count)
        NextUtf8(text, pos);
    return count;
}

std::size_t Utf8Offset(std::string_view text, std::size_t chars)
{
    std::size_t pos = 0;
    for (std::size_t i = 0; i < chars && pos < text.size(); ++i)
        NextUtf8(text, pos);
    return pos;
}

std::string Utf8ToCp1252(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = NextUtf8(text, pos);
        // Below 0x80 and from 0xA0 to 0xFF, the code page byte equals the code point.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        // U+FFFD read from a broken byte is not the character itself.
        const bool broken = c == Replacement && pos == start + 1;
        char mapped = '?';
        if (!broken) {
            for (int i = 0; i < 32; ++i) {
                if (HighControls[i] == c) {
                    mapped = static_cast<char>(0x80 + i);
                    break;
                }
            }
        }
        out += mapped;
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else if (b < 0xA0)
            AppendUtf8(out, HighControls[b - 0x80]);
        else
            AppendUtf8(out, b);
    }
    return out;
}

} // namespace kavor
