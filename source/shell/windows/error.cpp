/*
 * Shows the shared error lines in an editable memo and keeps it in step with them through an
 * observer that the constructor registers and the destructor removes. Printing and saving both
 * read the memo's current text through MemoLines, not the shared lines, so typed changes go with
 * them. The window's position is restored when it is shown and stored when it is hidden.
 */
#include "shell/windows/error.h"

#include "shell/divdialogs.h"
#include "shell/error.h"
#include "ui/formstorage.h"

#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>

namespace kavor {

TFormError::TFormError(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    ui.setupUi(this); // forms/error.ui
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui.BtDrucken->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui.BtSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(ui.BtClose, &QToolButton::clicked, this, &TFormError::BtCloseClick);
    connect(ui.BtDrucken, &QToolButton::clicked, this, &TFormError::ButtonDruckerClick);
    connect(ui.BtSave, &QToolButton::clicked, this, &TFormError::ButtonDateiClick);
    LoadLines();
    // An appended line arrives as a pointer and goes to the end; a null pointer means the lines
    // changed in another way, and the whole memo is reloaded.
    SetErrorLinesObserver([this](const std::string* appended) {
        if (appended)
            ui.MemoAus->appendPlainText(QString::fromStdString(*appended));
        else
            LoadLines();
    });
}

TFormError::~TFormError()
{
    // Removing the observer keeps the shared lines from calling into a destroyed window.
    SetErrorLinesObserver(nullptr);
}

void TFormError::LoadLines()
{
    QStringList lines;
    for (const auto& l : ErrorLines())
        lines << QString::fromStdString(l);
    ui.MemoAus->setPlainText(lines.join(QLatin1Char('\n')));
}

std::vector<std::string> TFormError::MemoLines() const
{
    std::vector<std::string> out;
    const QString text = ui.MemoAus->toPlainText();
    // An empty memo gives no lines; splitting empty text would give one empty line.
    if (text.isEmpty())
        return out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        out.push_back(line.toStdString());
    return out;
}

void TFormError::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // When no stored placement exists and the window has a parent, it is centred on that parent.
    if (!ui::FormStorage(this, ui::QuillmarekKey, QStringLiteral("Error")).RestorePlacement()
        && parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void TFormError::hideEvent(QHideEvent* event)
{
    ui::FormStorage(this, ui::QuillmarekKey, QStringLiteral("Error")).SavePlacement();
    QDialog::hideEvent(event);
}

void TFormError::BtCloseClick()
{
    close();
}

void TFormError::ButtonDruckerClick()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintTo(printer);
}

void TFormError::PrintTo(QPrinter& printer) const
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowError("Der Drucker kann nicht angesprochen werden.");
        return;
    }
    // The memo's font is scaled to the printer's resolution, so lineHeight is in printer units.
    painter.setFont(QFont(ui.MemoAus->font(), &printer));
    const int lineHeight = painter.fontMetrics().lineSpacing();
    const QRect area = painter.viewport();
    const auto pages = PlainTextPages(MemoLines());
    bool first = true;
    for (const auto& page : pages) {
        if (!first)
            printer.newPage();
        first = false;
        int y = lineHeight;
        for (const auto& line : page) {
            if (y > area.height()) { // a page that is full goes on on the next sheet
                printer.newPage();
                y = lineHeight;
            }
            painter.drawText(0, y, QString::fromStdString(line));
            y += lineHeight;
        }
    }
    painter.end();
}

void TFormError::ButtonDateiClick()
{
    const QString name = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("*.TXT"),
                                                      QStringLiteral("*.TXT"));
    // An empty name means the save dialog was cancelled.
    if (name.isEmpty())
        return;
    SaveTo(std::filesystem::path(name.toStdString()));
}

bool TFormError::SaveTo(const std::filesystem::path& file) const
{
    const auto saved = SaveErrorLines(file, MemoLines());
    if (!saved)
        ShowError(saved.Error());
    return saved.Ok();
}

} // namespace kavor
