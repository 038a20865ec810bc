#include "document_file.h"

#include "barcode.h"
#include "command_stream.h"
#include "input_file.h"
#include "output.h"
#include "page_images.h"
#include "save_file.h"
#include "script_value.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace kavor::output {

namespace {

enum Marker : std::int32_t {
    MarkerHead = 101,
    MarkerFonts = 102,
    MarkerFont = 220,
    MarkerHeader = 310,
    MarkerHeader2 = 311,
    MarkerFooter = 312,
    MarkerPages = 313,
    MarkerPage = 410,
    MarkerPageStream = 420,
    MarkerPageEnd = 430,
    MarkerEnd = 999,
};

// Margins left, top, right, bottom, page width and height as a file gives them: a page no
// printer holds (or no number at all) is a damaged file, not a reason to allocate gigabytes.
bool GeometryAllowed(const double (&g)[6])
{
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(g[i]) || std::abs(g[i]) > MaxPageSideMm)
            return false;
    }
    return std::isfinite(g[4]) && std::isfinite(g[5]) && g[4] > 0 && g[5] > 0
        && g[4] <= MaxPageSideMm && g[5] <= MaxPageSideMm;
}

std::string TextTooLong()
{
    return "Ein Text ist länger als " + std::to_string(MaxTextBytes >> 20) + " MB.";
}

std::string MorePagesThanLoaded()
{
    return "mehr als " + GroupedNumber(MaxDocumentPages) + " Seiten";
}

std::string MoreFontsThanLoaded()
{
    return "mehr als " + GroupedNumber(MaxDocumentFonts) + " Schriften";
}

std::string LargerThanLoaded()
{
    return "größer als " + std::to_string(MaxDocumentFileBytes >> 20) + " MB";
}

// Where a document is read from: a file, read part by part straight into the document, or bytes
// already in memory. Every read checks the bytes left first, so a length is checked before
// anything is allocated for it.
class Source
{
public:
    virtual ~Source() = default;
    virtual std::uint64_t Left() const = 0;
    // Exactly n bytes into `to`; false when fewer are left or the file fails.
    virtual bool Read(void* to, std::size_t n) = 0;
};

