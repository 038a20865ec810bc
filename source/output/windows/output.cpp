/*
 * Drives the print preview window: one program-wide TFormOutput, built on first use, shows
 * whichever OutputDocument ShowDocument hands it and goes back to an empty document afterwards.
 * ExecuteOutput first saves a local copy, then prints, exports a table or opens the preview. The
 * preview renders one page at a time into an image, which zoom and the fit buttons rescale. The
 * toolbar prints through QPrinter, writes PDF, JPEG or the document's own file, mails a PDF from
 * the temporary folder, and exports text rows to the clipboard or a file. Options, the copies box
 * and the placement are read when the window is built and written back when options change or the
 * window closes.
 */
#include "output/windows/output.h"

#include "output/document_file.h"
#include "output/output.h"
#include "output/output_mail.h"
#include "output/page_images.h"
#include "output/print_job.h"
#include "output/qt_canvas.h"
#include "output/render.h"
#include "output/windows/output_options.h"
#include "paths.h"
#include "shell/Tools.h"
#include "shell/divdialogs.h"
#include "shell/error.h"
#include "shell_open.h"
#include "ui/deferred_call.h"
#include "ui/formstorage.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTimer>

#include <cmath>
#include <system_error>

namespace kavor::output {

namespace {

// Settings section for the window's placement and the copies box; the constructor and done must
// use the same one so that what is saved is read back.
const QString FormSection = QStringLiteral("Output");

// Restores the busy cursor's predecessor on every way out.
struct BusyCursor
{
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Goes through UTF-16, so names with umlauts or other non-ASCII characters reach the file system
// unchanged; TextOf is the way back.
std::filesystem::path PathOf(const QString& text)
{
    return std::filesystem::path(text.toStdU16String());
}

QString TextOf(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// A document or PDF name as a file name: characters no file name may hold become "_", so a name
// such as "Lohn 03/2024" stays inside the temporary folder.
std::string SafeFileName(std::string name)
{
    // Each reserved character or control byte is replaced in place, so the length stays the same:
    // "Lohn 03/2024" becomes "Lohn 03_2024".
    for (char& c : name) {
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos
            || static_cast<unsigned char>(c) < 32)
            c = '_';
    }
    // A name that is empty or only one or two dots would name the folder itself or its parent, so
    // a fixed name takes its place.
    if (name.empty() || name == "." || name == "..")
        name = "Dokument";
    return name;
}

// A new settings object on each call, so values saved by OptionsClick are seen by the next reader.
std::unique_ptr<QSettings> OptionSettings()
{
    return ui::UserSettings(QString::fromLatin1(OutputOptionsKey));
}

} // namespace

namespace {

// The window and the empty document it holds while no caller's document is handed over.
struct ProgramOutput
{
    // Declared before blank, which is built with it, so it is constructed first and destroyed
    // last.
    QtTextMeasurer measurer;
    // The clock always gives 0.0, so this empty document does not depend on the time.
    OutputDocument blank{measurer, [] { return 0.0; }};
    // Set once FormOutput has built the window; owned here and deleted by ReleaseProgramOutput.
    TFormOutput* form = nullptr;
};

// Null until FormOutput first runs, and null again after ReleaseProgramOutput.
ProgramOutput* g_output = nullptr;

// Runs while the application object still lives, so the window goes before the windowing system.
void ReleaseProgramOutput()
{
    // The form goes before the struct, because it may still point at the blank document inside it.
    if (g_output) {
        delete g_output->form;
        delete g_output;
        g_output = nullptr;
    }
}

} // namespace

// Builds the window and its blank document on the first call and registers the release as a Qt
// post routine; every later call returns the same window.
TFormOutput& FormOutput()
{
    if (!g_output) {
        g_output = new ProgramOutput;
        g_output->form = new TFormOutput(g_output->blank);
        qAddPostRoutine(ReleaseProgramOutput);
    }
    return *g_output->form;
}

void ShowDocument(OutputDocument& doc, int mode, int copies)
{
    TFormOutput& form = FormOutput();
    // The caller's document may end with the caller: let go of it on every way out.
    struct Release
    {
        OutputDocument& doc;
        ~Release()
        {
            // Checks g_output, which may already be gone, and swaps back to the blank only while
            // this document is still the one shown.
            if (g_output && &g_output->form->Document() == &doc)
                g_output->form->SetDocument(g_output->blank);
        }
    } release{doc};
    form.SetDocument(doc);
    // A count of zero or less keeps whatever the copies field already holds.
    if (copies > 0)
        form.ui.Editcopies->setValue(copies);
    // In preview mode this blocks until the window closes, so the caller's document stays in use
    // that whole time.
    form.ExecuteOutput(mode);
}

// Reads the stored options afresh on each call and passes their export type through
// EffectiveExportType, as OptionsClick does for the document.
int StoredExportType()
{
    auto settings = OptionSettings();
    return EffectiveExportType(LoadOutputSettings(*settings).ExportType);
}

TFormOutput::TFormOutput(OutputDocument& doc, QWidget* parent)
    : QDialog(parent,
              Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                  | Qt::WindowCloseButtonHint)
    , m_doc(&doc)
{
    ui.setupUi(this);
    // Column 0 holds the file name and column 1 the full path, which a double click opens.
    ui.ListAttach->setColumnCount(2);
    ui.ImageView->setWidget(ui.PageLabel);
    ui.ImageView->setFocusPolicy(Qt::StrongFocus);

    connect(ui.BtFirst, &QToolButton::clicked, this, &TFormOutput::FirstPage);
    connect(ui.BtPrior, &QToolButton::clicked, this, &TFormOutput::PriorPage);
    connect(ui.BtNext, &QToolButton::clicked, this, &TFormOutput::NextPage);
    connect(ui.BtLast, &QToolButton::clicked, this, &TFormOutput::LastPage);
    connect(ui.BtClose, &QToolButton::clicked, this, &QDialog::accept);
    connect(ui.BtPrintAll, &QToolButton::clicked, this, &TFormOutput::PrintAll);
    connect(ui.BtPrintCurrent, &QToolButton::clicked, this, &TFormOutput::PrintCurrent);
    connect(ui.BtMail, &QToolButton::clicked, this, &TFormOutput::SendMail);
    connect(ui.BtExport, &QToolButton::clicked, this, &TFormOutput::ExportTable);
    connect(ui.BtLoad, &QToolButton::clicked, this, &TFormOutput::LoadClick);
    connect(ui.BtSave, &QToolButton::clicked, this, &TFormOutput::SaveClick);
    connect(ui.BtPdf, &QToolButton::clicked, this, &TFormOutput::PdfClick);
    connect(ui.BtPicture, &QToolButton::clicked, this, &TFormOutput::PictureClick);
    connect(ui.BtZoomDown, &QToolButton::clicked, this, [this] { ZoomBy(-25); });
    connect(ui.BtZoomUp, &QToolButton::clicked, this, [this] { ZoomBy(25); });
    connect(ui.BtFitHeight, &QToolButton::clicked, this, &TFormOutput::FitHeight);
    connect(ui.BtFitWidth, &QToolButton::clicked, this, &TFormOutput::FitWidth);
    // The scroll bar drives the page directly; ShowCurrentPage blocks its signals when it sets the
    // value back, so the two do not call each other in a loop.
    connect(ui.ScrollPages, &QScrollBar::valueChanged, this,
            [this](int value) { ShowPage(static_cast<std::size_t>(value)); });
    connect(ui.BtMenu, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Drucker Setup"), this, &TFormOutput::PrinterSetup);
        menu.addAction(QStringLiteral("Optionen"), this, &TFormOutput::OptionsClick);
        menu.addAction(QStringLiteral("Info"), this, &TFormOutput::InfoClick);
        // The menu opens just below and to the right of the button's corner, and runs until an
        // entry is chosen or it is dismissed.
        menu.exec(ui.BtMenu->mapToGlobal(QPoint(20, 20)));
    });
    connect(ui.ListAttach, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem* item, int) {
        if (item)
            ShellOpen(item->text(1).toStdString());
    });

