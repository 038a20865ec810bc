#include "server_address.h"

#include "db/names.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

namespace kavor {

namespace {

struct OptionsFree
{
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

struct Keyword
{
    std::string name;
    bool secret = false;
};

// A part of the address as written: [begin, end).
struct Span
{
    std::size_t begin = 0;
    std::size_t end = 0;
};

enum class Form { Other, Uri, Text };

// What the client reads of an address, and where a password may stand under any reading.
struct Reading
{
    Form form = Form::Other;
    Options options;                // the client's reading; empty when it cannot read it
    bool usable = false;            // read, and every port a number
    std::vector<Span> spans;        // the parts as written that may be a password
    std::vector<std::string> words; // secret texts to hide wherever they stand, longest first
};

constexpr std::string_view Hidden = "***";

// The server keeps a user or database name to this many bytes and quotes it so cut.
constexpr std::size_t NameBytes = 63;

} // namespace

static bool IsSecret(const PQconninfoOption& option)
{
    return option.dispchar && std::strchr(option.dispchar, '*');
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

static bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

static std::string_view TrimmedBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Every option the client knows, those it marks secret ("*": password, sslpassword and
// whatever this version adds) as such, from the client itself.
static const std::vector<Keyword>& ClientKeywords()
{
    static const std::vector<Keyword> keywords = [] {
        std::vector<Keyword> out;
        if (const Options all{PQconninfoParse("", nullptr)})
            for (const PQconninfoOption* o = all.get(); o->keyword; ++o)
                out.push_back({o->keyword, IsSecret(*o)});
        if (out.empty()) // out of memory: the secret ones at least; no parameter ends a value
            out = {{"password", true}, {"sslpassword", true}};
        out.push_back({"ssl", false}); // the address's short form of "sslmode"
        return out;
    }();
    return keywords;
}

static const Keyword* FindKeyword(std::string_view name)
{
    for (const auto& k : ClientKeywords())
        if (db::EqualNoCase(k.name, name))
            return &k;
    return nullptr;
}

// "%XX" as the byte it stands for, as the client reads the parts of an address.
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

// The length of the scheme ("postgresql://", "postgres://", any case, or a misspelt one such
// as "postgresq://") that begins `text`, else 0.
static std::size_t UriPrefix(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size()
           && (IsAsciiAlnum(text[n]) || text[n] == '+' || text[n] == '-' || text[n] == '.'))
        ++n;
    return n > 0 && text.substr(n).starts_with("://") ? n + 3 : 0;
}

bool IsConnectionText(std::string_view text)
{
    if (UriPrefix(text) > 0)
        return false;
    text = TrimmedBlanks(text);
    std::size_t n = 0;
    while (n < text.size() && (IsAsciiAlnum(text[n]) || text[n] == '_'))
        ++n;
    const std::string_view name = text.substr(0, n);
    text.remove_prefix(n);
    text = TrimmedBlanks(text);
    return !name.empty() && text.starts_with('=') && FindKeyword(name);
}

static const char* Value(const PQconninfoOption* options, std::string_view keyword)
{
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (o->keyword == keyword)
            return o->val;
    return nullptr;
}

// Every port the client read is a number (or left out).
static bool PortsAreNumbers(const PQconninfoOption* options)
{
    const char* port = Value(options, "port");
    return !port || std::all_of(port, port + std::strlen(port), [](char c) {
        return (c >= '0' && c <= '9') || c == ',';
    });
}

// Whether a parameter the client knows ("key=") begins at `at`; `stop` ends a key.
static bool StartsKnownOption(std::string_view text, std::size_t at, std::string_view stop,
                              bool decode)
{
    auto keyEnd = text.find_first_of(stop, at);
    if (keyEnd == std::string_view::npos)
        return false;
    const std::string_view key = text.substr(at, keyEnd - at);
    while (keyEnd < text.size() && IsBlank(text[keyEnd]))
        ++keyEnd;
    return keyEnd < text.size() && text[keyEnd] == '='
        && FindKeyword(TrimmedBlanks(decode ? PercentDecoded(key) : std::string(key)));
}

// Whether each parameter of a query ("host=/srv/pg&port=5432") is the server's host, its
// number, its port or the login, as the client reads their names.
static bool ServerParameters(std::string_view query)
{
    for (std::size_t from = 0; from <= query.size();) {
        const auto end = std::min(query.find('&', from), query.size());
        const std::string_view parameter = query.substr(from, end - from);
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos)
            return false;
        const std::string key = PercentDecoded(parameter.substr(0, equals));
        if (key != "host" && key != "hostaddr" && key != "port" && key != "user")
            return false;
        from = end + 1;
    }
    return true;
}

// The parts of a "postgresql://" address that may be a password. The client ends its user
// information at the first "@" when no "/" comes before it, its query at the first "?" after
// that; a password as a person writes it may hold "@", "/" and "?" and so end at any later "@".
static std::vector<Span> UriSpans(std::string_view address, std::size_t start, bool parsed,
                                  bool usable)
{
    std::vector<Span> spans;
    const std::size_t size = address.size();
    const auto firstAt = address.find('@', start);
    const auto firstSlash = address.find('/', start);
    const bool clientUserInfo = firstAt != std::string_view::npos && firstAt < firstSlash;
    const std::size_t hostStart = clientUserInfo ? firstAt + 1 : start;
    const std::size_t query = std::min(address.find('?', hostStart), size);

    // The user information: from the first ":" to the last "@". Of an address the client reads,
    // an "@" it reads inside a parameter ("?user=kavor@server") ends no password.
    const auto colon = address.find(':', start);
    if (colon != std::string_view::npos) {
        std::size_t end = std::string_view::npos;
        for (auto at = address.find('@', colon); at != std::string_view::npos;
             at = address.find('@', at + 1))
            if (!usable || at < query)
                end = at;
        if (end != std::string_view::npos)
            spans.push_back({colon + 1, end});
    }

    // Without an "@", "postgresql://kavor:geheim" is a host and a port to the client: a port
    // that is empty or no number may be a password, and so may all that follows it; of an
    // address the client cannot read, any port. Of one it reads, a password written there
    // ends at its query when each parameter there only says where the server is and who logs
    // in (ServerParameters): those show as the client read them.
    if (spans.empty()) {
        const std::size_t hostEnd = std::min(address.find_first_of("/?", hostStart), size);
        for (std::size_t i = hostStart; i < hostEnd; ++i) {
            if (address[i] == '[') { // an IPv6 host holds ":" of its own
                const auto close = address.find(']', i);
                if (close == std::string_view::npos || close >= hostEnd)
                    break;
                i = close;
                continue;
            }
            if (address[i] != ':')
                continue;
            const std::size_t portEnd = std::min(address.find_first_of(",/?", i + 1), size);
            const std::string_view port = address.substr(i + 1, portEnd - i - 1);
            if (!parsed || port.empty() || !std::all_of(port.begin(), port.end(), [](char c) {
                    return c >= '0' && c <= '9';
                })) {
                const auto query = address.find('?', i + 1);
                const bool readAsPort = parsed && !port.empty() && query != std::string_view::npos
                    && ServerParameters(address.substr(query + 1));
                spans.push_back({i + 1, readAsPort ? query : size});
                break;
            }
        }
    }

    // A password parameter, its name percent-encoded or not, in any case: its value runs on to
    // the next parameter the client knows, as "&" may stand in a password.
    for (std::size_t i = start; i < size; ++i) {
        if (address[i] != '?' && address[i] != '&')
            continue;
        const auto keyEnd = address.find_first_of("=&?", i + 1);
        if (keyEnd == std::string_view::npos || address[keyEnd] != '=')
            continue;
        const Keyword* key =
            FindKeyword(TrimmedBlanks(PercentDecoded(address.substr(i + 1, keyEnd - i - 1))));
        if (!key || !key->secret)
            continue;
        std::size_t end = keyEnd + 1;
        for (;; ++end) {
            end = address.find('&', end);
            if (end == std::string_view::npos) {
                end = size;
                break;
            }
            if (StartsKnownOption(address, end + 1, "=&", true))
                break;
        }
        spans.push_back({keyEnd + 1, end});
        i = end - 1;
    }
    return spans;
}

// Where a value of a connection text ends: at its closing quote, else at a blank ("\" escapes).
static std::size_t TextValueEnd(std::string_view text, std::size_t at)
{
    const bool quoted = at < text.size() && text[at] == '\'';
    std::size_t i = quoted ? at + 1 : at;
    while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            i += 2;
            continue;
        }
        if (quoted ? text[i] == '\'' : IsBlank(text[i]))
            return quoted ? i + 1 : i;
        ++i;
    }
    return text.size();
}

