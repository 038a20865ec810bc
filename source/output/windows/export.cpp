/*
 * Runs the payroll export for a chosen month and shows its summary and file. ShowExport seeds
 * ExportYear and ExportMonth, then InitExportForm fills the year list, defaults to the month
 * before today, takes the caller's values when they are in range and then clears them.
 * RunPayrollExport writes the chosen year and month back into those fields, runs the export and
 * keeps its lines in ExportLines. The clock can be injected and defaults to Now(); the folder and
 * show buttons act on the configured export file.
 */
#include "output/windows/export.h"

#include "codepage.h"
#include "day_fraction.h"
#include "db/types.h"
#include "input_file.h"
#include "output/export.h"
#include "paths.h"
#include "shell/Funcs.h"
#include "shell/person_month.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/Tools.h"
#include "shell/clock.h"
#include "shell/divdialogs.h"
#include "shell/error.h"
#include "shell/windows/common.h"

#include <QStyle>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kavor::output {

namespace {

QString Qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TformExport::TformExport(db::Connection& db, SystemSettings settings, std::function<double()> clock,
                         QWidget* parent)
    : QDialog(parent)
    , m_db(db)
    , m_settings(std::move(settings))
    , m_clock(clock ? std::move(clock) : [] { return Now(); })
{
    ui.setupUi(this); // forms/export.ui
    ui.BtInfo->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(ui.BtInfo, &QToolButton::clicked, this, [] { ShowHelpContext(HelpPayrollExport); });
    connect(ui.BtExport, &QPushButton::clicked, this, &TformExport::RunPayrollExport);
    connect(ui.BtOrdner, &QPushButton::clicked, this, &TformExport::BtOrdnerClick);
    connect(ui.BtShow, &QPushButton::clicked, this, &TformExport::BtShowClick);
    connect(ui.BtClose, &QToolButton::clicked, this, &QDialog::close);
    connect(ui.BtSpinMonatDown, &QToolButton::clicked, this, &TformExport::BtSpinMonatDownClick);
    connect(ui.BtSpinMonatUp, &QToolButton::clicked, this, &TformExport::BtSpinMonatUpClick);
}

void TformExport::InitExportForm()
{
    StyleForm(this);
    const CivilDate today = DecodeDate(m_clock());
    // The range check below accepts years from FirstListYear to FirstListYear + 5; in year Y that
    // is Y-5 through Y.
    FirstListYear = today.year - 5;
    ui.EditJahr->clear();
    for (const std::string& year : YearList(today.year))
        ui.EditJahr->addItem(Qs(year));
    SetYearText(today.year);
    ui.EditMonat->setCurrentIndex(today.month - 1);
    // Stepping back one month from today's month makes the default the month before today's.
    BtSpinMonatDownClick();
    // The year after the current one is listed but not taken from the caller.
    if (ExportYear >= FirstListYear && ExportYear <= FirstListYear + 5)
        SetYearText(ExportYear);
    if (ExportMonth >= 1 && ExportMonth <= 12)
        ui.EditMonat->setCurrentIndex(ExportMonth - 1);
    // The values are cleared after use, so a later call without new values keeps the defaults.
    ExportYear = 0;
    ExportMonth = 0;
    ui.Memo->clear();
    ui.LabelDatei->setText(Qs(m_settings.ExportDatei));
    ui.LabelArt->setText(Qs(m_settings.ExportArt));
    ExportLines.clear();
}

void TformExport::SetYearText(int year)
{
    const QString text = Qs(IntToStrZero(year, 4));
    const int listed = ui.EditJahr->findText(text);
    // A year not in the list goes into the edit text, so ChosenYear still reads it.
    if (listed >= 0)
        ui.EditJahr->setCurrentIndex(listed);
    else
        ui.EditJahr->setEditText(text);
}

int TformExport::ChosenYear() const
{
    return StrToIntDef0(ui.EditJahr->currentText().toStdString());
}

int TformExport::ChosenMonth() const
{
    // The month list is in calendar order: index 0 is month 1.
    return ui.EditMonat->currentIndex() + 1;
}

void TformExport::StepChosenMonth(int delta)
{
    const YearMonth next = StepMonth(ChosenYear(), ChosenMonth(), delta);
    SetYearText(next.year);
    ui.EditMonat->setCurrentIndex(next.month - 1);
}

void TformExport::BtSpinMonatDownClick()
{
    StepChosenMonth(-1);
}

void TformExport::BtSpinMonatUpClick()
{
    StepChosenMonth(1);
}

void TformExport::RunPayrollExport()
{
    ExportLines.clear();
    ui.Memo->clear();
    // Stored before the run so that the fields hold the month actually exported.
    ExportYear = ChosenYear();
    ExportMonth = ChosenMonth();
    ExportRun run;
    try {
        run = output::RunPayrollExport(m_db, ExportYear, ExportMonth, m_settings);
    } catch (const db::Error& e) {
        ShowError(e.what());
        return;
    }
    ExportLines = run.data.lines;
    for (const auto& line : run.summary)
        ui.Memo->appendPlainText(Qs(line));
    // A run can fill the summary and lines and still report an error; both are shown.
    if (!run.error.empty())
        ShowError(run.error);
}

void TformExport::BtOrdnerClick()
{
    // Opens the folder that holds the export file, not the file itself.
    ShellOpen(NativePath(m_settings.ExportDatei).parent_path().string());
}

void TformExport::BtShowClick()
{
    const std::filesystem::path file = NativePath(m_settings.ExportDatei);
    // Only a name with nothing there is a missing file: a folder, a pipe or a device in its
    // place is told as what it is by the read below.
    std::error_code ec;
    if (!HasNonBlank(m_settings.ExportDatei)
        || std::filesystem::status(file, ec).type() == std::filesystem::file_type::not_found) {
        ShowInfo("Datei nicht vorhanden");
        return;
    }
    // The list shows a month's export; a file grown far beyond one is not read into it.
    constexpr std::uint64_t MaxShownBytes = std::uint64_t{64} << 20;
    const std::string tooLarge =
        "Die Datei " + file.string() + " ist zu groß zum Anzeigen (mehr als 64 MB).";
    const auto bytes = ReadWholeFile(file, MaxShownBytes, tooLarge);
    if (!bytes) {
        ShowError(bytes.Error());
        return;
    }
    // The file's bytes are read as Windows-1252 and converted to UTF-8 for the message list.
    SetErrorText(Cp1252ToUtf8(*bytes));
    ShowMessageList(true);
}

void ShowExport(db::Connection& db, const SystemSettings& settings, int year, int month,
                std::function<double()> clock, QWidget* parent)
{
    TformExport form(db, settings, std::move(clock), parent);
    form.ExportYear = year;
    form.ExportMonth = month;
    form.InitExportForm();
    form.exec();
}

// Without the global form nothing opens; otherwise its connection and settings are used with the
// default clock.
void ShowExport(int year, int month)
{
    if (TFormGlobal* global = FormGlobal())
        ShowExport(global->AdsMain, global->settings, year, month);
}

} // namespace kavor::output
