#include "shell/error.h"

#include "codepage.h"

#include <fstream>
#include <limits>
#include <system_error>

namespace kavor {

const std::string PageSeparator = std::string(1, '\x10') + std::string(16, '-');
const std::string ErrorLinesCutText = "… weitere Zeilen ausgelassen";

namespace {

struct ErrorList
{
    std::vector<std::string> lines;
    std::size_t bytes = 0; // the text the lines hold
    int count = 0;
    bool cut = false; // a line was left out since the list was emptied
    ErrorLinesObserver observer;
};

ErrorList& List()
{
    static ErrorList list;
    return list;
}

} // namespace

bool AddErrorLine(const std::string& text)
{
    ErrorList& l = List();
    if (l.count < std::numeric_limits<int>::max())
        ++l.count;
    const std::string& line = !text.empty() && text[0] == '\x10' ? PageSeparator : text;
    const bool fits =
        !l.cut && l.lines.size() < MaxErrorLines && l.bytes + line.size() <= MaxErrorBytes;
    if (!fits && l.cut)
        return false;
    l.cut = !fits;
    l.lines.push_back(fits ? line : ErrorLinesCutText);
    l.bytes += l.lines.back().size();
    if (l.observer)
        l.observer(&l.lines.back());
    return fits;
}

void ClearErrorLines()
{
    ErrorList& l = List();
    l.lines.clear();
    l.bytes = 0;
    l.count = 0;
    l.cut = false;
    if (l.observer)
        l.observer(nullptr);
}

void SetErrorText(const std::string& text)
{
    ErrorList& l = List();
    l.lines.clear();
    l.bytes = text.size();
    l.cut = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        l.lines.push_back(std::move(line));
        start = end + 1;
    }
    if (l.observer)
        l.observer(nullptr);
}

const std::vector<std::string>& ErrorLines()
{
    return List().lines;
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
    // Write beside the target and rename, so a failed write keeps the old file whole.
    std::filesystem::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(data.data(), static_cast<std::streamsize>(data.size()))
            || !out.flush()) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return Failure {"Die Datei " + file.string() + " kann nicht geschrieben werden."};
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return Failure {"Die Datei " + file.string() + " kann nicht geschrieben werden."};
    }
    return {};
}

} // namespace kavor
