// table_export.h: the table export of a document's texts. Texts of a page whose y lie within 0.5 mm
// of the previous text form one row; the first row names the fields, every later row is one
// record. Rows are written as CSV (semicolons), tab-separated text, HTML or an Excel workbook.
#pragma once

#include "result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavor::output {

class OutputDocument;

enum OutputExportType : int {
    ExportExcel = 0,
    ExportCsv = 1,
    ExportText = 2,
    ExportHtml = 3,
    ExportClipboard = 4,
};

// Default file extensions of the types 0 to 3.
inline constexpr const char* ExportFileTypes[4] = {"XLSX", "CSV", "TXT", "HTM"};

// Rows of cells joined by a TAB, and the largest cell count of a row.
struct ExportRows
{
    std::vector<std::string> rows; // UTF-8
    int fieldCount = 0;
};

// The texts of every page's own stream (never the header or footer streams), as recorded:
// placeholders such as "\PN" stay as they are. The previous y carries over from page to page.
ExportRows CollectTextRows(const OutputDocument& doc);

// One whole German number: "1.234,56", "-12", "0,5", "1234" hold; "", "1.23", ".5", "1,2a",
// "1,2,3", "1.234,5,6", a lone "," or "-" do not (at most one "," and at least one digit).
bool IsGermanNumber(std::string_view text);
// The number a converted cell of the Excel export holds: digits with "-" and "." only, read in
// the C form ("12.5"); nothing for any other text.
std::optional<double> ExcelNumber(const std::string& cell);

// The first row's cells as field names, then one record per later row with that row's own cells;
// a German number (one a double holds) loses its "." and gets "." for its ",", any other cell
// stays as printed. The table holds the document's texts, not its rows times its widest row, and
// so do the files written from it (below).
struct ExportTableData
{
    std::string title;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> records;
    // Per record, the cells converted from a German number (a record without any may have no
    // entries): only these go into an Excel sheet as numbers. A report's text "1.23" or "10.11"
    // is no German number and stays the text it is.
    std::vector<std::vector<bool>> numbers;
    int fieldCount = 0; // the most cells of a document's row

    // fieldCount, or more when a line has more cells.
    std::size_t Columns() const;
    bool IsNumber(std::size_t record, std::size_t column) const;
};
ExportTableData MakeExportTable(const ExportRows& rows, std::string_view title);

// The most columns and rows an Excel sheet holds; a wider or longer table is refused with a
// German message that names the bound. A cell holds at most MaxExcelCellCharacters characters: a
// longer one is refused naming the cell ("Zelle C7"), and no file is written, for a cell cut
// short would lose part of the document unseen in a file that looks complete.
inline constexpr std::size_t MaxExcelColumns = 16'384;
inline constexpr std::size_t MaxExcelRows = 1'048'576;
inline constexpr std::size_t MaxExcelCellCharacters = 32'767;
// The most bytes of text the export puts on the clipboard.
inline constexpr std::size_t MaxClipboardBytes = std::size_t{64} << 20;

// The file contents (UTF-8). CSV quotes a cell holding ";", a quote or a line break; the text
// export replaces a TAB or line break inside a cell by a blank. The line of field names has a
// cell for every column (empty ones added), so that a program that counts the columns on the
// first line finds them all; a record line ends after its own last cell, which a spreadsheet
// reads as empty cells up to the widest line: the file grows with the document's texts, not with
// its lines times its widest line. HTML escapes its cells and shows the title and the export date
// (today, "dd.mm.yyyy") above the table; a line that lacks more than one cell ends with one cell
// spanning them.
std::string CsvText(const ExportTableData& table);
std::string TabText(const ExportTableData& table);
std::string HtmlText(const ExportTableData& table, std::string_view today);
// TabText for the clipboard; a text beyond MaxClipboardBytes is refused with a German message.
Result<std::string> ClipboardText(const ExportTableData& table);

// The bytes of a CSV or text file as a spreadsheet program on a German desktop reads them when it
// opens the file: the single-byte code page (Windows-1252), which it assumes for a file without a
// byte-order mark, so "Übertrag" stays "Übertrag". A text holding a character that code page
// lacks ("Ł") is written as UTF-8 behind a byte-order mark instead, which the program reads as
// UTF-8: no character becomes "?".
std::string SpreadsheetTextBytes(std::string_view text);

// The progress window of a file export moves one step for each this many bytes of the table's
// lines (as the text export counts them).
inline constexpr std::size_t ExportProgressStepBytes = std::size_t{1} << 20;

// Writes the type's file (CSV and text as SpreadsheetTextBytes, HTML as UTF-8 with its charset
// named, or Excel); a converted German number becomes a number cell in Excel, every other cell a
// text cell that a spreadsheet shows as printed (a text "_x0041_" too, which the file format
// would read as the escape of "A"). The lines go to the file one by one under a progress window
// with "Abbruch" (OutputCancelledText); the first line the file does not take (a full disk) ends
// the export at once. The file is complete or not there, and an older one stays: an Excel workbook
// is read back and must hold every cell as written, for the library reports success for a sheet
// that lost rows in its temporary files (a full temporary folder). The clipboard type has no file
// and fails here; a table beyond Excel's bounds, or a cell beyond its length, is refused for Excel;
// running out of memory gives OutOfMemoryText.
Result<void> WriteExportFile(const ExportTableData& table, int type,
                             const std::filesystem::path& file, std::string_view today);

// The type to use for an export-type value: any value outside 0 to 4 exports CSV.
int EffectiveExportType(int value);

// A JPEG base name: the chosen name without its last "." and what follows; a name whose only "."
// is its first character stays whole.
std::filesystem::path JpegBaseName(const std::filesystem::path& chosen);

} // namespace kavor::output
