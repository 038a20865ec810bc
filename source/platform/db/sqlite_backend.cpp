#include "db/sqlite_backend.h"

#include "db/busy_wait.h"
#include "db/catalogue.h"
#include "db/names.h"
#include "db/table_lock.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>
#include <thread>

namespace kavor::db {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any other workstation's transaction, short enough for a user to wait.
constexpr int DefaultBusyWaitMs = 30000;

// A short sleep that grows while the wait goes on: 1, 2, 4 ms, then 4 ms each.
void Pause(int round)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::min(round, 2)));
}
// The engine's message, in a German sentence that names what failed.
// Why the running statement was interrupted (a report's watch), empty when nothing stopped it.
struct StopReason
{
    std::string text;
};

// Another connection kept the engine's lock past the busy wait (or the wait was given up).
bool IsBusy(int rc)
{
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

// Whether a statement's text is a query: its first word SELECT, WITH or VALUES.
bool IsQueryText(std::string_view sql)
{
    const size_t start = sql.find_first_not_of(" \t\r\n(");
    if (start == std::string_view::npos)
        return false;
    size_t end = start;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end])))
        ++end;
    const std::string word = UpperAscii7(sql.substr(start, end - start));
    return word == "SELECT" || word == "WITH" || word == "VALUES";
}

[[noreturn]] void Fail(sqlite3* db, int rc, std::string_view what, const StopReason* stop = nullptr)
{
    if ((rc & 0xff) == SQLITE_INTERRUPT && stop && !stop->text.empty())
        throw StoppedError(stop->text);
    // A report's statement that reached the bounds of its connection (value length, memory).
    if (stop && ((rc & 0xff) == SQLITE_TOOBIG || (rc & 0xff) == SQLITE_NOMEM))
        throw TooBigError();
    const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw BusyError();
    std::string text;
    if (primary == SQLITE_CONSTRAINT)
        text = "Schlüsselverletzung";
    else
        text = "Datenbankfehler";
    text += " (" + std::string(what) + "): " + (detail ? detail : "");
    throw Error(text);
}

// The engine's memory, counted per report connection. Whatever the engine allocates while it
// works for a report connection (its statements, sorts, caches, the values it builds) is charged
// to that connection's account, and an allocation beyond the account's bound fails there alone:
// the report's query ends with TooBigError, while the program's own connection (a big sort, the
// automatic evaluation) goes on unbounded. The engine's allocator is wrapped once, before the
// engine starts; every allocation carries a small header naming the account it was charged to,
// so that it is given back to that account whoever frees it.
constexpr sqlite3_int64 ReportHeapLimit = sqlite3_int64{256} << 20;

struct MemoryAccount
{
    sqlite3_int64 used = 0;
    sqlite3_int64 limit = 0;
    sqlite3_int64 refs = 1; // the connection's own, and one per allocation charged
};

// The account charged by allocations on this thread now: set around each call into a report
// connection, empty otherwise.
thread_local MemoryAccount* t_charged = nullptr;
sqlite3_mem_methods g_engineMemory{};
int g_openAccounts = 0;     // report connections open
int g_processWideHolds = 0; // of them, those that bound the whole process (no accounting)
sqlite3_int64 g_limitBefore = 0; // the process's own bound, given back with the last of them

// Two 8-byte words before each allocation: the engine's allocator gives 8-byte aligned memory,
// and what it is handed on keeps that alignment.
struct AllocationHeader
{
    MemoryAccount* account;
    sqlite3_int64 size;
};
static_assert(sizeof(AllocationHeader) == 16 && alignof(AllocationHeader) <= 8);

void Unref(MemoryAccount* account)
{
    if (--account->refs == 0)
        delete account;
}

AllocationHeader* HeaderOf(void* p)
{
    return static_cast<AllocationHeader*>(p) - 1;
}

void* AccountedMalloc(int n)
{
    MemoryAccount* account = t_charged;
    if (account && account->used + n > account->limit)
        return nullptr;
    auto* h = static_cast<AllocationHeader*>(
        g_engineMemory.xMalloc(n + static_cast<int>(sizeof(AllocationHeader))));
    if (!h)
        return nullptr;
    h->account = account;
    h->size = n;
    if (account) {
        account->used += n;
        ++account->refs;
    }
    return h + 1;
}

void AccountedFree(void* p)
{
    if (!p)
        return;
    AllocationHeader* h = HeaderOf(p);
    if (MemoryAccount* account = h->account) {
        account->used -= h->size;
        Unref(account);
    }
    g_engineMemory.xFree(h);
}

void* AccountedRealloc(void* p, int n)
{
    AllocationHeader* h = HeaderOf(p);
    MemoryAccount* account = h->account;
    const sqlite3_int64 old = h->size;
    if (account && n > old && account->used + (n - old) > account->limit)
        return nullptr;
    auto* moved = static_cast<AllocationHeader*>(
        g_engineMemory.xRealloc(h, n + static_cast<int>(sizeof(AllocationHeader))));
    if (!moved)
        return nullptr;
    moved->size = n;
    if (account)
        account->used += n - old;
    return moved + 1;
}

int AccountedSize(void* p)
{
    return p ? g_engineMemory.xSize(HeaderOf(p)) - static_cast<int>(sizeof(AllocationHeader)) : 0;
}

int AccountedRoundup(int n)
{
    const int header = static_cast<int>(sizeof(AllocationHeader));
    return g_engineMemory.xRoundup(n + header) - header;
}

int AccountedInit(void*)
{
    return g_engineMemory.xInit(g_engineMemory.pAppData);
}

void AccountedShutdown(void*)
{
    g_engineMemory.xShutdown(g_engineMemory.pAppData);
}

// Wraps the engine's allocator; must come before the engine's first use in this process. Where
// something else started the engine first (a benchmark's own connection), the accounts cannot
// be kept and a report connection bounds the engine's memory in the whole process instead.
bool InstallMemoryAccounting()
{
    static const bool installed = [] {
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_engineMemory) != SQLITE_OK)
            return false;
        sqlite3_mem_methods accounted{AccountedMalloc,   AccountedFree,    AccountedRealloc,
                                      AccountedSize,     AccountedRoundup, AccountedInit,
                                      AccountedShutdown, nullptr};
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &accounted) == SQLITE_OK;
    }();
    return installed;
}

// Charges the engine's allocations on this thread to `account` (none: to nobody) while it lives.
class Charge
{
public:
    explicit Charge(MemoryAccount* account)
        : m_before(std::exchange(t_charged, account))
    {
    }
    ~Charge() { t_charged = m_before; }
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;

private:
    MemoryAccount* m_before;
};

// A report connection's account, opened with the connection and closed after it: what the
// engine still holds for it then (nothing, once the connection is closed) keeps it alive.
class ReportMemory
{
public:
    ReportMemory()
    {
        ++g_openAccounts;
        if (InstallMemoryAccounting()) {
            m_account = new MemoryAccount;
            m_account->limit = ReportHeapLimit;
        } else if (g_processWideHolds++ == 0) {
            g_limitBefore = sqlite3_hard_heap_limit64(-1);
            if (g_limitBefore == 0 || g_limitBefore > ReportHeapLimit)
                sqlite3_hard_heap_limit64(ReportHeapLimit);
        }
    }
    ~ReportMemory()
    {
        --g_openAccounts;
        if (m_account)
            Unref(m_account);
        else if (--g_processWideHolds == 0)
            sqlite3_hard_heap_limit64(g_limitBefore);
    }
    ReportMemory(const ReportMemory&) = delete;
    ReportMemory& operator=(const ReportMemory&) = delete;