    // Keys of the number pad page before any control sees them; dragging scrolls the page.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    // Restores the saved placement; m_placed then tells ExecuteOutput whether the window still has
    // to centre itself. The copies box is checked when nothing is stored.
    ui::FormStorage storage(this, ui::QuillmarekKey, FormSection);
    m_placed = storage.RestorePlacement();
    ui.CheckCopies->setChecked(storage.Value(QStringLiteral("Kopien"), true).toBool());

    auto settings = OptionSettings();
    // Loaded once here; OptionsClick changes them and saves them back.
    Options = LoadOutputSettings(*settings);
    // The folders are made here, so SendMail, SaveLocalCopy and ExportTable find each path either
    // set or empty.
    CreateTempDirs();
}

TFormOutput::~TFormOutput() = default;

void TFormOutput::SetDocument(OutputDocument& doc)
{
    // Only the pointer changes; the page index, attachment list and image are refreshed later by
    // ExecuteOutput or LoadFrom.
    m_doc = &doc;
}

void TFormOutput::CreateTempDirs()
{
    const std::filesystem::path base = UserTempFolder();
    // create_directories returns quietly for a folder that already exists; the result is whether a
    // folder is there afterwards.
    auto make = [](const std::filesystem::path& folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return std::filesystem::is_directory(folder, ec);
    };
    TempPath = base / "qrd";
    if (!make(TempPath)) {
        ShowError("Temppfad kann nicht angelegt werden !");
        // An empty path marks the folder as unusable: SaveLocalCopy, SendMail and ExportTable test
        // for it.
        TempPath.clear();
    }
    PrintTempPath = base / "print";
    if (!make(PrintTempPath)) {
        ShowError("Output-Temppfad kann nicht angelegt werden !");
        PrintTempPath.clear();
    }
}

