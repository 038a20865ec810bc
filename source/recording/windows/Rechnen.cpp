/*
 * Holds the program's single formula window in g_formRechnen: CreateFormRechnen makes it once,
 * FormRechnen hands it out, and ReleaseFormRechnen deletes it. The constructor wires the runtime's
 * three callbacks to the memo, for appending and clearing trace lines, and to ShowAfterError. It
 * also starts a one-second timer that drives the runtime's TimerTick. showEvent and hideEvent tell
 * the runtime whether the window is visible and restore or save its placement. Printing asks for a
 * printer, then lays out PrintLines, which is built from MemoLines, line by line onto pages in the
 * memo's font.
 */
#include "recording/windows/Rechnen.h"

#include "db/connection.h"
#include "shell/Global.h"
#include "shell/divdialogs.h"
#include "ui/formstorage.h"

#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>

namespace kavor::recording {

namespace {

const QString Section = QStringLiteral("Rechnen");

TFormRechnen* g_formRechnen = nullptr;

} // namespace

TFormRechnen::TFormRechnen(db::Connection& db, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint)
    , m_runtime(db)
{
    ui.setupUi(this); // forms/Rechnen.ui
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui.BtDrucken->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(ui.BtClose, &QToolButton::clicked, this, &TFormRechnen::BtCloseClick);
    connect(ui.BtDrucken, &QToolButton::clicked, this, &TFormRechnen::BtDruckenClick);

    // The callbacks capture this; the destructor clears them so the runtime cannot call into a
    // window that is being destroyed.
    m_runtime.OnTraceLine = [this](const std::string& line) {
        ui.Memo->appendPlainText(QString::fromStdString(line));
    };
    m_runtime.OnTraceCleared = [this] { ui.Memo->clear(); };
    m_runtime.ShowModal = [this] { ShowAfterError(); };

    // One tick per second; each tick goes to FormulaRuntime::TimerTick.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TFormRechnen::Timer1Timer);
    m_timer.start();
}

TFormRechnen::~TFormRechnen()
{
    m_timer.stop();
    m_runtime.OnTraceLine = nullptr;
    m_runtime.OnTraceCleared = nullptr;
    m_runtime.ShowModal = nullptr;
}

void TFormRechnen::ShowAfterError()
{
    // Opened beside the master-data page it is already showing the error line: bring it to the
    // front rather than block the evaluation a second time.
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    // This object lives for the whole modal run of exec().
    const db::EventsThrough events; // shown in the middle of the person's evaluation
    exec();
}

void TFormRechnen::showEvent(QShowEvent* event)
{
    // The runtime hears of the visibility before the base class handles the show.
    m_runtime.SetVisible(true);
    QDialog::showEvent(event);
    if (!ui::FormStorage(this, ui::QuillmarekKey, Section).RestorePlacement()) {
        // Without a parent the active window serves as the anchor; the dialog is never centred on
        // itself.
        QWidget* anchor = parentWidget() ? parentWidget() : QApplication::activeWindow();
        if (anchor && anchor != this)
            move(anchor->geometry().center() - rect().center());
    }
}

void TFormRechnen::hideEvent(QHideEvent* event)
{
    m_runtime.SetVisible(false);
    ui::FormStorage(this, ui::QuillmarekKey, Section).SavePlacement();
    QDialog::hideEvent(event);
}

void TFormRechnen::Timer1Timer()
{
    try {
        // An exception from the tick is shown, and the timer keeps running for the next tick.
        m_runtime.TimerTick();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormRechnen::BtCloseClick()
{
    close();
}

std::vector<std::string> TFormRechnen::MemoLines() const
{
    std::vector<std::string> out;
    const QString text = ui.Memo->toPlainText();
    // An empty memo gives no lines; splitting an empty text would give one empty line.
    if (text.isEmpty())
        return out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        out.push_back(line.toStdString());
    return out;
}

std::vector<std::string> TFormRechnen::PrintLines() const
{
    // Three empty strings come first. For example, memo text "a\nb" gives {"", "", "", "     a", "
    // b"}.
    std::vector<std::string> lines(3);
    for (const auto& line : MemoLines())
        lines.push_back("     " + line);
    return lines;
}

void TFormRechnen::BtDruckenClick()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // If the print dialog is cancelled, nothing is printed.
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintTo(printer);
}

void TFormRechnen::PrintTo(QPrinter& printer) const
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowError("Der Drucker kann nicht angesprochen werden.");
        return;
    }
    // The font is rebuilt for the printer's device so its size fits the printer resolution, not
    // the screen.
    painter.setFont(QFont(ui.Memo->font(), &printer));
    const int lineHeight = painter.fontMetrics().lineSpacing();
    const int bottom = painter.viewport().height();
    // y is the baseline of the next line, so the first line sits one line height below the page
    // top.
    int y = lineHeight;
    for (const auto& line : PrintLines()) {
        // The check runs before each line is drawn. With bottom 1000 and line height 100,
        // baselines 100 to 1000 go on one page and the eleventh line starts the next page at 100.
        if (y > bottom) {
            printer.newPage();
            y = lineHeight;
        }
        painter.drawText(0, y, QString::fromStdString(line));
        y += lineHeight;
    }
    painter.end();
}

TFormRechnen& CreateFormRechnen(db::Connection& db, QWidget* mainWindow)
{
    // Later calls ignore db and mainWindow and return the window made first.
    if (!g_formRechnen)
        g_formRechnen = new TFormRechnen(db, mainWindow);
    return *g_formRechnen;
}

TFormRechnen* FormRechnen()
{
    return g_formRechnen;
}

void ReleaseFormRechnen()
{
    // Deleting a null pointer does nothing, so a second release is harmless.
    delete g_formRechnen;
    g_formRechnen = nullptr;
}

void ShowFormulaWindow()
{
    if (!g_formRechnen) {
        if (!FormGlobal()) {
            ShowError("Die Datenbank ist nicht verbunden");
            return;
        }
        // The window made here has no parent, because mainWindow keeps its default.
        CreateFormRechnen(FormGlobal()->AdsMain);
    }
    // show() rather than exec(): the window opens without blocking, and raise and activate bring
    // an open one to the front.
    g_formRechnen->show();
    g_formRechnen->raise();
    g_formRechnen->activateWindow();
}

} // namespace kavor::recording
