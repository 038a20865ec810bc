#include "command_stream.h"

#include "picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kavor::output {

namespace {

// Code points of Windows-1252 0x80..0x9F; 0 where the code page leaves the byte unassigned.
constexpr char32_t Cp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

char32_t FromCp1252(unsigned char c)
{
    if (c >= 0x80 && c < 0xA0)
        return Cp1252High[c - 0x80] ? Cp1252High[c - 0x80] : c;
    return c;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at i; a malformed byte counts as one character of its own (Latin-1).
char32_t NextCodePoint(std::string_view s, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto at = [&](std::size_t k) { return static_cast<char32_t>(s[i + k] & 0x3F); };
    if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
        char32_t cp = ((b0 & 0x1F) << 6) | at(1);
        i += 2;
        return cp;
    }
    if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
        char32_t cp = ((b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
        i += 3;
        return cp;
    }
    if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
        char32_t cp = ((b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        i += 4;
        return cp;
    }
    ++i;
    return b0;
}

template<typename T>
void PutLittle(Stream& s, T value)
{
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + sizeof(T));
    s.insert(s.end(), bytes, bytes + sizeof(T));
}

} // namespace

std::string ToStreamText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            if (Cp1252High[k] == cp) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

std::string FromStreamText(std::string_view cp1252)
{
    std::string out;
    out.reserve(cp1252.size() + cp1252.size() / 4);
    for (char c : cp1252)
        AppendUtf8(out, FromCp1252(static_cast<unsigned char>(c)));
    return out;
}

void StreamWriter::Int(std::int32_t value) { PutLittle(m_stream, value); }
void StreamWriter::Double(double value) { PutLittle(m_stream, value); }
void StreamWriter::Byte(bool value) { m_stream.push_back(value ? 1 : 0); }

void StreamWriter::Str(std::string_view bytes)
{
    Int(static_cast<std::int32_t>(bytes.size()));
    m_stream.insert(m_stream.end(), bytes.begin(), bytes.end());
}

void StreamWriter::Bytes(std::span<const std::uint8_t> bytes)
{
    m_stream.insert(m_stream.end(), bytes.begin(), bytes.end());
}

namespace {

template<typename T>
std::optional<T> GetLittle(std::span<const std::uint8_t> bytes, std::size_t& pos)
{
    if (bytes.size() - pos < sizeof(T))
        return std::nullopt;
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, bytes.data() + pos, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(raw, raw + sizeof(T));
    T value;
    std::memcpy(&value, raw, sizeof(T));
    pos += sizeof(T);
    return value;
}

} // namespace

std::optional<std::int32_t> StreamReader::Int() { return GetLittle<std::int32_t>(m_bytes, m_pos); }
std::optional<double> StreamReader::Double() { return GetLittle<double>(m_bytes, m_pos); }

std::optional<bool> StreamReader::Byte()
{
    if (AtEnd())
        return std::nullopt;
    return m_bytes[m_pos++] != 0;
}

std::optional<std::string> StreamReader::Str()
{
    const std::size_t start = m_pos;
    const auto n = Int();
    if (!n || *n < 0 || static_cast<std::size_t>(*n) > Left()) {
        m_pos = start;
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_pos), static_cast<std::size_t>(*n));
    m_pos += static_cast<std::size_t>(*n);
    return text;
}

std::optional<std::span<const std::uint8_t>> StreamReader::Bytes(std::size_t count)
{
    if (count > Left())
        return std::nullopt;
    auto part = m_bytes.subspan(m_pos, count);
    m_pos += count;
    return part;
}

void WriteRecord(Stream& stream, const TextRecord& r, bool withAfterFlowing)
{
    StreamWriter w(stream);
    w.Int(TagText);
    w.Double(r.x);
    w.Double(r.y);
    w.Double(r.anchorX);
    w.Double(r.width);
    w.Double(r.height);
    w.Double(r.penWidth);
    w.Int(r.fontId);
    w.Byte(r.frame);
    w.Str(r.text);
    if (withAfterFlowing)
        w.Byte(r.afterFlowing);
}

void WriteRecord(Stream& stream, const LineRecord& r)
{
    StreamWriter w(stream);
    w.Int(r.vertical ? TagVerticalLine : TagHorizontalLine);
    w.Double(r.x);
    w.Double(r.y);
    w.Double(r.length);
    w.Double(r.penWidth);
    w.Int(static_cast<std::int32_t>(r.color));
}

void WriteRecord(Stream& stream, const FreeLineRecord& r)
{
    StreamWriter w(stream);
    w.Int(TagFreeLine);
    w.Double(r.x1);
    w.Double(r.y1);
    w.Double(r.x2);
    w.Double(r.y2);
    w.Double(r.penWidth);
    w.Int(static_cast<std::int32_t>(r.color));
}

void WriteRecord(Stream& stream, const RectangleRecord& r)
{
    StreamWriter w(stream);
    w.Int(TagRectangle);
    w.Double(r.x);
    w.Double(r.y);
    w.Double(r.width);
    w.Double(r.height);
    w.Double(r.penWidth);
    w.Int(static_cast<std::int32_t>(r.penColor));
    w.Int(static_cast<std::int32_t>(r.fillColor));
}

