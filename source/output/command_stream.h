// command_stream.h: the byte records of a page's command stream. The same bytes live in memory
// and, unchanged, in document files: little-endian Int (4), Double (8), Byte (1) and Str (Int n,
// then n bytes of Windows-1252 text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavor::output {

using Stream = std::vector<std::uint8_t>;
using Color = std::uint32_t; // $00BBGGRR: red in the low byte

enum OutputRecordTag : std::int32_t {
    TagText = 1,
    TagVerticalLine = 5,
    TagHorizontalLine = 6,
    TagFreeLine = 7,
    TagRectangle = 8,
    TagBarcode = 11,
    TagPicture = 21,
    TagAction = 101,
};

// Texts are UTF-8 in the program and Windows-1252 in streams; characters that code page lacks
// become "?".
std::string ToStreamText(std::string_view utf8);
std::string FromStreamText(std::string_view cp1252);

// Appends primitives to a stream.
class StreamWriter
{
public:
    explicit StreamWriter(Stream& stream)
        : m_stream(stream)
    {
    }
    void Int(std::int32_t value);
    void Double(double value);
    void Byte(bool value);
    void Str(std::string_view bytes); // bytes as they are (already in the stream's code page)
    void Bytes(std::span<const std::uint8_t> bytes);

private:
    Stream& m_stream;
};

// Reads primitives; every read checks the bytes left and, when they run short, fails without
// moving, so a damaged stream can never be read beyond its end.
class StreamReader
{
public:
    explicit StreamReader(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }
    std::size_t Position() const { return m_pos; }
    std::size_t Left() const { return m_bytes.size() - m_pos; }
    bool AtEnd() const { return m_pos >= m_bytes.size(); }

    std::optional<std::int32_t> Int();
    std::optional<double> Double();
    std::optional<bool> Byte();       // any non-zero byte reads as true
    std::optional<std::string> Str(); // a negative length or one beyond the end fails
    std::optional<std::span<const std::uint8_t>> Bytes(std::size_t count);
    std::span<const std::uint8_t> Rest() const { return m_bytes.subspan(m_pos); }
    void Skip(std::size_t count) { m_pos += count < Left() ? count : Left(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

struct TextRecord
{
    double x = 0, y = 0, anchorX = 0, width = 0, height = 0, penWidth = 0;
    std::int32_t fontId = 1;
    bool frame = false;
    std::string text; // Windows-1252, as stored
    bool afterFlowing = false;
};

struct LineRecord
{
    bool vertical = false; // tag 5, else tag 6
    double x = 0, y = 0, length = 0, penWidth = 0;
    Color color = 0;
};

struct FreeLineRecord
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, penWidth = 0;
    Color color = 0;
};

struct RectangleRecord
{
    double x = 0, y = 0, width = 0, height = 0, penWidth = 0;
    Color penColor = 0, fillColor = 0;
};

struct BarcodeRecord
{
    std::int32_t code = 1;
    double x = 0, y = 0, height = 0, module = 0;
    std::int32_t angle = 0;
    std::string text; // Windows-1252
};

struct PictureRecord
{
    double x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint8_t> jpeg; // the JFIF image data
};

struct ActionRecord
{
    std::string file; // Windows-1252
};

using Record = std::variant<TextRecord, LineRecord, FreeLineRecord, RectangleRecord, BarcodeRecord,
                            PictureRecord, ActionRecord>;

void WriteRecord(Stream& stream, const TextRecord& r, bool withAfterFlowing = true);
void WriteRecord(Stream& stream, const LineRecord& r);
void WriteRecord(Stream& stream, const FreeLineRecord& r);
void WriteRecord(Stream& stream, const RectangleRecord& r);
void WriteRecord(Stream& stream, const BarcodeRecord& r);
void WriteRecord(Stream& stream, const PictureRecord& r);
void WriteRecord(Stream& stream, const ActionRecord& r);

// Walks a stream record by record. A tag of no known kind is skipped as a bare Int; a record cut
// short by the stream's end ends the walk. legacyText: text records without the after-flowing
// byte (documents read from the older file version).
class RecordReader
{
public:
    RecordReader(std::span<const std::uint8_t> stream, bool legacyText)
        : m_reader(stream)
        , m_legacyText(legacyText)
    {
    }
    std::optional<Record> Next();

    // For a walk that checks a stream: a text or file name longer than `bytes` ends the walk
    // before it is copied (Overlong() tells), and pictures come without their data.
    void CheckOnly(std::size_t longestText)
    {
        m_longestText = longestText;
        m_pictureData = false;
    }
    bool Overlong() const { return m_overlong; }

private:
    bool TextTooLong();

    StreamReader m_reader;
    bool m_legacyText;
    std::size_t m_longestText = SIZE_MAX;
    bool m_pictureData = true;
    bool m_overlong = false;
};

} // namespace kavor::output
