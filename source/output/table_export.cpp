#include "output/table_export.h"

#include "output/command_stream.h"
#include "output/output.h"
#include "output/page_images.h"

#include "shell/divdialogs.h"

#include "codepage.h"
#include "number_text.h"
#include "save_file.h"

#include <minizip/unzip.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale.h>
#include <memory>
#include <new>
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

// A German number (IsGermanNumber) in the C form: without its thousands dots, "." for ",".
std::string ConvertNumber(const std::string& cell)
{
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

// The bytes of one line of the text export (cells joined by a TAB, then CRLF) with at least
// `columns` cells: the measure of the progress and of the clipboard's bound.
std::size_t LineBytes(const std::vector<std::string>& cells, std::size_t columns)
{
    const std::size_t count = std::max(cells.size(), columns);
    std::size_t bytes = (count > 0 ? count - 1 : 0) + 2;
    for (const auto& cell : cells)
        bytes += cell.size();
    return bytes;
}

// Every line of the table in order, the field names first: `line`(cells, names) says whether to
// go on. False when a line stopped it.
template <typename Line> bool ForEachLine(const ExportTableData& table, Line&& line)
{
    if (!line(table.names, true))
        return false;
    for (const auto& record : table.records) {
        if (!line(record, false))
            return false;
    }
    return true;
}

// The columns a CSV or text line is filled up to: the names line has every column of the table,
// so that a program that counts the columns on the first line finds them all; a record ends
// after its own last cell, which a spreadsheet reads as empty cells up to the widest line. So the
// file grows with the texts, not with the lines times the widest line.
std::size_t TextColumns(const ExportTableData& table, bool names)
{
    return names ? table.Columns() : 0;
}

std::size_t TableBytes(const ExportTableData& table)
{
    std::size_t bytes = 0;
    ForEachLine(table, [&](const std::vector<std::string>& cells, bool names) {
        bytes += LineBytes(cells, TextColumns(table, names));
        return true;
    });
    return bytes;
}

// One line of at least `columns` cells joined by the separator, each as `cell` writes it.
void AppendLine(std::string& out, const std::vector<std::string>& cells, std::size_t columns,
                char separator, std::string (*cell)(const std::string&))
{
    const std::size_t count = std::max(cells.size(), columns);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += separator;
        if (i < cells.size())
            out += cell(cells[i]);
    }
    out += "\r\n";
}

std::string JoinLines(const ExportTableData& table, char separator,
                      std::string (*cell)(const std::string&))
{
    std::string out;
    ForEachLine(table, [&](const std::vector<std::string>& cells, bool names) {
        AppendLine(out, cells, TextColumns(table, names), separator, cell);
        return true;
    });
    return out;
}

// How a file export ended before its close.
enum class Outcome {
    Complete,
    Failed,    // the file took a line no more (a full disk)
    Cancelled, // "Abbruch"
};

// The progress window of a file export, with "Abbruch": the bar moves by the bytes of the lines
// done (LineBytes), one step each ExportProgressStepBytes.
class ExportProgress
{
public:
    explicit ExportProgress(const ExportTableData& table)
        : m_table(table)
        , m_progress("Export wird geschrieben", TableBytes(table) / ExportProgressStepBytes)
    {
    }

    // After a line: false once "Abbruch" was pressed, at this step or an earlier one.
    bool LineDone(const std::vector<std::string>& cells, bool names)
    {
        m_pending += LineBytes(cells, TextColumns(m_table, names));
        for (; m_pending >= ExportProgressStepBytes; m_pending -= ExportProgressStepBytes) {
            if (!m_progress.PageDone())
                return false;
        }
        return !ProgressCancelled();
    }

private:
    const ExportTableData& m_table;
    PageProgress m_progress;
    std::size_t m_pending = 0;
};