    MemoryAccount* Account() const { return m_account; }

private:
    MemoryAccount* m_account = nullptr;
};

// ---- A report connection's own versions of a few of the engine's functions --------------------
//
// The engine asks its progress handler between the steps of a statement, never inside one call
// of a function, and a few of its functions can work far longer in one call than the value they
// make would suggest: printf's "%.*c" writes its character as often as its precision says, one
// at a time, and goes on when the value has long outgrown the length limit (a thousand million
// times: a minute, and then an empty value as if nothing had happened); instr and replace
// compare the needle at every place of the text (a long text searched for a long needle: hours),
// LIKE and GLOB the pattern after each "%" or "*", trim with a set of characters each of them at
// each end.
// On a report connection they are replaced by versions that refuse at once what could only end
// beyond the length limit, with the message of a text too long, and otherwise ask the report's
// watch (`stop`) while they work, so that "Abbruch" and the time limit reach them.
class ReportFunctions
{
public:
    ReportFunctions(sqlite3* db, std::function<bool()> stop)
        : m_db(db)
        , m_stop(std::move(stop))
    {
        // The engine's own printf runs on a connection of its own once the format is checked.
        // Its limit is twice the report's: the engine doubles its buffer only while the double
        // fits under the limit and beyond that grows it by what each piece needs, a character
        // at a time for "%c", so that a text of more than half the limit was moved in memory
        // once for every character wherever the system cannot grow a block in place (under
        // the address sanitizer: minutes). A value beyond the report's own limit is refused
        // when it is handed back, as any other.
        if (sqlite3_open_v2(":memory:", &m_printfEngine,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            sqlite3_close_v2(m_printfEngine);
            m_printfEngine = nullptr;
        } else {
            sqlite3_limit(m_printfEngine, SQLITE_LIMIT_LENGTH,
                          static_cast<int>(std::min<sqlite3_int64>(2 * Limit(), 0x7ffffffe)));
        }
        for (const Function& f : Functions())
            sqlite3_create_function_v2(m_db, f.name, f.arguments,
                                       SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, this,
                                       f.call, nullptr, nullptr, nullptr);
    }
    ~ReportFunctions()
    {
        for (const Function& f : Functions())
            sqlite3_create_function_v2(m_db, f.name, f.arguments, SQLITE_UTF8, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
        for (sqlite3_stmt* stmt : m_printf)
            sqlite3_finalize(stmt);
        sqlite3_close_v2(m_printfEngine);
    }
    ReportFunctions(const ReportFunctions&) = delete;
    ReportFunctions& operator=(const ReportFunctions&) = delete;

    // Whether printf's format `format` would make the engine build more than `limit` bytes:
    // the text between its conversions and, for each conversion, at least its width, the
    // repeats of "%c" (its precision), the digits of a whole number (its precision), the
    // digits a number with a fraction is worked out to (its precision: "%g" builds them all
    // and drops the zeros afterwards) and the text a string conversion takes from its argument
    // (up to its precision). Each of them is built one after the other, also once the value
    // has outgrown the limit: the engine asks the watch only when the call is over, so the
    // whole must stay within the limit, not each conversion. Read as the engine reads it, the
    // "*" of a width or precision taking the next argument as a whole number; conversions the
    // engine stops at ("%T", unknown ones) end the reading.
    static bool BeyondLimit(const char* format, int argc, sqlite3_value** argv, sqlite3_int64 limit)
    {
        int next = 1; // argv[0] is the format
        const auto intArgument = [&]() -> sqlite3_int64 {
            return next < argc ? sqlite3_value_int64(argv[next++]) : 0;
        };
        sqlite3_int64 built = 0;
        const auto builds = [&](sqlite3_int64 bytes) {
            built += std::min(bytes, limit + 1);
            return built > limit;
        };
        for (const char* p = format; *p; ++p) {
            if (*p != '%') {
                if (builds(1))
                    return true;
                continue;
            }
            char c = *++p;
            if (c == 0)
                return false;
            sqlite3_int64 width = 0;
            sqlite3_int64 precision = -1;
            bool done = false;
            do {
                switch (c) {
                case '-':
                case '+':
                case ' ':
                case '#':
                case '!':
                case '0':
                case ',':
                    break;
                case 'l':
                    c = *++p;
                    if (c == 'l')
                        c = *++p;
                    done = true;
                    break;
                case '1':
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7':
                case '8':
                case '9': {
                    unsigned digits = static_cast<unsigned>(c - '0');
                    while ((c = *++p) >= '0' && c <= '9')
                        digits = digits * 10 + static_cast<unsigned>(c - '0');
                    width = digits & 0x7fffffff;
                    if (c != '.' && c != 'l')
                        done = true;
                    else
                        --p;
                    break;
                }
                case '*': {
                    width = static_cast<int>(intArgument());
                    if (width < 0)
                        width = width >= -2147483647 ? -width : 0;
                    if ((c = p[1]) != '.' && c != 'l') {
                        c = *++p;
                        done = true;
                    }
                    break;
                }
                case '.': {
                    c = *++p;
                    if (c == '*') {
                        precision = static_cast<int>(intArgument());
                        if (precision < 0)
                            precision = precision >= -2147483647 ? -precision : -1;
                        c = *++p;
                    } else {
                        unsigned digits = 0;
                        while (c >= '0' && c <= '9') {
                            digits = digits * 10 + static_cast<unsigned>(c - '0');
                            c = *++p;
                        }
                        precision = digits & 0x7fffffff;
                    }
                    if (c == 'l')
                        --p;
                    else
                        done = true;
                    break;
                }
                default:
                    done = true;
                    break;
                }
            } while (!done && (c = *++p) != 0);
            if (c == 0)
                return false;
            const bool repeats = c == 'c';
            const bool whole = std::strchr("diuoxXpr", c) != nullptr;
            const bool fraction = std::strchr("feEgG", c) != nullptr;
            const bool text = std::strchr("szqQw", c) != nullptr;
            if (!repeats && !whole && !fraction && !text && c != 'n' && c != '%')
                return false; // the engine stops here
            if (c == 'n')
                continue; // writes nothing and takes no argument
            sqlite3_int64 least = std::max<sqlite3_int64>(width, 1);
            if (repeats || whole || fraction)
                least = std::max(least, precision);
            if (text && next < argc) {
                // The argument's text as the engine takes it: up to its first zero byte.
                const auto* chars = reinterpret_cast<const char*>(sqlite3_value_text(argv[next]));
                const sqlite3_int64 bytes = chars ? sqlite3_value_bytes(argv[next]) : 0;
                sqlite3_int64 taken = std::min(bytes, limit + 1);
                if (precision >= 0)
                    taken = std::min(taken, precision);
                if (chars)
                    taken = static_cast<sqlite3_int64>(
                        ::strnlen(chars, static_cast<std::size_t>(taken)));
                least = std::max(least, taken);
            }
            if (builds(least))
                return true;
            if (c != '%')
                ++next; // the value converted
        }
        return false;
    }

private:
    // The engine's functions replaced, by name and number of arguments (-1: any): those of one
    // argument (trim of blanks) work in one pass and stay the engine's.
    struct Function
    {
        const char* name;
        int arguments;
        void (*call)(sqlite3_context*, int, sqlite3_value**);
    };
    static std::span<const Function> Functions()
    {
        static constexpr Function functions[] = {
            {"printf", -1, &Printf},  {"format", -1, &Printf}, {"instr", 2, &Instr},
            {"replace", 3, &Replace}, {"like", 2, &Like},      {"like", 3, &Like},
            {"glob", 2, &Glob},       {"trim", 2, &Trim<3>},   {"ltrim", 2, &Trim<1>},
            {"rtrim", 2, &Trim<2>},
        };
        return functions;
    }

    static ReportFunctions& Of(sqlite3_context* ctx)
    {
        return *static_cast<ReportFunctions*>(sqlite3_user_data(ctx));
    }
    sqlite3_int64 Limit() const { return sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, -1); }

    // Work is counted in bytes compared; the watch is asked after each portion of it.
    static constexpr sqlite3_int64 WorkBetweenAsks = sqlite3_int64{1} << 22;
    bool Stopped(sqlite3_context* ctx, sqlite3_int64& work)
    {
        if (!StopAsked(work, 0))
            return false;
        sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
        return true;
    }

    sqlite3_stmt* PrintfStatement(int argc)
    {
        if (!m_printfEngine || argc < 0 || argc >= static_cast<int>(m_printf.size()))
            return nullptr;
        sqlite3_stmt*& stmt = m_printf[static_cast<std::size_t>(argc)];
        if (!stmt) {
            std::string sql = "SELECT printf(";
            for (int i = 1; i <= argc; ++i)
                sql += (i > 1 ? ",?" : "?") + std::to_string(i);
            sql += ")";
            if (sqlite3_prepare_v2(m_printfEngine, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
                stmt = nullptr;
        }
        return stmt;
    }

    static void Printf(sqlite3_context* ctx, int argc, sqlite3_value** argv)
    {
        ReportFunctions& self = Of(ctx);
        const auto* format =
            argc >= 1 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[0])) : nullptr;
        if (format && BeyondLimit(format, argc, argv, self.Limit())) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
        sqlite3_stmt* stmt = self.PrintfStatement(argc);
        if (!stmt) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        for (int i = 0; i < argc; ++i)
            sqlite3_bind_value(stmt, i + 1, argv[i]);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            sqlite3_result_value(ctx, sqlite3_column_value(stmt, 0));
        else
            sqlite3_result_error_code(ctx, rc);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    // As the engine's instr: the position of the first occurrence of the needle in the text,
    // from 1, in characters (in bytes when both are binary); 0 when there is none; 1 for an
    // empty needle; nothing when either is empty (NULL).
    static void Instr(sqlite3_context* ctx, int, sqlite3_value** argv)
    {
        ReportFunctions& self = Of(ctx);
        const int haystackType = sqlite3_value_type(argv[0]);
        const int needleType = sqlite3_value_type(argv[1]);
        if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL)
            return;
        int haystackBytes = sqlite3_value_bytes(argv[0]);
        int needleBytes = sqlite3_value_bytes(argv[1]);
        sqlite3_int64 found = 1;
        if (needleBytes > 0) {
            const unsigned char* haystack = nullptr;
            const unsigned char* needle = nullptr;
            bool isText = true;
            std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)> haystackText(
                nullptr, &sqlite3_value_free);
            std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)> needleText(
                nullptr, &sqlite3_value_free);
            if (haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB) {
                haystack = static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]));
                needle = static_cast<const unsigned char*>(sqlite3_value_blob(argv[1]));
                isText = false;
            } else if (haystackType != SQLITE_BLOB && needleType != SQLITE_BLOB) {
                haystack = sqlite3_value_text(argv[0]);
                needle = sqlite3_value_text(argv[1]);
            } else {
                // One binary, one not: both are read as text, from copies.
                haystackText.reset(sqlite3_value_dup(argv[0]));
                haystack = sqlite3_value_text(haystackText.get());
                if (!haystack)
                    return;
                haystackBytes = sqlite3_value_bytes(haystackText.get());
                needleText.reset(sqlite3_value_dup(argv[1]));
                needle = sqlite3_value_text(needleText.get());
                if (!needle)
                    return;
                needleBytes = sqlite3_value_bytes(needleText.get());
            }
            if (!needle || (haystackBytes && !haystack))
                return;
            sqlite3_int64 work = 0;
            while (
                needleBytes <= haystackBytes
                && (haystack[0] != needle[0]
                    || std::memcmp(haystack, needle, static_cast<std::size_t>(needleBytes)) != 0)) {
                work += needleBytes;
                if (self.Stopped(ctx, work))
                    return;
                ++found;
                do {
                    --haystackBytes;
                    ++haystack;
                } while (isText && (haystack[0] & 0xc0) == 0x80);
            }
            if (needleBytes > haystackBytes)
                found = 0;
        }
        sqlite3_result_int64(ctx, found);
    }

    // As the engine's replace: every occurrence of the pattern in the text, from the left and
    // not overlapping, replaced; the text unchanged for an empty pattern; nothing when any of
    // the three is empty (NULL).
    static void Replace(sqlite3_context* ctx, int, sqlite3_value** argv)
    {
        ReportFunctions& self = Of(ctx);
        const unsigned char* text = sqlite3_value_text(argv[0]);
        if (!text)
            return;
        const sqlite3_int64 textBytes = sqlite3_value_bytes(argv[0]);
        const unsigned char* pattern = sqlite3_value_text(argv[1]);
        if (!pattern)
            return;
        if (pattern[0] == 0) {
            sqlite3_result_value(ctx, argv[0]);
            return;
        }
        const sqlite3_int64 patternBytes = sqlite3_value_bytes(argv[1]);
        const unsigned char* with = sqlite3_value_text(argv[2]);
        if (!with)
            return;
        const sqlite3_int64 withBytes = sqlite3_value_bytes(argv[2]);
        const sqlite3_int64 limit = self.Limit();
        // Charged to the report's memory, as the engine's own buffer would be.
        sqlite3_int64 capacity = textBytes + 1;
        auto* out =
            static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(capacity)));
        if (!out) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        sqlite3_int64 length = textBytes + 1; // of the result so far, as if each place were kept
        sqlite3_int64 j = 0;
        sqlite3_int64 i = 0;
        sqlite3_int64 work = 0;
        for (; i <= textBytes - patternBytes; ++i) {
            work += patternBytes;
            if (self.Stopped(ctx, work)) {
                sqlite3_free(out);
                return;
            }
            if (text[i] != pattern[0]
                || std::memcmp(text + i, pattern, static_cast<std::size_t>(patternBytes)) != 0) {
                out[j++] = text[i];
                continue;
            }
            if (withBytes > patternBytes) {
                length += withBytes - patternBytes;
                if (length - 1 > limit) {
                    sqlite3_free(out);
                    sqlite3_result_error_toobig(ctx);
                    return;
                }
                if (length > capacity) {
                    capacity = std::min(length + (length - textBytes - 1), limit + 1);
                    auto* grown = static_cast<unsigned char*>(
                        sqlite3_realloc64(out, static_cast<sqlite3_uint64>(capacity)));
                    if (!grown) {
                        sqlite3_free(out);
                        sqlite3_result_error_nomem(ctx);
                        return;
                    }
                    out = grown;
                }
            }
            std::memcpy(out + j, with, static_cast<std::size_t>(withBytes));
            j += withBytes;
            i += patternBytes - 1;
        }
        std::memcpy(out + j, text + i, static_cast<std::size_t>(textBytes - i));
        j += textBytes - i;
        sqlite3_result_text64(ctx, reinterpret_cast<const char*>(out),
                              static_cast<sqlite3_uint64>(j), sqlite3_free, SQLITE_UTF8);
    }

    // ---- LIKE, GLOB and trimming a set of characters, as the engine does them ----------------

    enum MatchResult { Match = 0, NoMatch = 1, NoWildcardMatch = 2, MatchStopped = 3 };
    struct Pattern
    {
        unsigned all;   // "%" or "*"; 0 when it is the escape
        unsigned one;   // "_" or "?"; 0 when it is the escape
        unsigned other; // the escape (LIKE), "[" (GLOB) or 0
        bool sets;      // GLOB's "[...]"
        bool noCase;    // LIKE: ASCII letters without regard to case
    };

    // One character of UTF-8 text, as the engine reads it: a character it cannot read, a
    // surrogate or a non-character is U+FFFD.
    static unsigned ReadUtf8(const unsigned char*& z)
    {
        static constexpr unsigned char lead[] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
            22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
            12, 13, 14, 15, 0,  1,  2,  3,  4,  5,  6,  7,  0,  1,  2,  3,  0,  1,  0,  0,
        };
        unsigned c = *z++;
        if (c >= 0xc0) {
            c = lead[c - 0xc0];
            while ((*z & 0xc0) == 0x80)
                c = (c << 6) + (0x3f & *z++);
            if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
                c = 0xFFFD;
        }
        return c;
    }
    static void SkipUtf8(const unsigned char*& z)
    {
        if (*z++ >= 0xc0)
            while ((*z & 0xc0) == 0x80)
                ++z;
    }
    static unsigned LowerAscii(unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
    static unsigned UpperAscii(unsigned c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

    // The engine's matching of `string` against `pattern`, step for step; the report's watch is
    // asked after each portion of the string passed over.
    int Compare(const unsigned char* pattern, const unsigned char* string, const Pattern& p,
                sqlite3_int64& work)
    {
        const unsigned char* escaped = nullptr; // one past the last escaped pattern character
        unsigned c;
        while ((c = ReadUtf8(pattern)) != 0) {
            if (StopAsked(work, 1))
                return MatchStopped;
            if (c == p.all) {
                // Several "%" in a row are one; each "_" among them takes one character.
                while ((c = ReadUtf8(pattern)) == p.all || (c == p.one && p.one != 0)) {
                    if (c == p.one && ReadUtf8(string) == 0)
                        return NoWildcardMatch;
                }
                if (c == 0)
                    return Match;
                if (c == p.other) {
                    if (!p.sets) {
                        c = ReadUtf8(pattern);
                        if (c == 0)
                            return NoWildcardMatch;
                    } else {
                        // "[...]" right after "*": tried at every place of the string.
                        while (*string) {
                            if (StopAsked(work, 1))
                                return MatchStopped;
                            const int result = Compare(pattern - 1, string, p, work);
                            if (result != NoMatch)
                                return result;
                            SkipUtf8(string);
                        }
                        return NoWildcardMatch;
                    }
                }
                // The rest of the pattern is tried where the string has its next character.
                if (c < 0x80) {
                    char stop[3] = {static_cast<char>(p.noCase ? UpperAscii(c) : c),
                                    static_cast<char>(p.noCase ? LowerAscii(c) : 0), 0};
                    for (;;) {
                        const std::size_t passed =
                            std::strcspn(reinterpret_cast<const char*>(string), stop);
                        string += passed;
                        if (StopAsked(work, static_cast<sqlite3_int64>(passed) + 1))
                            return MatchStopped;
                        if (string[0] == 0)
                            break;
                        ++string;
                        const int result = Compare(pattern, string, p, work);
                        if (result != NoMatch)
                            return result;
                    }
                } else {
                    unsigned c2;
                    while ((c2 = ReadUtf8(string)) != 0) {
                        if (StopAsked(work, 1))
                            return MatchStopped;
                        if (c2 != c)
                            continue;
                        const int result = Compare(pattern, string, p, work);
                        if (result != NoMatch)
                            return result;
                    }
                }
                return NoWildcardMatch;
            }
            if (c == p.other) {
                if (!p.sets) {
                    c = ReadUtf8(pattern);
                    if (c == 0)
                        return NoMatch;
                    escaped = pattern;
                } else {
                    unsigned prior = 0;
                    bool seen = false;
                    bool invert = false;
                    c = ReadUtf8(string);
                    if (c == 0)
                        return NoMatch;
                    unsigned c2 = ReadUtf8(pattern);
                    if (c2 == '^') {
                        invert = true;
                        c2 = ReadUtf8(pattern);
                    }
                    if (c2 == ']') {
                        if (c == ']')
                            seen = true;
                        c2 = ReadUtf8(pattern);
                    }
                    while (c2 && c2 != ']') {
                        if (c2 == '-' && pattern[0] != ']' && pattern[0] != 0 && prior > 0) {
                            c2 = ReadUtf8(pattern);
                            if (c >= prior && c <= c2)
                                seen = true;
                            prior = 0;
                        } else {
                            if (c == c2)
                                seen = true;
                            prior = c2;
                        }
                        c2 = ReadUtf8(pattern);
                    }
                    if (c2 == 0 || seen == invert)
                        return NoMatch;
                    continue;
                }
            }
            const unsigned c2 = ReadUtf8(string);
            if (c == c2)
                continue;
            if (p.noCase && c < 0x80 && c2 < 0x80 && LowerAscii(c) == LowerAscii(c2))
                continue;
            if (c == p.one && pattern != escaped && c2 != 0)
                continue;
            return NoMatch;
        }
        return *string == 0 ? Match : NoMatch;
    }

    bool StopAsked(sqlite3_int64& work, sqlite3_int64 more)
    {
        work += more;
        if (work < WorkBetweenAsks)
            return false;
        work = 0;
        return m_stop && m_stop();
    }

    // like(pattern, string [, escape]) and glob(pattern, string): 1 when the string matches.
    static void LikeOrGlob(sqlite3_context* ctx, int argc, sqlite3_value** argv, Pattern p)
    {
        ReportFunctions& self = Of(ctx);
        // The engine is built to find no binary value alike.
        if (sqlite3_value_type(argv[0]) == SQLITE_BLOB
            || sqlite3_value_type(argv[1]) == SQLITE_BLOB) {
            sqlite3_result_int(ctx, 0);
            return;
        }
        const unsigned char* pattern = sqlite3_value_text(argv[0]);
        const unsigned char* string = sqlite3_value_text(argv[1]);
        if (sqlite3_value_bytes(argv[0])
            > sqlite3_limit(self.m_db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
            sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
            return;
        }
        if (argc == 3) {
            const unsigned char* escape = sqlite3_value_text(argv[2]);
            if (!escape)
                return;
            const unsigned char* counted = escape;
            int characters = 0;
            while (*counted) {
                SkipUtf8(counted);
                ++characters;
            }
            if (characters != 1) {
                sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
                return;
            }
            p.other = ReadUtf8(escape);
            if (p.other == p.all)
                p.all = 0;
            if (p.other == p.one)
                p.one = 0;
        }
        if (!pattern || !string)
            return;
        sqlite3_int64 work = 0;
        const int result = self.Compare(pattern, string, p, work);
        if (result == MatchStopped)
            sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
        else
            sqlite3_result_int(ctx, result == Match);
    }
    static void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv)
    {
        LikeOrGlob(ctx, argc, argv, {'%', '_', 0, false, true});
    }
    static void Glob(sqlite3_context* ctx, int argc, sqlite3_value** argv)
    {
        LikeOrGlob(ctx, argc, argv, {'*', '?', '[', true, false});
    }

    // trim, ltrim and rtrim of a set of characters (`sides`: 1 left, 2 right, 3 both): each
    // character of the set, however many, is tried at an end for as long as one is taken away.
    // The set's characters are listed in the report's memory, as the engine lists them, and a
    // list beyond the length limit is refused as the engine refuses it.
    template <int sides> static void Trim(sqlite3_context* ctx, int, sqlite3_value** argv)
    {
        ReportFunctions& self = Of(ctx);
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            return;
        const unsigned char* in = sqlite3_value_text(argv[0]);
        if (!in)
            return;
        auto bytes = static_cast<sqlite3_uint64>(sqlite3_value_bytes(argv[0]));
        const unsigned char* set = sqlite3_value_text(argv[1]);
        if (!set)
            return;
        sqlite3_int64 count = 0;
        for (const unsigned char* z = set; *z; ++count)
            SkipUtf8(z);
        struct Character
        {
            const unsigned char* at;
            sqlite3_uint64 bytes;
        };
        Character* characters = nullptr;
        if (count > 0) {
            // The engine's list: a pointer and a length of four bytes for each character.
            if (count * static_cast<sqlite3_int64>(sizeof(char*) + sizeof(unsigned))
                > self.Limit()) {
                sqlite3_result_error_toobig(ctx);
                return;
            }
            characters = static_cast<Character*>(
                sqlite3_malloc64(static_cast<sqlite3_uint64>(count) * sizeof(Character)));
            if (!characters) {
                sqlite3_result_error_nomem(ctx);
                return;
            }
            sqlite3_int64 i = 0;
            for (const unsigned char* z = set; *z; ++i) {
                const unsigned char* start = z;
                SkipUtf8(z);
                characters[i] = {start, static_cast<sqlite3_uint64>(z - start)};
            }
        }
        const std::unique_ptr<Character, decltype(&sqlite3_free)> owned(characters, &sqlite3_free);
        // The length of the first character of the set that stands at the left or right end.
        const auto atEnd = [&](bool left) -> sqlite3_uint64 {
            for (sqlite3_int64 i = 0; i < count; ++i) {
                const Character& c = characters[i];
                if (c.bytes <= bytes
                    && std::memcmp(left ? in : in + bytes - c.bytes, c.at, c.bytes) == 0)
                    return c.bytes;
            }
            return 0;
        };
        sqlite3_int64 work = 0;
        for (const bool left : {true, false}) {
            if (count == 0 || (left ? !(sides & 1) : !(sides & 2)))
                continue;
            while (bytes > 0) {
                if (self.StopAsked(work, count)) {
                    sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
                    return;
                }
                const sqlite3_uint64 n = atEnd(left);
                if (n == 0)
                    break;
                if (left)
                    in += n;
                bytes -= n;
            }
        }
        sqlite3_result_text64(ctx, reinterpret_cast<const char*>(in), bytes, SQLITE_TRANSIENT,
                              SQLITE_UTF8);
    }

    sqlite3* m_db;
    std::function<bool()> m_stop;
    sqlite3* m_printfEngine = nullptr;
    std::array<sqlite3_stmt*, 128> m_printf{};
};

class SqliteStatement : public Statement
{
public:
    // `watch` (may be null) is told when a step begins and says why one was interrupted.
    struct Watch
    {
        virtual ~Watch() = default;
        virtual void StepBegins() = 0;
        virtual const StopReason& Reason() const = 0;
    };

    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, WaitState& wait, bool more = false,
                    Watch* watch = nullptr, MemoryAccount* account = nullptr)
        : m_db(db)
        , m_stmt(stmt)
        , m_wait(wait)
        , m_more(more)
        , m_watch(watch)
        , m_account(account)
    {
    }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    void Bind(int index, const Value& v) override
    {
        m_wait.CheckAnswers();
        const Charge charge(m_account);
        int rc = SQLITE_OK;
        if (v.IsNull())
            rc = sqlite3_bind_null(m_stmt, index);
        else if (v.IsInt())
            rc = sqlite3_bind_int64(m_stmt, index, v.Int());
        else if (v.IsDouble())
            rc = sqlite3_bind_double(m_stmt, index, v.Double());
        else if (v.IsText())
            rc = sqlite3_bind_text(m_stmt, index, v.Text().data(),
                                   static_cast<int>(v.Text().size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_blob(m_stmt, index, v.Blob().data(),
                                   static_cast<int>(v.Blob().size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            Fail(m_db, rc, "Parameter");
    }

    bool Step() override
    {
        m_wait.CheckAnswers();
        if (m_watch)
            m_watch->StepBegins();
        const Charge charge(m_account);
        const WaitState::Call call(m_wait);
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        sqlite3_reset(m_stmt);
        // A read outside a transaction saves nothing: its wait given up says what it did not do.
        if (IsBusy(rc) && !m_watch && sqlite3_stmt_readonly(m_stmt) && sqlite3_get_autocommit(m_db))
            throw ReadBusyError();
        Fail(m_db, rc, sqlite3_sql(m_stmt) ? sqlite3_sql(m_stmt) : "",
             m_watch ? &m_watch->Reason() : nullptr);
    }

    void Reset() override
    {
        m_wait.CheckAnswers();
        const Charge charge(m_account);
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    int ColumnCount() const override { return sqlite3_column_count(m_stmt); }

    Value Column(int i) const override
    {
        const Charge charge(m_account); // a conversion to text is made on reading
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            return Value(static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(m_stmt, i));
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
            if (!p)
                NoValue();
            return Value(std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, i))));
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, i));
            const auto n = static_cast<size_t>(sqlite3_column_bytes(m_stmt, i));
            if (!p && n > 0)
                NoValue();
            return Value(Bytes(p, p + n));
        }
        default:
            return Value();
        }
    }

    std::string ColumnName(int i) const override
    {
        const char* n = sqlite3_column_name(m_stmt, i);
        return n ? n : "";
    }

    std::string ColumnDeclType(int i) const override
    {
        const char* t = sqlite3_column_decltype(m_stmt, i);
        return t ? t : "";
    }

    bool ReadOnly() const override { return sqlite3_stmt_readonly(m_stmt) != 0; }
    bool HasMoreStatements() const override { return m_more; }

