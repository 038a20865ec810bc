/*
 * Parses Windows-style ini text line by line, tracking the current section. Section and key names
 * are stored upper-cased, and ReadString and HasSection upper-case their arguments, so lookups
 * ignore case. Read treats a path with nothing at it as an empty file. Otherwise it loads at most
 * 16 MB through ReadWholeFile and hands the text to Parse.
 */
#include "ini_file.h"

#include "input_file.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace kavor {

static std::string Upper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

static std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

Result<IniFile> IniFile::Read(const std::filesystem::path& file)
{
    std::error_code ec;
    // Other status errors fall through, so ReadWholeFile reports them with its reason.
    if (std::filesystem::status(file, ec).type() == std::filesystem::file_type::not_found)
        return IniFile();
    // A plain file of a sane size only: a pipe in its place would hold the start for ever.
    constexpr std::uint64_t MaxIniBytes = std::uint64_t{16} << 20;
    const auto text = ReadWholeFile(file, MaxIniBytes,
                                    "Die Datei " + file.string()
                                        + " kann nicht gelesen werden (größer als 16 MB)");
    if (!text)
        return Failure{text.Error()};
    return Parse(*text);
}

IniFile IniFile::Parse(std::string_view text)
{
    IniFile ini;
    std::string section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Trimming also drops the '\r' of CRLF line ends.
        std::string_view line = Trim(text.substr(start, end - start));
        // Past the last line this goes beyond text.size() and ends the loop.
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // Without ']' the rest of the line is the name, so "[ Zeit" and "[zeit ]" both give
            // "ZEIT".
            section = Upper(Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            // Creates the section even when it holds no keys, so HasSection reports it; a repeated
            // header adds to the same map.
            ini.m_sections[section];
            continue;
        }
        const auto eq = line.find('=');
        // Lines without '=' and keys before the first section are dropped.
        if (eq == std::string_view::npos || section.empty())
            continue;
        const std::string key = Upper(Trim(line.substr(0, eq)));
        std::string_view value = Trim(line.substr(eq + 1));
        // Only a matching pair is removed: "'x'" gives x, while "'x\"" is kept as it stands.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        auto& keys = ini.m_sections[section];
        keys.emplace(key, std::string(value)); // the first of duplicate keys counts
    }
    return ini;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key) const
{
    const auto s = m_sections.find(Upper(section));
    if (s == m_sections.end())
        return {};
    const auto k = s->second.find(Upper(key));
    return k == s->second.end() ? std::string() : k->second;
}

bool IniFile::HasSection(std::string_view section) const
{
    return m_sections.count(Upper(section)) > 0;
}

} // namespace kavor