// The values of the secret options of a connection text, in any case; an unquoted one runs on
// to the next option the client knows, as a password may hold blanks.
static std::vector<Span> TextSpans(std::string_view text)
{
    std::vector<Span> spans;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && !IsBlank(text[i - 1]))
            continue;
        std::size_t j = i;
        while (j < text.size() && (IsAsciiAlnum(text[j]) || text[j] == '_'))
            ++j;
        const Keyword* key = j > i ? FindKeyword(text.substr(i, j - i)) : nullptr;
        while (j < text.size() && IsBlank(text[j]))
            ++j;
        if (!key || !key->secret || j >= text.size() || text[j] != '=')
            continue;
        ++j;
        while (j < text.size() && IsBlank(text[j]))
            ++j;
        std::size_t end = TextValueEnd(text, j);
        if (j < text.size() && text[j] != '\'') {
            for (;;) {
                std::size_t next = end;
                while (next < text.size() && IsBlank(text[next]))
                    ++next;
                if (next >= text.size() || StartsKnownOption(text, next, "= \t\n\r", false))
                    break;
                end = TextValueEnd(text, next);
            }
        }
        spans.push_back({j, end});
        i = std::max(i, end);
    }
    return spans;
}

// A quoted value of a connection text as the client reads it.
static std::string Unquoted(std::string_view value)
{
    if (value.size() >= 1 && value.front() == '\'') {
        value.remove_prefix(1);
        if (!value.empty() && value.back() == '\'')
            value.remove_suffix(1);
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        out.push_back(value[i]);
    }
    return out;
}

