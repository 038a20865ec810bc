#include "document_file.h"

#include "command_stream.h"
#include "output.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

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

void WriteStreamBlock(StreamWriter& w, std::int32_t marker, const Stream& stream)
{
    w.Int(marker);
    w.Int(static_cast<std::int32_t>(stream.size()));
    w.Bytes(stream);
}

// Margins left, top, right, bottom, page width and height as a file gives them: a page no
// printer holds (or no number at all) is a damaged file, not a reason to allocate gigabytes.
bool GeometryAllowed(const double (&g)[6])
{
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(g[i]) || std::abs(g[i]) > MaxPageSideMm)
            return false;
    }
    return std::isfinite(g[4]) && std::isfinite(g[5]) && g[4] > 0 && g[5] > 0 &&
           g[4] <= MaxPageSideMm && g[5] <= MaxPageSideMm;
}

// The reading of one file: each step sets the code of what it was reading when it fails.
class Loader
{
public:
    Loader(OutputDocument& doc, std::span<const std::uint8_t> bytes)
        : m_doc(doc)
        , m_r(bytes)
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
        if (m_code == 0 && m_r.Int() != MarkerEnd)
            m_code = MarkerEnd;
        return m_code;
    }

private:
    bool Fail(int code)
    {
        m_code = code;
        return false;
    }

    bool Head()
    {
        const auto magic = m_r.Str();
        if (!magic || (*magic != DocumentMagicV1 && *magic != DocumentMagicV2))
            return Fail(1);
        m_doc.LoadedV001 = *magic == DocumentMagicV1;
        if (m_r.Int() != MarkerHead)
            return Fail(2);
        const auto name = m_r.Str();
        if (!name)
            return Fail(2);
        m_doc.DocName = FromStreamText(*name);
        double geometry[6] = {};
        for (double& field : geometry) {
            const auto value = m_r.Double();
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
            const auto value = m_r.Int();
            if (!value)
                return Fail(2);
            count = *value;
        }
        m_pageCount = counts[0];
        m_fontCount = counts[1];
        m_doc.TextCount = counts[2];
        m_doc.Reserved = counts[3];
        if (m_r.Int() != MarkerFonts)
            return Fail(MarkerFonts);
        return true;
    }

    void Fonts()
    {
        for (std::int32_t i = 0; i < m_fontCount && m_code == 0; ++i) {
            if (m_r.Int() != MarkerFont) {
                m_code = 221;
                return;
            }
            const auto id = m_r.Int();
            const auto size = m_r.Int();
            const auto name = m_r.Str();
            const auto style = name ? m_r.Str() : std::nullopt;
            const auto color = style ? m_r.Int() : std::nullopt;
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
                m_doc.Fonts.front() = std::move(entry);
            else
                m_doc.Fonts.push_back(std::move(entry));
        }
    }

    // Int length, then that many bytes; a length of 0 or less holds nothing.
    bool Block(Stream& target)
    {
        const auto length = m_r.Int();
        if (!length)
            return false;
        if (*length <= 0)
            return true;
        const auto bytes = m_r.Bytes(static_cast<std::size_t>(*length));
        if (!bytes)
            return false;
        target.assign(bytes->begin(), bytes->end());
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
            if (m_r.Int() != s.marker || !Block(*s.stream)) {
                m_code = s.marker;
                return;
            }
        }
        if (m_r.Int() != MarkerPages)
            m_code = MarkerPages;
    }

    void PageEntries()
    {
        for (std::int32_t i = 0; i < m_pageCount && m_code == 0; ++i) {
            if (m_r.Int() != MarkerPage) {
                m_code = 411;
                return;
            }
            const auto number = m_r.Int();
            if (!number) {
                m_code = 411;
                return;
            }
            if (i > 0)
                m_doc.Pages.emplace_back();
            tpage& page = m_doc.Pages.back();
            page.Number = *number;
            if (m_r.Int() != MarkerPageStream || !Block(page.Stream)) {
                m_code = 421;
                return;
            }
            if (m_r.Int() != MarkerPageEnd) {
                m_code = MarkerPageEnd;
                return;
            }
        }
    }

    OutputDocument& m_doc;
    StreamReader m_r;
    int m_code = 0;
    std::int32_t m_pageCount = 0;
    std::int32_t m_fontCount = 0;
};

} // namespace

Result<void> SaveDocument(const OutputDocument& doc, const std::filesystem::path& file)
{
    Stream bytes;
    StreamWriter w(bytes);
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
    WriteStreamBlock(w, MarkerHeader, doc.HeaderStream);
    WriteStreamBlock(w, MarkerHeader2, doc.Header2Stream);
    WriteStreamBlock(w, MarkerFooter, doc.FooterStream);
    w.Int(MarkerPages);
    for (const tpage& page : doc.Pages) {
        w.Int(MarkerPage);
        w.Int(page.Number);
        WriteStreamBlock(w, MarkerPageStream, page.Stream);
        w.Int(MarkerPageEnd);
    }
    w.Int(MarkerEnd);

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        return Failure {"Datei kann nicht geschrieben werden: " + file.string()};
    return {};
}

Result<void> LoadDocument(OutputDocument& doc, const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Failure {"Datei kann nicht geöffnet werden: " + file.string()};
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (in.bad())
        return Failure {"Datei kann nicht gelesen werden: " + file.string()};
    return ReadDocument(doc, bytes);
}

Result<void> ReadDocument(OutputDocument& doc, std::span<const std::uint8_t> bytes)
{
    doc.ResetDocument();
    const int code = Loader(doc, bytes).Run();
    doc.PageCount = static_cast<int>(doc.Pages.size());
    doc.FontCount = static_cast<int>(doc.Fonts.size());
    doc.Landscape = doc.PageWidth > doc.PageHeight;
    doc.SetCurrentPageIndex(0);
    if (code != 0)
        return Failure {"Lesefehler " + std::to_string(code)};
    return {};
}

} // namespace kavor::output