// Each line that `text`(line, cells, names) makes of a line of the table goes to the file as it
// is made; the first line the file does not take ends the export, and so does "Abbruch".
template <typename Text>
Outcome LinesToFile(std::ostream& out, const ExportTableData& table, ExportProgress& progress,
                    Text&& text)
{
    std::string line;
    Outcome outcome = Outcome::Complete;
    ForEachLine(table, [&](const std::vector<std::string>& cells, bool names) {
        line.clear();
        text(line, cells, names);
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        if (!out)
            outcome = Outcome::Failed;
        else if (!progress.LineDone(cells, names))
            outcome = Outcome::Cancelled;
        return outcome == Outcome::Complete;
    });
    return outcome;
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
Outcome WriteSpreadsheetText(std::ostream& out, const ExportTableData& table, char separator,
                             std::string (*cell)(const std::string&), ExportProgress& progress)
{
    const bool singleByte = TableInCodePage(table);
    if (!singleByte)
        out << "\xEF\xBB\xBF";
    return LinesToFile(out, table, progress,
                       [&](std::string& line, const std::vector<std::string>& cells, bool names) {
                           AppendLine(line, cells, TextColumns(table, names), separator, cell);
                           if (singleByte)
                               line = Utf8ToCp1252(line);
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

Outcome WriteHtml(std::ostream& out, const ExportTableData& table, std::string_view today,
                  ExportProgress& progress)
{
    const std::size_t columns = table.Columns();
    out << HtmlHead(table, today);
    const Outcome rows = LinesToFile(out, table, progress,
                                     [&](std::string& line, const std::vector<std::string>& cells,
                                         bool names) { line = HtmlRow(cells, columns, names); });
    if (rows != Outcome::Complete)
        return rows;
    out << HtmlFoot;
    return out ? Outcome::Complete : Outcome::Failed;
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

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A text as it goes to the library for a text cell. A spreadsheet reads "_x0041_" in a cell (an
// underscore, "x", four hex digits, an underscore) as the character it names, "A", and the
// library writes a text as given: so an underscore before "x" and four hex digits is written as
// the escape of the underscore, "_x005F_", and the cell shows the text as printed. That is done
// whatever follows the digits, for the library writes a control character after them as
// "_x001F_", whose underscore would close the escape. The library escapes control characters
// only; a version that escaped these underscores as well would fail the read-back of the sheet,
// not write a changed text.
std::string ExcelText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 5 < text.size() && text[i + 1] == 'x'
            && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i + 2),
                           text.begin() + static_cast<std::ptrdiff_t>(i + 6), IsHexDigit)) {
            out += "_x005F_";
            continue;
        }
        out += text[i];
    }
    return out;
}

// The cell a library call refused, as a spreadsheet user names it ("C7"); empty when it took it.
// Out of memory in the library ends the export as out of memory anywhere does. `text` is the
// cell's text, `written` what went to the library (ExcelText).
std::optional<std::string> Refused(lxw_error error, lxw_row_t row, lxw_col_t col,
                                   const std::string* text, const std::string* written)
{
    if (error == LXW_NO_ERROR)
        return std::nullopt;
    if (error == LXW_ERROR_MEMORY_MALLOC_FAILED)
        throw std::bad_alloc();
    char name[LXW_MAX_CELL_NAME_LENGTH];
    lxw_rowcol_to_cell(name, row, col);
    const std::string choose = ". Bitte in den Optionen ein anderes Exportformat wählen.";
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED && text && written) {
        const std::size_t characters = lxw_utf8_strlen(text->c_str());
        if (characters > MaxExcelCellCharacters)
            return "Zelle " + std::string(name) + " hat " + GroupedNumber(characters)
                + " Zeichen, eine Excel-Zelle höchstens " + GroupedNumber(MaxExcelCellCharacters)
                + choose;
        // The text fits, but not with the escapes that keep its "_x0041_" as printed.
        return "Zelle " + std::string(name) + " hat " + GroupedNumber(characters)
            + " Zeichen, in der Excel-Datei " + GroupedNumber(lxw_utf8_strlen(written->c_str()))
            + ", denn dort braucht jedes „_x“ vor vier Hexadezimalziffern (wie in „_x0041_“) 6 "
              "Zeichen mehr; eine Excel-Zelle hält höchstens "
            + GroupedNumber(MaxExcelCellCharacters) + choose;
    }
    return "Zelle " + std::string(name) + " kann nicht in die Excel-Datei geschrieben werden.";
}