class MemorySource : public Source
{
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }
    std::uint64_t Left() const override { return m_bytes.size() - m_pos; }
    bool Read(void* to, std::size_t n) override
    {
        if (n > Left())
            return false;
        if (n > 0)
            std::memcpy(to, m_bytes.data() + m_pos, n);
        m_pos += n;
        return true;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

class FileSource : public Source
{
public:
    explicit FileSource(InputFile& in)
        : m_in(in)
        , m_left(in.Size())
    {
    }
    std::uint64_t Left() const override { return m_left; }
    bool Read(void* to, std::size_t n) override
    {
        if (n > m_left)
            return false;
        const std::int64_t got = m_in.Read(to, n);
        if (got < 0)
            m_failed = true;
        if (got != static_cast<std::int64_t>(n)) {
            m_left = 0;
            return false;
        }
        m_left -= n;
        return true;
    }
    bool Failed() const { return m_failed; }

private:
    InputFile& m_in;
    std::uint64_t m_left;
    bool m_failed = false;
};

// Why a stream breaks a bound of what the program records; empty when it keeps them. A stream
// whose records are merely damaged keeps them: it draws what its records say.
std::optional<std::string> StreamFault(const Stream& stream, bool legacyText)
{
    RecordReader reader(stream, legacyText);
    reader.CheckOnly(MaxTextBytes);
    std::size_t records = 0;
    while (const auto record = reader.Next()) {
        if (++records > MaxStreamRecords)
            return "Eine Seite hat mehr als " + GroupedNumber(MaxStreamRecords) + " Einträge.";
        if (const auto* barcode = std::get_if<BarcodeRecord>(&*record))
            if (auto tooLong = BarcodeLengthError(barcode->code, barcode->text))
                return tooLong;
    }
    if (reader.Overlong())
        return TextTooLong();
    return std::nullopt;
}

// The reading of one file: each step sets the code of what it was reading when it fails, or
// the bound a part breaks.
class Loader
{
public:
    Loader(OutputDocument& doc, Source& source)
        : m_doc(doc)
        , m_r(source)
    {
    }

    int Run()
    {
        if (!Head())
            return m_code;
        Fonts();
        Sections();
        if (m_code == 0)
            PageEntries();
        if (m_code == 0 && Int() != MarkerEnd)
            m_code = MarkerEnd;
        return m_code;
    }

    // The bound the file broke (the code is then BoundCode).
    const std::string& Fault() const { return m_fault; }
    static constexpr int BoundCode = -1;

private:
    bool Fail(int code)
    {
        m_code = code;
        return false;
    }

    bool Bound(std::string fault)
    {
        m_fault = std::move(fault);
        return Fail(BoundCode);
    }

    std::optional<std::int32_t> Int()
    {
        unsigned char raw[4];
        if (!m_r.Read(raw, 4))
            return std::nullopt;
        StreamReader r(raw);
        return r.Int();
    }

    std::optional<double> Double()
    {
        unsigned char raw[8];
        if (!m_r.Read(raw, 8))
            return std::nullopt;
        StreamReader r(raw);
        return r.Double();
    }

    // Int length, then that many bytes; a text beyond a script's longest is a bound broken.
    std::optional<std::string> Str()
    {
        const auto n = Int();
        if (!n || *n < 0 || static_cast<std::uint64_t>(*n) > m_r.Left())
            return std::nullopt;
        if (static_cast<std::size_t>(*n) > MaxTextBytes) {
            Bound(TextTooLong());
            return std::nullopt;
        }
        std::string text(static_cast<std::size_t>(*n), '\0');
        if (!m_r.Read(text.data(), text.size()))
            return std::nullopt;
        return text;
    }

    bool Head()
    {
        // Both magics have the same length: any other is no document, however long it claims.
        const std::size_t magicLength = std::strlen(DocumentMagicV2);
        std::string magic(magicLength, '\0');
        if (Int() != static_cast<std::int32_t>(magicLength) || !m_r.Read(magic.data(), magicLength)
            || (magic != DocumentMagicV1 && magic != DocumentMagicV2))
            return Fail(1);
        m_doc.LoadedV001 = magic == DocumentMagicV1;
        if (Int() != MarkerHead)
            return Fail(2);
        const auto name = Str();
        if (m_code == BoundCode)
            return false;
        if (!name)
            return Fail(2);
        m_doc.DocName = FromStreamText(*name);
        double geometry[6] = {};
        for (double& field : geometry) {
            const auto value = Double();
            if (!value)
                return Fail(2);
            field = *value;
        }
        if (!GeometryAllowed(geometry))
            return Fail(2);
        m_doc.MarginLeft = geometry[0];
        m_doc.MarginTop = geometry[1];
        m_doc.MarginRight = geometry[2];
        m_doc.MarginBottom = geometry[3];
        m_doc.PageWidth = geometry[4];
        m_doc.PageHeight = geometry[5];
        std::int32_t counts[4];
        for (std::int32_t& count : counts) {
            const auto value = Int();
            if (!value)
                return Fail(2);
            count = *value;
        }
        m_pageCount = counts[0];
        m_fontCount = counts[1];
        m_doc.TextCount = counts[2];
        m_doc.Reserved = counts[3];
        if (m_pageCount > MaxDocumentPages)
            return Bound("Sie hat " + MorePagesThanLoaded() + ".");
        if (m_fontCount > MaxDocumentFonts)
            return Bound("Sie hat " + MoreFontsThanLoaded() + ".");
        if (Int() != MarkerFonts)
            return Fail(MarkerFonts);
        return true;
    }

    void Fonts()
    {
        for (std::int32_t i = 0; i < m_fontCount && m_code == 0; ++i) {
            if (Int() != MarkerFont) {
                m_code = 221;
                return;
            }
            const auto id = Int();
            const auto size = Int();
            const auto name = Str();
            const auto style = name ? Str() : std::nullopt;
            const auto color = style ? Int() : std::nullopt;
            if (m_code == BoundCode)
                return;
            if (!id || !size || !color) {
                m_code = 221;
                return;
            }
            tfnt entry;
            entry.Id = *id;
            entry.Size = *size;
            entry.Name = FromStreamText(*name);
            entry.Style = FromStreamText(*style);
            entry.Color = static_cast<Color>(*color);
            if (i == 0)
                m_doc.Fonts.ReplaceFirst(std::move(entry));
            else
                m_doc.Fonts.Add(std::move(entry));
        }
    }

    // Int length, then that many bytes read straight into target; a length of 0 or less holds
    // nothing. False when the file ends first; a stream that breaks a bound is kept out and
    // sets the fault.
    bool Block(Stream& target)
    {
        const auto length = Int();
        if (!length)
            return false;
        if (*length <= 0)
            return true;
        if (static_cast<std::uint64_t>(*length) > m_r.Left())
            return false;
        Stream bytes(static_cast<std::size_t>(*length));
        if (!m_r.Read(bytes.data(), bytes.size()))
            return false;
        if (auto fault = StreamFault(bytes, m_doc.LoadedV001)) {
            Bound(std::move(*fault));
            return true;
        }
        target = std::move(bytes);
        return true;
    }

    void Sections()
    {
        const struct
        {
            std::int32_t marker;
            Stream* stream;
        } sections[] = {{MarkerHeader, &m_doc.HeaderStream},
                        {MarkerHeader2, &m_doc.Header2Stream},
                        {MarkerFooter, &m_doc.FooterStream}};
        for (const auto& s : sections) {
            if (Int() != s.marker || !Block(*s.stream)) {
                m_code = s.marker;
                return;
            }
            if (m_code == BoundCode)
                return;
        }
        if (Int() != MarkerPages)
            m_code = MarkerPages;
    }

    void PageEntries()
    {
        for (std::int32_t i = 0; i < m_pageCount && m_code == 0; ++i) {
            if (Int() != MarkerPage) {
                m_code = 411;
                return;
            }
            const auto number = Int();
            if (!number) {
                m_code = 411;
                return;
            }
            if (i > 0)
                m_doc.Pages.emplace_back();
            tpage& page = m_doc.Pages.back();
            page.Number = *number;
            if (Int() != MarkerPageStream || !Block(page.Stream)) {
                m_code = 421;
                return;
            }
            if (m_code == BoundCode)
                return;
            if (Int() != MarkerPageEnd) {
                m_code = MarkerPageEnd;
                return;
            }
        }
    }

    OutputDocument& m_doc;
    Source& m_r;
    int m_code = 0;
    std::string m_fault;
    std::int32_t m_pageCount = 0;
    std::int32_t m_fontCount = 0;
};

// The bytes of a Str of this text in the file.
std::uint64_t StrBytes(std::string_view utf8)
{
    return 4 + ToStreamText(utf8).size();
}

// Why a file of the document would not load again: the first bound of what the loader takes
// that it breaks, as a sentence; empty when it keeps them all. Counts and sizes are checked
// before the streams are walked.
std::optional<std::string> BeyondTheLoadedBounds(const OutputDocument& doc)
{
    if (doc.Pages.size() > static_cast<std::size_t>(MaxDocumentPages))
        return "Das Dokument hat " + MorePagesThanLoaded() + ".";
    if (doc.Fonts.size() > static_cast<std::size_t>(MaxDocumentFonts))
        return "Das Dokument hat " + MoreFontsThanLoaded() + ".";
    // The file's size, part by part as SaveDocument writes it.
    std::uint64_t bytes = StrBytes(DocumentMagicV2) + 4 + StrBytes(doc.DocName) + 6 * 8 + 4 * 4 + 4;
    bool textTooLong = ToStreamText(doc.DocName).size() > MaxTextBytes;
    for (const tfnt& font : doc.Fonts) {
        bytes += 3 * 4 + StrBytes(font.Name) + StrBytes(font.Style) + 4;
        textTooLong = textTooLong || ToStreamText(font.Name).size() > MaxTextBytes
            || ToStreamText(font.Style).size() > MaxTextBytes;
    }
    bytes +=
        3 * 8 + doc.HeaderStream.size() + doc.Header2Stream.size() + doc.FooterStream.size() + 4;
    for (const tpage& page : doc.Pages)
        bytes += 5 * 4 + page.Stream.size();
    bytes += 4;
    if (textTooLong)
        return TextTooLong();
    if (bytes > MaxDocumentFileBytes)
        return "Das Dokument ist " + LargerThanLoaded() + ".";
    for (const Stream* stream : {&doc.HeaderStream, &doc.Header2Stream, &doc.FooterStream}) {
        if (auto fault = StreamFault(*stream, doc.LoadedV001))
            return fault;
    }
    for (const tpage& page : doc.Pages) {
        if (auto fault = StreamFault(page.Stream, doc.LoadedV001))
            return fault;
    }
    return std::nullopt;
}

// Reads from the source into the reset document; notADocument opens a broken bound's message.
Result<void> Read(OutputDocument& doc, Source& source, const std::string& notADocument)
{
    doc.ResetDocument();
    Loader loader(doc, source);
    const int code = loader.Run();
    doc.PageCount = static_cast<int>(doc.Pages.size());
    doc.FontCount = static_cast<int>(doc.Fonts.size());
    doc.Landscape = doc.PageWidth > doc.PageHeight;
    doc.SetCurrentPageIndex(0);
    if (code == Loader::BoundCode)
        return Failure{notADocument + " " + loader.Fault()};
    if (code != 0)
        return Failure{"Lesefehler " + std::to_string(code)};
    return {};
}

} // namespace