// The text and each piece of it between the characters at which the client splits what it
// reads (or a person might have meant it to split).
static void AddPieces(std::vector<std::string>& words, std::string_view text)
{
    static constexpr std::string_view separators = "@/:,?&=[];#\\\"' \t\n\r\f\v";
    words.emplace_back(text);
    for (std::size_t i = 0; i <= text.size();) {
        auto j = text.find_first_of(separators, i);
        if (j == std::string_view::npos)
            j = text.size();
        if (j > i)
            words.emplace_back(text.substr(i, j - i));
        i = j + 1;
    }
}

// The first `bytes` bytes of `text`, cut back to the start of a character.
static std::size_t CharacterCut(std::string_view text, std::size_t bytes)
{
    while (bytes > 0 && bytes < text.size()
           && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return bytes;
}

static std::vector<std::string> SecretWords(std::string_view address, const Reading& reading)
{
    std::vector<std::string> words;
    for (const Span& span : reading.spans) {
        const std::string_view raw = address.substr(span.begin, span.end - span.begin);
        const std::size_t first = words.size();
        AddPieces(words, raw);
        const std::size_t rawPieces = words.size();
        for (std::size_t i = first; i < rawPieces; ++i)
            words.push_back(reading.form == Form::Uri ? PercentDecoded(words[i])
                                                      : Unquoted(words[i]));
        AddPieces(words, reading.form == Form::Uri ? PercentDecoded(raw) : Unquoted(raw));
    }
    for (const PQconninfoOption* o = reading.options.get(); o && o->keyword; ++o)
        if (o->val && IsSecret(*o))
            AddPieces(words, o->val);
    std::erase_if(words, [](const std::string& w) { return w.empty(); });
    // A name the server quotes is cut to 63 bytes: so is the piece of a password at its end.
    const std::size_t whole = words.size();
    for (const PQconninfoOption* o = reading.options.get(); o && o->keyword; ++o) {
        const std::string_view value = o->val ? o->val : "";
        if (IsSecret(*o) || value.size() <= NameBytes)
            continue;
        for (const std::size_t cut : {NameBytes, CharacterCut(value, NameBytes)})
            for (std::size_t w = 0; w < whole; ++w)
                for (auto at = value.find(words[w]); at != std::string_view::npos && at < cut;
                     at = value.find(words[w], at + 1))
                    if (at + words[w].size() > cut)
                        words.emplace_back(value.substr(at, cut - at));
    }
    std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

static Reading Read(std::string_view address)
{
    Reading reading;
    const std::size_t prefix = UriPrefix(address);
    if (prefix > 0)
        reading.form = Form::Uri;
    else if (IsConnectionText(address))
        reading.form = Form::Text;
    else
        return reading;
    char* error = nullptr;
    reading.options.reset(PQconninfoParse(std::string(address).c_str(), &error));
    PQfreemem(error);
    reading.usable = reading.options && PortsAreNumbers(reading.options.get());
    reading.spans = reading.form == Form::Uri
        ? UriSpans(address, prefix, reading.options != nullptr, reading.usable)
        : TextSpans(address);
    reading.words = SecretWords(address, reading);
    return reading;
}

// Every occurrence of `word` in `text` that is no part of a longer word, as "***".
static std::string MaskWord(const std::string& text, std::string_view word)
{
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t after = at + word.size();
        if (at < from || (at > 0 && IsAsciiAlnum(text[at - 1]) && IsAsciiAlnum(word.front()))
            || (after < text.size() && IsAsciiAlnum(text[after]) && IsAsciiAlnum(word.back())))
            continue;
        out.append(text, from, at - from);
        out += Hidden;
        from = after;
    }
    return out + text.substr(from);
}

static std::string MaskWords(std::string text, const std::vector<std::string>& words)
{
    for (const auto& word : words)
        text = MaskWord(text, word);
    return text;
}

// A value in a rebuilt address: what may be read as a separator is percent-encoded, except
// the characters in `keep`; letters beyond ASCII stay readable.
static std::string Encoded(std::string_view value, std::string_view keep)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsAsciiAlnum(c) || std::string_view("-._~*").find(c) != std::string_view::npos
            || byte >= 0x80 || keep.find(c) != std::string_view::npos) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 15]);
    }
    return out;
}