// In its constant-memory mode the library writes each finished row to a temporary file of its
// own and does not look at the result; a row lost there (a full disk) would be missing from a
// workbook it calls complete. Whether every row written so far reached that file.
bool SheetRowsStored(lxw_worksheet* sheet)
{
    return !sheet->optimize_tmpfile || std::ferror(sheet->optimize_tmpfile) == 0;
}

// The library writes the last row and the rest of the sheet when the workbook closes; a sheet
// given up before that leaves its temporary file open, whose disk space the system would keep
// until the program ends.
struct WorkbookFree
{
    void operator()(lxw_workbook* workbook) const
    {
        lxw_worksheet* sheet = nullptr;
        STAILQ_FOREACH(sheet, workbook->worksheets, list_pointers)
        {
            if (sheet->optimize_tmpfile) {
                std::fclose(sheet->optimize_tmpfile);
                sheet->optimize_tmpfile = nullptr;
                sheet->file = nullptr;
            }
        }
        lxw_workbook_free(workbook);
    }
};

// Whether an XML text whose first and last bytes these are ends with the end tag of its root
// element.
bool EndsItsRoot(std::string_view head, std::string_view tail)
{
    if (head.starts_with("<?")) {
        const std::size_t declared = head.find("?>");
        if (declared == std::string_view::npos)
            return false;
        head.remove_prefix(declared + 2);
    }
    const std::size_t open = head.find_first_not_of(" \t\r\n");
    if (open == std::string_view::npos || head[open] != '<')
        return false;
    const std::size_t end = head.find_first_of(" \t\r\n/>", open + 1);
    if (end == std::string_view::npos)
        return false;
    const std::string close = "</" + std::string(head.substr(open + 1, end - open - 1)) + ">";
    const std::size_t last = tail.find_last_not_of(" \t\r\n");
    return last != std::string_view::npos && tail.substr(0, last + 1).ends_with(close);
}

// The cells of the sheet in the order the export writes them: the title with the export date
// (A1, bold), the field names (row 2, bold), then one row per record; an empty cell is not
// written. A cell converted from a German number goes in as that number. `cell`(row, column,
// text, number, bold) and `line`(cells, names), called after each line of the table, say whether
// to go on; false when one of them stopped.
template <typename Cell, typename Line>
bool ForEachSheetCell(const ExportTableData& table, const std::string& head, Cell&& cell,
                      Line&& line)
{
    if (!head.empty() && !cell(0, 0, head, std::optional<double>(), true))
        return false;
    lxw_row_t row = 1;
    const auto cells = [&](const std::vector<std::string>& texts, std::size_t record) {
        const bool names = record == SIZE_MAX;
        for (std::size_t c = 0; c < texts.size(); ++c) {
            if (texts[c].empty())
                continue;
            const std::optional<double> number = !names && table.IsNumber(record, c)
                ? ExcelNumber(texts[c])
                : std::optional<double>();
            if (!cell(row, static_cast<lxw_col_t>(c), texts[c], number, names))
                return false;
        }
        ++row;
        return line(texts, names);
    };
    if (!cells(table.names, SIZE_MAX))
        return false;
    for (std::size_t r = 0; r < table.records.size(); ++r) {
        if (!cells(table.records[r], r))
            return false;
    }
    return true;
}

// The text of an XML element's content with its character references resolved; nothing when a
// reference is none the library writes.
std::optional<std::string> XmlText(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] != '&') {
            out += raw[i++];
            continue;
        }
        const std::size_t end = raw.find(';', i);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = raw.substr(i + 1, end - i - 1);
        static constexpr std::pair<std::string_view, char> Named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool known = false;
        for (const auto& [entity, c] : Named) {
            if (name == entity) {
                out += c;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
        i = end + 1;
    }
    return out;
}

