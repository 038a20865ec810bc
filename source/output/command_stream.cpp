/*
 * Serialises page records into the little-endian byte format and reads them back. StreamWriter
 * appends Int, Double, Byte and Str primitives to a Stream owned by the caller; each WriteRecord
 * writes a tag and then the record's fields in a fixed order, and RecordReader::Next reads that
 * same order through StreamReader, so a field added on one side must be added on the other. Reads
 * return an empty optional instead of passing the end, and FieldReader chains them so that the
 * first failure skips the remaining fields. In check-only mode the reader checks a string's length
 * before copying it.
 */
#include "command_stream.h"

#include "codepage.h"
#include "picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kavor::output {

namespace {

// The value's raw bytes are reversed on big-endian hosts, so the stream is little-endian on any
// host; the static_assert rejects mixed-endian platforms.
template <typename T> void PutLittle(Stream& s, T value)
{
    static_assert(std::endian::native == std::endian::little
                  || std::endian::native == std::endian::big);
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + sizeof(T));
    s.insert(s.end(), bytes, bytes + sizeof(T));
}

} // namespace

std::string ToStreamText(std::string_view utf8)
{
    return Utf8ToCp1252(utf8);
}

std::string FromStreamText(std::string_view cp1252)
{
    return Cp1252ToUtf8(cp1252);
}

void StreamWriter::Int(std::int32_t value)
{
    PutLittle(m_stream, value);
}
void StreamWriter::Double(double value)
{
    PutLittle(m_stream, value);
}
void StreamWriter::Byte(bool value)
{
    // The byte is written as exactly 1 or 0, although a reader takes any non-zero byte as true.
    m_stream.push_back(value ? 1 : 0);
}

void StreamWriter::Str(std::string_view bytes)
{
    // A Str is a length Int followed by the raw bytes, with no terminator and no conversion.
    Int(static_cast<std::int32_t>(bytes.size()));
    m_stream.insert(m_stream.end(), bytes.begin(), bytes.end());
}

void StreamWriter::Bytes(std::span<const std::uint8_t> bytes)
{
    m_stream.insert(m_stream.end(), bytes.begin(), bytes.end());
}

namespace {

template <typename T>
std::optional<T> GetLittle(std::span<const std::uint8_t> bytes, std::size_t& pos)
{
    // The remaining bytes are checked before any copy, so a short read leaves pos where it was.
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

std::optional<std::int32_t> StreamReader::Int()
{
    return GetLittle<std::int32_t>(m_bytes, m_pos);
}
std::optional<double> StreamReader::Double()
{
    return GetLittle<double>(m_bytes, m_pos);
}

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
    // A negative length or one beyond the bytes left fails. The length Int itself was already
    // consumed, so the position is restored: 10 claimed with 4 left puts m_pos back in front of
    // the length.
    if (!n || *n < 0 || static_cast<std::size_t>(*n) > Left()) {
        m_pos = start;
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_pos),
                     static_cast<std::size_t>(*n));
    m_pos += static_cast<std::size_t>(*n);
    return text;
}

std::optional<std::span<const std::uint8_t>> StreamReader::Bytes(std::size_t count)
{
    if (count > Left())
        return std::nullopt;
    // The span is a view into the reader's bytes, not a copy, and is valid only as long as they
    // are.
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
    // Without the after-flowing byte the record has the layout a RecordReader created with
    // legacyText reads.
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
    // Colours are written as their bit pattern in an int32.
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
    // A picture is written as the four bytes "JFIF", a reserved Int 0, the length, and the JPEG
    // bytes, the marked form that Next reads first.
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
    // Once ok is false every later call does nothing, so a record's fields can be read in one
    // comma chain and checked once at the end.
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
        // When the read fails, i stays 0 and the colour becomes 0.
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

// The length is peeked through a second reader over Rest, so m_reader does not move. With the
// default limit of SIZE_MAX this never fires; with fewer than 4 bytes left it returns false and
// the following Str fails instead.
bool RecordReader::TextTooLong()
{
    // The length of the Str ahead, read without moving.
    const auto rest = m_reader.Rest();
    if (rest.size() < 4)
        return false;
    StreamReader peek(rest);
    const auto length = peek.Int();
    if (!length || *length < 0 || static_cast<std::size_t>(*length) <= m_longestText)
        return false;
    m_overlong = true;
    return true;
}

std::optional<Record> RecordReader::Next()
{
    // Once a text is overlong, this and every later call returns nothing.
    while (!m_reader.AtEnd() && !m_overlong) {
        const auto tag = m_reader.Int();
        if (!tag)
            return std::nullopt;
        FieldReader f{m_reader};
        switch (*tag) {
        case TagText: {
            TextRecord t;
            f.D(t.x), f.D(t.y), f.D(t.anchorX), f.D(t.width), f.D(t.height), f.D(t.penWidth);
            f.I(t.fontId), f.B(t.frame);
            // The peek happens only after the fixed fields were read, so it reads the text's
            // length.
            if (f.ok && TextTooLong())
                return std::nullopt;
            f.S(t.text);
            // A legacy text has no such byte, and afterFlowing keeps false.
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
            f.I(b.code), f.D(b.x), f.D(b.y), f.D(b.height), f.D(b.module), f.I(b.angle);
            if (f.ok && TextTooLong())
                return std::nullopt;
            f.S(b.text);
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
            // With the marker the length is explicit; without it the length comes from JpegLength
            // over all the remaining bytes.
            if (rest.size() >= 4 && std::memcmp(rest.data(), "JFIF", 4) == 0) {
                m_reader.Skip(4);
                std::int32_t reserved = 0, length = 0;
                f.I(reserved), f.I(length);
                if (!f.ok || length < 0)
                    return std::nullopt;
                // Bytes refuses a length beyond the bytes left, so a damaged length ends the walk
                // instead of overreading.
                const auto data = m_reader.Bytes(static_cast<std::size_t>(length));
                if (!data)
                    return std::nullopt;
                // In check-only mode the data is skipped but not copied; the position still moves
                // past it.
                if (m_pictureData)
                    p.jpeg.assign(data->begin(), data->end());
                return p;
            }
            // Without the marker the JPEG data follow directly and end with the image itself.
            const std::optional<std::size_t> used = JpegLength(rest);
            // A length that is missing or zero ends the walk, since the next tag's position would
            // be unknown.
            if (!used || *used == 0)
                return std::nullopt;
            if (m_pictureData)
                p.jpeg.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*used));
            m_reader.Skip(*used);
            return p;
        }
        case TagAction: {
            ActionRecord a;
            if (TextTooLong())
                return std::nullopt;
            f.S(a.file);
            if (!f.ok)
                return std::nullopt;
            return a;
        }
        default:
            // Unknown tags carry no length, so the walk goes on at the next four bytes; stray data
            // can thus be taken for tags.
            continue; // unknown tag: the next four bytes are read as the next tag
        }
    }
    return std::nullopt;
}

} // namespace kavor::output
