/*
 * Builds the LODAS import file for one month. ExportedAccounts reads the accounts from zk_main,
 * and WriteLodasLines walks the active persons of prs_main in person-number order. For each person
 * it looks up the k_mon row keyed by person number and month start, and writes one movement line
 * per account value beyond the threshold. ExportFileBytes turns the lines into Windows-1252 text
 * ended by CR LF, and SaveExportFile hands that text to SaveWholeFile. RunPayrollExport first
 * checks the date and the target path, then builds the lines, makes the summary and saves.
 */
#include "output/export.h"

#include "codepage.h"
#include "day_fraction.h"
#include "db/table.h"
#include "paths.h"
#include "save_file.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"
#include "shell/sysvar.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kavor::output {

namespace {

constexpr const char* WriteError = "Schreibfehler";
// A value of magnitude 0.001 or less is skipped: 0.0005 gives no line, while -0.002 gives one.
constexpr double ValueThreshold = 0.001;
constexpr int KeyLength = 10; // characters of the processing key after ";"

// One exported account row: `index` picks the month column, `faktor` multiplies the month value
// and `dez` gives the decimals written.
struct Account
{
    int index = 0;
    WageType wage;
    double faktor = 0;
    int dez = 0;
};

std::string ColumnName(int index)
{
    return "K" + IntToStrZero(index, 2);
}

// The exported accounts in `Index` order: those with a wage type and an index of a month column.
std::vector<Account> ExportedAccounts(db::Connection& db)
{
    // Only these fields are declared, and the table is ordered by INDEX, so the loop below yields
    // the accounts in `Index` order.
    db::Table accounts(db, "zk_main.adt");
    accounts.SetDeclaredFields({"Index", "Lohnart", "Faktor", "Dez"});
    accounts.SetIndexFieldNames("INDEX");
    EnsureOpen(accounts);
    std::vector<Account> result;
    for (accounts.First(); !accounts.Eof(); accounts.Next()) {
        // An account whose `Lohnart` holds only blanks has no wage type and is left out.
        auto wage = SplitLohnart(accounts.FieldByName("Lohnart").AsString());
        if (!wage)
            continue;
        const auto index = accounts.FieldByName("Index").AsInteger();
        // Only indexes 1 to 99 are kept as month columns for ColumnName.
        if (index < 1 || index > 99)
            continue;
        result.push_back({static_cast<int>(index), std::move(*wage),
                          accounts.FieldByName("Faktor").AsFloat(),
                          static_cast<int>(accounts.FieldByName("Dez").AsInteger())});
    }
    return result;
}

// The ten fixed header lines. Record description 1 lists period, value, key, wage type and person
// number, in the same order in which MovementLine writes its fields after the leading "1;".
std::vector<std::string> HeaderLines(const SystemSettings& settings)
{
    return {
        "[Allgemein]",
        "Ziel=LODAS",
        "BeraterNr=" + settings.ExportBerater,
        "MandantenNr=" + settings.ExportMandant,
        "Datumsformat=TT.MM.JJJJ",
        "",
        "[Satzbeschreibung]",
        "1;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;bs_wert_butab#bwd;bs_nr#bwd;"
        "la_eigene#bwd;pnr#bwd",
        "",
        "[Bewegungsdaten]",
    };
}

} // namespace

std::optional<WageType> SplitLohnart(std::string_view lohnart)
{
    if (!HasNonBlank(lohnart))
        return std::nullopt;
    // Only the first ";" splits the text. For " 1000 ; ABCDEFGHIJKL" the result is "1000" with key
    // "ABCDEFGHIJ". Utf8Offset measures the 10 characters in bytes, so a multi-byte character is
    // never cut.
    const auto semicolon = lohnart.find(';');
    if (semicolon == std::string_view::npos)
        return WageType{TrimBlanks(lohnart), "01"};
    const std::string_view rest = lohnart.substr(semicolon + 1);
    return WageType{TrimBlanks(lohnart.substr(0, semicolon)),
                    TrimBlanks(rest.substr(0, Utf8Offset(rest, KeyLength)))};
}

std::string MovementLine(double monthStart, double value, double faktor, int dez,
                         const WageType& wage, int persNr)
{
    // std::max turns a negative `dez` into 0 decimals. Every line ends with ";", including after
    // the person number.
    return "1;" + DateToDMY4(monthStart) + ";" + FloatToStrW(value * faktor, 0, std::max(dez, 0))
        + ";" + wage.key + ";" + wage.lohnart + ";" + IntToStrW(persNr, 0) + ";";
}