void TFormOutput::SaveLocalCopy()
{
    // Without a print folder no copy is kept, and there is no message beyond the one
    // CreateTempDirs gave.
    if (PrintTempPath.empty())
        return;
    // The same file name each time, so the file holds the last document handed to the window.
    const auto saved = SaveDocument(*m_doc, PrintTempPath / "local_print.qr2");
    if (!saved)
        ShowError(saved.Error());
}

void TFormOutput::ExecuteOutput(int mode)
{
    // Runs before every mode, even a mode that does nothing else.
    SaveLocalCopy();
    if (mode == OutputPrint) {
        PrintAll();
        return;
    }
    if (mode == OutputExportTable) {
        ExportTable();
        return;
    }
    // Any mode other than print, table export and preview ends after the local copy.
    if (mode != OutputPreview)
        return;
    // The preview always opens on the first page, scrolled to the top.
    m_doc->SetCurrentPageIndex(0);
    ShowCurrentPage();
    ScrollToTop();
    FillAttachmentList();
    // PlaceOnScreen sets m_placed, so the window centres itself at most once, and only when no
    // stored placement was restored.
    if (!m_placed)
        PlaceOnScreen();
    exec();
}

void TFormOutput::ScrollToTop()
{
    ui.ImageView->horizontalScrollBar()->setValue(0);
    ui.ImageView->verticalScrollBar()->setValue(0);
}

// Centres the window's frame (title bar and borders) in the area, shrunk where it is larger.
static void CentreInArea(QWidget* window, const QRect& area)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // The frame's extra on each side, for example 30 when the frame top is at 100 and the client
    // top at 130; it is taken off again because setGeometry places the client area.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    QRect placed = frame;
    placed.moveCenter(area.center());
    // ClampToArea fits the frame into the area before the margins are removed.
    window->setGeometry(ui::ClampToArea(placed, area).marginsRemoved(margins));
}

void TFormOutput::PlaceOnScreen()
{
    const QWidget* from = QApplication::activeWindow();
    // Opens on the screen of the window the clerk is working in; the preview's own screen is used
    // only when no other window is active.
    QScreen* screen = from && from != this ? from->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Before the first showing the frame is not known: a title bar's height stands for it, and
    // the window is moved by its frame's corner, which keeps the title bar on the screen.
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QMargins frame(0, title, 0, 0);
    // At least the minimum size hint, plus the assumed title bar; the result is centred and
    // clamped, and the title bar is taken off again for resize.
    QRect placed(QPoint(), size().expandedTo(minimumSizeHint()).grownBy(frame));
    placed.moveCenter(area.center());
    placed = ui::ClampToArea(placed, area);
    resize(placed.marginsRemoved(frame).size());
    move(placed.topLeft());
    m_placed = true;
    // Once shown, centred again with the frame the window manager gave it.
    ui::CallDeferred(this, [this, area] { CentreInArea(this, area); });
}

std::size_t TFormOutput::CurrentPage() const
{
    return m_doc->CurrentPageIndex();
}

void TFormOutput::ShowPage(std::size_t index)
{
    if (m_doc->Pages.empty())
        return;
    // An index past the end is clamped to the last page: with 3 pages, index 7 shows the third.
    m_doc->SetCurrentPageIndex(std::min(index, m_doc->Pages.size() - 1));
    ShowCurrentPage();
}

void TFormOutput::FirstPage()
{
    ShowPage(0);
}

void TFormOutput::PriorPage()
{
    // The test keeps the unsigned index from wrapping below zero.
    if (CurrentPage() > 0)
        ShowPage(CurrentPage() - 1);
}

void TFormOutput::NextPage()
{
    // Stops on the last page; there is no wrap to the first.
    if (CurrentPage() + 1 < m_doc->Pages.size())
        ShowPage(CurrentPage() + 1);
}

void TFormOutput::LastPage()
{
    if (!m_doc->Pages.empty())
        ShowPage(m_doc->Pages.size() - 1);
}

