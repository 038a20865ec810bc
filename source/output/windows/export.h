// export.h (windows): the payroll export TformExport, "Datenexport": the clerk picks year and
// month, the export writes the import file to the path of the settings and the window shows
// what it wrote (output/export.h builds and writes the file).
#pragma once

#include "shell/sysvar.h"

#include "ui_export.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
}

namespace kavor::output {

class TformExport : public QDialog
{
    Q_OBJECT

public:
    // `settings` are the program-wide values at the time the window opens; `clock` gives now as
    // a day fraction (the wall clock when empty), tests pin it.
    TformExport(db::Connection& db, SystemSettings settings, std::function<double()> clock = {},
                QWidget* parent = nullptr);

    // The caller's year and month (0 = none) until InitExportForm; then those of the last run.
    int ExportYear = 0;
    int ExportMonth = 0;
    int FirstListYear = 0;
    std::vector<std::string> ExportLines; // the lines of the last run

    // Years from five before to one after the current one; the month before the current one,
    // then the caller's year (when one of the first six listed) and month (when 1 to 12).
    void InitExportForm();
    // One month back; from January to December of the year before (which may lie beyond the
    // list: the field then shows it as typed text).
    void StepChosenMonth(int delta);
    void BtSpinMonatDownClick();
    // One month forward; from December to January of the year after.
    void BtSpinMonatUpClick();
    // Builds and writes the file for the chosen month and shows the summary.
    void RunPayrollExport();
    void BtOrdnerClick();
    // The written file in the message list, or "Datei nicht vorhanden".
    void BtShowClick();

    // The year field as a number (0 when unreadable) and the chosen month 1 to 12.
    int ChosenYear() const;
    int ChosenMonth() const;

    Ui::TformExport ui;

private:
    void SetYearText(int year);

    db::Connection& m_db;
    SystemSettings m_settings;
    std::function<double()> m_clock;
};

// Opens the export modally on a year and month (0 and 0: the month before the current one) and
// releases it when it closes.
void ShowExport(db::Connection& db, const SystemSettings& settings, int year, int month,
                std::function<double()> clock = {}, QWidget* parent = nullptr);
// The same on the program's main connection and settings.
void ShowExport(int year, int month);

} // namespace kavor::output