// The address rebuilt from what the client read.
static std::string RebuiltUri(const Reading& reading)
{
    const PQconninfoOption* options = reading.options.get();
    const auto shown = [&](const char* value) {
        return MaskWords(value ? value : "", reading.words);
    };
    const char* user = Value(options, "user");
    const char* password = Value(options, "password");
    const std::string host = Value(options, "host") ? Value(options, "host") : "";
    const std::string port = Value(options, "port") ? Value(options, "port") : "";
    // One host by name or number goes in the address; a socket folder or a list in parameters.
    const bool hostInAddress = !host.empty() && host.front() != '/'
        && host.find(',') == std::string::npos && port.find(',') == std::string::npos;

    // A user name that would need encoding ("kavor@server") reads better as a parameter; a
    // password stands beside the user it belongs to.
    const bool userInAddress = user && Encoded(user, "") == user;
    const bool passwordInAddress = userInAddress && password && *password;
    std::string out = "postgresql://";
    if (userInAddress)
        out +=
            Encoded(shown(user), "") + (passwordInAddress ? ":" + std::string(Hidden) : "") + "@";
    if (hostInAddress) {
        out += host.find(':') != std::string::npos ? "[" + shown(host.c_str()) + "]"
                                                   : Encoded(shown(host.c_str()), "");
        if (!port.empty())
            out += ":" + Encoded(shown(port.c_str()), "");
    }
    std::string parameters;
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
        const std::string_view key = o->keyword;
        if (!o->val || (key == "user" && userInAddress) || key == "dbname"
            || (key == "password" && passwordInAddress)
            || (hostInAddress && (key == "host" || key == "port")))
            continue;
        parameters += parameters.empty() ? "?" : "&";
        parameters += o->keyword;
        parameters += "=";
        parameters +=
            IsSecret(*o) && *o->val ? std::string(Hidden) : Encoded(shown(o->val), "/:,@");
    }
    const char* dbname = Value(options, "dbname");
    if (dbname || !parameters.empty())
        out += "/" + Encoded(shown(dbname), ":,");
    return out + parameters;
}

