/*
 * Shows the output options in a dialog and writes them back. The constructor fills the combo boxes
 * from the entry lists and every field from the given options. Only BtOkClick copies the fields
 * into the dialog's own copy, and only after a non-empty temp folder is known to exist.
 * EditOutputOptions runs the dialog modally and copies that copy back to the caller only on
 * acceptance, so a cancelled dialog leaves the caller's options untouched. The browse buttons
 * change only the edits; nothing reaches the options before OK.
 */
#include "output/windows/output_options.h"

#include "shell/Funcs.h"
#include "shell/divdialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QScreen>

#include <filesystem>
#include <system_error>

namespace kavor::output {

namespace {

// Each entry carries its position as the value; a value beyond the list gets an entry of its own
// that shows the number.
void SelectValue(QComboBox* combo, int value)
{
    // Setting each entry's data to its index lets findData find both in-range values and the extra
    // entry. Example: ExportType 7 with five entries adds an entry "7" with data 7 at index 5 and
    // selects it, and OK then stores 7 again.
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemData(i, i);
    if (value < 0 || value >= combo->count())
        combo->addItem(QString::number(value), value);
    combo->setCurrentIndex(combo->findData(value));
}

int SelectedValue(const QComboBox* combo)
{
    // Gives -1 when nothing is selected, otherwise the entry's data, which for an added
    // out-of-range entry is the stored number itself.
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt();
}

} // namespace

TFormOutputOption::TFormOutputOption(const toutputoption& options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_options(options)
{
    ui.setupUi(this);
    for (const char* entry : ResolutionEntries)
        ui.ComboResolution->addItem(QString::fromLatin1(entry));
    for (const char* entry : ExportTypeEntries)
        ui.ComboExportType->addItem(QString::fromUtf8(entry));
    for (const char* entry : ExportZielEntries)
        ui.ComboExportZiel->addItem(QString::fromUtf8(entry));
    ui.ComboAcrobatParameter->addItem(QStringLiteral("/p /h"));

    ui.EditName->setText(QString::fromStdString(options.Username));
    ui.EditTempPfad->setText(QString::fromStdString(options.TempPfad));
    ui.CheckDialog->setChecked(options.Dialog);
    ui.EditOffsetTop->setText(QString::fromStdString(FormatOffsetMm(options.OffsetTop)));
    ui.EditOffsetLeft->setText(QString::fromStdString(FormatOffsetMm(options.OffsetLeft)));
    ui.EditAbsender->setText(QString::fromStdString(options.Absender));
    ui.EditGruss->setPlainText(QString::fromStdString(options.Gruss));
    // A stored value the list does not offer is shown as it is and kept unless the user picks
    // another entry.
    if (ResolutionEntryIndex(options.Resolution) < 0)
        ui.ComboResolution->addItem(QString::number(options.Resolution));
    ui.ComboResolution->setCurrentText(QString::number(options.Resolution));
    SelectValue(ui.ComboExportType, options.ExportType);
    SelectValue(ui.ComboExportZiel, options.ExportZiel);
    ui.EditAcrobatExe->setText(QString::fromStdString(options.AcrobatExe));
    ui.ComboAcrobatParameter->setCurrentText(QString::fromStdString(options.AcrobatParameter));

    connect(ui.BtOk, &QPushButton::clicked, this, &TFormOutputOption::BtOkClick);
    connect(ui.BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.BtTempPfad, &QToolButton::clicked, this, &TFormOutputOption::BrowseTempPfad);
    connect(ui.BtAcrobatExe, &QToolButton::clicked, this, &TFormOutputOption::BrowseAcrobatExe);
    // Centres the dialog on the primary screen's available area; without a primary screen the
    // dialog keeps Qt's default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormOutputOption::BtOkClick()
{
    const std::string temp = ui.EditTempPfad->text().toStdString();
    if (!temp.empty()) {
        // The path is built from the UTF-16 text so that folder names outside ASCII reach the file
        // system intact, while the std::string copy serves for the message and the stored option.
        const std::filesystem::path folder(ui.EditTempPfad->text().toStdU16String());
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            // The error code of create_directories is not looked at: the second is_directory
            // decides, so a folder made meanwhile by anyone still counts as there.
            std::filesystem::create_directories(folder, ec);
            if (!std::filesystem::is_directory(folder, ec)) {
                ShowError(temp + " kann nicht angelegt werden !");
                return;
            }
        }
    }
    // Fields are copied only once the folder check has passed, so a failed check leaves m_options
    // as it was.
    m_options.Username = ui.EditName->text().toStdString();
    m_options.TempPfad = temp;
    m_options.Absender = ui.EditAbsender->text().toStdString();
    m_options.Gruss = ui.EditGruss->toPlainText().toStdString();
    m_options.Resolution = StrToIntDef0(ui.ComboResolution->currentText().toStdString());
    m_options.Dialog = ui.CheckDialog->isChecked();
    m_options.OffsetTop = ParseOffsetMm(ui.EditOffsetTop->text().toStdString());
    m_options.OffsetLeft = ParseOffsetMm(ui.EditOffsetLeft->text().toStdString());
    m_options.ExportType = SelectedValue(ui.ComboExportType);
    m_options.ExportZiel = SelectedValue(ui.ComboExportZiel);
    m_options.AcrobatExe = ui.EditAcrobatExe->text().toStdString();
    m_options.AcrobatParameter = ui.ComboAcrobatParameter->currentText().toStdString();
    accept();
}

void TFormOutputOption::BrowseTempPfad()
{
    const QString current = ui.EditTempPfad->text();
    const QString chosen = ChoosePath
        ? ChoosePath(true, current)
        : QFileDialog::getExistingDirectory(this, QStringLiteral("Temp.Pfad"), current);
    // The ChoosePath seam replaces the dialog when it is set; an empty result, as from a cancelled
    // dialog, leaves the edit unchanged.
    if (!chosen.isEmpty())
        ui.EditTempPfad->setText(QDir::toNativeSeparators(chosen));
}

void TFormOutputOption::BrowseAcrobatExe()
{
    const QString current = ui.EditAcrobatExe->text();
    const QString chosen = ChoosePath
        ? ChoosePath(false, current)
        : QFileDialog::getOpenFileName(this, QStringLiteral("Programmdatei"), current,
                                       QStringLiteral("Alle Dateien (*)"));
    if (!chosen.isEmpty())
        ui.EditAcrobatExe->setText(QDir::toNativeSeparators(chosen));
}

bool EditOutputOptions(toutputoption& options, QWidget* parent)
{
    TFormOutputOption dialog(options, parent);
    // Modal; any result other than Accepted, closing the window included, counts as cancel.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options = dialog.Edited();
    return true;
}

} // namespace kavor::output
