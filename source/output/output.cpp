/*
 * Records a report as command streams. Text, lines, rectangles, barcodes and pictures go as
 * records into the stream of the current target: the header, the second header, the footer, or the
 * current page. Positions come from a cursor in mm that counts from the margins. FontTable keeps
 * each distinct name, size, style and color once, holding a default entry at index 0 and two
 * indexes, by Id and by hash. SetSection switches target and cursor, NewLine advances by the line
 * height and breaks pages in the body, and PageBreak appends a page. The fields LineFresh,
 * LineHeight and LineOffset carry line-height state among PutText, PutLine, NewLine and the
 * position calls.
 */
#include "output.h"

#include "barcode.h"
#include "codepage.h"
#include "day_fraction.h"
#include "picture.h"
#include "shell/Funcs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavor::output {

int FixedWidthMeasurer::TextWidth(const tfnt& font, std::string_view utf8)
{
    // Every character is as wide as the font size: "Abc" at size 10 gives 30. Characters are
    // counted in UTF-8, not in bytes.
    return static_cast<int>(Utf8Length(utf8)) * font.Size;
}

double FontHeightMm(int size)
{
    // Size 10 gives 10 / 2.83 × 1.3 ≈ 4.59 mm. The work is done in long double and only then
    // narrowed to double.
    return static_cast<double>(static_cast<long double>(size) / 2.83L * 1.3L);
}

// A dot goes before each group of three digits counted from the right. For 1234567 the dots land
// at i = 1 and i = 4, giving "1.234.567"; 999 and 0 get no dot.
std::string GroupedNumber(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += '.';
        grouped += digits[i];
    }
    return grouped;
}

std::string ShortDateText(double now)
{
    return DateToDMY4(now);
}

// The long time format "hh:mm:ss" has no shared helper yet (TimeToHHMM drops the seconds).

std::string LongTimeText(double now)
{
    const auto dt = DecodeDateTime(now);
    char buf[16];
    // Each field is padded to two digits, so 9:05:03 becomes "09:05:03".
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", dt.time.hour, dt.time.minute, dt.time.second);
    return buf;
}

FontTable::FontTable()
{
    // The default entry at index 0 means front() and back() always exist; SetFont takes back().Id
    // + 1 and FontById falls back to front().
    Add(tfnt{});
}

std::size_t FontTable::Hash(std::string_view name, int size, std::string_view style, Color color)
{
    // Folds the four hashes together in the usual hash-combine way. Equal fonts hash equal, and
    // Find settles collisions by comparing every field.
    std::size_t h = std::hash<std::string_view>{}(name);
    for (const std::size_t part :
         {std::hash<std::string_view>{}(style), std::hash<int>{}(size), std::hash<Color>{}(color)})
        h ^= part + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
    return h;
}

const tfnt* FontTable::ById(int id) const
{
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : &m_fonts[it->second];
}

std::size_t FontTable::Find(std::string_view name, int size, std::string_view style,
                            Color color) const
{
    // m_fonts.size() stands for "not found". Among equal entries the lowest index wins, whatever
    // order equal_range yields them in.
    std::size_t found = m_fonts.size();
    const auto [first, last] = m_byValues.equal_range(Hash(name, size, style, color));
    for (auto it = first; it != last; ++it) {
        const tfnt& f = m_fonts[it->second];
        if (f.Name == name && f.Size == size && f.Style == style && f.Color == color)
            found = std::min(found, it->second);
    }
    return found;
}

void FontTable::Index(std::size_t i)
{
    const tfnt& f = m_fonts[i];
    // try_emplace keeps the first index for a repeated Id. If the value index then throws, the Id
    // entry just added is erased, so the two maps never disagree.
    const auto [at, added] = m_byId.try_emplace(f.Id, i);
    try {
        m_byValues.emplace(Hash(f.Name, f.Size, f.Style, f.Color), i);
    } catch (...) {
        if (added)
            m_byId.erase(at);
        throw;
    }
}