private:
    // A text without its characters: the engine had no memory left to make them (a zero-filled
    // value is made only when read), or none for the conversion to text.
    [[noreturn]] void NoValue() const
    {
        if (m_watch)
            throw TooBigError();
        Fail(m_db, SQLITE_NOMEM, sqlite3_sql(m_stmt) ? sqlite3_sql(m_stmt) : "");
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    WaitState& m_wait; // the connection's: its statements answer nothing while it waits
    bool m_more;
    Watch* m_watch;
    MemoryAccount* m_account; // a report connection's, charged with what its steps allocate
};

class SqliteBackend : public Backend
{
public:
    // `memory`: a report connection's account, which the engine's work for it is charged to.
    SqliteBackend(sqlite3* db, std::filesystem::path file,
                  std::unique_ptr<ReportMemory> memory = nullptr)
        : m_db(db)
        , m_memory(std::move(memory))
        , m_account(m_memory ? m_memory->Account() : nullptr)
        , m_lockFolder(file.parent_path() / "kavor.locks")
    {
        sqlite3_busy_handler(m_db, &SqliteBackend::OnBusy, this);
    }
    ~SqliteBackend() override
    {
        m_watch.reset();
        const Charge charge(m_account);
        sqlite3_close_v2(m_db);
    }

    std::unique_ptr<Statement> Prepare(std::string_view sql) override
    {
        m_waitState.CheckAnswers();
        const Charge charge(m_account);
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const WaitState::Call call(m_waitState); // reading the schema may wait
        const int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
        if (rc != SQLITE_OK) {
            if (m_watch && (rc & 0xff) == SQLITE_AUTH)
                throw RefusedError("Datenbankfehler (" + std::string(sql)
                                   + "): ein Bericht darf nur die Tabellen lesen");
            // Reading the schema for a query outside a transaction: a read's wait.
            if (IsBusy(rc) && !m_watch && sqlite3_get_autocommit(m_db) && IsQueryText(sql))
                throw ReadBusyError();
            Fail(m_db, rc, sql);
        }
        if (!stmt)
            throw Error("Datenbankfehler: leere Anweisung");
        // Anything but blanks, ";" and comments behind the first statement is another one.
        bool more = false;
        const char* end = sql.data() + sql.size();
        if (tail && tail < end
            && std::string_view(tail, static_cast<std::size_t>(end - tail))
                    .find_first_not_of(" \t\r\n;")
                != std::string_view::npos) {
            sqlite3_stmt* next = nullptr;
            const int rc2 =
                sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &next, nullptr);
            more = rc2 != SQLITE_OK || next != nullptr;
            sqlite3_finalize(next);
        }
        return std::make_unique<SqliteStatement>(m_db, stmt, m_waitState, more, m_watch.get(),
                                                 m_account);
    }

    void Exec(std::string_view sql) override
    {
        auto stmt = Prepare(sql);
        while (stmt->Step()) { }
    }

    std::int64_t LastInsertId() const override { return sqlite3_last_insert_rowid(m_db); }
    int ChangedRows() const override { return sqlite3_changes(m_db); }

    std::vector<ColumnInfo> Columns(std::string_view table) override
    {
        std::vector<ColumnInfo> out;
        auto stmt =
            Prepare("SELECT name, type, pk, dflt_value IS NOT NULL FROM pragma_table_info(?)");
        stmt->Bind(1, Value(std::string(table)));
        while (stmt->Step()) {
            ColumnInfo c;
            c.name = stmt->Column(0).Text();
            const Value pk = stmt->Column(2);
            c.declared = stmt->Column(1).IsText() ? stmt->Column(1).Text() : "";
            c.hasDefault = stmt->Column(3).IsInt() && stmt->Column(3).Int() != 0;
            c.type = FieldTypeOfDeclared(c.declared, pk.IsInt() && pk.Int() > 0, c.size);
            out.push_back(std::move(c));
        }
        return out;
    }

    bool TableExists(std::string_view table) override
    {
        auto stmt = Prepare("SELECT 1 FROM sqlite_schema WHERE type='table' AND name=? COLLATE "
                            "NOCASE UNION ALL SELECT 1 FROM sqlite_temp_schema WHERE "
                            "type='table' AND name=? COLLATE NOCASE");
        stmt->Bind(1, Value(std::string(table)));
        stmt->Bind(2, Value(std::string(table)));
        return stmt->Step();
    }

    std::vector<IndexDef> Indexes(std::string_view table) override
    {
        std::vector<IndexDef> out;
        auto list = Prepare("SELECT name FROM sqlite_schema WHERE type='index' AND tbl_name=? "
                            "COLLATE NOCASE UNION ALL SELECT name FROM sqlite_temp_schema WHERE "
                            "type='index' AND tbl_name=? COLLATE NOCASE");
        list->Bind(1, Value(std::string(table)));
        list->Bind(2, Value(std::string(table)));
        while (list->Step()) {
            IndexDef index;
            index.name = list->Column(0).Text();
            const auto dot = index.name.find('.');
            if (dot != std::string::npos)
                index.name.erase(0, dot + 1); // our prefix, see CreateTable
            auto info = Prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
            info->Bind(1, list->Column(0));
            while (info->Step()) {
                const Value name = info->Column(0);
                index.fields += (index.fields.empty() ? "" : ";")
                    + UpperAscii7(name.IsText() ? name.Text() : std::string());
            }
            out.push_back(std::move(index));
        }
        return out;
    }

    std::vector<std::string> ListTables() override
    {
        std::vector<std::string> out;
        auto stmt = Prepare("SELECT name FROM sqlite_schema WHERE type='table' AND name NOT "
                            "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
        while (stmt->Step())
            out.push_back(stmt->Column(0).Text());
        return out;
    }

    std::string ColumnDdl(const FieldDef& f) const override
    {
        return QuoteIdentifier(f.name) + " " + DeclaredTypeOf(f);
    }

    void CreateTable(const TableDef& def, bool temporary) override
    {
        const std::string name = TableNameOf(def.file);
        std::string sql = std::string(temporary ? "CREATE TEMP TABLE " : "CREATE TABLE ")
            + QuoteIdentifier(name) + " (";
        for (size_t i = 0; i < def.fields.size(); ++i)
            sql += (i ? ", " : "") + ColumnDdl(def.fields[i]);
        sql += ")";
        Exec(sql);
        for (const auto& index : def.indexes)
            MakeIndex(name, index, temporary);
    }

    void AddColumn(std::string_view table, const FieldDef& field) override
    {
        Exec("ALTER TABLE " + QuoteIdentifier(TableNameOf(table)) + " ADD COLUMN "
             + ColumnDdl(field));
    }

    void CreateIndex(std::string_view table, const IndexDef& index) override
    {
        MakeIndex(TableNameOf(table), index, false);
    }

    std::vector<std::pair<std::string, std::string>>
    IndexStatements(std::string_view table) override
    {
        std::vector<std::pair<std::string, std::string>> out;
        auto stmt =
            Prepare("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ? "
                    "COLLATE NOCASE AND sql IS NOT NULL");
        stmt->Bind(1, Value(TableNameOf(table)));
        while (stmt->Step())
            out.emplace_back(stmt->Column(0).Text(), stmt->Column(1).Text());
        return out;
    }

    void Begin() override
    {
        // One wait from the first refused try to the turn, through the file locks and the
        // engine's own lock.
        const WaitState::Call call(m_waitState);
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_busyWaitMs);
        // The engine's own lock is no queue: a writer that sleeps between tries loses again and
        // again to a process that commits and begins at once. So writers queue on two file
        // locks first. One that waits holds the gate while it waits for the turn; the one
        // writing now needs the gate for its next transaction, so the waiter goes first.
        auto gate = WaitForLock("write-gate", deadline);
        auto turn = WaitForLock("write-turn", deadline);
        gate.reset();
        Exec("BEGIN IMMEDIATE");
        m_turn = std::move(turn);
    }
    void Commit() override
    {
        Exec("COMMIT");
        m_turn.reset();
    }
    void Rollback() override
    {
        const auto turn = std::move(m_turn); // given up however the rollback ends
        if (!sqlite3_get_autocommit(m_db))
            Exec("ROLLBACK");
    }
    void Savepoint(int level) override { Exec("SAVEPOINT " + SavepointName(level)); }
    void ReleaseSavepoint(int level) override { Exec("RELEASE " + SavepointName(level)); }
    void RollbackToSavepoint(int level) override
    {
        const std::string name = SavepointName(level);
        Exec("ROLLBACK TO " + name);
        Exec("RELEASE " + name);
    }
    // The engine ends a transaction on its own after some failures (a full disk, no memory);
    // what the program writes next would then be stored statement by statement.
    bool TransactionRunning() const override { return !sqlite3_get_autocommit(m_db); }
    void SetBusyWait(int milliseconds) override { m_busyWaitMs = std::max(0, milliseconds); }

    std::unique_ptr<TableLock> Lock(std::string_view table, bool exclusive) override
    {
        return AcquireFileLock(m_lockFolder, LowerAscii(table), exclusive);
    }

    std::string VersionText() const override
    {
        return std::string("SQLite ") + sqlite3_libversion();
    }

    std::string RowIdColumn() const override { return "rowid"; }

    // length() loads a text whole to count it (and this engine's octet_length is younger than
    // the library we build on): the value's handle tells its size from the row's header.
    std::optional<std::int64_t> ValueBytes(std::string_view table, std::string_view column,
                                           std::int64_t rowId) override
    {
        auto type = Prepare("SELECT typeof(" + QuoteIdentifier(column) + ") FROM "
                            + QuoteIdentifier(table) + " WHERE rowid = ?");
        type->Bind(1, Value(rowId));
        if (!type->Step())
            return std::nullopt;
        const std::string kind = type->Column(0).Text();
        type.reset();
        if (kind == "null")
            return 0;
        if (kind != "text" && kind != "blob") {
            // A number: a few bytes, read as the text it would be.
            auto length =
                Prepare("SELECT length(CAST(" + QuoteIdentifier(column) + " AS BLOB)) FROM "
                        + QuoteIdentifier(table) + " WHERE rowid = ?");
            length->Bind(1, Value(rowId));
            return length->Step() ? length->Column(0).Int() : 0;
        }
        const Charge charge(m_account);
        const std::string tableName(table), columnName(column);
        sqlite3_blob* blob = nullptr;
        const int rc =
            sqlite3_blob_open(m_db, "main", tableName.c_str(), columnName.c_str(), rowId, 0, &blob);
        if (rc != SQLITE_OK) {
            sqlite3_blob_close(blob);
            // Deleted since the look above.
            if (std::string_view(sqlite3_errmsg(m_db)).starts_with("no such rowid"))
                return std::nullopt;
            Fail(m_db, rc, "ValueBytes " + tableName + "." + columnName);
        }
        const int bytes = sqlite3_blob_bytes(blob);
        sqlite3_blob_close(blob);
        return bytes;
    }

    // The engine's column affinity: whole numbers kept as such in INTEGER and NUMERIC columns,
    // numbers as floating point in REAL columns; texts that read as numbers are converted in
    // those, numbers become texts in TEXT columns (both left to a read back).
    enum Affinity { IntegerAffinity, TextAffinity, BlobAffinity, RealAffinity, NumericAffinity };

    int StorageKind(std::string_view declared) const override
    {
        const std::string d = UpperAscii7(declared);
        if (d.find("INT") != std::string::npos)
            return IntegerAffinity;
        if (d.find("CHAR") != std::string::npos || d.find("CLOB") != std::string::npos
            || d.find("TEXT") != std::string::npos)
            return TextAffinity;
        if (d.empty() || d.find("BLOB") != std::string::npos)
            return BlobAffinity;
        if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos
            || d.find("DOUB") != std::string::npos)
            return RealAffinity;
        return NumericAffinity;
    }

    // Whether the engine might store `t` as a number in a numeric column; true for more texts
    // than it converts, never for fewer. A sign stands only first or after the exponent's "e",
    // so a date such as 2024-03-01 stays text.
    static bool MayReadAsNumber(std::string_view t)
    {
        if (t.empty() || t.find_first_not_of("0123456789+-.eE \t\n\r") != std::string_view::npos)
            return false;
        const size_t first = t.find_first_not_of(" \t\n\r");
        for (size_t i = 0; i < t.size(); ++i)
            if ((t[i] == '+' || t[i] == '-') && i != first && t[i - 1] != 'e' && t[i - 1] != 'E')
                return false;
        return true;
    }

    std::optional<Value> AsStored(int kind, const Value& v) const override
    {
        if (v.IsNull() || v.IsBytes() || kind == BlobAffinity)
            return v;
        const bool text = kind == TextAffinity;
        const bool real = kind == RealAffinity;
        if (v.IsText()) {
            if (text)
                return v;
            return MayReadAsNumber(v.Text()) ? std::nullopt : std::optional<Value>(v);
        }
        if (text)
            return std::nullopt;
        constexpr double Exact = 9007199254740992.0; // 2^53
        if (v.IsInt()) {
            if (!real)
                return v;
            if (v.Int() > static_cast<std::int64_t>(Exact)
                || v.Int() < -static_cast<std::int64_t>(Exact))
                return std::nullopt;
            return Value(static_cast<double>(v.Int()));
        }
        const double x = v.Double();
        if (real || x != x)
            return v;
        if (std::fabs(x) < Exact && x == std::floor(x))
            return Value(static_cast<std::int64_t>(x));
        if (std::fabs(x) < Exact)
            return v;
        return std::nullopt;
    }

    std::optional<FieldType> TypeOfDeclared(std::string_view declared, bool primaryKey,
                                            int& size) const override
    {
        if (declared.empty()) {
            size = 0;
            return std::nullopt;
        }
        return FieldTypeOfDeclared(declared, primaryKey, size);
    }

