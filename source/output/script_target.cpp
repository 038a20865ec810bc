#include "output/script_target.h"

#include "output/output.h"

namespace kavor::output {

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
void DocumentTarget::PutBarcode(std::string_view text, int code, double height, double module,
                                int angle)
{
    m_doc.PutBarcode(text, code, height, module, angle);
}
void DocumentTarget::PutPictureFile(const std::filesystem::path& file, double width, double height)
{
    m_doc.PutPictureFile(file, width, height);
}
void DocumentTarget::PutPictureStream(std::span<const std::uint8_t> data, double width,
                                      double height)
{
    // An undecodable picture is skipped: the decoder's error is not the script's.
    (void)m_doc.PutPictureStream(data, width, height);
}
void DocumentTarget::NewLine(int count) { m_doc.NewLine(count); }
void DocumentTarget::PageBreak(double needed) { m_doc.PageBreak(needed); }
bool DocumentTarget::PageEndReached(double height) { return m_doc.PageEndReached(height); }
void DocumentTarget::SetPos(double x, double y) { m_doc.SetPos(x, y); }
void DocumentTarget::MovePos(double dx, double dy) { m_doc.MovePos(dx, dy); }
void DocumentTarget::StorePos() { m_doc.StorePos(); }
void DocumentTarget::RestorePos() { m_doc.RestorePos(); }
void DocumentTarget::AddCopyName(std::string_view name) { m_doc.AddCopyName(name); }
int DocumentTarget::CopyNameCount() const { return static_cast<int>(m_doc.CopyNames.size()); }
void DocumentTarget::AddAction(int kind, std::string_view file) { m_doc.AddAction(kind, file); }
void DocumentTarget::SetMailAddress(std::string_view text) { m_doc.SetMailAddress(text); }
void DocumentTarget::SetMailSubject(std::string_view text) { m_doc.SetMailSubject(text); }
void DocumentTarget::AddMailBodyLine(std::string_view text) { m_doc.AddMailBodyLine(text); }
void DocumentTarget::SetMailPdfName(std::string_view text) { m_doc.SetMailPdfName(text); }
void DocumentTarget::SetExportType(int type) { m_doc.SetExportType(type); }
void DocumentTarget::SetExportTitle(std::string_view text) { m_doc.SetExportTitle(text); }
void DocumentTarget::SetExportFile(std::string_view text) { m_doc.SetExportFile(text); }

} // namespace kavor::output