// A text as the library stores it in a cell: a control character other than TAB and line feed,
// which XML cannot hold, as "_x001F_".
std::string WithControlsEscaped(const std::string& text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 || c == '\t' || c == '\n') {
            out += c;
            continue;
        }
        out += "_x00";
        out += Hex[byte >> 4];
        out += Hex[byte & 15];
        out += '_';
    }
    return out;
}

// The cells of a sheet part, read one by one from the open part of a container as it unpacks.
class SheetCells
{
public:
    struct Cell
    {
        std::string ref;   // "C7"
        bool text = false; // an inline text, else a number
        std::string value; // as the file holds it, references resolved
    };

    explicit SheetCells(unzFile zip)
        : m_zip(zip)
    {
    }

    // The next cell; nothing at the end of the part, or when it cannot be read (Failed).
    std::optional<Cell> Next()
    {
        for (;;) {
            const std::size_t open = FindCell();
            if (open == std::string::npos) {
                // Keep what may be the start of the next cell's tag.
                m_pos = m_buffer.size() > 2 ? m_buffer.size() - 2 : m_pos;
                if (!Fill())
                    return std::nullopt;
                continue;
            }
            const std::size_t tagEnd = m_buffer.find('>', open);
            const std::size_t close = tagEnd == std::string::npos || m_buffer[tagEnd - 1] == '/'
                ? tagEnd
                : m_buffer.find("</c>", tagEnd);
            if (close == std::string::npos) {
                m_pos = open;
                if (!Fill())
                    return Fail();
                continue;
            }
            std::optional<Cell> cell =
                Parse(std::string_view(m_buffer).substr(open, tagEnd - open),
                      m_buffer[tagEnd - 1] == '/'
                          ? std::string_view()
                          : std::string_view(m_buffer).substr(tagEnd + 1, close - tagEnd - 1));
            m_pos = m_buffer[tagEnd - 1] == '/' ? tagEnd + 1 : close + 4;
            if (!cell)
                return Fail();
            return cell;
        }
    }

    // After the last cell: whether the part unpacks whole with its checksum and ends with its
    // root's end tag, with no cell after the last.
    bool EndsWhole()
    {
        if (m_failed || Next() || m_failed)
            return false;
        return unzCloseCurrentFile(m_zip) == UNZ_OK && EndsItsRoot(m_head, m_tail);
    }

    bool Failed() const { return m_failed; }

private:
    // The most bytes one cell may take in the file: the longest text an Excel cell holds, each
    // character written as the longest reference.
    static constexpr std::size_t MaxCellBytes = 64 * MaxExcelCellCharacters;

    std::optional<Cell> Fail()
    {
        m_failed = true;
        return std::nullopt;
    }

    std::size_t FindCell() const
    {
        for (std::size_t at = m_buffer.find("<c", m_pos); at != std::string::npos;
             at = m_buffer.find("<c", at + 2)) {
            if (at + 2 >= m_buffer.size())
                return std::string::npos;
            const char next = m_buffer[at + 2];
            if (next == ' ' || next == '>' || next == '/')
                return at;
        }
        return std::string::npos;
    }

    // More of the part into the buffer, what was read before m_pos dropped; false at its end.
    bool Fill()
    {
        if (m_end)
            return false;
        m_buffer.erase(0, m_pos);
        m_pos = 0;
        if (m_buffer.size() > MaxCellBytes) {
            m_failed = true;
            return false;
        }
        char chunk[64 * 1024];
        const int got = unzReadCurrentFile(m_zip, chunk, sizeof chunk);
        if (got < 0) {
            m_failed = true;
            return false;
        }
        if (got == 0) {
            m_end = true;
            return false;
        }
        const std::string_view bytes(chunk, static_cast<std::size_t>(got));
        if (m_head.size() < 256)
            m_head.append(bytes.substr(0, 256 - m_head.size()));
        m_tail.append(bytes);
        if (m_tail.size() > 256)
            m_tail.erase(0, m_tail.size() - 256);
        m_buffer.append(bytes);
        return true;
    }