Result<void> SaveDocument(const OutputDocument& doc, const std::filesystem::path& file)
{
    try {
        // What the program saves it must load again: a document beyond what a file may hold is
        // refused, naming the bound, and an older file stays.
        if (auto beyond = BeyondTheLoadedBounds(doc))
            return Failure{"Datei kann nicht geschrieben werden: " + file.string() + " (" + *beyond
                           + " Eine solche Ausgabedatei ließe sich nicht wieder laden.)"};
        SaveFile part(file);
        if (!part.IsOpen())
            return part.Failure();
        // The head and every block's marker and length are gathered, then written with the
        // block's bytes straight from the document: no second copy of the streams.
        Stream bytes;
        StreamWriter w(bytes);
        auto flush = [&] {
            part.Out().write(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<std::streamsize>(bytes.size()));
            bytes.clear();
        };
        auto block = [&](std::int32_t marker, const Stream& stream) {
            w.Int(marker);
            w.Int(static_cast<std::int32_t>(stream.size()));
            flush();
            part.Out().write(reinterpret_cast<const char*>(stream.data()),
                             static_cast<std::streamsize>(stream.size()));
        };
        w.Str(doc.LoadedV001 ? DocumentMagicV1 : DocumentMagicV2);
        w.Int(MarkerHead);
        w.Str(ToStreamText(doc.DocName));
        for (double value : {doc.MarginLeft, doc.MarginTop, doc.MarginRight, doc.MarginBottom,
                             doc.PageWidth, doc.PageHeight})
            w.Double(value);
        // The counts of the entries that follow, so that the file always reads back whole.
        w.Int(static_cast<std::int32_t>(doc.Pages.size()));
        w.Int(static_cast<std::int32_t>(doc.Fonts.size()));
        w.Int(doc.TextCount);
        w.Int(doc.Reserved);
        w.Int(MarkerFonts);
        for (const tfnt& font : doc.Fonts) {
            w.Int(MarkerFont);
            w.Int(font.Id);
            w.Int(font.Size);
            w.Str(ToStreamText(font.Name));
            w.Str(ToStreamText(font.Style));
            w.Int(static_cast<std::int32_t>(font.Color));
        }
        block(MarkerHeader, doc.HeaderStream);
        block(MarkerHeader2, doc.Header2Stream);
        block(MarkerFooter, doc.FooterStream);
        w.Int(MarkerPages);
        for (const tpage& page : doc.Pages) {
            w.Int(MarkerPage);
            w.Int(page.Number);
            block(MarkerPageStream, page.Stream);
            w.Int(MarkerPageEnd);
        }
        w.Int(MarkerEnd);
        flush();
        return part.Commit();
    } catch (const std::bad_alloc&) {
        return Failure{OutOfMemoryText("die Datei " + file.string())};
    }
}

