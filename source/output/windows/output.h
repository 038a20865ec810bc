// output.h (window): the output window. It shows a finished document page by page and turns it
// into printed sheets, a PDF file, JPEG files, an e-mail with the PDF, a table export and a
// document file. ShowDocument is what the rest of the program calls.
#pragma once

#include "output/output_options.h"
#include "output/table_export.h"

#include "ui_output.h"

#include <QDialog>
#include <QImage>

#include <filesystem>
#include <functional>
#include <optional>

class QPrinter;

namespace kavor::output {

class OutputDocument;

enum OutputMode : int { OutputPreview = 0, OutputPrint = 1, OutputExportTable = 5 };

class TFormOutput;

// The program's one output window, made on first use and kept until the application ends: its
// zoom, its copies box and the file dialogs' last folder stay from one document to the next.
TFormOutput& FormOutput();

// Hands a finished document to the output window: 0 preview (modal until closed), 1 print all
// pages, 5 table export. The document stays the caller's; the window lets go of it afterwards.
// `copies` above 0 sets the copies box; 0 keeps what the box shows.
void ShowDocument(OutputDocument& doc, int mode = OutputPreview, int copies = 0);

// The export type a new document starts from: the stored option, a value beyond the list being
// CSV (a report script may change it for its run with SetExportType).
int StoredExportType();

// What a file dialog is asked: save or open, Qt filters, default extension, preselected filter.
struct FileRequest
{
    bool save = true;
    QStringList filters;
    QString defaultSuffix;
    int filterIndex = 0;
};

class TFormOutput : public QDialog
{
    Q_OBJECT

public:
    explicit TFormOutput(OutputDocument& doc, QWidget* parent = nullptr);
    ~TFormOutput() override;

    // The document the window shows and works on from now on; it must outlive that use.
    void SetDocument(OutputDocument& doc);
    OutputDocument& Document() const { return *m_doc; }

    // Writes the local copy, then previews (modal), prints or exports.
    void ExecuteOutput(int mode);
    // Draws the current page into the preview. A page still drawing after PreviewAbbruchAfter
    // seconds (hundreds of thousands of texts) opens the progress window with "Abbruch", which
    // stops the drawing: the preview shows the page as far as it got, and turning to it again
    // draws it anew.
    void ShowCurrentPage();
    static constexpr double PreviewAbbruchAfter = 1.0;
    void FillAttachmentList();
    void CreateTempDirs();
    void SaveLocalCopy();

    // The toolbar's actions.
    void FirstPage();
    void PriorPage();
    void NextPage();
    void LastPage();
    void PrintAll();
    void PrintCurrent();
    void SendMail();
    void ExportTable();
    void LoadClick();
    void SaveClick();
    void PdfClick();
    void PictureClick();
    void PrinterSetup();
    void OptionsClick();
    void InfoClick();
    void ZoomBy(int step);
    void FitHeight();
    void FitWidth();

    // The work behind the buttons, with the file already chosen.
    bool WritePdf(const std::filesystem::path& file);
    bool WriteJpeg(const std::filesystem::path& chosen);
    bool SaveTo(const std::filesystem::path& file);
    bool LoadFrom(const std::filesystem::path& file);
    // Prints onto a printer that is set up already: the collated copies, then the action files.
    void PrintJob(QPrinter& printer, bool all, int copies);

    // Test seams: the file dialogs and the printer dialog (empty optional: cancelled), and the
    // steady clock in seconds that times the preview's "Abbruch" (empty: the system's).
    std::function<std::optional<std::filesystem::path>(const FileRequest&)> ChooseFile;
    std::function<bool(QPrinter&)> PrinterDialog;
    std::function<double()> Seconds;

    std::size_t CurrentPage() const;
    int ZoomPercent() const { return m_zoom; }
    const QString& LastFolder() const { return m_folder; }
    const QImage& PageImage() const { return m_page; }
    const ExportRows& LastExportRows() const { return m_exportRows; }

    toutputoption Options;
    std::filesystem::path TempPath, PrintTempPath; // empty when they cannot be created
    Ui::TFormOutput ui;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override; // stores the placement and "Kopien"

private:
    void ShowPage(std::size_t index);
    void UpdateView();
    // A new document shows the top left corner of its first page.
    void ScrollToTop();
    // Without a stored placement: in the middle of the available area of the screen the
    // preview is opened from, title bar included.
    void PlaceOnScreen();
    void PrepareForDefaultPrinter(QPrinter& printer);
    // The printer and duplex stored in the document's set-up file, where there is one; false,
    // with the reason shown, when the file cannot be read.
    bool RestoreSetup(QPrinter& printer);
    bool SetUpPrinter(QPrinter& printer);
    // Opens a written file with the desktop's program; when that fails, says why and where the
    // file is ("Die PDF-Datei ist gespeichert unter: ...").
    void OpenOrTellWhere(const std::filesystem::path& file, const std::string& what);
    std::optional<std::filesystem::path> AskFile(const FileRequest& request);
    std::optional<std::filesystem::path> DefaultChooser(const FileRequest& request);

    OutputDocument* m_doc;
    QImage m_page;
    int m_zoom = 100;
    QString m_folder; // the file dialogs' initial folder
    ExportRows m_exportRows;
    QPoint m_dragStart;
    bool m_dragging = false;
    bool m_placed = false; // restored from the stored placement, or placed on the screen
};

} // namespace kavor::output