    static std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name)
    {
        const std::string key = " " + std::string(name) + "=\"";
        const std::size_t at = tag.find(key);
        if (at == std::string_view::npos)
            return std::nullopt;
        const std::size_t start = at + key.size();
        const std::size_t end = tag.find('"', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        return tag.substr(start, end - start);
    }

    // The content of the first element `name` in `xml`.
    static std::optional<std::string_view> Element(std::string_view xml, std::string_view name)
    {
        const std::string open = "<" + std::string(name);
        std::size_t at = xml.find(open);
        while (at != std::string_view::npos && at + open.size() < xml.size()
               && xml[at + open.size()] != '>' && xml[at + open.size()] != ' ')
            at = xml.find(open, at + 1);
        if (at == std::string_view::npos)
            return std::nullopt;
        const std::size_t start = xml.find('>', at);
        const std::size_t end = xml.find("</" + std::string(name) + ">", start);
        if (start == std::string_view::npos || end == std::string_view::npos)
            return std::nullopt;
        return xml.substr(start + 1, end - start - 1);
    }

    static std::optional<Cell> Parse(std::string_view tag, std::string_view content)
    {
        Cell cell;
        const auto ref = Attribute(tag, "r");
        if (!ref)
            return std::nullopt;
        cell.ref = *ref;
        const auto type = Attribute(tag, "t");
        cell.text = type.has_value();
        if (type && *type != "inlineStr")
            return std::nullopt;
        const auto raw = cell.text ? Element(content, "t") : Element(content, "v");
        if (!raw)
            return std::nullopt;
        auto value = XmlText(*raw);
        if (!value)
            return std::nullopt;
        cell.value = std::move(*value);
        return cell;
    }

    unzFile m_zip;
    std::string m_buffer, m_head, m_tail;
    std::size_t m_pos = 0;
    bool m_end = false, m_failed = false;
};

// Whether a cell read back holds what the export wrote there.
bool SameCell(const SheetCells::Cell& read, lxw_row_t row, lxw_col_t col, const std::string& text,
              const std::optional<double>& number)
{
    char name[LXW_MAX_CELL_NAME_LENGTH];
    lxw_rowcol_to_cell(name, row, col);
    if (read.ref != name || read.text == number.has_value())
        return false;
    if (number) {
        // The library writes 16 significant digits: the number read back is the one those
        // digits of the written number give.
        const auto back = ParseCNumber(read.value);
        return back && back == ParseCNumber(FormatCNumber(*number, std::chars_format::general, 16));
    }
    const std::string written = ExcelText(text);
    return read.value == written || read.value == WithControlsEscaped(written);
}

// The current part of an open container, unpacked as it is read: whether it unpacks whole, with
// its checksum, and ends with its root element's end tag.
bool PartComplete(unzFile zip)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::vector<char> buffer(64 * 1024);
    std::string head, tail;
    int got = 0;
    while ((got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size())))
           > 0) {
        const auto count = static_cast<std::size_t>(got);
        if (head.size() < 256)
            head.append(buffer.data(), std::min(count, 256 - head.size()));
        tail.append(buffer.data(), count);
        if (tail.size() > 256)
            tail.erase(0, tail.size() - 256);
    }
    // Closing checks the part's checksum.
    return unzCloseCurrentFile(zip) == UNZ_OK && got == 0 && EndsItsRoot(head, tail);
}

// The sheet part, unpacked as it is read: whether it holds exactly the cells the export wrote,
// in their order, and ends whole.
bool SheetComplete(unzFile zip, const ExportTableData& table, const std::string& head)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    SheetCells cells(zip);
    const bool same = ForEachSheetCell(
        table, head,
        [&](lxw_row_t row, lxw_col_t col, const std::string& text,
            const std::optional<double>& number, bool) {
            const auto read = cells.Next();
            return read && SameCell(*read, row, col, text, number);
        },
        [](const std::vector<std::string>&, bool) { return true; });
    if (!same) {
        unzCloseCurrentFile(zip);
        return false;
    }
    return cells.EndsWhole();
}

constexpr const char* SheetPart = "xl/worksheets/sheet1.xml";

