// script_target.h: what a report-script run records into. The program records into the output
// document (DocumentTarget); tests put a recorder in its place that writes the calls down.
#pragma once

#include "output/command_stream.h"
#include "output/output.h"
#include "result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kavor::output {

class ScriptTarget
{
public:
    virtual ~ScriptTarget() = default;

    virtual void ResetDocument() = 0;
    virtual void NewDocument(std::string_view name) = 0;
    virtual void SetOrientation(bool landscape) = 0;
    virtual void SetMargin(std::string_view side, double mm) = 0;
    virtual void SetSection(int section) = 0;
    virtual void SetFont(std::string_view name, int size, std::string_view style, Color color) = 0;
    virtual void SetFrame(bool on) = 0;
    virtual void SetLineWidth(double mm) = 0;
    virtual void SetLineColor(Color color) = 0;
    virtual void SetRectColor(Color color) = 0;

    virtual void PutText(std::string_view text, int align, double width) = 0;
    virtual void PutLine(int kind, double length) = 0;
    virtual void PutLineXY(double x1, double y1, double x2, double y2) = 0;
    virtual void PutRectangle(double x, double y, double width, double height) = 0;
    // A barcode longer than its symbology allows is not recorded; the reason is the run's.
    virtual Result<void> PutBarcode(std::string_view text, int code, double height, double module,
                                    int angle) = 0;
    // A picture recorded gives the bytes it added to the document (what the document bound
    // counts); one that is not recorded gives the reason the run reports: a file refused for its
    // size or cost ("Bild ist zu groß"; a missing, unreadable or damaged file records nothing
    // and says nothing), a stream the decoder cannot read with the decoder's message.
    virtual Result<std::size_t> PutPictureFile(const std::filesystem::path& file, double width,
                                               double height) = 0;
    virtual Result<std::size_t> PutPictureStream(std::span<const std::uint8_t> data, double width,
                                                 double height) = 0;

    virtual void NewLine(int count) = 0;
    virtual void PageBreak(double needed) = 0;
    virtual bool PageEndReached(double height) = 0;
    virtual void SetPos(double x, double y) = 0;
    virtual void MovePos(double dx, double dy) = 0;
    virtual void StorePos() = 0;
    virtual void RestorePos() = 0;

    virtual void AddCopyName(std::string_view name) = 0;
    virtual int CopyNameCount() const = 0;
    virtual void AddAction(int kind, std::string_view file) = 0;
    virtual void SetMailAddress(std::string_view text) = 0;
    virtual void SetMailSubject(std::string_view text) = 0;
    virtual void AddMailBodyLine(std::string_view text) = 0;
    virtual void SetMailPdfName(std::string_view text) = 0;
    virtual void SetExportType(int type) = 0;
    virtual void SetExportTitle(std::string_view text) = 0;
    virtual void SetExportFile(std::string_view text) = 0;
};

// Records into an output document.
class DocumentTarget : public ScriptTarget
{
public:
    explicit DocumentTarget(OutputDocument& doc)
        : m_doc(doc)
    {
    }
    OutputDocument& Document() { return m_doc; }

    void ResetDocument() override;
    void NewDocument(std::string_view name) override;
    void SetOrientation(bool landscape) override;
    void SetMargin(std::string_view side, double mm) override;
    void SetSection(int section) override;
    void SetFont(std::string_view name, int size, std::string_view style, Color color) override;
    void SetFrame(bool on) override;
    void SetLineWidth(double mm) override;
    void SetLineColor(Color color) override;
    void SetRectColor(Color color) override;
    void PutText(std::string_view text, int align, double width) override;
    void PutLine(int kind, double length) override;
    void PutLineXY(double x1, double y1, double x2, double y2) override;
    void PutRectangle(double x, double y, double width, double height) override;
    Result<void> PutBarcode(std::string_view text, int code, double height, double module,
                            int angle) override;
    Result<std::size_t> PutPictureFile(const std::filesystem::path& file, double width,
                                       double height) override;
    Result<std::size_t> PutPictureStream(std::span<const std::uint8_t> data, double width,
                                         double height) override;
    void NewLine(int count) override;
    void PageBreak(double needed) override;
    bool PageEndReached(double height) override;
    void SetPos(double x, double y) override;
    void MovePos(double dx, double dy) override;
    void StorePos() override;
    void RestorePos() override;
    void AddCopyName(std::string_view name) override;
    int CopyNameCount() const override;
    void AddAction(int kind, std::string_view file) override;
    void SetMailAddress(std::string_view text) override;
    void SetMailSubject(std::string_view text) override;
    void AddMailBodyLine(std::string_view text) override;
    void SetMailPdfName(std::string_view text) override;
    void SetExportType(int type) override;
    void SetExportTitle(std::string_view text) override;
    void SetExportFile(std::string_view text) override;

private:
    OutputDocument& m_doc;
};