void FontTable::Add(tfnt font)
{
    // The font is appended before it is indexed; on failure it is popped again, so m_fonts and
    // both maps keep matching.
    m_fonts.push_back(std::move(font));
    try {
        Index(m_fonts.size() - 1);
    } catch (...) {
        m_fonts.pop_back();
        throw;
    }
}

void FontTable::ReplaceFirst(tfnt font)
{
    // Built aside, so that a want of memory leaves the table as it was.
    FontTable fresh;
    fresh.m_fonts = m_fonts;
    fresh.m_fonts.front() = std::move(font);
    // The constructor of `fresh` indexed its own default entry, which no longer matches the copied
    // vector, so both maps are emptied and rebuilt from every copied entry.
    fresh.m_byId.clear();
    fresh.m_byValues.clear();
    for (std::size_t i = 0; i < fresh.m_fonts.size(); ++i)
        fresh.Index(i);
    *this = std::move(fresh);
}

// Only a pointer to `measurer` is kept, so the measurer must outlive the document.
OutputDocument::OutputDocument(TextMeasurer& measurer, std::function<double()> now)
    : m_measurer(&measurer)
    , m_now(std::move(now))
{
    ResetDocument();
}

void OutputDocument::ResetDocument()
{
    // A new document replaces every field; only the measurer, the clock and ExportType carry over.
    // It gets one blank page and the line height of size 10.
    OutputDocument fresh;
    fresh.m_measurer = m_measurer;
    fresh.m_now = std::move(m_now);
    fresh.ExportType = ExportType;
    fresh.Pages.assign(1, tpage{});
    fresh.LineHeight = FontHeightMm(10);
    *this = std::move(fresh);
}

void OutputDocument::NewDocument(std::string_view name)
{
    ResetDocument();
    DocName = name;
}

void OutputDocument::SetOrientation(bool landscape)
{
    Landscape = landscape;
    // Portrait A4 in mm, 210 × 297; landscape swaps the two sides.
    PageWidth = landscape ? 297 : 210;
    PageHeight = landscape ? 210 : 297;
}

void OutputDocument::SetMargin(std::string_view side, double mm)
{
    if (side == "L")
        MarginLeft = mm;
    else if (side == "T")
        MarginTop = mm;
    else if (side == "R")
        MarginRight = mm;
    else if (side == "B")
        MarginBottom = mm;
    // Every margin is capped at its page side minus 10 mm, even when `side` matches no letter. A
    // page width of 210 allows a left margin of at most 200.
    MarginLeft = std::min(MarginLeft, PageWidth - 10);
    MarginRight = std::min(MarginRight, PageWidth - 10);
    MarginTop = std::min(MarginTop, PageHeight - 10);
    MarginBottom = std::min(MarginBottom, PageHeight - 10);
}

void OutputDocument::SetSection(int section)
{
    // Leaving a header records where it ends. Header2Bottom is 0 until set, and then follows
    // Header1Bottom.
    if (Section == SectionHeader) {
        Header1Bottom = CursorY + LineHeight;
        if (Header2Bottom == 0)
            Header2Bottom = Header1Bottom;
    } else if (Section == SectionHeader2) {
        Header2Bottom = CursorY + LineHeight;
    }
    Section = section;
    switch (section) {
    case SectionBody:
        CursorX = 0;
        // The body starts below the first header. Later pages start below Header2Bottom (see
        // PageBreak).
        CursorY = Header1Bottom;
        m_target = Target::Page;
        break;
    case SectionHeader:
    case SectionHeader2:
        CursorX = CursorY = 0;
        m_target = section == SectionHeader ? Target::Header : Target::Header2;
        break;
    case SectionFooter:
        CursorX = 0;
        CursorY = UsableHeight() + 1;
        m_target = Target::Footer;
        break;
    // Any other number still sets Section but leaves the cursor, target and line state as they
    // were.
    default:
        return;
    }
    LineWidth = 0.1;
    LineOffset = 0;
    LineFresh = true;
}