private:
    void MakeIndex(const std::string& name, const IndexDef& index, bool temporary)
    {
        std::string cols;
        for (const auto& part : SplitFieldList(index.fields))
            cols += (cols.empty() ? "" : ", ") + QuoteIdentifier(part);
        // Index names must be unique per database: the table's name is their prefix.
        Exec(std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ")
             + (temporary ? "temp." : "") + QuoteIdentifier(name + "." + index.name) + " ON "
             + QuoteIdentifier(name) + " (" + cols + ")");
    }

    std::unique_ptr<TableLock> WaitForLock(const char* name, Clock::time_point deadline)
    {
        for (int round = 0;; ++round) {
            if (auto lock = TryFileLock(m_lockFolder, name, true))
                return lock;
            if (Clock::now() >= deadline) {
                m_waitState.Wait().RanOut();
                throw BusyError();
            }
            if (!m_waitState.Wait().Tick())
                throw BusyError();
            Pause(round);
        }
    }

    // The engine asks while another connection holds its lock: short sleeps until the busy
    // wait is over (the engine's own handler sleeps up to 100 ms and misses short gaps). The
    // program is told of the wait from here, inside the engine's call: while it is, the
    // statements of this connection answer nothing (the engine must not be used from its
    // busy handler). A wait given up ends as one that ran out.
    static int OnBusy(void* self, int count)
    {
        auto* backend = static_cast<SqliteBackend*>(self);
        const auto now = Clock::now();
        if (count == 0)
            backend->m_busySince = now;
        if (now - backend->m_busySince >= std::chrono::milliseconds(backend->m_busyWaitMs)) {
            backend->m_waitState.Wait().RanOut();
            return 0;
        }
        if (!backend->m_waitState.Wait().Tick())
            return 0;
        Pause(count);
        return 1;
    }