void TFormOutput::ShowCurrentPage()
{
    const std::size_t count = m_doc->Pages.size();
    const std::size_t index = CurrentPage();
    // Shown one-based: index 0 of 4 pages reads "1 / 4".
    ui.LabelPage->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(count));
    ui.BtNext->setEnabled(index + 1 < count);
    ui.BtLast->setEnabled(index + 1 < count);
    ui.BtFirst->setEnabled(index > 0);
    ui.BtPrior->setEnabled(index > 0);
    {
        // Without the blocker, setValue would emit valueChanged and call ShowPage again from
        // inside this method.
        const QSignalBlocker block(ui.ScrollPages);
        // The maximum is count - 1 but at least 1: 5 pages give 0 to 4, and one page or none gives
        // 0 to 1.
        ui.ScrollPages->setMaximum(std::max<int>(1, static_cast<int>(count) - 1));
        ui.ScrollPages->setValue(static_cast<int>(index));
    }
    // With no pages, the buttons and the counter are updated but nothing is drawn.
    if (count == 0)
        return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    RenderSettings settings;
    // Logical dots per inch over 25.4 mm per inch: 96 dpi gives about 3.78 pixels per millimetre,
    // the scale that zoom 100 shows.
    settings.pixelsPerMm = (screen ? screen->logicalDotsPerInchX() : 96.0) / 25.4;
    try {
        // A page that takes longer than PreviewAbbruchAfter offers "Abbruch"; the preview then
        // shows the page as far as it was drawn.
        PageProgress progress("Seite wird aufgebaut", 1, PreviewAbbruchAfter, Seconds);
        settings.stop = progress.Stopper();
        // The page lies on the desktop's window colour, as the other windows' text areas do.
        m_page = RenderPageImage(*m_doc, m_doc->CurrentPage(), settings, PageDevice::Preview,
                                 palette().color(QPalette::Base));
    } catch (const std::bad_alloc&) {
        // The image is dropped, so UpdateView and the fit buttons do nothing until a page renders
        // again.
        m_page = QImage();
        ui.PageLabel->clear();
        ShowError(OutOfMemoryText("die Vorschau"));
        return;
    }
    UpdateView();
}

void TFormOutput::UpdateView()
{
    if (m_page.isNull())
        return;
    // Scaled from the unzoomed render, at least 1 pixel each way: a page 800 pixels wide shows 600
    // wide at zoom 75.
    const QSize size(std::max(1, m_page.width() * m_zoom / 100),
                     std::max(1, m_page.height() * m_zoom / 100));
    ui.PageLabel->setPixmap(
        QPixmap::fromImage(m_page.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    ui.PageLabel->resize(size);
    ui.LabelZoom->setText(QStringLiteral("%1 %").arg(m_zoom));
}

void TFormOutput::ZoomBy(int step)
{
    // Shrinks only from 50 upward and grows only up to 200: from 100, steps down give 75, 50 and
    // 25 and then stop; steps up end at 225.
    if ((step < 0 && m_zoom >= 50) || (step > 0 && m_zoom <= 200)) {
        m_zoom += step;
        UpdateView();
    }
}

void TFormOutput::FitHeight()
{
    if (m_page.isNull())
        return;
    // The zoom in percent that fits the page to the viewport's height, never below 1: a viewport
    // 900 high and a page 1200 high give 75.
    m_zoom = std::max(1, ui.ImageView->viewport()->height() * 100 / m_page.height());
    UpdateView();
}

void TFormOutput::FitWidth()
{
    if (m_page.isNull())
        return;
    // The same for the width: a viewport 600 wide and a page 800 wide give 75.
    m_zoom = std::max(1, ui.ImageView->viewport()->width() * 100 / m_page.width());
    UpdateView();
}

void TFormOutput::FillAttachmentList()
{
    ui.ListAttach->clear();
    for (const std::string& file : ActionFiles(*m_doc)) {
        const std::filesystem::path path = PathOf(QString::fromStdString(file));
        auto* item = new QTreeWidgetItem(ui.ListAttach);
        item->setText(0, TextOf(path.filename()));
        item->setText(1, QString::fromStdString(file));
    }
    const bool any = ui.ListAttach->topLevelItemCount() > 0;
    ui.PanelAttach->setVisible(any);
    if (any)
        ui.Splitter->setSizes({std::max(1, ui.Splitter->height() - 36), 33});
}

// ---- printing ----

void TFormOutput::PrepareForDefaultPrinter(QPrinter& printer)
{
    // With no default printer, the QPrinter stays as it was constructed.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull())
        printer.setPrinterName(info.printerName());
}

bool TFormOutput::RestoreSetup(QPrinter& printer)
{
    // When the document names no set-up file there is nothing to restore, and that counts as
    // success.
    if (m_doc->SetupFile.empty())
        return true;
    const auto setup = ReadPrinterSetup(PathOf(QString::fromStdString(m_doc->SetupFile)));
    if (!setup) {
        ShowError(setup.Error());
        return false;
    }
    // The file was read but held no set-up, so the printer stays as it is.
    if (!*setup)
        return true;
    const QString name = QString::fromStdString((*setup)->printerName);
    // A stored printer that is not installed here is skipped, but its duplex mode is still
    // applied.
    if (QPrinterInfo::availablePrinterNames().contains(name))
        printer.setPrinterName(name);
    printer.setDuplex(static_cast<QPrinter::DuplexMode>((*setup)->duplex));
    return true;
}

bool TFormOutput::SetUpPrinter(QPrinter& printer)
{
    PrepareForDefaultPrinter(printer);
    // A set-up file that cannot be read (a pipe, say) is named with its reason; the current
    // printer stays, as for a missing file.
    RestoreSetup(printer);
    // With the dialog switched off in the options, printing goes straight to the default or stored
    // printer.
    if (!Options.Dialog)
        return true;
    // A PrinterDialog hook, when set, takes the place of QPrintDialog.
    if (PrinterDialog)
        return PrinterDialog(printer);
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
}

void TFormOutput::PrintAll()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!SetUpPrinter(printer))
        return;
    PrintJob(printer, true, ui.Editcopies->value());
}

