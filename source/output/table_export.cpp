#include "output/table_export.h"

#include "output/command_stream.h"
#include "output/output.h"
#include "output/page_images.h"

#include "codepage.h"
#include "number_text.h"
#include "save_file.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <new>
#include <sstream>
#include <variant>

namespace kavor::output {

namespace {

std::vector<std::string> SplitTabs(const std::string& row)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = row.find('\t', start);
        cells.push_back(
            row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return cells;
        start = tab + 1;
    }
}

std::string ConvertNumber(const std::string& cell)
{
    if (!IsGermanNumber(cell))
        return cell;
    std::string out;
    for (char c : cell) {
        if (c == '.')
            continue;
        out += c == ',' ? '.' : c;
    }
    return out;
}

std::string CsvCell(const std::string& cell)
{
    if (cell.find_first_of(";\"\r\n") == std::string::npos)
        return cell;
    std::string out = "\"";
    for (char c : cell) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string PlainCell(const std::string& cell)
{
    std::string out = cell;
    for (char& c : out) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

std::string HtmlEscape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One line of `columns` cells joined by the separator, each as `cell` writes it; the cells the
// line lacks are empty.
void AppendLine(std::string& out, const std::vector<std::string>& cells, std::size_t columns,
                char separator, std::string (*cell)(const std::string&))
{
    for (std::size_t i = 0; i < columns; ++i) {
        if (i > 0)
            out += separator;
        if (i < cells.size())
            out += cell(cells[i]);
    }
    out += "\r\n";
}

// Every line of the table in order, handed to `line` one at a time.
template <typename Line>
void ForEachLine(const ExportTableData& table, char separator,
                 std::string (*cell)(const std::string&), Line&& line)
{
    const std::size_t columns = table.Columns();
    std::string text;
    auto one = [&](const std::vector<std::string>& cells) {
        text.clear();
        AppendLine(text, cells, columns, separator, cell);
        line(text);
    };
    one(table.names);
    for (const auto& r : table.records)
        one(r);
}

std::string JoinLines(const ExportTableData& table, char separator,
                      std::string (*cell)(const std::string&))
{
    std::string out;
    ForEachLine(table, separator, cell, [&](const std::string& line) { out += line; });
    return out;
}

bool InCodePage(std::string_view text)
{
    return Cp1252ToUtf8(Utf8ToCp1252(text)) == text;
}

// Whether every cell keeps its characters in the single-byte code page (SpreadsheetTextBytes).
bool TableInCodePage(const ExportTableData& table)
{
    auto all = [](const std::vector<std::string>& cells) {
        return std::all_of(cells.begin(), cells.end(),
                           [](const std::string& c) { return InCodePage(c); });
    };
    return all(table.names)
        && std::all_of(table.records.begin(), table.records.end(),
                       [&](const std::vector<std::string>& r) { return all(r); });
}

// CSV or text, line by line, in the form SpreadsheetTextBytes gives the whole text.
void WriteSpreadsheetText(std::ostream& out, const ExportTableData& table, char separator,
                          std::string (*cell)(const std::string&))
{
    const bool singleByte = TableInCodePage(table);
    if (!singleByte)
        out << "\xEF\xBB\xBF";
    ForEachLine(table, separator, cell, [&](const std::string& line) {
        if (singleByte)
            out << Utf8ToCp1252(line);
        else
            out << line;
    });
}

std::string HtmlHead(const ExportTableData& table, std::string_view today)
{
    return "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>"
        + HtmlEscape(table.title) + "</title>\r\n</head>\r\n<body>\r\n<h1>"
        + HtmlEscape(table.title) + "</h1>\r\n<p>" + HtmlEscape(today)
        + "</p>\r\n<table border=\"1\">\r\n";
}

constexpr const char* HtmlFoot = "</table>\r\n</body>\r\n</html>\r\n";

// One row of `columns` cells; more than one missing cell is one cell spanning them, so a long
// table under one wide line does not grow by a cell for every column it lacks.
std::string HtmlRow(const std::vector<std::string>& cells, std::size_t columns, bool names)
{
    std::string out = "<tr>";
    for (const auto& cell : cells) {
        // Numbers keep their column alignment: right.
        const bool number =
            !names && !cell.empty() && cell.find_first_not_of("-0123456789.") == std::string::npos;
        const char* open = names ? "<th>" : number ? "<td align=\"right\">" : "<td>";
        out += open + HtmlEscape(cell) + (names ? "</th>" : "</td>");
    }
    const std::size_t missing = columns > cells.size() ? columns - cells.size() : 0;
    const char* tag = names ? "th" : "td";
    if (missing == 1)
        out += std::string("<") + tag + "></" + tag + ">";
    else if (missing > 1)
        out +=
            std::string("<") + tag + " colspan=\"" + std::to_string(missing) + "\"></" + tag + ">";
    return out + "</tr>\r\n";
}

void WriteHtml(std::ostream& out, const ExportTableData& table, std::string_view today)
{
    const std::size_t columns = table.Columns();
    out << HtmlHead(table, today) << HtmlRow(table.names, columns, true);
    for (const auto& record : table.records)
        out << HtmlRow(record, columns, false);
    out << HtmlFoot;
}

// The spreadsheet library prints its numbers (cell values, margins, column widths) with the C
// library, whose numeric locale the desktop sets: a German desktop would write "1234,5" into the
// sheet XML. This thread uses the "C" numbers while the guard lives, whatever the desktop says.
class CNumericScope
{
public:
    CNumericScope()
    {
        if (locale_t base = duplocale(LC_GLOBAL_LOCALE)) {
            m_locale = newlocale(LC_NUMERIC_MASK, "C", base);
            if (!m_locale)
                freelocale(base);
        }
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~CNumericScope()
    {
        if (m_locale) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t m_locale = nullptr;
    locale_t m_previous = nullptr;
};

// The refusal of a table beyond an Excel sheet's bounds; empty when it fits.
std::optional<std::string> BeyondExcel(const ExportTableData& table)
{
    const std::string choose = " Bitte in den Optionen ein anderes Exportformat wählen.";
    const std::size_t columns = table.Columns();
    if (columns > MaxExcelColumns)
        return "Die Tabelle hat " + GroupedNumber(columns) + " Spalten, eine Excel-Datei höchstens "
            + GroupedNumber(MaxExcelColumns) + "." + choose;
    // The title and the field names take a line each.
    const std::size_t rows = table.records.size() + 2;
    if (rows > MaxExcelRows)
        return "Die Tabelle hat " + GroupedNumber(rows) + " Zeilen, eine Excel-Datei höchstens "
            + GroupedNumber(MaxExcelRows) + "." + choose;
    return std::nullopt;
}

// The sheet is written row by row to the library's temporary file (its constant-memory mode),
// not held as cells until the end.
Result<void> WriteXlsx(const ExportTableData& table, const std::filesystem::path& target,
                       const std::filesystem::path& file, std::string_view today)
{
    const CNumericScope cNumbers;
    const std::string name = file.string();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // Freed unwritten when the sheet cannot be completed (no memory for a cell's text).
    struct WorkbookFree
    {
        void operator()(lxw_workbook* w) const { lxw_workbook_free(w); }
    };
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook(workbook_new_opt(name.c_str(), &options));
    if (!workbook)
        return Failure{"Datei kann nicht geschrieben werden: " + target.string()};
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
    lxw_format* bold = workbook_add_format(workbook.get());
    format_set_bold(bold);
    lxw_row_t row = 0;
    // The title and the export date head the sheet, then the field names.
    const std::string head =
        table.title.empty() ? std::string(today) : table.title + " " + std::string(today);
    worksheet_write_string(sheet, row++, 0, head.c_str(), bold);
    for (std::size_t c = 0; c < table.names.size(); ++c)
        worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), table.names[c].c_str(), bold);
    ++row;
    for (const auto& record : table.records) {
        for (std::size_t c = 0; c < record.size(); ++c) {
            const std::string& cell = record[c];
            const auto col = static_cast<lxw_col_t>(c);
            if (const auto number = ExcelNumber(cell))
                worksheet_write_number(sheet, row, col, *number, nullptr);
            else if (!cell.empty())
                worksheet_write_string(sheet, row, col, cell.c_str(), nullptr);
        }
        ++row;
    }
    // Closing writes the file and frees the workbook, also when it fails.
    if (workbook_close(workbook.release()) != LXW_NO_ERROR)
        return Failure{"Datei kann nicht geschrieben werden: " + target.string()};
    return {};
}

} // namespace

ExportRows CollectTextRows(const OutputDocument& doc)
{
    ExportRows out;
    double previousY = 0;
    std::string row;
    int cells = 0;
    auto flush = [&] {
        if (!row.empty()) {
            out.rows.push_back(row);
            out.fieldCount = std::max(out.fieldCount, cells);
        }
        row.clear();
        cells = 0;
    };
    for (const tpage& page : doc.Pages) {
        RecordReader reader(page.Stream, doc.LoadedV001);
        while (auto record = reader.Next()) {
            const auto* text = std::get_if<TextRecord>(&*record);
            if (!text)
                continue;
            if (std::fabs(previousY - text->y) > 0.5) {
                previousY = text->y;
                flush();
            }
            if (!row.empty())
                row += '\t';
            row += FromStreamText(text->text);
            ++cells;
        }
        // Each page's stream ends its last row.
        flush();
    }
    return out;
}

std::optional<double> ExcelNumber(const std::string& cell)
{
    if (cell.find_first_not_of("-0123456789.") != std::string::npos)
        return std::nullopt;
    return ParseCNumber(cell);
}

bool IsGermanNumber(std::string_view text)
{
    if (text.empty())
        return false;
    if (text.front() == '-')
        text.remove_prefix(1);
    bool groups = false;
    int digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            if (digits == 0 || (groups && digits != 3))
                return false;
            groups = true;
            digits = 0;
        } else if (c == ',') {
            if (groups && digits != 3)
                return false;
            groups = false;
        } else {
            return false;
        }
    }
    return !groups || digits == 3;
}