public:
    // Report connections: a statement's steps are watched (see Backend::SetWatch).
    class ReportWatch : public SqliteStatement::Watch
    {
    public:
        explicit ReportWatch(sqlite3* db)
            : m_db(db)
            , m_functions(db, [this] { return Stop(); })
        {
            // Asked every few thousand instructions; the clock decides what happens.
            sqlite3_progress_handler(m_db, 4000, &ReportWatch::OnProgress, this);
        }
        ~ReportWatch() override { sqlite3_progress_handler(m_db, 0, nullptr, nullptr); }

        void Set(std::function<bool()> poll, int timeLimitMs)
        {
            m_poll = std::move(poll);
            m_limitMs = std::max(0, timeLimitMs);
        }
        void StepBegins() override
        {
            m_reason.text.clear();
            m_started = m_lastPoll = Clock::now();
        }
        const StopReason& Reason() const override { return m_reason; }

    private:
        static int OnProgress(void* self) { return static_cast<ReportWatch*>(self)->Stop(); }
        // Whether the statement under way stops now: its time is up, or the poll says so. Asked
        // between its steps and by the report's own functions while they work.
        bool Stop()
        {
            const auto now = Clock::now();
            if (m_limitMs > 0 && now - m_started >= std::chrono::milliseconds(m_limitMs)) {
                m_reason.text = TimeLimitText(m_limitMs);
                return true;
            }
            if (m_poll && now - m_lastPoll >= std::chrono::milliseconds(100)) {
                m_lastPoll = now;
                // What the poll lets run (the program's events) is not the report's work.
                const Charge none(nullptr);
                if (m_poll()) {
                    m_reason.text = "Abfrage abgebrochen";
                    return true;
                }
            }
            return false;
        }

        sqlite3* m_db;
        std::function<bool()> m_poll;
        int m_limitMs = DefaultReportTimeLimitMs;
        Clock::time_point m_started = Clock::now();
        Clock::time_point m_lastPoll = Clock::now();
        StopReason m_reason;
        ReportFunctions m_functions; // made after the state its stop check reads
    };

    void WatchForReports() { m_watch = std::make_unique<ReportWatch>(m_db); }
    void SetWatch(std::function<bool()> poll, int timeLimitMs) override
    {
        if (m_watch)
            m_watch->Set(std::move(poll), timeLimitMs);
    }