void WriteRecord(Stream& stream, const BarcodeRecord& r)
{
    StreamWriter w(stream);
    w.Int(TagBarcode);
    w.Int(r.code);
    w.Double(r.x);
    w.Double(r.y);
    w.Double(r.height);
    w.Double(r.module);
    w.Int(r.angle);
    w.Str(r.text);
}

void WriteRecord(Stream& stream, const PictureRecord& r)
{
    StreamWriter w(stream);
    w.Int(TagPicture);
    w.Double(r.x);
    w.Double(r.y);
    w.Double(r.width);
    w.Double(r.height);
    static const std::uint8_t jfif[4] = {'J', 'F', 'I', 'F'};
    w.Bytes(jfif);
    w.Int(0);
    w.Int(static_cast<std::int32_t>(r.jpeg.size()));
    w.Bytes(r.jpeg);
}

void WriteRecord(Stream& stream, const ActionRecord& r)
{
    StreamWriter w(stream);
    w.Int(TagAction);
    w.Str(r.file);
}

namespace {

// Fills the fields in order; false as soon as the stream runs short.
struct FieldReader
{
    StreamReader& r;
    bool ok = true;
    void D(double& v)
    {
        if (!ok)
            return;
        const auto x = r.Double();
        ok = x.has_value();
        if (ok)
            v = *x;
    }
    void I(std::int32_t& v)
    {
        if (!ok)
            return;
        const auto x = r.Int();
        ok = x.has_value();
        if (ok)
            v = *x;
    }
    void C(Color& v)
    {
        std::int32_t i = 0;
        I(i);
        v = static_cast<Color>(i);
    }
    void B(bool& v)
    {
        if (!ok)
            return;
        const auto x = r.Byte();
        ok = x.has_value();
        if (ok)
            v = *x;
    }
    void S(std::string& v)
    {
        if (!ok)
            return;
        auto x = r.Str();
        ok = x.has_value();
        if (ok)
            v = std::move(*x);
    }
};

} // namespace

std::optional<Record> RecordReader::Next()
{
    while (!m_reader.AtEnd()) {
        const auto tag = m_reader.Int();
        if (!tag)
            return std::nullopt;
        FieldReader f {m_reader};
        switch (*tag) {
        case TagText: {
            TextRecord t;
            f.D(t.x), f.D(t.y), f.D(t.anchorX), f.D(t.width), f.D(t.height), f.D(t.penWidth);
            f.I(t.fontId), f.B(t.frame), f.S(t.text);
            if (!m_legacyText)
                f.B(t.afterFlowing);
            if (!f.ok)
                return std::nullopt;
            return t;
        }
        case TagVerticalLine:
        case TagHorizontalLine: {
            LineRecord l;
            l.vertical = *tag == TagVerticalLine;
            f.D(l.x), f.D(l.y), f.D(l.length), f.D(l.penWidth), f.C(l.color);
            if (!f.ok)
                return std::nullopt;
            return l;
        }
        case TagFreeLine: {
            FreeLineRecord l;
            f.D(l.x1), f.D(l.y1), f.D(l.x2), f.D(l.y2), f.D(l.penWidth), f.C(l.color);
            if (!f.ok)
                return std::nullopt;
            return l;
        }
        case TagRectangle: {
            RectangleRecord r;
            f.D(r.x), f.D(r.y), f.D(r.width), f.D(r.height), f.D(r.penWidth);
            f.C(r.penColor), f.C(r.fillColor);
            if (!f.ok)
                return std::nullopt;
            return r;
        }
        case TagBarcode: {
            BarcodeRecord b;
            f.I(b.code), f.D(b.x), f.D(b.y), f.D(b.height), f.D(b.module), f.I(b.angle), f.S(b.text);
            if (!f.ok)
                return std::nullopt;
            return b;
        }
        case TagPicture: {
            PictureRecord p;
            f.D(p.x), f.D(p.y), f.D(p.width), f.D(p.height);
            if (!f.ok)
                return std::nullopt;
            const auto rest = m_reader.Rest();
            if (rest.size() >= 4 && std::memcmp(rest.data(), "JFIF", 4) == 0) {
                m_reader.Skip(4);
                std::int32_t reserved = 0, length = 0;
                f.I(reserved), f.I(length);
                if (!f.ok || length < 0)
                    return std::nullopt;
                const auto data = m_reader.Bytes(static_cast<std::size_t>(length));
                if (!data)
                    return std::nullopt;
                p.jpeg.assign(data->begin(), data->end());
                return p;
            }
            // Without the marker the JPEG data follow directly and end with the image itself.
            std::size_t used = 0;
            if (!DecodeJpeg(rest, &used) || used == 0)
                return std::nullopt;
            p.jpeg.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(used));
            m_reader.Skip(used);
            return p;
        }
        case TagAction: {
            ActionRecord a;
            f.S(a.file);
            if (!f.ok)
                return std::nullopt;
            return a;
        }
        default:
            continue; // unknown tag: the next four bytes are read as the next tag
        }
    }
    return std::nullopt;
}

} // namespace kavor::output
