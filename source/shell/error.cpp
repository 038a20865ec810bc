#include "shell/error.h"

#include <cstdint>
#include <fstream>
#include <system_error>

namespace kavor {

const std::string PageSeparator = std::string(1, '\x10') + std::string(16, '-');

namespace {

struct ErrorList
{
    std::vector<std::string> lines;
    int count = 0;
    ErrorLinesObserver observer;
};

ErrorList& List()
{
    static ErrorList list;
    return list;
}

// The next code point of UTF-8 text; a broken sequence reads as one byte, 0xFFFD.
char32_t NextCodePoint(const std::string& s, size_t& i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += static_cast<size_t>(len);
    return cp;
}

} // namespace

void AddErrorLine(const std::string& text)
{
    ErrorList& l = List();
    l.lines.push_back(!text.empty() && text[0] == '\x10' ? PageSeparator : text);
    ++l.count;
    if (l.observer)
        l.observer(&l.lines.back());
}

void ClearErrorLines()
{
    ErrorList& l = List();
    l.lines.clear();
    l.count = 0;
    if (l.observer)
        l.observer(nullptr);
}

void SetErrorText(const std::string& text)
{
    ErrorList& l = List();
    l.lines.clear();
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

std::string ToCodePage1252(const std::string& utf8)
{
    // Code points of the bytes 0x80 to 0x9F; 0 where the code page has no character.
    static const char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = NextCodePoint(utf8, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        char c = '?';
        for (int k = 0; k < 32; ++k)
            if (high[k] != 0 && high[k] == cp)
                c = static_cast<char>(0x80 + k);
        out.push_back(c);
    }
    return out;
}

Result<void> SaveErrorLines(const std::filesystem::path& file,
                            const std::vector<std::string>& lines)
{
    std::string data;
    for (const auto& line : lines)
        data += ToCodePage1252(line) + "\r\n";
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