private:
    sqlite3* m_db;
    std::unique_ptr<ReportWatch> m_watch;
    std::unique_ptr<ReportMemory> m_memory; // a report connection's bound on the engine's memory
    MemoryAccount* m_account;
    std::filesystem::path m_lockFolder;
    std::unique_ptr<TableLock> m_turn; // held from Begin to Commit or Rollback
    int m_busyWaitMs = DefaultBusyWaitMs;
    Clock::time_point m_busySince;
    WaitState m_waitState; // a wait for another workstation, ended after the call that waited
};

// What a report's statement may do, asked by the engine while it prepares the statement:
// read tables (the program's and the engine's catalogue), run functions other than those that
// reach outside the database, recurse, and ask the few pragmas that describe a table. Anything
// else, pragmas that change a setting included, is refused before it takes effect.
int ReportAuthorizer(void*, int action, const char* a, const char* b, const char*, const char*)
{
    const auto is = [](const char* text, std::initializer_list<const char*> names) {
        if (!text)
            return false;
        const std::string lower = LowerAscii(text);
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return lower == n; });
    };
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ: // nothing can be attached: every table read is one of the file's
        // A hidden column reads as empty; "SELECT *" and everything else go on working.
        return a && b && HiddenFromReports(a, b) ? SQLITE_IGNORE : SQLITE_OK;
    case SQLITE_FUNCTION:
        return is(b,
                  {"load_extension", "fts3_tokenizer", "readfile", "writefile", "edit",
                   "sqlite_dbpage", "zipfile", "fts5"})
            ? SQLITE_DENY
            : SQLITE_OK;
    case SQLITE_UPDATE:
        // The engine asks this while a table-valued pragma reads the catalogue; the file is
        // open read only and the catalogue guarded, so nothing can be written through it.
        return is(a, {"sqlite_master", "sqlite_schema"}) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
        // The table is the pragma's argument: these only describe it.
        if (is(a,
               {"table_info", "table_xinfo", "index_list", "index_info", "index_xinfo",
                "foreign_key_list"}))
            return SQLITE_OK;
        return is(a, {"table_list"}) && !b ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

} // namespace