void OutputDocument::SetFont(std::string_view name, int size, std::string_view style, Color color)
{
    // The style is upper-cased before the lookup, so "b" and "B" share one entry.
    const std::string upperStyle = UpperAscii(style);
    // When the font is new its index becomes the old size, so `found` is right for m_currentFont
    // in both cases.
    std::size_t found = Fonts.Find(name, size, upperStyle, color);
    if (found == Fonts.size()) {
        tfnt entry;
        entry.Id = Fonts.back().Id + 1;
        entry.Name = name;
        entry.Size = size;
        entry.Style = upperStyle;
        entry.Color = color;
        Fonts.Add(std::move(entry));
        ++FontCount;
    }
    m_currentFont = found;
    // On a line that already holds content, the height only grows. A fresh line takes its height
    // from the first text.
    if (!LineFresh && FontHeightMm(size) > LineHeight)
        LineHeight = FontHeightMm(size);
}

Stream& OutputDocument::CurrentStream()
{
    switch (m_target) {
    case Target::Header:
        return HeaderStream;
    case Target::Header2:
        return Header2Stream;
    case Target::Footer:
        return FooterStream;
    case Target::Page:
        break;
    }
    return Pages[m_currentPage].Stream;
}

double OutputDocument::MeasureMm(std::string_view utf8) const
{
    // Converts pixels to mm. At 96 pixels per inch, 30 px gives 30 / 3.78 ≈ 7.94 mm.
    const double pixelsPerMm = m_measurer->PixelsPerInch() / 25.4;
    return m_measurer->TextWidth(CurrentFont(), utf8) / pixelsPerMm;
}

const tfnt& OutputDocument::FontById(int id) const
{
    const tfnt* font = Fonts.ById(id);
    return font ? *font : Fonts.front();
}

void OutputDocument::PutText(std::string_view original, int align, double width)
{
    std::string text(original);
    // Only exact matches of the three placeholders are replaced, with the clock's date, date and
    // time, or time.
    if (text == "\\DA")
        text = ShortDateText(m_now());
    else if (text == "\\DT")
        text = ShortDateText(m_now()) + " " + LongTimeText(m_now());
    else if (text == "\\TI")
        text = LongTimeText(m_now());

    DocumentEmpty = false;
    if (LineFresh)
        LineHeight = FontHeightMm(CurrentFont().Size);
    if (FrameOn)
        LineOffset = 0.5;
    LineFresh = false;
    const bool afterFlowing = LastTextFlowing;
    LastTextFlowing = false;

    const double w = MeasureMm(text);
    // A width of 0 means the measured width plus 0.5 mm.
    if (width == 0)
        width = w + 0.5;
    const double inset = FrameOn ? 0.5 : 0;
    double anchor = 0;
    // For a cursor at 10, width 40, text 20 and no frame, AlignRight anchors at 10 + 40 − 20 − 0.5
    // = 29.5 and AlignCentre at 10 + 10 = 20.
    switch (align) {
    case AlignLeft:
        anchor = CursorX + 0.5 + inset;
        break;
    case AlignRight:
        anchor = CursorX + width - w - 0.5 - inset;
        break;
    case AlignCentre:
        anchor = CursorX + (width - w) / 2;
        break;
    // Any other alignment flows: the record is written with width 0, and the next text is marked
    // `afterFlowing`.
    default:
        anchor = CursorX + 0.5 + inset;
        LastTextFlowing = true;
        break;
    }
    const bool flowing = align != AlignLeft && align != AlignRight && align != AlignCentre;

    TextRecord r;
    // The margins are added here, so records hold positions from the page edge.
    r.x = MarginLeft + CursorX;
    r.y = MarginTop + CursorY + LineOffset;
    r.anchorX = MarginLeft + anchor;
    r.width = flowing ? 0 : width;
    r.height = LineHeight + LineOffset;
    r.penWidth = LineWidth;
    r.fontId = CurrentFont().Id;
    r.frame = FrameOn;
    r.text = ToStreamText(text);
    r.afterFlowing = afterFlowing;
    // A document read from an older file keeps its record form, so that it stays readable.
    WriteRecord(CurrentStream(), r, !LoadedV001);

    ++TextCount;
    // The cursor moves by the given or measured width, so consecutive texts sit side by side.
    CursorX += width;
}

