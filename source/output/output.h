// output.h: the output document (pages, fonts, sections, copies, actions, mail and export
// settings) and the recording commands that build it. Every text, line, rectangle, barcode and
// picture becomes a record of a command stream; the cursor is kept in millimetres from the left
// and top margin, records hold absolute page coordinates.
#pragma once

#include "command_stream.h"
#include "result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavor {
struct Picture;
}

namespace kavor::output {

// One font table entry. Style holds upper-case letters: "B" bold, "I" italic, "U" underline.
struct tfnt
{
    int Id = 1;
    std::string Name = "Arial";
    int Size = 10;
    std::string Style;
    kavor::output::Color Color = 0;
};

// The document's font table: its entries in the order they were added (the document file keeps
// that order), indexed by Id (what a text record names) and by the defining values (what SetFont
// looks for), so that a font change costs the same however many fonts a document has. It always
// holds at least the default entry. Read like a vector; changed only through its own functions,
// which keep the indexes right.
class FontTable
{
public:
    FontTable(); // the default entry alone

    std::size_t size() const { return m_fonts.size(); }
    const tfnt& operator[](std::size_t i) const { return m_fonts[i]; }
    const tfnt& front() const { return m_fonts.front(); }
    const tfnt& back() const { return m_fonts.back(); }
    std::vector<tfnt>::const_iterator begin() const { return m_fonts.begin(); }
    std::vector<tfnt>::const_iterator end() const { return m_fonts.end(); }

    // The first entry of that Id (a damaged file may give two entries one Id); null when none.
    const tfnt* ById(int id) const;
    // The index of the first entry of these values, compared exactly; size() when none.
    std::size_t Find(std::string_view name, int size, std::string_view style, Color color) const;

    // At the end. Out of memory, the table stays as it was.
    void Add(tfnt font);
    // In place of the default entry, as a document file gives its first font. Indexes the whole
    // table again: meant for a table that holds the default entry alone.
    void ReplaceFirst(tfnt font);

private:
    static std::size_t Hash(std::string_view name, int size, std::string_view style, Color color);
    void Index(std::size_t i); // the entry at i into both indexes; the first of an Id stays

    std::vector<tfnt> m_fonts;
    std::unordered_map<int, std::size_t> m_byId;
    // The hash of an entry's values to its index; equal hashes are told apart by the values.
    std::unordered_multimap<std::size_t, std::size_t> m_byValues;
};

// One page; Number is 1-based.
struct tpage
{
    int Number = 1;
    kavor::output::Stream Stream;
};

enum OutputSection : int {
    SectionBody = 0,
    SectionHeader = 1,
    SectionHeader2 = 2,
    SectionFooter = 3
};

enum TextAlign : int { AlignFlowing = 1, AlignLeft = 2, AlignRight = 3, AlignCentre = 4 };

enum LineKind : int { LineVertical = 5, LineHorizontal = 6 };

// Measures text widths in whole pixels at a fixed resolution, in a given font.
class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    virtual double PixelsPerInch() const = 0;
    virtual int TextWidth(const tfnt& font, std::string_view utf8) = 0;
};

// Every character as wide as the font's size in pixels (tests where the measure is not the point).
class FixedWidthMeasurer : public TextMeasurer
{
public:
    explicit FixedWidthMeasurer(double pixelsPerInch = 96)
        : m_ppi(pixelsPerInch)
    {
    }
    double PixelsPerInch() const override { return m_ppi; }
    int TextWidth(const tfnt& font, std::string_view utf8) override;

private:
    double m_ppi;
};

// The line height a font of that point size needs: size / 2.83 * 1.3 mm.
double FontHeightMm(int size);

// A count with thousands dots, as the messages name a bound: "1.000.000".
std::string GroupedNumber(std::uint64_t value);

// Date and time texts of "\DA", "\DT", "\TI" for a day fraction (German fixed formats).
std::string ShortDateText(double now); // "04.03.2024"
std::string LongTimeText(double now);  // "07:58:00"

class OutputDocument
{
public:
    // The measurer must outlive the document; now() gives the moment "\DA", "\DT" and "\TI" show.
    OutputDocument(TextMeasurer& measurer, std::function<double()> now);

    // Document and page set-up.
    void ResetDocument();
    void NewDocument(std::string_view name);
    void SetOrientation(bool landscape);
    void SetMargin(std::string_view side, double mm);
    void SetSection(int section);