void TFormOutput::PrintCurrent()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!SetUpPrinter(printer))
        return;
    PrintJob(printer, false, ui.Editcopies->value());
}

void TFormOutput::PrintJob(QPrinter& printer, bool all, int copies)
{
    printer.setPageOrientation(m_doc->Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(QString::fromStdString(m_doc->DocName));
    // The planned sheets fix the order of pages and copies; each names a page, whether it starts a
    // new sheet and the copy name printed on it.
    const auto sheets = PlanPrintJob(*m_doc, all, CurrentPage(), copies);
    {
        QPainter painter;
        // When the printer cannot be opened, the action files are not printed either.
        if (!painter.begin(&printer)) {
            ShowError("Der Drucker kann nicht angesprochen werden.");
            return;
        }
        QtCanvas canvas(painter);
        RenderSettings settings;
        // Printer dots per millimetre: 600 dpi gives about 23.6.
        settings.pixelsPerMm = printer.resolution() / 25.4;
        settings.printing = true;
        settings.offsetLeft = Options.OffsetLeft;
        settings.offsetTop = Options.OffsetTop;
        // "Abbruch" (taken within a page too) and a want of memory end the job where it is: a
        // printer that can drop a job drops it (Qt's PDF and CUPS printers cannot, and print what
        // was drawn); the action files are not printed.
        bool stopped = false;
        std::string failure;
        try {
            PageProgress progress("Druck läuft", sheets.size());
            settings.stop = progress.Stopper();
            for (const PrintSheet& sheet : sheets) {
                if (sheet.newSheet)
                    printer.newPage();
                settings.copyName = sheet.copyName;
                // A false from RenderPage or from PageDone means "Abbruch"; either one ends the
                // loop.
                if (!RenderPage(*m_doc, m_doc->Pages[sheet.page], canvas, settings)
                    || !progress.PageDone()) {
                    stopped = true;
                    break;
                }
            }
        } catch (const std::bad_alloc&) {
            stopped = true;
            failure = OutOfMemoryText("den Druck");
        }
        // Aborts before painter.end, so a printer that can drop the job does not finish it.
        if (stopped)
            printer.abort();
        painter.end();
        if (!failure.empty())
            ShowError(failure);
        if (stopped)
            return;
    }
    // Action files repeat the copy count only when the copies box is checked; a count of 0 still
    // prints once.
    const int times = ui.CheckCopies->isChecked() ? std::max(1, copies) : 1;
    // A failed shell print skips the remaining copies of that file, but the next file is still
    // tried.
    for (const std::string& file : ActionFiles(*m_doc)) {
        for (int i = 0; i < times; ++i)
            if (!ShellPrint(file))
                break;
    }
}

void TFormOutput::PrinterSetup()
{
    QPrinter printer(QPrinter::HighResolution);
    PrepareForDefaultPrinter(printer);
    // A set-up file that cannot be read could not take the set-up either: its reason ends the
    // action.
    if (!RestoreSetup(printer))
        return;
    // Unlike SetUpPrinter, this shows the dialog whatever Options.Dialog says.
    const bool accepted = PrinterDialog ? PrinterDialog(printer)
                                        : QPrintDialog(&printer, this).exec() == QDialog::Accepted;
    // A cancelled dialog, or a document that names no set-up file, leaves nothing to save.
    if (!accepted || m_doc->SetupFile.empty())
        return;
    if (!AskYesNo("Setup speichern ?"))
        return;
    // Replaced as a whole; a protected file is not written, which the clerk is told rather than
    // left to find.
    const auto written = WritePrinterSetup(
        PathOf(QString::fromStdString(m_doc->SetupFile)),
        {printer.printerName().toStdString(), static_cast<int>(printer.duplex())});
    if (!written)
        ShowError(written.Error());
}

// ---- files ----

std::optional<std::filesystem::path> TFormOutput::AskFile(const FileRequest& request)
{
    // A ChooseFile hook, when set, takes the place of the file dialog.
    auto chosen = ChooseFile ? ChooseFile(request) : DefaultChooser(request);
    // Remembers the chosen folder for the next dialog; an empty path counts as no choice and
    // leaves the folder as it was.
    if (chosen && !chosen->empty())
        m_folder = TextOf(chosen->parent_path());
    if (chosen && chosen->empty())
        return std::nullopt;
    return chosen;
}

std::optional<std::filesystem::path> TFormOutput::DefaultChooser(const FileRequest& request)
{
    QFileDialog dialog(this, QString(), m_folder);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filters);
    // An out-of-range index leaves the dialog on its first filter.
    if (request.filterIndex >= 0 && request.filterIndex < request.filters.size())
        dialog.selectNameFilter(request.filters[request.filterIndex]);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Only the first selected file is used.
    return PathOf(dialog.selectedFiles().front());
}