Result<void> LoadDocument(OutputDocument& doc, const std::filesystem::path& file)
{
    try {
        // Only a plain file: "Laden" of a pipe would wait for a writer that never comes.
        InputFile in(file);
        if (!in.IsOpen())
            return Failure{"Datei kann nicht geöffnet werden: " + file.string() + " (" + in.Reason()
                           + ")"};
        const std::string notADocument =
            "Die Datei " + file.string() + " ist keine gültige Ausgabedatei.";
        if (in.Size() > MaxDocumentFileBytes)
            return Failure{notADocument + " Sie ist " + LargerThanLoaded() + "."};
        FileSource source(in);
        auto read = Read(doc, source, notADocument);
        if (source.Failed())
            return Failure{"Datei kann nicht gelesen werden: " + file.string()};
        return read;
    } catch (const std::bad_alloc&) {
        // What was read stays, counted as the document's own.
        doc.PageCount = static_cast<int>(doc.Pages.size());
        doc.FontCount = static_cast<int>(doc.Fonts.size());
        doc.SetCurrentPageIndex(0);
        return Failure{OutOfMemoryText("die Datei " + file.string())};
    }
}

Result<void> ReadDocument(OutputDocument& doc, std::span<const std::uint8_t> bytes)
{
    MemorySource source(bytes);
    return Read(doc, source, "Die Daten sind keine gültige Ausgabedatei.");
}

} // namespace kavor::output