// Passes every call on to another target and counts roughly what it records: the texts' bytes,
// each picture's recorded bytes, and a share for each call, a line feed and a page. A run reads
// Bytes() to keep the document bounded.
class CountingTarget : public ScriptTarget
{
public:
    explicit CountingTarget(ScriptTarget& target)
        : m_target(target)
    {
    }
    std::size_t Bytes() const { return m_bytes; }

    void ResetDocument() override;
    void NewDocument(std::string_view name) override;
    void SetOrientation(bool landscape) override;
    void SetMargin(std::string_view side, double mm) override;
    void SetSection(int section) override;
    void SetFont(std::string_view name, int size, std::string_view style, Color color) override;
    void SetFrame(bool on) override;
    void SetLineWidth(double mm) override;
    void SetLineColor(Color color) override;
    void SetRectColor(Color color) override;
    void PutText(std::string_view text, int align, double width) override;
    void PutLine(int kind, double length) override;
    void PutLineXY(double x1, double y1, double x2, double y2) override;
    void PutRectangle(double x, double y, double width, double height) override;
    Result<void> PutBarcode(std::string_view text, int code, double height, double module,
                            int angle) override;
    Result<std::size_t> PutPictureFile(const std::filesystem::path& file, double width,
                                       double height) override;
    Result<std::size_t> PutPictureStream(std::span<const std::uint8_t> data, double width,
                                         double height) override;
    void NewLine(int count) override;
    void PageBreak(double needed) override;
    bool PageEndReached(double height) override;
    void SetPos(double x, double y) override;
    void MovePos(double dx, double dy) override;
    void StorePos() override;
    void RestorePos() override;
    void AddCopyName(std::string_view name) override;
    int CopyNameCount() const override;
    void AddAction(int kind, std::string_view file) override;
    void SetMailAddress(std::string_view text) override;
    void SetMailSubject(std::string_view text) override;
    void AddMailBodyLine(std::string_view text) override;
    void SetMailPdfName(std::string_view text) override;
    void SetExportType(int type) override;
    void SetExportTitle(std::string_view text) override;
    void SetExportFile(std::string_view text) override;

private:
    void Add(std::size_t bytes) { m_bytes += bytes + CallBytes; }
    // A picture counts by what it added to the document, not by its file or stream.
    Result<std::size_t> Counted(Result<std::size_t> recorded)
    {
        Add(recorded ? *recorded : 0);
        return recorded;
    }
    static constexpr std::size_t CallBytes = 32, LineBytes = 16, PageBytes = 512;

    ScriptTarget& m_target;
    std::size_t m_bytes = 0;
};

// Measures through another measurer, a text of more than PieceBytes in pieces, and asks the
// poll between them: a run's "Abbruch" reaches a text of megabytes while the document measures
// it. Once the poll says stop, the rest of the text counts as no width (the run ends anyway). A
// long text's width is the sum of its pieces' widths, each in whole pixels; a shorter one is
// measured whole, as by the other measurer.
class PollingMeasurer : public TextMeasurer
{
public:
    static constexpr std::size_t PieceBytes = 64 * 1024;

    explicit PollingMeasurer(TextMeasurer& measurer)
        : m_measurer(measurer)
    {
    }
    // Asked between the pieces of a long text; empty: nothing is asked.
    void SetPoll(std::function<bool()> poll) { m_poll = std::move(poll); }

    double PixelsPerInch() const override { return m_measurer.PixelsPerInch(); }
    int TextWidth(const tfnt& font, std::string_view utf8) override;

private:
    TextMeasurer& m_measurer;
    std::function<bool()> m_poll;
};

} // namespace kavor::output