bool TFormOutput::WritePdf(const std::filesystem::path& file)
{
    Result<void> written;
    {
        // The wait cursor lasts only while writing, so it is gone before any error box appears.
        BusyCursor busy;
        written = WriteRasterPdf(*m_doc, file, Options.Resolution);
    }
    ShowCurrentPage();
    // The user who stopped the job knows; any other failure is told.
    if (!written && written.Error() != OutputCancelledText)
        ShowError(written.Error());
    return written.Ok();
}

bool TFormOutput::WriteJpeg(const std::filesystem::path& chosen)
{
    Result<void> written;
    {
        BusyCursor busy;
        // The question whether to delete files of the name that are no pages of this document
        // shows the arrow over its box.
        const auto ask = [](const std::string& question) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
            const bool yes = AskYesNo(question);
            QApplication::restoreOverrideCursor();
            return yes;
        };
        // 150 / 25.4 expresses 150 dots per inch in pixels per millimetre, about 5.9.
        written = WriteJpegPages(*m_doc, JpegBaseName(chosen), 150 / 25.4, ask);
    }
    ShowCurrentPage();
    if (!written && written.Error() != OutputCancelledText)
        ShowError(written.Error());
    return written.Ok();
}

bool TFormOutput::SaveTo(const std::filesystem::path& file)
{
    const auto saved = SaveDocument(*m_doc, file);
    if (!saved)
        ShowError(saved.Error());
    return saved.Ok();
}

bool TFormOutput::LoadFrom(const std::filesystem::path& file)
{
    const auto loaded = LoadDocument(*m_doc, file);
    if (!loaded)
        ShowError(loaded.Error());
    // Runs after a failed load too, so the window shows whatever the document then holds, from its
    // first page.
    m_doc->SetCurrentPageIndex(0);
    ShowCurrentPage();
    ScrollToTop();
    FillAttachmentList();
    return loaded.Ok();
}

void TFormOutput::PdfClick()
{
    const auto file =
        AskFile({true,
                 {QStringLiteral("PDF Datei (*.pdf)"), QStringLiteral("Alle Dateien (*)")},
                 QStringLiteral("PDF")});
    // A cancelled dialog or a failed write ends the action without opening anything.
    if (!file || !WritePdf(*file))
        return;
    OpenOrTellWhere(*file, "Die PDF-Datei");
}

void TFormOutput::OpenOrTellWhere(const std::filesystem::path& file, const std::string& what)
{
    // The file is written either way: where it is matters most when no program shows it.
    const int code = RunShell({ShellVerb::Open, file.string(), {}, {}});
    // Result codes of 32 and below count as failure; the message gives the reason first and the
    // path last.
    if (code <= 32)
        ShowInfo(ShellErrorText(code) + "\r" + what + " ist gespeichert unter:\r" + file.string());
}

void TFormOutput::PictureClick()
{
    const auto file =
        AskFile({true,
                 {QStringLiteral("JPG Datei (*.jpg)"), QStringLiteral("Alle Dateien (*)")},
                 QStringLiteral("JPG")});
    // The JPEG pages are written but not opened.
    if (file)
        WriteJpeg(*file);
}

