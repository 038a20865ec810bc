#include "output/table_export.h"

#include "output/command_stream.h"
#include "output/output.h"

#include "codepage.h"
#include "number_text.h"

#include <xlsxwriter.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <locale.h>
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

std::string JoinLines(const ExportTableData& table, const char* separator,
                      std::string (*cell)(const std::string&))
{
    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                out += separator;
            out += cell(cells[i]);
        }
        out += "\r\n";
    };
    line(table.names);
    for (const auto& r : table.records)
        line(r);
    return out;
}

Result<void> WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        return Failure{"Datei kann nicht geschrieben werden: " + file.string()};
    return {};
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

Result<void> WriteXlsx(const ExportTableData& table, const std::filesystem::path& file,
                       std::string_view today)
{
    const CNumericScope cNumbers;
    const std::string name = file.string();
    lxw_workbook* workbook = workbook_new(name.c_str());
    if (!workbook)
        return Failure{"Datei kann nicht geschrieben werden: " + name};
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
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
    if (workbook_close(workbook) != LXW_NO_ERROR)
        return Failure{"Datei kann nicht geschrieben werden: " + name};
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

ExportTableData MakeExportTable(const ExportRows& rows, std::string_view title)
{
    ExportTableData table;
    table.title = title;
    const auto count = static_cast<std::size_t>(std::max(rows.fieldCount, 0));
    if (rows.rows.empty())
        return table;
    const auto first = SplitTabs(rows.rows.front());
    for (std::size_t i = 0; i < count; ++i)
        table.names.push_back(i < first.size() ? first[i] : std::string());
    for (std::size_t r = 1; r < rows.rows.size(); ++r) {
        const auto cells = SplitTabs(rows.rows[r]);
        std::vector<std::string> record;
        for (std::size_t i = 0; i < count; ++i)
            record.push_back(i < cells.size() ? ConvertNumber(cells[i]) : std::string());
        table.records.push_back(std::move(record));
    }
    return table;
}

std::string CsvText(const ExportTableData& table)
{
    return JoinLines(table, ";", CsvCell);
}

std::string TabText(const ExportTableData& table)
{
    return JoinLines(table, "\t", PlainCell);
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
    std::string out = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>"
        + HtmlEscape(table.title) + "</title>\r\n</head>\r\n<body>\r\n<h1>"
        + HtmlEscape(table.title) + "</h1>\r\n<p>" + HtmlEscape(today)
        + "</p>\r\n<table border=\"1\">\r\n<tr>";
    for (const auto& name : table.names)
        out += "<th>" + HtmlEscape(name) + "</th>";
    out += "</tr>\r\n";
    for (const auto& record : table.records) {
        out += "<tr>";
        for (const auto& cell : record) {
            // Numbers keep their column alignment: right.
            const bool number =
                !cell.empty() && cell.find_first_not_of("-0123456789.") == std::string::npos;
            out += (number ? "<td align=\"right\">" : "<td>") + HtmlEscape(cell) + "</td>";
        }
        out += "</tr>\r\n";
    }
    return out + "</table>\r\n</body>\r\n</html>\r\n";
}

Result<void> WriteExportFile(const ExportTableData& table, int type,
                             const std::filesystem::path& file, std::string_view today)
{
    switch (EffectiveExportType(type)) {
    case ExportExcel:
        return WriteXlsx(table, file, today);
    case ExportCsv:
        return WriteBytes(file, SpreadsheetTextBytes(CsvText(table)));
    case ExportText:
        return WriteBytes(file, SpreadsheetTextBytes(TabText(table)));
    case ExportHtml:
        return WriteBytes(file, HtmlText(table, today));
    default:
        return Failure{"Die Zwischenablage ist keine Datei."};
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
