/*
 * Holds the one program-wide message list, created on first use by List(), behind the functions of
 * error.h. Both Add functions append through BoundedLines, which stops at a line or a byte bound.
 * ClearErrorLines and SetErrorText reset it. Each change is told to the one registered observer,
 * either with the new line or with null.
 */
#include "shell/error.h"

#include "codepage.h"
#include "save_file.h"

#include <fstream>
#include <limits>
#include <system_error>

namespace kavor {

const std::string PageSeparator = std::string(1, '\x10') + std::string(16, '-');
const std::string ErrorLinesCutText = "… weitere Zeilen ausgelassen";

namespace {

struct ErrorList
{
    BoundedLines lines{MaxErrorLines, MaxErrorBytes, ErrorLinesCutText};
    // Counts every call, whether its line was kept or left out, and stops at INT_MAX instead of
    // overflowing.
    int count = 0;
    ErrorLinesObserver observer;
    std::size_t kept = 0, keptBytes = 0; // lines kept after the cut line (AddErrorLineKept)
};

ErrorList& List()
{
    static ErrorList list;
    return list;
}

} // namespace

bool BoundedLines::Add(const std::string& line)
{
    if (m_cut)
        return false;
    // Checked before the line is stored: for the error list's 100000 lines, the next Add stores
    // the cut text instead and sets m_cut, even where that text passes the byte bound.
    m_cut = m_lines.size() >= m_maxLines || m_bytes + line.size() > m_maxBytes;
    AddAlways(m_cut ? m_cutText : line);
    return !m_cut;
}

void BoundedLines::AddAlways(std::string line)
{
    m_bytes += line.size();
    m_lines.push_back(std::move(line));
}

void BoundedLines::Clear()
{
    m_lines.clear();
    m_bytes = 0;
    m_cut = false;
}

bool AddErrorLine(const std::string& text)
{
    ErrorList& l = List();
    if (l.count < std::numeric_limits<int>::max())
        ++l.count;
    const std::size_t before = l.lines.Lines().size();
    const bool kept = l.lines.Add(!text.empty() && text[0] == '\x10' ? PageSeparator : text);
    // After the cut Add stores nothing, so the observer hears only of lines that were really
    // appended, the cut text included.
    if (l.observer && l.lines.Lines().size() > before)
        l.observer(&l.lines.Lines().back());
    return kept;
}

bool AddErrorLineKept(const std::string& text)
{
    ErrorList& l = List();
    if (!l.lines.Cut())
        return AddErrorLine(text);
    // Lines past the cut have their own bounds and go through AddAlways, so a text starting with
    // code 16 is not turned into PageSeparator here.
    if (l.kept >= MaxKeptErrorLines || l.keptBytes + text.size() > MaxKeptErrorBytes)
        return false;
    ++l.kept;
    l.keptBytes += text.size();
    if (l.count < std::numeric_limits<int>::max())
        ++l.count;
    l.lines.AddAlways(text);
    if (l.observer)
        l.observer(&l.lines.Lines().back());
    return true;
}

void ClearErrorLines()
{
    ErrorList& l = List();
    l.lines.Clear();
    l.kept = l.keptBytes = 0;
    l.count = 0;
    if (l.observer)
        l.observer(nullptr);
}

void SetErrorText(const std::string& text)
{
    ErrorList& l = List();
    l.lines.Clear();
    l.kept = l.keptBytes = 0;
    size_t start = 0;
    // Splits on LF and drops one CR before it: "a\r\nb\n" gives "a" and "b", with no empty line
    // after the final LF. AddAlways ignores both bounds, and Clear has reset the cut.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        l.lines.AddAlways(std::move(line));
        start = end + 1;
    }
    if (l.observer)
        l.observer(nullptr);
}

const std::vector<std::string>& ErrorLines()
{
    return List().lines.Lines();
}

int ErrorLineCount()
{
    return List().count;
}

void SetErrorLinesObserver(ErrorLinesObserver observer)
{
    List().observer = std::move(observer);
}

std::vector<std::vector<std::string>> PlainTextPages(const std::vector<std::string>& lines)
{
    // Three empty lines open the first page; each separator starts a new, empty page.
    std::vector<std::vector<std::string>> pages(1, std::vector<std::string>(3));
    for (const auto& line : lines) {
        if (!line.empty() && line[0] == '\x10') {
            pages.emplace_back();
            continue;
        }
        pages.back().push_back("     " + line);
    }
    return pages;
}

Result<void> SaveErrorLines(const std::filesystem::path& file,
                            const std::vector<std::string>& lines)
{
    std::string data;
    for (const auto& line : lines)
        data += Utf8ToCp1252(line) + "\r\n";
    return SaveWholeFile(file, data);
}

} // namespace kavor