    // Pens, fonts and frame.
    void SetFont(std::string_view name, int size, std::string_view style, Color color);
    void SetFrame(bool on) { FrameOn = on; }
    void SetLineWidth(double mm) { LineWidth = mm; }
    void SetLineColor(Color color) { LineColor = color; }
    void SetRectColor(Color color) { FillColor = color; }

    // Content.
    void PutText(std::string_view text, int align, double width);
    void PutLine(int kind, double length);
    void PutLineXY(double x1, double y1, double x2, double y2);
    void PutRectangle(double x, double y, double width, double height);
    // A text longer than its code holds (MaxBarcodeLength) records nothing and returns why.
    Result<void> PutBarcode(std::string_view text, int code, double height, double module,
                            int angle);
    // A picture is recorded as a JPEG of the pixels it fills in its box at 600 dpi (FitForPrint).
    // A missing file or one the decoder rejects records nothing and reports nothing.
    void PutPictureFile(const std::filesystem::path& file, double width, double height);
    // The bytes the picture adds to the document; a picture the decoder cannot read records
    // nothing and returns the decoder's error.
    Result<std::size_t> PutPictureStream(std::span<const std::uint8_t> data, double width,
                                         double height);

    // Cursor and lines.
    void NewLine(int count = 1);
    void PageBreak(double needed);
    bool PageEndReached(double height) const;
    void SetPos(double x, double y);
    void MovePos(double dx, double dy);
    void StorePos() { StoredY = CursorY; }
    void RestorePos();

    // Copies, actions, mail and export settings.
    void AddCopyName(std::string_view name) { CopyNames.emplace_back(name); }
    void AddAction(int kind, std::string_view file);
    void SetMailAddress(std::string_view text) { MailAddress = text; }
    void SetMailSubject(std::string_view text) { MailSubject = text; }
    void AddMailBodyLine(std::string_view text);
    void SetMailPdfName(std::string_view text);
    void SetExportType(int type);
    void SetExportFile(std::string_view text) { ExportFile = text; }
    void SetExportTitle(std::string_view text) { ExportTitle = text; }

    double UsableHeight() const { return PageHeight - MarginTop - MarginBottom; }
    const tfnt& CurrentFont() const { return Fonts[m_currentFont]; }
    const tpage& CurrentPage() const { return Pages[m_currentPage]; }
    std::size_t CurrentPageIndex() const { return m_currentPage; }
    void SetCurrentPageIndex(std::size_t index)
    {
        m_currentPage = index < Pages.size() ? index : 0;
    }
    // The entry of that Id, else the first entry (a record naming a font the table lacks); found
    // by the table's index, in the same time for any number of fonts.
    const tfnt& FontById(int id) const;
    // Millimetre width of a text in the current font on the measuring canvas.
    double MeasureMm(std::string_view utf8) const;

    // The data model, read by the window, the renderer and the document file.
    std::string DocName;
    double PageWidth = 210, PageHeight = 297;
    bool Landscape = false;
    double MarginLeft = 15, MarginTop = 20, MarginRight = 15, MarginBottom = 20;
    FontTable Fonts;
    std::vector<tpage> Pages;
    Stream HeaderStream, Header2Stream, FooterStream, ActionStream;
    int Section = SectionBody;
    int PageCount = 1, FontCount = 1, TextCount = 0, PictureCount = 0;
    int Reserved = 0; // the document file's reserved count, written back as read
    double CursorX = 0, CursorY = 0;
    double LineHeight = 0, LineOffset = 0;
    bool LineFresh = true, LastTextFlowing = false;
    double Header1Bottom = 0, Header2Bottom = 0;
    bool FrameOn = false;
    double LineWidth = 0.1;
    Color LineColor = 0x000000, FillColor = 0xFFFFFF;
    bool DocumentEmpty = true;
    double StoredY = 0;
    std::vector<std::string> CopyNames;
    std::string MailAddress, MailSubject, MailBody, MailPdfName;
    std::string ExportFile, ExportTitle;
    std::string SetupFile;
    bool LoadedV001 = false;
    // The export-type option in memory; not part of the document, so not reset with it.
    int ExportType = 0;

private:
    OutputDocument() = default; // the blank state ResetDocument starts from
    enum class Target { Page, Header, Header2, Footer };
    Stream& CurrentStream();
    void ResetLine(); // LineFresh, LineHeight 1.0, LineOffset 0
    Result<std::size_t> RecordPicture(const kavor::Picture& picture, double width, double height);

    TextMeasurer* m_measurer;
    std::function<double()> m_now;
    std::size_t m_currentFont = 0;
    std::size_t m_currentPage = 0;
    Target m_target = Target::Page;
};

} // namespace kavor::output
