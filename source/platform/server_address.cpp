#include "server_address.h"

#include <cctype>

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

// The URI's "user:password@": everything between the first ":" after the scheme and the last
// "@" before the query is the password (an unencoded "@" in it must not leak its tail).
static std::string MaskUserInfo(std::string address)
{
    const auto scheme = address.find("://");
    if (scheme == std::string::npos)
        return address;
    const std::size_t start = scheme + 3;
    const auto query = address.find('?', start);
    const std::size_t end = query == std::string::npos ? address.size() : query;
    const auto at = address.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start)
        return address;
    const auto colon = address.find(':', start);
    if (colon == std::string::npos || colon > at)
        return address;
    return address.substr(0, colon + 1) + "***" + address.substr(at);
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

} // namespace kavor
