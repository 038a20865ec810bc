/*
 * Carries the calls of a report-script run to where they are recorded. DocumentTarget hands each
 * call to an OutputDocument, and only PutPictureFile decides anything itself. CountingTarget wraps
 * another target: it adds an estimated byte cost to m_bytes, then forwards the call unchanged. The
 * two queries PageEndReached and CopyNameCount add nothing, and ResetDocument sets the count back
 * to zero. PollingMeasurer measures a very long text in pieces of at most PieceBytes bytes and
 * asks its poll between pieces.
 */
#include "output/script_target.h"

#include "output/output.h"
#include "picture.h"

#include <algorithm>
#include <climits>

namespace kavor::output {

// Each of these passes its arguments to the document unchanged; the target keeps no state besides
// the document reference.
void DocumentTarget::ResetDocument() { m_doc.ResetDocument(); }
void DocumentTarget::NewDocument(std::string_view name) { m_doc.NewDocument(name); }
void DocumentTarget::SetOrientation(bool landscape) { m_doc.SetOrientation(landscape); }
void DocumentTarget::SetMargin(std::string_view side, double mm) { m_doc.SetMargin(side, mm); }
void DocumentTarget::SetSection(int section) { m_doc.SetSection(section); }
void DocumentTarget::SetFont(std::string_view name, int size, std::string_view style, Color color)
{
    m_doc.SetFont(name, size, style, color);
}
void DocumentTarget::SetFrame(bool on) { m_doc.SetFrame(on); }
void DocumentTarget::SetLineWidth(double mm) { m_doc.SetLineWidth(mm); }
void DocumentTarget::SetLineColor(Color color) { m_doc.SetLineColor(color); }
void DocumentTarget::SetRectColor(Color color) { m_doc.SetRectColor(color); }
void DocumentTarget::PutText(std::string_view text, int align, double width)
{
    m_doc.PutText(text, align, width);
}
void DocumentTarget::PutLine(int kind, double length) { m_doc.PutLine(kind, length); }
void DocumentTarget::PutLineXY(double x1, double y1, double x2, double y2)
{
    m_doc.PutLineXY(x1, y1, x2, y2);
}
void DocumentTarget::PutRectangle(double x, double y, double width, double height)
{
    m_doc.PutRectangle(x, y, width, height);
}
Result<void> DocumentTarget::PutBarcode(std::string_view text, int code, double height,
                                        double module, int angle)
{
    return m_doc.PutBarcode(text, code, height, module, angle);
}
Result<std::size_t> DocumentTarget::PutPictureFile(const std::filesystem::path& file, double width,
                                                   double height)
{
    // The file is looked at before it is read: one refused for its size is told, so that the run
    // says why the picture is missing; any other file that gives no picture is skipped silently.
    const auto onlyTooLarge = [](const std::string& error) -> Result<std::size_t> {
        // Only the exact size-refusal text goes back as a failure. Every other error becomes
        // success with 0 bytes, which CountingTarget counts as nothing added.
        if (error == PictureTooLargeText)
            return Failure{error};
        return std::size_t{0};
    };
    // Reading the file here lets a read error and the stream's error below go through the same
    // filter.
    const auto bytes = ReadPictureBytes(file);
    if (!bytes)
        return onlyTooLarge(bytes.Error());
    const auto recorded = m_doc.PutPictureStream(*bytes, width, height);
    // A stream error, such as the decoder's message, is also turned into a silent 0 unless it is
    // the size refusal. A direct PutPictureStream call would report that error instead.
    return recorded ? recorded : onlyTooLarge(recorded.Error());
}
Result<std::size_t> DocumentTarget::PutPictureStream(std::span<const std::uint8_t> data,
                                                     double width, double height)
{
    return m_doc.PutPictureStream(data, width, height);
}
void DocumentTarget::NewLine(int count) { m_doc.NewLine(count); }
void DocumentTarget::PageBreak(double needed) { m_doc.PageBreak(needed); }
bool DocumentTarget::PageEndReached(double height) { return m_doc.PageEndReached(height); }
void DocumentTarget::SetPos(double x, double y) { m_doc.SetPos(x, y); }
void DocumentTarget::MovePos(double dx, double dy) { m_doc.MovePos(dx, dy); }
void DocumentTarget::StorePos() { m_doc.StorePos(); }
void DocumentTarget::RestorePos() { m_doc.RestorePos(); }
void DocumentTarget::AddCopyName(std::string_view name) { m_doc.AddCopyName(name); }
// The size of the document's CopyNames is narrowed to int.
int DocumentTarget::CopyNameCount() const { return static_cast<int>(m_doc.CopyNames.size()); }
void DocumentTarget::AddAction(int kind, std::string_view file) { m_doc.AddAction(kind, file); }
void DocumentTarget::SetMailAddress(std::string_view text) { m_doc.SetMailAddress(text); }
void DocumentTarget::SetMailSubject(std::string_view text) { m_doc.SetMailSubject(text); }
void DocumentTarget::AddMailBodyLine(std::string_view text) { m_doc.AddMailBodyLine(text); }
void DocumentTarget::SetMailPdfName(std::string_view text) { m_doc.SetMailPdfName(text); }
void DocumentTarget::SetExportType(int type) { m_doc.SetExportType(type); }
void DocumentTarget::SetExportTitle(std::string_view text) { m_doc.SetExportTitle(text); }
void DocumentTarget::SetExportFile(std::string_view text) { m_doc.SetExportFile(text); }

// ---- CountingTarget ---------------------------------------------------------------------------

void CountingTarget::ResetDocument()
{
    // A new document starts the bound from nothing; the reset itself is not charged.
    m_bytes = 0;
    m_target.ResetDocument();
}
void CountingTarget::NewDocument(std::string_view name)
{
    // Add charges the text's bytes plus CallBytes, so NewDocument("abc") adds 3 + 32 = 35.
    Add(name.size());
    m_target.NewDocument(name);
}
void CountingTarget::SetOrientation(bool landscape)
{
    // Add(0) still charges CallBytes (32), so a script that only repeats settings in a loop also
    // grows the count.
    Add(0);
    m_target.SetOrientation(landscape);
}
void CountingTarget::SetMargin(std::string_view side, double mm)
{
    Add(side.size());
    m_target.SetMargin(side, mm);
}
void CountingTarget::SetSection(int section)
{
    Add(0);
    m_target.SetSection(section);
}
void CountingTarget::SetFont(std::string_view name, int size, std::string_view style, Color color)
{
    Add(name.size() + style.size());
    m_target.SetFont(name, size, style, color);
}
void CountingTarget::SetFrame(bool on)
{
    Add(0);
    m_target.SetFrame(on);
}
void CountingTarget::SetLineWidth(double mm)
{
    Add(0);
    m_target.SetLineWidth(mm);
}
void CountingTarget::SetLineColor(Color color)
{
    Add(0);
    m_target.SetLineColor(color);
}
void CountingTarget::SetRectColor(Color color)
{
    Add(0);
    m_target.SetRectColor(color);
}
void CountingTarget::PutText(std::string_view text, int align, double width)
{
    Add(text.size());
    m_target.PutText(text, align, width);
}
void CountingTarget::PutLine(int kind, double length)
{
    Add(0);
    m_target.PutLine(kind, length);
}
void CountingTarget::PutLineXY(double x1, double y1, double x2, double y2)
{
    Add(0);
    m_target.PutLineXY(x1, y1, x2, y2);
}
void CountingTarget::PutRectangle(double x, double y, double width, double height)
{
    Add(0);
    m_target.PutRectangle(x, y, width, height);
}
Result<void> CountingTarget::PutBarcode(std::string_view text, int code, double height,
                                        double module, int angle)
{
    Add(text.size());
    return m_target.PutBarcode(text, code, height, module, angle);
}
Result<std::size_t> CountingTarget::PutPictureFile(const std::filesystem::path& file, double width,
                                                   double height)
{
    // Counted charges the recorded bytes on success and 0 on failure, plus CallBytes in both
    // cases. A file DocumentTarget skipped silently therefore still costs 32.
    return Counted(m_target.PutPictureFile(file, width, height));
}
Result<std::size_t> CountingTarget::PutPictureStream(std::span<const std::uint8_t> data,
                                                     double width, double height)
{
    return Counted(m_target.PutPictureStream(data, width, height));
}
void CountingTarget::NewLine(int count)
{
    // A count below 1 is charged as one line, and the forwarded count stays as given. NewLine(3)
    // adds 3 * 16 + 32 = 80; NewLine(0) or a negative count adds 16 + 32 = 48.
    Add(static_cast<std::size_t>(std::max(count, 1)) * LineBytes);
    m_target.NewLine(count);
}
void CountingTarget::PageBreak(double needed)
{
    // Every break costs PageBytes + CallBytes = 544, whatever `needed` is.
    Add(PageBytes);
    m_target.PageBreak(needed);
}
bool CountingTarget::PageEndReached(double height)
{
    // Only a query: nothing is recorded, so nothing is counted.
    return m_target.PageEndReached(height);
}
void CountingTarget::SetPos(double x, double y)
{
    Add(0);
    m_target.SetPos(x, y);
}
void CountingTarget::MovePos(double dx, double dy)
{
    Add(0);
    m_target.MovePos(dx, dy);
}
void CountingTarget::StorePos()
{
    Add(0);
    m_target.StorePos();
}
void CountingTarget::RestorePos()
{
    Add(0);
    m_target.RestorePos();
}
void CountingTarget::AddCopyName(std::string_view name)
{
    Add(name.size());
    m_target.AddCopyName(name);
}
int CountingTarget::CopyNameCount() const
{
    // A query like PageEndReached, left uncounted.
    return m_target.CopyNameCount();
}
void CountingTarget::AddAction(int kind, std::string_view file)
{
    Add(file.size());
    m_target.AddAction(kind, file);
}
void CountingTarget::SetMailAddress(std::string_view text)
{
    Add(text.size());
    m_target.SetMailAddress(text);
}
void CountingTarget::SetMailSubject(std::string_view text)
{
    Add(text.size());
    m_target.SetMailSubject(text);
}
void CountingTarget::AddMailBodyLine(std::string_view text)
{
    Add(text.size());
    m_target.AddMailBodyLine(text);
}
void CountingTarget::SetMailPdfName(std::string_view text)
{
    Add(text.size());
    m_target.SetMailPdfName(text);
}
void CountingTarget::SetExportType(int type)
{
    Add(0);
    m_target.SetExportType(type);
}
void CountingTarget::SetExportTitle(std::string_view text)
{
    Add(text.size());
    m_target.SetExportTitle(text);
}
void CountingTarget::SetExportFile(std::string_view text)
{
    Add(text.size());
    m_target.SetExportFile(text);
}

// ---- PollingMeasurer --------------------------------------------------------------------------

// Where a piece of at most `most` bytes of `text` ends: after the last blank in its last quarter,
// so that a word is not cut, else before the character the limit falls in.
static std::size_t PieceEnd(std::string_view text, std::size_t most)
{
    // A text that fits is one piece, and its end is the whole size.
    if (text.size() <= most)
        return text.size();
    // The search starts at most - 1, so a blank found lies inside the piece.
    const std::size_t blank = text.rfind(' ', most - 1);
    // The blank counts only in the last quarter. For most = 8 that means index 6 or 7, giving an
    // end of 7 or 8, so the blank stays with the first piece. For PieceBytes the blank must be at
    // index 49152 or later.
    if (blank != std::string_view::npos && blank >= most - most / 4)
        return blank + 1;
    std::size_t end = most;
    // text[end] exists because size > most. The loop steps back past UTF-8 continuation bytes
    // (10xxxxxx), so the piece ends before the lead byte of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end; // a byte inside a character's sequence
    // If only continuation bytes came before, the end falls back to most. An end of 0 would make
    // TextWidth's loop remove nothing and never finish.
    return end > 0 ? end : most;
}

int PollingMeasurer::TextWidth(const tfnt& font, std::string_view utf8)
{
    // A text of at most PieceBytes takes one call, and the poll is not asked.
    if (utf8.size() <= PieceBytes)
        return m_measurer.TextWidth(font, utf8);
    // The sum is kept in long long, so adding many int widths cannot overflow before the cap
    // below.
    long long width = 0;
    while (!utf8.empty()) {
        const std::size_t end = PieceEnd(utf8, PieceBytes);
        width += m_measurer.TextWidth(font, utf8.substr(0, end));
        utf8.remove_prefix(end);
        // The poll is asked only when more text remains, and only if one is set. When it answers
        // true, the remaining text adds no width.
        if (!utf8.empty() && m_poll && m_poll())
            break;
    }
    // A sum past INT_MAX is returned as INT_MAX.
    return static_cast<int>(std::min<long long>(width, INT_MAX));
}

} // namespace kavor::output