// The address as written with every part that may be a password as "***".
static std::string MaskedAsWritten(std::string_view address, const Reading& reading)
{
    std::vector<Span> spans = reading.spans;
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t from = 0;
    for (const Span& span : spans) {
        if (span.end <= from)
            continue;
        out.append(address.substr(from, std::max(span.begin, from) - from));
        out += Hidden;
        from = span.end;
    }
    out.append(address.substr(from));
    return MaskWords(out, reading.words);
}

static std::string Shown(std::string_view address, const Reading& reading)
{
    if (reading.form == Form::Other)
        return std::string(address);
    // A connection text keeps the order it was written in (the client never reads one here).
    if (!reading.usable || reading.form == Form::Text)
        return MaskedAsWritten(address, reading);
    return RebuiltUri(reading);
}

std::string MaskedAddress(std::string_view address)
{
    return Shown(address, Read(address));
}

// Whether `token` stands in the address where a password may be.
static bool FromSecretPart(std::string_view token, std::string_view address, const Reading& reading)
{
    if (token.empty())
        return false;
    for (auto at = address.find(token); at != std::string_view::npos;
         at = address.find(token, at + 1))
        for (const Span& span : reading.spans)
            if (at < span.end && at + token.size() > span.begin)
                return true;
    return false;
}

// Every quoted token of `text` that comes from a part of the address that may be a password,
// as "***"; the client quotes in its own language: "x", »x«, „x“ ...
static std::string DropQuotedTokens(std::string text, std::string_view address,
                                    const Reading& reading)
{
    static constexpr std::pair<std::string_view, std::string_view> quotes[] = {
        {"\"", "\""}, {"»", "«"}, {"«", "»"}, {"„", "“"}, {"“", "”"}, {"‘", "’"},
    };
    for (const auto& [open, close] : quotes) {
        std::size_t at = 0;
        while ((at = text.find(open, at)) != std::string::npos) {
            const std::size_t begin = at + open.size();
            const auto end = text.find(close, begin);
            if (end == std::string::npos)
                break;
            if (FromSecretPart(std::string_view(text).substr(begin, end - begin), address,
                               reading)) {
                text.replace(begin, end - begin, Hidden);
                at = begin + Hidden.size() + close.size();
            } else {
                at = end + close.size();
            }
        }
    }
    return text;
}

std::string MaskedClientText(std::string_view text, std::string_view address)
{
    const Reading reading = Read(address);
    if (reading.form == Form::Other || address.empty())
        return std::string(text);
    const std::string shown = Shown(address, reading);
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(address); at != std::string_view::npos;
         at = text.find(address, from)) {
        out.append(text.substr(from, at - from));
        out += shown;
        from = at + address.size();
    }
    out.append(text.substr(from));
    return MaskWords(DropQuotedTokens(std::move(out), address, reading), reading.words);
}

} // namespace kavor
