#include "output/windows/output_options.h"

#include "shell/Funcs.h"
#include "shell/divdialogs.h"

#include <QScreen>

#include <filesystem>
#include <system_error>

namespace kavor::output {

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
    ui.ComboResolution->setCurrentIndex(ResolutionEntryIndex(options.Resolution));
    ui.ComboExportType->setCurrentIndex(options.ExportType >= 0
                                                && options.ExportType < ui.ComboExportType->count()
                                            ? options.ExportType
                                            : -1);
    ui.ComboExportZiel->setCurrentIndex(options.ExportZiel >= 0
                                                && options.ExportZiel < ui.ComboExportZiel->count()
                                            ? options.ExportZiel
                                            : -1);
    ui.EditAcrobatExe->setText(QString::fromStdString(options.AcrobatExe));
    ui.ComboAcrobatParameter->setCurrentText(QString::fromStdString(options.AcrobatParameter));

    connect(ui.BtOk, &QPushButton::clicked, this, &TFormOutputOption::BtOkClick);
    connect(ui.BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormOutputOption::BtOkClick()
{
    const std::string temp = ui.EditTempPfad->text().toStdString();
    if (!temp.empty()) {
        const std::filesystem::path folder(ui.EditTempPfad->text().toStdU16String());
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (!std::filesystem::is_directory(folder, ec)) {
                ShowError(temp + " kann nicht angelegt werden !");
                return;
            }
        }
    }
    m_options.Username = ui.EditName->text().toStdString();
    m_options.TempPfad = temp;
    m_options.Absender = ui.EditAbsender->text().toStdString();
    m_options.Gruss = ui.EditGruss->toPlainText().toStdString();
    m_options.Resolution = StrToIntDef0(ui.ComboResolution->currentText().toStdString());
    m_options.Dialog = ui.CheckDialog->isChecked();
    m_options.OffsetTop = ParseOffsetMm(ui.EditOffsetTop->text().toStdString());
    m_options.OffsetLeft = ParseOffsetMm(ui.EditOffsetLeft->text().toStdString());
    m_options.ExportType = ui.ComboExportType->currentIndex();
    m_options.ExportZiel = ui.ComboExportZiel->currentIndex();
    m_options.AcrobatExe = ui.EditAcrobatExe->text().toStdString();
    m_options.AcrobatParameter = ui.ComboAcrobatParameter->currentText().toStdString();
    accept();
}

bool EditOutputOptions(toutputoption& options, QWidget* parent)
{
    TFormOutputOption dialog(options, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options = dialog.Edited();
    return true;
}

} // namespace kavor::output
