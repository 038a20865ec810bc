#include "server_address.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace kavor {

static bool IsPasswordKey(std::string_view text, std::size_t at)
{
    static constexpr std::string_view key = "password";
    if (text.size() - at < key.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != key[i])
            return false;
    return true;
}

// Where the password of a URI's user information stands as written: from after the user's ":"
// to the "@" that ends it. The database client ends the user information at the first "@" that
// comes before any "/"; a password with an unencoded "@" or "/" goes on to the last "@" before
// the query. The span covers both readings, so that neither shows a piece of the password.
struct PasswordSpan
{
    std::size_t begin = 0;
    std::size_t end = 0;
};

static std::optional<PasswordSpan> FindPassword(std::string_view address)
{
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = scheme + 3;
    const auto slash = address.find('/', start);
    const auto first = address.find('@', start);
    const bool clientUserInfo = first != std::string_view::npos && first < slash;
    // A "?" inside the client's user information belongs to the password, not to a query.
    const auto query = address.find('?', clientUserInfo ? first + 1 : start);
    const auto last =
        query == std::string_view::npos ? address.rfind('@') : address.rfind('@', query - 1);
    std::size_t end = clientUserInfo ? first : std::string_view::npos;
    if (last != std::string_view::npos && last >= start
        && (end == std::string_view::npos || last > end))
        end = last;
    if (end == std::string_view::npos)
        return std::nullopt;
    const auto colon = address.find(':', start);
    if (colon == std::string_view::npos || colon >= end)
        return std::nullopt;
    return PasswordSpan{colon + 1, end};
}

static std::string MaskUserInfo(const std::string& address)
{
    const auto span = FindPassword(address);
    if (!span)
        return address;
    return address.substr(0, span->begin) + "***" + address.substr(span->end);
}

// Every "password=value": in a URI's query the value ends at "&"; in a connection text at a
// blank, or at the closing quote of a quoted value ("\'" inside it is a quote).
static std::string MaskPasswordParameters(const std::string& text)
{
    const bool uri = text.find("://") != std::string::npos;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool keyStart = i == 0 || text[i - 1] == '?' || text[i - 1] == '&'
            || std::isspace(static_cast<unsigned char>(text[i - 1]));
        if (!keyStart || !IsPasswordKey(text, i)) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t j = i + 8;
        while (j < text.size() && text[j] == ' ')
            ++j;
        if (j >= text.size() || text[j] != '=') {
            out.push_back(text[i++]);
            continue;
        }
        ++j;
        while (!uri && j < text.size() && text[j] == ' ')
            ++j;
        out.append(text, i, j - i);
        std::size_t end = j;
        if (uri) {
            while (end < text.size() && text[end] != '&')
                ++end;
        } else {
            if (end < text.size() && text[end] == '\'') {
                ++end;
                while (end < text.size() && text[end] != '\'') {
                    if (text[end] == '\\' && end + 1 < text.size())
                        ++end;
                    ++end;
                }
                if (end < text.size())
                    ++end;
            } else {
                while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
                    ++end;
            }
        }
        out += "***";
        i = end;
    }
    return out;
}

std::string MaskedAddress(std::string_view address)
{
    return MaskPasswordParameters(MaskUserInfo(std::string(address)));
}

static bool IsWordByte(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Every occurrence of `word` in `text` that is no part of a longer word, as "***".
static std::string MaskWord(const std::string& text, std::string_view word)
{
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t after = at + word.size();
        if (at < from || (at > 0 && IsWordByte(text[at - 1]) && IsWordByte(word.front()))
            || (after < text.size() && IsWordByte(text[after]) && IsWordByte(word.back())))
            continue;
        out.append(text, from, at - from);
        out += "***";
        from = after;
    }
    return out + text.substr(from);
}

// "%XX" as the byte it stands for, as the client reads the parts of a URI.
static std::string PercentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '%' && text.size() - i >= 3) {
            const auto r = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            if (r.ec == std::errc() && r.ptr == text.data() + i + 3) {
                out.push_back(static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string MaskedClientText(std::string_view text, std::string_view address)
{
    std::string out = MaskedAddress(text);
    const auto span = FindPassword(address);
    if (!span)
        return out;
    const std::string_view password = address.substr(span->begin, span->end - span->begin);
    // The client splits what it reads as host, port, database and parameters at these.
    static constexpr std::string_view separators = "@/:,?&=";
    for (std::size_t i = 0; i <= password.size();) {
        auto j = password.find_first_of(separators, i);
        if (j == std::string_view::npos)
            j = password.size();
        const std::string_view piece = password.substr(i, j - i);
        if (!piece.empty()) {
            out = MaskWord(out, piece);
            const std::string decoded = PercentDecoded(piece);
            if (!decoded.empty() && decoded != piece)
                out = MaskWord(out, decoded);
        }
        i = j + 1;
    }
    return out;
}

} // namespace kavor