std::string TimeLimitText(int limitMs)
{
    const int seconds = (limitMs + 999) / 1000;
    return "Abfrage nach " + std::to_string(seconds) + (seconds == 1 ? " Sekunde" : " Sekunden")
        + " abgebrochen: sie dauert länger, als eine Berichtsabfrage dauern darf";
}

namespace {

sqlite3* OpenFile(const std::filesystem::path& file, int flags)
{
    InstallMemoryAccounting();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.string().c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw Error("Die Datenbank " + file.string() + " kann nicht geöffnet werden: " + detail);
    }
    return db;
}

} // namespace

int OpenReportMemoryBounds()
{
    return g_openAccounts;
}

std::unique_ptr<Backend> OpenSqliteForReports(const std::filesystem::path& file)
{
    auto memory = std::make_unique<ReportMemory>();
    sqlite3* db = nullptr;
    {
        const Charge charge(memory->Account());
        db = OpenFile(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    }
    auto backend = std::make_unique<SqliteBackend>(db, file, std::move(memory));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // A report's temporary results stay in memory and never reach a file; no value it builds
    // grows beyond what a script's text may hold, and its memory is bounded (ReportMemory).
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, ReportValueLimit);
    try {
        backend->Exec("PRAGMA temp_store=MEMORY");
        backend->Exec("PRAGMA cache_size=-16384");
        backend->Exec("SELECT count(*) FROM sqlite_schema");
    } catch (const Error& e) {
        throw Error("Die Datenbank " + file.string() + " ist nicht lesbar: " + e.what());
    }
    sqlite3_set_authorizer(db, &ReportAuthorizer, nullptr);
    backend->WatchForReports();
    return backend;
}

std::unique_ptr<Backend> OpenSqlite(const std::filesystem::path& file, bool create)
{
    // One thread uses a connection: no mutex around every call.
    sqlite3* db = OpenFile(
        file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0));
    auto backend = std::make_unique<SqliteBackend>(db, file);
    sqlite3_extended_result_codes(db, 1);
    try {
        // Fails here, not at the first table, when the file is no database.
        backend->Exec("PRAGMA journal_mode=WAL");
        backend->Exec("PRAGMA synchronous=NORMAL");
        backend->Exec("PRAGMA temp_store=MEMORY");
        // Pages are read through the memory map and kept in a larger cache: a FindKey then
        // costs no system call.
        backend->Exec("PRAGMA mmap_size=1073741824");
        backend->Exec("PRAGMA cache_size=-65536");
        backend->Exec("SELECT count(*) FROM sqlite_schema");
    } catch (const Error& e) {
        throw Error("Die Datenbank " + file.string() + " ist nicht lesbar: " + e.what());
    }
    return backend;
}

} // namespace kavor::db