void OutputDocument::PutLine(int kind, double length)
{
    // Another kind would be written as a tag no reader knows and garble the rest of the stream.
    if (kind != LineVertical && kind != LineHorizontal)
        return;
    DocumentEmpty = false;
    if (kind == LineVertical && LineFresh) {
        LineHeight = FontHeightMm(CurrentFont().Size);
        LineFresh = false;
    }
    // A horizontal line adds 0.5 mm of offset, which the next NewLine and texts on this line
    // include.
    if (kind == LineHorizontal)
        LineOffset = 0.5;
    // A vertical line of length 0 spans the current line height plus offset.
    if (kind == LineVertical && length == 0)
        length = LineHeight + LineOffset;
    LineRecord r;
    r.vertical = kind == LineVertical;
    r.x = MarginLeft + CursorX;
    r.y = MarginTop + CursorY;
    r.length = length;
    r.penWidth = LineWidth;
    r.color = LineColor;
    WriteRecord(CurrentStream(), r);
}

// Uses coordinates from the margins, without the cursor, and leaves the cursor and line state
// alone.
void OutputDocument::PutLineXY(double x1, double y1, double x2, double y2)
{
    FreeLineRecord r;
    r.x1 = MarginLeft + x1;
    r.y1 = MarginTop + y1;
    r.x2 = MarginLeft + x2;
    r.y2 = MarginTop + y2;
    r.penWidth = LineWidth;
    r.color = LineColor;
    WriteRecord(CurrentStream(), r);
}

void OutputDocument::PutRectangle(double x, double y, double width, double height)
{
    RectangleRecord r;
    r.x = MarginLeft + x;
    r.y = MarginTop + y;
    r.width = width;
    r.height = height;
    r.penWidth = LineWidth;
    r.penColor = LineColor;
    r.fillColor = FillColor;
    WriteRecord(CurrentStream(), r);
}

Result<void> OutputDocument::PutBarcode(std::string_view text, int code, double height,
                                        double module, int angle)
{
    std::string stored = ToStreamText(text);
    // The length is checked for the given code before any record is written, so a refusal leaves
    // the stream unchanged.
    if (auto tooLong = BarcodeLengthError(code, stored))
        return Failure{std::move(*tooLong)};
    BarcodeRecord r;
    r.code = code;
    r.x = MarginLeft + CursorX;
    r.y = MarginTop + CursorY + LineOffset;
    r.height = height;
    // A module of 0 means 0.4.
    r.module = module == 0 ? 0.4 : module;
    r.angle = angle;
    r.text = std::move(stored);
    WriteRecord(CurrentStream(), r);
    return {};
}

// Returns the size of the encoded JPEG. When encoding fails, nothing is written and PictureCount
// stays as it was.
Result<std::size_t> OutputDocument::RecordPicture(const Picture& picture, double width,
                                                  double height)
{
    auto jpeg = EncodeJpeg(picture);
    if (!jpeg)
        return Failure{jpeg.Error()};
    PictureRecord r;
    r.x = MarginLeft + CursorX;
    r.y = MarginTop + CursorY + LineOffset;
    r.width = width;
    r.height = height;
    r.jpeg = std::move(jpeg).Value();
    const std::size_t bytes = r.jpeg.size();
    WriteRecord(CurrentStream(), r);
    ++PictureCount;
    return bytes;
}

void OutputDocument::PutPictureFile(const std::filesystem::path& file, double width, double height)
{
    const auto bytes = ReadPictureBytes(file);
    // A file that cannot be read adds nothing, and the result of PutPictureStream is dropped.
    if (bytes)
        PutPictureStream(*bytes, width, height);
}

