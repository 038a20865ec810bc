/*
 * ASCII-only helpers for table, field and index names: case-blind comparison and case folding that
 * leave bytes outside A–Z and a–z alone, quoting that doubles the quote character, splitting index
 * field lists, and turning a table file name into its lower-case table name.
 */
#include "db/names.h"

#include <algorithm>
#include <cctype>

namespace kavor::db {

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // Names are ASCII: a and A alike, every other byte as it is (no locale).
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The size check comes first, so std::equal never reads past the end of b.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
                      [&](char x, char y) { return x == y || lower(x) == lower(y); });
}

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string UpperAscii7(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string Quoted(std::string_view text, char quote)
{
    std::string out(1, quote);
    for (char c : text) {
        // Quoted("a'b", '\'') gives 'a''b'.
        if (c == quote)
            out += quote;
        out += c;
    }
    return out + quote;
}

std::string QuoteIdentifier(std::string_view name)
{
    return Quoted(name, '"');
}

std::vector<std::string> SplitFieldList(std::string_view list)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The `<=` lets the last part after a trailing separator be read; empty parts are dropped, so
    // "A;;B" gives {"A", "B"}.
    while (start <= list.size()) {
        size_t end = list.find_first_of(";,", start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string part(list.substr(start, end - start));
        // For an all-blank part, npos erases everything and the next line then erases from 0.
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty())
            out.push_back(part);
        start = end + 1;
    }
    return out;
}

std::string TableNameOf(std::string_view fileName)
{
    std::string name = LowerAscii(fileName);
    // The name is already lowered, so ".ADT" matches too; a bare ".adt" stays as it is.
    if (name.size() > 4 && name.ends_with(".adt"))
        name.resize(name.size() - 4);
    return name;
}

} // namespace kavor::db