// The library closes a workbook without looking at the writes to its own temporary files: on a
// full temporary folder it packs a sheet that lost rows, even from its middle, into a container
// that passes every check of its own and reports success. So the written container is read back:
// every part must be there whole (PartComplete), and the sheet must hold every cell the export
// wrote, as it wrote it (SheetComplete).
bool WorkbookComplete(const std::filesystem::path& file, const ExportTableData& table,
                      const std::string& head)
{
    const std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(file.c_str()), unzClose);
    if (!zip)
        return false;
    bool sheet = false;
    int at = unzGoToFirstFile(zip.get());
    for (; at == UNZ_OK; at = unzGoToNextFile(zip.get())) {
        char name[256] = {};
        if (unzGetCurrentFileInfo64(zip.get(), nullptr, name, sizeof name - 1, nullptr, 0, nullptr,
                                    0)
            != UNZ_OK)
            return false;
        const bool isSheet = std::string_view(name) == SheetPart;
        sheet = sheet || isSheet;
        if (!(isSheet ? SheetComplete(zip.get(), table, head) : PartComplete(zip.get())))
            return false;
    }
    return at == UNZ_END_OF_LIST_OF_FILE && sheet;
}

// The sheet is written row by row to the library's temporary file (its constant-memory mode),
// not held as cells until the end; the library's temporary files go to the system's temporary
// folder. The title and the export date head the sheet (A1), the field names follow in bold
// (row 2), then the records. A cell the library refuses ends the export with a message naming
// it; a row that does not reach the disk, or a workbook that does not read back whole, ends it
// as a write error with its reason: the library's own files lie in the temporary folder, the
// workbook goes to the scratch file.
Result<void> WriteXlsx(const ExportTableData& table, const SaveFileByName& excel,
                       std::string_view today, ExportProgress& progress)
{
    const CNumericScope cNumbers;
    const std::filesystem::path& file = excel.ScratchPath();
    const std::string name = file.string();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    std::error_code noTemporary;
    std::string temporary = std::filesystem::temp_directory_path(noTemporary).string();
    if (!noTemporary)
        options.tmpdir = temporary.data();
    std::uint64_t rowBytes = 0; // what the sheet's rows took in the library's file
    const auto ownFilesFailed = [&](int error) { return excel.OwnFilesFailed(error, rowBytes); };
    // Freed unwritten unless the sheet is completed.
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook(workbook_new_opt(name.c_str(), &options));
    if (!workbook)
        return ownFilesFailed(errno);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
    lxw_format* bold = workbook_add_format(workbook.get());
    if (!sheet || !bold)
        return ownFilesFailed(errno);
    format_set_bold(bold);

    const std::string head =
        table.title.empty() ? std::string(today) : table.title + " " + std::string(today);
    std::optional<std::string> refused;
    Outcome outcome = Outcome::Complete;
    ForEachSheetCell(
        table, head,
        [&](lxw_row_t row, lxw_col_t col, const std::string& text,
            const std::optional<double>& number, bool isBold) {
            lxw_format* format = isBold ? bold : nullptr;
            if (number) {
                refused = Refused(worksheet_write_number(sheet, row, col, *number, format), row,
                                  col, nullptr, nullptr);
                return !refused;
            }
            const std::string written = ExcelText(text);
            refused = Refused(worksheet_write_string(sheet, row, col, written.c_str(), format), row,
                              col, &text, &written);
            return !refused;
        },
        [&](const std::vector<std::string>& cells, bool names) {
            if (!SheetRowsStored(sheet))
                outcome = Outcome::Failed;
            else if (!progress.LineDone(cells, names))
                outcome = Outcome::Cancelled;
            return outcome == Outcome::Complete;
        });
    if (refused)
        return Failure{std::move(*refused)};
    if (outcome == Outcome::Cancelled)
        return Failure{OutputCancelledText};
    // The last row as the close would write it, so that its write is checked too.
    lxw_worksheet_write_single_row(sheet);
    errno = 0;
    const bool flushed = !sheet->optimize_tmpfile || std::fflush(sheet->optimize_tmpfile) == 0;
    const int flushError = errno;
    if (sheet->optimize_tmpfile) {
        const long at = std::ftell(sheet->optimize_tmpfile);
        rowBytes = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    }
    if (outcome == Outcome::Failed || !flushed || !SheetRowsStored(sheet))
        return ownFilesFailed(flushed ? 0 : flushError);
    // Closing writes the file and frees the workbook, also when it fails: the container goes
    // to the scratch file, each part through a temporary file first.
    errno = 0;
    const lxw_error closed = workbook_close(workbook.release());
    const int closeError = errno;
    if (closed == LXW_ERROR_CREATING_TMPFILE)
        return ownFilesFailed(closeError);
    if (closed != LXW_NO_ERROR)
        return excel.WriteFailed(closeError);
    // A write the library lost in its own files, as it does not look at them.
    if (!WorkbookComplete(file, table, head))
        return ownFilesFailed(0);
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

// An optional "-", then digits, where thousands dots may part the digits before the comma into
// groups of three after the first, then at most one "," with digits only after it; at least one
// digit in all. So "1,2,3", "1.234,5,6", a lone "," or "-" and "1,5.000" are texts: read as
// numbers they would go out as "1.2.3", "1234.5.6", "." or "-", and "1.5000".
bool IsGermanNumber(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    bool groups = false; // a "." seen before the comma: the digits since it must be three
    bool comma = false;
    bool anyDigit = false;
    int digits = 0; // since the last "."
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
            anyDigit = true;
        } else if (c == '.') {
            if (comma || digits == 0 || (groups && digits != 3))
                return false;
            groups = true;
            digits = 0;
        } else if (c == ',') {
            if (comma || (groups && digits != 3))
                return false;
            comma = true;
            groups = false;
        } else {
            return false;
        }
    }
    return anyDigit && (!groups || digits == 3);
}