void TFormOutput::SaveClick()
{
    const auto file =
        AskFile({true,
                 {QStringLiteral("QR2 Datei (*.qr2)"), QStringLiteral("Alle Dateien (*)")},
                 QStringLiteral("QR2")});
    if (file)
        SaveTo(*file);
}

void TFormOutput::LoadClick()
{
    const auto file =
        AskFile({false,
                 {QStringLiteral("QR2 Datei (*.qr2)"), QStringLiteral("Alle Dateien (*)")},
                 QString()});
    if (file)
        LoadFrom(*file);
}

// ---- e-mail ----

// Why the desktop's mail program did not take the message, after a line break; empty when the
// reason is not known (the codes are those of xdg-email).
static std::string MailFailureReason(int result)
{
    switch (result) {
    case -1:
        return "\rDas Programm xdg-email ließ sich nicht starten.";
    case 2:
        return "\rDie PDF-Datei für den Anhang fehlt.";
    case 3:
        return "\rEs ist kein E-Mail-Programm eingerichtet.";
    case 4:
        return "\rDas E-Mail-Programm hat die Nachricht nicht angenommen.";
    case 5:
        return "\rDie PDF-Datei für den Anhang ist nicht lesbar.";
    default:
        return {};
    }
}

void TFormOutput::SendMail()
{
    if (TempPath.empty()) {
        ShowError("Temppfad nicht gültig !");
        return;
    }
    // Falls back to the document name when no PDF name is set: a document "Lohn 03/2024" mails
    // "Lohn 03_2024.PDF" from the temporary folder.
    const std::string name = m_doc->MailPdfName.empty() ? m_doc->DocName : m_doc->MailPdfName;
    const std::filesystem::path file = TempPath / (SafeFileName(name) + ".PDF");
    if (!WritePdf(file))
        return;
    MailMessage message;
    message.subject = m_doc->MailSubject.empty() ? m_doc->DocName : m_doc->MailSubject;
    if (m_doc->MailBody.empty())
        m_doc->MailBody = Options.Gruss;
    message.text = m_doc->MailBody;
    message.toAddress = m_doc->MailAddress;
    message.fromAddress = Options.Absender;
    message.attachment = file.string();
    // Any result other than 0 counts as failure; the known codes get a reason in the message.
    const int result = SendMapiMail(message);
    // The desktop's mail program may read the attachment after it has taken the message, so a
    // sent PDF stays in the temporary folder (the next mail of that name replaces it).
    if (result != 0) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        ShowInfo("Sendung nicht erfolgreich!" + MailFailureReason(result));
    }
}

// ---- table export ----

void TFormOutput::ExportTable()
{
    // Held in an optional so the wait cursor can be dropped before each message box or file dialog
    // and set again afterwards.
    std::optional<BusyCursor> busy(std::in_place);
    ExportTableData table;
    // The type decides between clipboard and file, the file format, and the file dialog's
    // preselected filter.
    const int type = EffectiveExportType(m_doc->ExportType);
    try {
        m_exportRows = CollectTextRows(*m_doc);
        table = MakeExportTable(m_exportRows, m_doc->ExportTitle);
        if (type == ExportClipboard) {
            const auto text = ClipboardText(table);
            if (text)
                QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
            busy.reset();
            // On an error the clipboard is left untouched.
            if (!text)
                ShowError(text.Error());
            return;
        }
    } catch (const std::bad_alloc&) {
        // Frees whatever rows were collected before memory ran out.
        m_exportRows = {};
        busy.reset();
        ShowError(OutOfMemoryText("den Export"));
        return;
    }
    // Today's date in day.month.year form with zero-padded fields, handed to WriteExportFile.
    const std::string today =
        QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
    std::filesystem::path file;
    bool open = false;
    // Three destinations in turn: the file the document names; a file the clerk chooses when
    // ExportZiel is 1; otherwise a file in the temporary folder, which is then opened.
    if (!m_doc->ExportFile.empty()) {
        file = PathOf(QString::fromStdString(m_doc->ExportFile));
    } else if (Options.ExportZiel == 1) {
        busy.reset();
        const auto chosen =
            AskFile({true,
                     {QStringLiteral("Excel Datei (*.xlsx)"), QStringLiteral("CSV Datei (*.csv)"),
                      QStringLiteral("Text Datei (*.txt)"), QStringLiteral("HTML Datei (*.html)"),
                      QStringLiteral("Alle Dateien (*.*)")},
                     QString::fromLatin1(ExportFileTypes[type]),
                     type});
        if (!chosen)
            return;
        // The wait cursor returns for the writing once the dialog is closed.
        busy.emplace();
        file = *chosen;
    } else {
        // The application shows the export: a file in the temporary folder opened with its program.
        const std::filesystem::path folder = TempPath.empty() ? PrintTempPath : TempPath;
        if (folder.empty()) {
            busy.reset();
            ShowError("Temppfad nicht gültig !");
            return;
        }
        std::string ext = ExportFileTypes[type];
        // Lower-cased for the file name, so an entry "CSV" would give "Export.csv" for a document
        // without a name.
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Named after the document, so the clerk recognises the file wherever it is found.
        const std::string name = m_doc->DocName.empty() ? "Export" : m_doc->DocName;
        file = folder / PathOf(QString::fromStdString(SafeFileName(name) + "." + ext));
        open = true;
    }
    const auto written = WriteExportFile(table, type, file, today);
    busy.reset();
    if (!written) {
        // "Abbruch" is the user's own doing: no box, and nothing to open.
        if (written.Error() != OutputCancelledText)
            ShowError(written.Error());
        return;
    }
    // Only exports to the temporary folder are opened; named and chosen files are only written.
    if (open)
        OpenOrTellWhere(file, "Die Exportdatei");
}