std::size_t ExportTableData::Columns() const
{
    std::size_t columns = std::max(static_cast<std::size_t>(std::max(fieldCount, 0)), names.size());
    for (const auto& record : records)
        columns = std::max(columns, record.size());
    return columns;
}

ExportTableData MakeExportTable(const ExportRows& rows, std::string_view title)
{
    ExportTableData table;
    table.title = title;
    if (rows.rows.empty())
        return table;
    table.fieldCount = std::max(rows.fieldCount, 0);
    const auto count = static_cast<std::size_t>(table.fieldCount);
    table.names = SplitTabs(rows.rows.front());
    if (table.names.size() > count)
        table.names.resize(count);
    table.records.reserve(rows.rows.size() - 1);
    for (std::size_t r = 1; r < rows.rows.size(); ++r) {
        auto cells = SplitTabs(rows.rows[r]);
        if (cells.size() > count)
            cells.resize(count);
        for (auto& cell : cells)
            cell = ConvertNumber(cell);
        table.records.push_back(std::move(cells));
    }
    return table;
}

std::string CsvText(const ExportTableData& table)
{
    return JoinLines(table, ';', CsvCell);
}

std::string TabText(const ExportTableData& table)
{
    return JoinLines(table, '\t', PlainCell);
}

Result<std::string> ClipboardText(const ExportTableData& table)
{
    const std::size_t columns = table.Columns();
    std::size_t bytes = 0;
    auto count = [&](const std::vector<std::string>& cells) {
        bytes += (columns > 0 ? columns - 1 : 0) + 2;
        for (const auto& cell : cells)
            bytes += cell.size();
    };
    count(table.names);
    for (const auto& record : table.records)
        count(record);
    if (bytes > MaxClipboardBytes)
        return Failure{"Die Tabelle ist für die Zwischenablage zu groß (mehr als "
                       + std::to_string(MaxClipboardBytes >> 20)
                       + " MB). Bitte in den Optionen ein Exportformat mit Datei wählen."};
    return TabText(table);
}