bool ExportTableData::IsNumber(std::size_t record, std::size_t column) const
{
    return record < numbers.size() && column < numbers[record].size() && numbers[record][column];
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
    table.numbers.reserve(rows.rows.size() - 1);
    for (std::size_t r = 1; r < rows.rows.size(); ++r) {
        auto cells = SplitTabs(rows.rows[r]);
        if (cells.size() > count)
            cells.resize(count);
        std::vector<bool> numbers;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (!IsGermanNumber(cells[c]))
                continue;
            // Digits beyond what a number holds ("1" and 400 zeros) stay the text they are.
            std::string converted = ConvertNumber(cells[c]);
            if (!ExcelNumber(converted))
                continue;
            numbers.resize(cells.size());
            numbers[c] = true;
            cells[c] = std::move(converted);
        }
        table.records.push_back(std::move(cells));
        table.numbers.push_back(std::move(numbers));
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
    if (TableBytes(table) > MaxClipboardBytes)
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
    const std::size_t columns = table.Columns();
    std::string out = HtmlHead(table, today);
    ForEachLine(table, [&](const std::vector<std::string>& cells, bool names) {
        out += HtmlRow(cells, columns, names);
        return true;
    });
    return out + HtmlFoot;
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
            ExportProgress progress(table);
            if (auto written = WriteXlsx(table, excel, today, progress); !written)
                return written;
            return excel.Commit();
        }
        SaveFile part(file);
        if (!part.IsOpen())
            return part.Failure();
        ExportProgress progress(table);
        Outcome outcome = Outcome::Complete;
        switch (effective) {
        case ExportCsv:
            outcome = WriteSpreadsheetText(part.Out(), table, ';', CsvCell, progress);
            break;
        case ExportText:
            outcome = WriteSpreadsheetText(part.Out(), table, '\t', PlainCell, progress);
            break;
        default:
            outcome = WriteHtml(part.Out(), table, today, progress);
            break;
        }
        // Either way the helper goes and an older file stays.
        if (outcome == Outcome::Cancelled)
            return Failure{OutputCancelledText};
        if (outcome == Outcome::Failed)
            return part.Failure();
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