// ---- menu ----

void TFormOutput::OptionsClick()
{
    // A cancelled options dialog saves and changes nothing.
    if (!EditOutputOptions(Options, this))
        return;
    auto settings = OptionSettings();
    SaveOutputSettings(*settings, Options);
    // The shown document takes the new export type at once, so the next table export uses it.
    m_doc->ExportType = EffectiveExportType(Options.ExportType);
    // The folders are made again, so a folder that failed earlier gets another try.
    CreateTempDirs();
}

void TFormOutput::InfoClick()
{
    const std::string line = "-------------------------------------------------";
    const QString printer = QPrinterInfo::defaultPrinterName();
    // The message list is emptied first, so only this report is shown.
    ClearErrorLines();
    AddErrorLine(line);
    AddErrorLine("Doc.Name        " + m_doc->DocName);
    AddErrorLine("Seiten          " + std::to_string(m_doc->PageCount));
    AddErrorLine("Fonts           " + std::to_string(m_doc->FontCount));
    AddErrorLine("Email Ziel      " + m_doc->MailAddress);
    AddErrorLine("Email Absender  " + Options.Absender);
    AddErrorLine("Email Betreff   " + m_doc->MailSubject);
    AddErrorLine("Email Body      " + m_doc->MailBody);
    AddErrorLine("Temppfad        " + TempPath.string());
    AddErrorLine("Seiten          " + std::to_string(m_doc->PageCount));
    AddErrorLine("Strings         " + std::to_string(m_doc->TextCount));
    AddErrorLine("Pictures        " + std::to_string(m_doc->PictureCount));
    AddErrorLine("Printer Setup   " + m_doc->SetupFile);
    AddErrorLine("Standarddrucker " + printer.toStdString());
    ShowMessageList(false);
}

// ---- keys, mouse, placement ----

bool TFormOutput::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only keys from the number pad; plus and minus from the main keyboard reach the focused
        // control.
        if (key->modifiers() & Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Plus) {
                NextPage();
                return true;
            }
            if (key->key() == Qt::Key_Minus) {
                PriorPage();
                return true;
            }
        }
    }
    // Mouse events on the page image drag the view: each move scrolls by the pointer's travel
    // since the last move, against its direction.
    if (watched == ui.PageLabel) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            m_dragStart = mouse->globalPosition().toPoint();
        } else if (event->type() == QEvent::MouseMove && m_dragging) {
            const QPoint now = mouse->globalPosition().toPoint();
            const QPoint delta = now - m_dragStart;
            // Reset on each move, so the delta is incremental: moving 10 pixels right scrolls the
            // view 10 pixels left.
            m_dragStart = now;
            auto* h = ui.ImageView->horizontalScrollBar();
            auto* v = ui.ImageView->verticalScrollBar();
            h->setValue(h->value() - delta.x());
            v->setValue(v->value() - delta.y());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_dragging = false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormOutput::keyPressEvent(QKeyEvent* event)
{
    // Keys that reach the dialog itself go through the same keypad handling; watched is the
    // dialog, so the drag part is skipped.
    if (eventFilter(this, event))
        return;
    QDialog::keyPressEvent(event);
}

void TFormOutput::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The view takes focus so that keyboard scrolling works as soon as the window shows.
    ui.ImageView->setFocus();
}

void TFormOutput::done(int result)
{
    // done runs for accept and reject alike, so the placement and the copies box are stored
    // however the window closes.
    ui::FormStorage storage(this, ui::QuillmarekKey, FormSection);
    storage.SavePlacement();
    storage.SetValue(QStringLiteral("Kopien"), ui.CheckCopies->isChecked());
    QDialog::done(result);
}

} // namespace kavor::output