std::string SpreadsheetTextBytes(std::string_view text)
{
    std::string bytes = Utf8ToCp1252(text);
    // Every character came through when the bytes read back as the text: else "?" stands for a
    // lost one, and the file keeps them all as UTF-8, marked so that the program reads it so.
    if (Cp1252ToUtf8(bytes) == text)
        return bytes;
    return "\xEF\xBB\xBF" + std::string(text);
}

std::string HtmlText(const ExportTableData& table, std::string_view today)
{
    std::ostringstream out;
    WriteHtml(out, table, today);
    return std::move(out).str();
}

Result<void> WriteExportFile(const ExportTableData& table, int type,
                             const std::filesystem::path& file, std::string_view today)
{
    const int effective = EffectiveExportType(type);
    try {
        if (effective == ExportClipboard)
            return Failure{"Die Zwischenablage ist keine Datei."};
        if (effective == ExportExcel) {
            if (auto beyond = BeyondExcel(table))
                return Failure{std::move(*beyond)};
            // The library writes its file by name: a scratch file, put in place by the rules.
            SaveFileByName excel(file);
            if (!excel.IsOpen())
                return excel.Failure();
            if (auto written = WriteXlsx(table, file, excel.ScratchPath(), today); !written)
                return written;
            return excel.Commit();
        }
        SaveFile part(file);
        if (!part.IsOpen())
            return part.Failure();
        switch (effective) {
        case ExportCsv:
            WriteSpreadsheetText(part.Out(), table, ';', CsvCell);
            break;
        case ExportText:
            WriteSpreadsheetText(part.Out(), table, '\t', PlainCell);
            break;
        default:
            WriteHtml(part.Out(), table, today);
            break;
        }
        return part.Commit();
    } catch (const std::bad_alloc&) {
        return Failure{OutOfMemoryText("den Export")};
    }
}

int EffectiveExportType(int value)
{
    return value >= ExportExcel && value <= ExportClipboard ? value : ExportCsv;
}

std::filesystem::path JpegBaseName(const std::filesystem::path& chosen)
{
    const std::string name = chosen.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return chosen;
    return chosen.parent_path() / name.substr(0, dot);
}

} // namespace kavor::output