PayrollExport WriteLodasLines(db::Connection& db, int year, int month,
                              const SystemSettings& settings)
{
    PayrollExport run;
    // The header is set first, so an invalid month still returns a run holding the header lines.
    run.lines = HeaderLines(settings);
    // A month outside 1..12 never reaches EncodeDate. A year that EncodeDate rejects also leaves
    // the header only.
    const auto monthStart = month >= 1 && month <= 12 ? EncodeDate(year, month, 1) : std::nullopt;
    if (!monthStart)
        return run;
    run.monthStart = *monthStart;

    // The accounts are read before k_mon is opened, because they decide which month columns that
    // table must declare.
    const std::vector<Account> accounts = ExportedAccounts(db);

    db::Table persons(db, "prs_main.adt");
    persons.SetDeclaredFields({"PersNr", "Aktiv"});
    persons.SetIndexFieldNames("PERSNR");
    EnsureOpen(persons);

    // Persnr and Datum are declared because FindKey below searches on them.
    std::vector<std::string> monthFields = {"Persnr", "Datum"};
    // Several accounts may share a column; each is declared once.
    for (const Account& account : accounts)
        if (std::find(monthFields.begin(), monthFields.end(), ColumnName(account.index))
            == monthFields.end())
            monthFields.push_back(ColumnName(account.index));
    db::Table months(db, "k_mon.adt");
    months.SetDeclaredFields(std::move(monthFields));
    months.SetIndexFieldNames("PERSNR;DATUM");
    EnsureOpen(months);

    for (persons.First(); !persons.Eof(); persons.Next()) {
        if (!persons.FieldByName("Aktiv").AsBoolean())
            continue;
        const int persNr = static_cast<int>(persons.FieldByName("PersNr").AsInteger());
        // A person without a k_mon row for this month start gives no lines and is not counted.
        if (!months.FindKey({db::Value(persNr), db::Value(run.monthStart)}))
            continue;
        bool written = false;
        for (const Account& account : accounts) {
            // The threshold is judged before the factor: a factor of 0 still writes a zero.
            const double value = months.FieldByName(ColumnName(account.index)).AsFloat();
            // Written as a negated comparison so that a NaN value is skipped too, since any
            // comparison with NaN is false.
            if (!(std::fabs(value) > ValueThreshold))
                continue;
            run.lines.push_back(MovementLine(run.monthStart, value, account.faktor, account.dez,
                                             account.wage, persNr));
            ++run.records;
            written = true;
        }
        // `persons` counts only those people who got at least one movement line.
        if (written)
            ++run.persons;
    }
    return run;
}

std::string ExportFileBytes(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const auto& line : lines)
        bytes += Utf8ToCp1252(line) + "\r\n";
    return bytes;
}

Result<void> SaveExportFile(const std::string& path, const std::vector<std::string>& lines)
{
    const std::string bytes = ExportFileBytes(lines);
    // Any failure, whatever its reason, is the one message the clerk knows.
    if (!SaveWholeFile(NativePath(path), bytes))
        return Failure{WriteError};
    return {};
}

std::vector<std::string> ExportSummary(const PayrollExport& run, const std::string& path)
{
    return {
        "Export",
        "Datei " + path,
        "Monat " + DateToDMY4(run.monthStart),
        std::to_string(run.persons) + " Personen",
        std::to_string(run.records) + " Datensätze",
    };
}

ExportRun RunPayrollExport(db::Connection& db, int year, int month, const SystemSettings& settings)
{
    // These checks run before WriteLodasLines because that function quietly returns a header-only
    // run for a bad date.
    ExportRun run;
    // A year typed beyond the calendar would write a file for a month that does not exist.
    if (month < 1 || month > 12 || !EncodeDate(year, month, 1)) {
        run.error = "Ungültiges Jahr";
        return run;
    }
    // Without a target a run would report its counts and write nothing.
    if (!HasNonBlank(settings.ExportDatei)) {
        run.error = NoExportFile;
        return run;
    }
    run.data = WriteLodasLines(db, year, month, settings);
    // The summary is made before saving, so it is filled even when the write fails and `error` is
    // set.
    run.summary = ExportSummary(run.data, settings.ExportDatei);
    const auto saved = SaveExportFile(settings.ExportDatei, run.data.lines);
    if (saved)
        run.written = true;
    else
        run.error = saved.Error();
    return run;
}

} // namespace kavor::output