Result<std::size_t> OutputDocument::PutPictureStream(std::span<const std::uint8_t> data,
                                                     double width, double height)
{
    const auto picture = DecodePicture(data, FitForPrint(width, height));
    if (!picture)
        return Failure{picture.Error()};
    return RecordPicture(*picture, width, height);
}

// LineHeight 1.0 holds only until the next content sets the height from the font.
void OutputDocument::ResetLine()
{
    LineFresh = true;
    LineHeight = 1.0;
    LineOffset = 0;
}

void OutputDocument::NewLine(int count)
{
    DocumentEmpty = false;
    LastTextFlowing = false;
    // A count below 1 counts as 1.
    if (count < 1)
        count = 1;
    for (int i = 0; i < count; ++i) {
        if (LineFresh)
            LineHeight = FontHeightMm(CurrentFont().Size);
        CursorY += LineHeight + LineOffset;
        CursorX = 0;
        ResetLine();
        // The body breaks once less than 2 mm remain: at a usable height of 250, a CursorY of 249
        // breaks.
        if (Section == SectionBody && UsableHeight() < CursorY + 2)
            PageBreak(0);
    }
}

void OutputDocument::PageBreak(double needed)
{
    // No page is added while nothing has been recorded, so an early break gives no blank page.
    if (DocumentEmpty)
        return;
    // With `needed` set, a break only happens when fewer than `needed` mm remain. At a usable
    // height of 250 and CursorY 200, needed 30 keeps the page (220 > 200) and needed 60 breaks;
    // needed 0 always breaks.
    if (needed > 0.001 && UsableHeight() - needed > CursorY)
        return;
    ++PageCount;
    tpage page;
    page.Number = PageCount;
    Pages.push_back(std::move(page));
    m_currentPage = Pages.size() - 1;
    m_target = Target::Page;
    CursorX = 0;
    CursorY = Header2Bottom;
    ResetLine();
    LastTextFlowing = false;
}

bool OutputDocument::PageEndReached(double height) const
{
    // The space needed is the largest of the line height, the current font height and `height`,
    // plus 2 mm.
    const double needed = std::max({LineHeight, FontHeightMm(CurrentFont().Size), height});
    return UsableHeight() < CursorY + needed + 2;
}

void OutputDocument::SetPos(double x, double y)
{
    // A value of -99 or below leaves that coordinate unchanged.
    if (x > -99)
        CursorX = x;
    if (y > -99) {
        // A vertical move of 1 mm or more starts a fresh line; smaller moves keep the line's
        // height and offset.
        if (std::fabs(y - CursorY) >= 1)
            ResetLine();
        CursorY = y;
    }
    LastTextFlowing = false;
}

void OutputDocument::MovePos(double dx, double dy)
{
    CursorX += dx;
    if (std::fabs(dy) >= 1)
        ResetLine();
    CursorY += dy;
    LastTextFlowing = false;
}

void OutputDocument::RestorePos()
{
    // Only Y is restored, and the line starts fresh.
    CursorY = StoredY;
    ResetLine();
}

void OutputDocument::AddAction(int kind, std::string_view file)
{
    // Only files to print after the job exist; another kind would garble the action stream.
    if (kind != TagAction)
        return;
    ActionRecord r;
    r.file = ToStreamText(file);
    WriteRecord(ActionStream, r);
}

void OutputDocument::AddMailBodyLine(std::string_view text)
{
    // Lines are joined by CR LF, with no separator before the first.
    if (MailBody.empty()) {
        MailBody = text;
        return;
    }
    MailBody += "\r\n";
    MailBody += text;
}

void OutputDocument::SetMailPdfName(std::string_view text)
{
    MailPdfName = text;
    for (char& c : MailPdfName) {
        if (c == '.' || c == '/' || c == '\\' || c == ';' || c == ',' || c == ':')
            c = '_';
    }
}

void OutputDocument::SetExportType(int type)
{
    // A type outside 0 to 4 leaves ExportType unchanged.
    if (type >= 0 && type <= 4)
        ExportType = type;
}

} // namespace kavor::output
