// export.h: the payroll import file for "LODAS": the month account values of every active
// person for every time account that carries a wage type, as a text file in the single-byte code
// page. Nothing here writes into the database.
#pragma once

#include "result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {
struct SystemSettings;
}

namespace kavor::db {
class Connection;
}

namespace kavor::output {

// The wage type and processing key an account's `Lohnart` gives. Empty when the text holds no
// character other than a blank (the account is not exported). "1000" gives 1000 and key "01";
// "1000;02" gives 1000 and 02; "1000;" gives 1000 and an empty key. The key is the text of up to
// 10 characters after the first ";"; both parts lose their blanks at either end.
struct WageType
{
    std::string lohnart;
    std::string key;
};
std::optional<WageType> SplitLohnart(std::string_view lohnart);

// "1;01.03.2024;7,50;01;1000;17;": the month start, value × factor with `dez` decimals (decimal
// comma, minus sign, no padding; a negative `dez` counts as 0), key, wage type, person number.
std::string MovementLine(double monthStart, double value, double faktor, int dez,
                         const WageType& wage, int persNr);

// The lines of one export and what they hold.
struct PayrollExport
{
    double monthStart = 0;
    std::vector<std::string> lines; // UTF-8, without line ends
    int persons = 0;                // persons with at least one movement line
    int records = 0;                // movement lines
};

// The ten header lines, then one movement line per active person with a month row for the
// month and per account with a wage type whose month value lies beyond ±0.001 (judged before
// the factor), in person-number order and, within a person, in `Index` order. A month outside
// 1..12 or a year outside 1..9999 gives the header lines only. Table-layer errors reach the
// caller.
PayrollExport WriteLodasLines(db::Connection& db, int year, int month,
                              const SystemSettings& settings);

// The file's bytes: every line in Windows-1252 (characters it cannot hold become "?") and ended
// by CR LF, the last one too.
std::string ExportFileBytes(const std::vector<std::string>& lines);

// Writes the lines to `path` (the setting's text; "\" counts as a folder separator), replacing
// any file of that name. The bytes go to a file beside it that is then renamed, so a failed write
// leaves neither a half file nor the helper file, and an older file stays whole.
Result<void> SaveExportFile(const std::string& path, const std::vector<std::string>& lines);

// The summary the window shows: "Export", "Datei <path>", "Monat dd.mm.yyyy",
// "<n> Personen", "<n> Datensätze".
std::vector<std::string> ExportSummary(const PayrollExport& run, const std::string& path);

// The refusal of a run without an export file, naming the setting that is missing.
inline constexpr const char* NoExportFile =
    "Keine Exportdatei eingestellt. Bitte in den Stammdaten unter „Einstellungen“, Seite "
    "„Export“, das Feld „Datei“ ausfüllen.";

// One press of "Export": builds the lines and writes the file. `error` is "Schreibfehler" when
// writing failed (the summary is valid then); "Ungültiges Jahr" when year and month give no date,
// or `NoExportFile` when the path holds no character other than a blank (then nothing is built
// or written and the summary is empty).
struct ExportRun
{
    PayrollExport data;
    std::vector<std::string> summary;
    bool written = false;
    std::string error;
};
ExportRun RunPayrollExport(db::Connection& db, int year, int month, const SystemSettings& settings);

} // namespace kavor::output
