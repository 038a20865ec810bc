/*
 * Converts values between the forms callers give and the storage form each field type keeps, and
 * builds the field and dataset machinery on top of that conversion. A field read goes through
 * Stored, which returns the owner's row-buffer slot or a freshly computed value, and StoredAsFloat
 * or StoredAsString then turns it into a number or display text. A write goes through ToStorage
 * and then the owner's SetSlot, which marks the slot modified and sends DataChange. Dataset holds
 * the current row, a saved copy for Cancel and the Inactive/Browse/Edit/Insert state, and reports
 * its steps to listeners through Notify, while subclasses supply moves and the Do... hooks. Edit
 * or Append must come before any field write, and BuildFields must run once the columns are known
 * so that slots match the buffer.
 */
#include "db/dataset.h"

#include "day_fraction.h"
#include "db/names.h"
#include "number_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavor::db {

namespace {

// Narrows the view from both ends and returns an empty view for all-blank text; the cast to
// unsigned char keeps isspace defined for bytes above 0x7F.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// The first `n` code points of UTF-8 text, never splitting a sequence.
std::string CutCodePoints(std::string_view text, int n)
{
    size_t i = 0;
    int count = 0;
    while (i < text.size() && count < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Length from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3,
        // 11110xxx gives 4, and a stray continuation or invalid byte counts as a one-byte
        // character. For "Größe" with n = 3, G and r take one byte each and ö (0xC3 0xA9, c >> 5
        // == 6) takes two, so the result is "Grö".
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is taken only to the end, so substr never
        // reaches past the size.
        if (i + len > text.size())
            len = text.size() - i;
        i += len;
        ++count;
    }
    return std::string(text.substr(0, i));
}

// Always throws, quoting the offending text and the field name; [[noreturn]] lets ToStorage's
// branches end on this call without a return.
[[noreturn]] void BadText(std::string_view text, const FieldDef& f, const char* what)
{
    throw Error("'" + std::string(text) + "' ist " + what + " für das Feld " + f.name);
}

std::optional<std::int64_t> ParseInt(std::string_view s)
{
    s = Trim(s);
    // from_chars accepts a leading '-' but not '+', so one '+' is dropped here first.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole trimmed text must be consumed: "12a" and "" give nullopt, and so does a value
    // beyond int64, which from_chars reports as out of range.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return v;
}

// A number as the user types it: decimal comma (or point), no thousands separators.
std::optional<double> ParseFloat(std::string_view s)
{
    std::string t(Trim(s));
    // The decimal comma becomes a point before parsing, so "3,5" is read as 3.5.
    std::replace(t.begin(), t.end(), ',', '.');
    return ParseCNumber(t);
}

// Up to three groups of at most `maxDigits` digits separated by `separator` ("04.03.2024",
// "7:05"); the number of groups, 0 when the text is anything else. `digits` gets the length
// of the last group.
static int SplitNumbers(std::string_view s, char separator, int maxDigits, int (&part)[3],
                        int& digits)
{
    // The caller must zero `part`, because digits accumulate into it. Trace for "04.03.2024": the
    // parts become 4, 3 and 2024, the function returns 3, and `digits` is 4.
    int n = 0;
    digits = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            // A group longer than maxDigits rejects the whole text.
            if (++digits > maxDigits)
                return 0;
            part[n] = part[n] * 10 + (c - '0');
        } else if (c == separator && digits > 0 && n < 2) {
            ++n;
            digits = 0;
        } else {
            return 0;
        }
    }
    // A trailing separator such as "7:" leaves digits at 0 and fails.
    return digits == 0 ? 0 : n + 1;
}

// "dd.mm.yyyy" (two-digit years as the original: below 50 in 20xx) or ISO.
std::optional<double> ParseDateText(std::string_view s)
{
    s = Trim(s);
    // ISO text is tried first, so both notations are accepted.
    if (auto iso = ParseIsoDate(s))
        return iso;
    int part[3] = {0, 0, 0};
    int digits = 0;
    if (SplitNumbers(s, '.', 4, part, digits) != 3)
        return std::nullopt;
    int year = part[2];
    // `digits` is the length of the year group: "4.3.24" gives 2024, "4.3.87" gives 1987, and a
    // three- or four-digit year is kept as written.
    if (digits <= 2)
        year += year < 50 ? 2000 : 1900;
    // The text is day first, so the parts are passed to EncodeDate in reverse order.
    return EncodeDate(year, part[1], part[0]);
}

std::optional<double> ParseTimeText(std::string_view s)
{
    s = Trim(s);
    if (auto iso = ParseIsoTime(s))
        return iso;
    int part[3] = {0, 0, 0};
    int digits = 0;
    // Seconds are optional: "7:05" gives two groups and part[2] stays 0. A lone "7" fails.
    if (SplitNumbers(s, ':', 2, part, digits) < 2)
        return std::nullopt;
    return EncodeTime(part[0], part[1], part[2]);
}

std::optional<double> ParseTimestampText(std::string_view s)
{
    s = Trim(s);
    if (auto iso = ParseIsoTimestamp(s))
        return iso;
    // Date and time are split at the first space; without a space the whole text is a date with no
    // time part.
    const auto space = s.find(' ');
    const auto date = ParseDateText(s.substr(0, space));
    if (!date)
        return std::nullopt;
    if (space == std::string_view::npos)
        return date;
    const auto time = ParseTimeText(s.substr(space + 1));
    if (!time)
        return std::nullopt;
    // Before day 0 the fraction is subtracted, so the absolute fractional part stays the clock
    // time. Date -2 with time 0.25 gives -2.25, and ToStorage recovers 0.25 as |(-2.25) -
    // trunc(-2.25)|.
    return *date < 0 ? *date - *time : *date + *time;
}

// The original's general float text: up to 15 significant digits, decimal comma.
std::string FloatText(double v)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
    // The exponent is reshaped below, and the decimal point becomes a comma last.
    std::string s = FormatCNumber(v, std::chars_format::general, 15);
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c == 'e' ? 'E' : c; });
    const auto e = s.find('E');
    if (e != std::string::npos) {
        // "1.5E+20" -> "1,5E20", "1E-06" -> "1E-6"
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        const bool neg = exp[0] == '-';
        exp.erase(0, 1);
        // Drops the exponent's leading zeros but keeps at least one digit: "06" becomes "6", and
        // "00" becomes "0" because min(npos, 1) erases one character.
        exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
        s = mant + "E" + (neg ? "-" : "") + exp;
    }
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

bool DateInRange(double v)
{
    // Half-open range, so the upper bound itself is rejected.
    return std::isfinite(v) && v >= -693593.0 && v < 2958466.0; // 0001-01-01 .. 9999-12-31
}

} // namespace

// Converts a value of any form into the storage form of the field's type; a result that is empty
// comes back as a null Value.
Value ToStorage(const FieldDef& f, const Value& v)
{
    // Null stays null for every field type.
    if (v.IsNull())
        return {};
    // Bytes are kept for Blob and Image fields. For text fields they are reread as text and
    // converted again, so a Char field's cut applies to them; every other type rejects them.
    if (v.IsBytes()) {
        if (f.type == FieldType::Blob || f.type == FieldType::Image)
            return v;
        if (f.type == FieldType::Memo || f.type == FieldType::Char)
            return ToStorage(f, Value(std::string(v.Blob().begin(), v.Blob().end())));
        throw Error("Binärdaten passen nicht in das Feld " + f.name);
    }
    switch (f.type) {
    case FieldType::Integer:
    case FieldType::Short:
    case FieldType::AutoInc: {
        std::int64_t n = 0;
        if (v.IsInt()) {
            n = v.Int();
        } else if (v.IsDouble()) {
            // The magnitude check keeps llround within int64 before the range test below.
            if (!std::isfinite(v.Double()) || std::fabs(v.Double()) > 9.2e18)
                throw Error("Der Wert passt nicht in das Feld " + f.name);
            // Rounds half away from zero, so 2.5 is stored as 3.
            n = std::llround(v.Double());
        } else {
            // Blank text stores null instead of failing.
            if (Trim(v.Text()).empty())
                return {};
            const auto p = ParseInt(v.Text());
            if (!p)
                BadText(v.Text(), f, "kein gültiger Ganzzahlwert");
            n = *p;
        }
        // Short is held to the short range; Integer and AutoInc are held to the int range. For
        // example, 40000 written to a Short throws.
        const std::int64_t lo = f.type == FieldType::Short ? SHRT_MIN : INT_MIN;
        const std::int64_t hi = f.type == FieldType::Short ? SHRT_MAX : INT_MAX;
        if (n < lo || n > hi)
            throw Error("Der Wert " + std::to_string(n)
                        + " liegt außerhalb des Bereichs des Feldes " + f.name);
        return Value(n);
    }
    case FieldType::Double:
    case FieldType::Money: {
        double d = 0;
        if (v.IsInt()) {
            d = static_cast<double>(v.Int());
        } else if (v.IsDouble()) {
            d = v.Double();
        } else {
            if (Trim(v.Text()).empty())
                return {};
            const auto p = ParseFloat(v.Text());
            if (!p)
                BadText(v.Text(), f, "kein gültiger Gleitkommawert");
            d = *p;
        }
        if (!std::isfinite(d))
            throw Error("Der Wert passt nicht in das Feld " + f.name);
        if (f.type == FieldType::Money)
            d = std::round(d * 10000.0) / 10000.0;
        return Value(d);
    }
    case FieldType::Char:
    case FieldType::Memo: {
        std::string text;
        // Numbers become text, with doubles in FloatText form, so 2.5 is stored as "2,5".
        if (v.IsText())
            text = v.Text();
        else if (v.IsInt())
            text = std::to_string(v.Int());
        else
            text = FloatText(v.Double());
        if (f.type == FieldType::Char) {
            // A Char field is cut to `size` code points (no limit when size is 0 or less), then
            // trailing spaces are dropped; leading spaces stay.
            text = CutCodePoints(text, f.size > 0 ? f.size : INT_MAX);
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
        }
        // Empty text is stored as null, so blank and null read alike.
        if (text.empty())
            return {};
        return Value(std::move(text));
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::TimeStamp: {
        double d = 0;
        if (v.IsText()) {
            if (Trim(v.Text()).empty())
                return {};
            // Text is parsed by the field's type; a number is taken directly as a day fraction.
            const auto p = f.type == FieldType::Date ? ParseDateText(v.Text())
                : f.type == FieldType::Time          ? ParseTimeText(v.Text())
                                                     : ParseTimestampText(v.Text());
            if (!p)
                BadText(v.Text(), f,
                        f.type == FieldType::Time ? "keine gültige Uhrzeit"
                                                  : "kein gültiges Datum");
            d = *p;
        } else {
            d = v.IsInt() ? static_cast<double>(v.Int()) : v.Double();
        }
        if (!DateInRange(d))
            throw Error("Ungültiges Datum für das Feld " + f.name);
        // Date keeps the whole days and Time only the fraction; the absolute value gives a
        // negative day the same clock time. TimeStamp keeps both, so 0.5 stored as a Time is half
        // a day.
        if (f.type == FieldType::Date)
            return Value(FormatIsoDate(std::trunc(d)));
        if (f.type == FieldType::Time)
            return Value(FormatIsoTime(std::fabs(d - std::trunc(d))));
        return Value(FormatIsoTimestamp(d));
    }
    case FieldType::Logical: {
        // Any nonzero number becomes 1.
        if (v.IsInt())
            return Value(static_cast<std::int64_t>(v.Int() != 0));
        if (v.IsDouble())
            return Value(static_cast<std::int64_t>(v.Double() != 0));
        const auto t = Trim(v.Text());
        if (t.empty())
            return {};
        // Text is judged by its first character, ignoring case: "ja", "Yes" and "true" give 1,
        // "nein", "false" and "0" give 0, and anything else throws.
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t.front())));
        if (c == 'T' || c == 'J' || c == 'Y' || c == '1')
            return Value(std::int64_t{1});
        if (c == 'F' || c == 'N' || c == '0')
            return Value(std::int64_t{0});
        BadText(v.Text(), f, "kein gültiger Wahrheitswert");
    }
    case FieldType::Blob:
    case FieldType::Image: {
        // The text's bytes are stored unchanged; numbers are rejected.
        if (v.IsText())
            return Value(Bytes(v.Text().begin(), v.Text().end()));
        throw Error("Eine Zahl passt nicht in das Feld " + f.name);
    }
    }
    return {};
}

double StoredAsFloat(FieldType type, const Value& v)
{
    if (v.IsInt())
        return static_cast<double>(v.Int());
    if (v.IsDouble())
        return v.Double();
    // Null and bytes read as 0.
    if (!v.IsText())
        return 0;
    // Date and TimeStamp texts are both read with the ISO timestamp reader; unreadable text gives
    // 0.
    if (type == FieldType::Date || type == FieldType::TimeStamp)
        return ParseIsoTimestamp(v.Text()).value_or(0);
    if (type == FieldType::Time)
        return ParseIsoTime(v.Text()).value_or(0);
    return ParseFloat(v.Text()).value_or(0);
}

std::string StoredAsString(FieldType type, const Value& v)
{
    if (v.IsNull())
        return {};
    if (v.IsBytes())
        return std::string(v.Blob().begin(), v.Blob().end());
    char buf[64];
    switch (type) {
    case FieldType::Date: {
        // Decoded from the day fraction into day, month and year in "dd.mm.yyyy" order.
        const CivilDate d = DecodeDate(StoredAsFloat(type, v));
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
        return buf;
    }
    case FieldType::Time: {
        const ClockTime t = DecodeTime(StoredAsFloat(type, v));
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        return buf;
    }
    case FieldType::TimeStamp: {
        const DateAndTime dt = DecodeDateTime(StoredAsFloat(type, v));
        // A timestamp at exact midnight shows only its date. Milliseconds are never printed, but a
        // nonzero millisecond keeps the time part.
        if (dt.time.hour == 0 && dt.time.minute == 0 && dt.time.second == 0
            && dt.time.millisecond == 0)
            std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", dt.date.day, dt.date.month,
                          dt.date.year);
        else
            std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", dt.date.day,
                          dt.date.month, dt.date.year, dt.time.hour, dt.time.minute,
                          dt.time.second);
        return buf;
    }
    case FieldType::Logical:
        return StoredAsFloat(type, v) != 0 ? "True" : "False";
    default:
        break;
    }
    // Other types show stored text as it is, integers in decimal and doubles in FloatText form.
    if (v.IsText())
        return v.Text();
    if (v.IsInt())
        return std::to_string(v.Int());
    return FloatText(v.Double());
}

// ---- Field ----

Field::Field(Dataset& owner, FieldDef def, int slot)
    : m_owner(owner)
    , m_def(std::move(def))
    , m_slot(slot)
{
}

const Value& Field::Stored() const
{
    // Shared null returned for a slot that lies outside the buffer.
    static const Value empty;
    if (m_calc) {
        // The computed value lives per thread, so the next calculated read on the same thread
        // overwrites what an earlier returned reference shows. It is computed only with a row or
        // during Insert, and is null otherwise.
        thread_local Value computed;
        computed =
            m_owner.HasRow() || m_owner.State() == DatasetState::Insert ? m_calc(m_owner) : Value();
        return computed;
    }
    const auto& buffer = m_owner.Buffer();
    if (m_slot < 0 || static_cast<size_t>(m_slot) >= buffer.size())
        return empty;
    return buffer[static_cast<size_t>(m_slot)];
}

bool Field::Written() const
{
    // Calculated fields (slot -1) are never written. Post does not reset these flags; only the
    // next Edit or Append does.
    const auto& modified = m_owner.m_modified;
    return m_slot >= 0 && static_cast<size_t>(m_slot) < modified.size()
        && modified[static_cast<size_t>(m_slot)];
}

bool Field::IsNull() const
{
    return Stored().IsNull();
}

std::int64_t Field::AsInteger() const
{
    const Value& v = Stored();
    // Stored integers come back exactly; everything else goes through its float form, so a date
    // gives its day number.
    if (v.IsInt())
        return v.Int();
    const double d = StoredAsFloat(m_def.type, v);
    // A non-finite or out-of-range float reads as 0 rather than overflowing llround.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        return 0;
    return std::llround(d);
}

double Field::AsFloat() const
{
    return StoredAsFloat(m_def.type, Stored());
}

bool Field::AsBoolean() const
{
    const Value& v = Stored();
    // Uses the same true letters as ToStorage, but any other text reads as false instead of
    // failing.
    if (v.IsText()) {
        const auto t = Trim(v.Text());
        if (t.empty())
            return false;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t.front())));
        return c == 'T' || c == 'J' || c == 'Y' || c == '1';
    }
    return StoredAsFloat(m_def.type, v) != 0;
}

std::string Field::AsString() const
{
    return StoredAsString(m_def.type, Stored());
}

Bytes Field::AsBytes() const
{
    const Value& v = Stored();
    if (v.IsBytes())
        return v.Blob();
    if (v.IsText())
        return Bytes(v.Text().begin(), v.Text().end());
    // Numbers and null give no bytes.
    return {};
}

void Field::SetValue(const Value& value)
{
    // Checked before the state check, so a calculated field fails even while editing.
    if (m_calc)
        throw Error("Das Feld " + m_def.name + " ist berechnet und kann nicht geändert werden");
    if (!m_owner.Editing())
        throw Error("Die Datenmenge " + m_owner.Name()
                    + " ist nicht im Bearbeitungs- oder Einfügemodus");
    // ToStorage throws before the buffer is touched, so a rejected write leaves the row, the
    // modified flags and the listeners undisturbed.
    m_owner.SetSlot(*this, ToStorage(m_def, value));
}

void Field::SetAsInteger(std::int64_t value)
{
    SetValue(Value(value));
}

void Field::SetAsFloat(double value)
{
    SetValue(Value(value));
}

void Field::SetAsBoolean(bool value)
{
    SetValue(Value(value));
}

void Field::SetAsString(std::string_view text)
{
    SetValue(Value(std::string(text)));
}

void Field::SetAsBytes(Bytes value)
{
    SetValue(Value(std::move(value)));
}

void Field::Clear()
{
    // A null Value passes ToStorage as null for every type, so Clear also needs edit or insert
    // state.
    SetValue(Value());
}

// ---- Dataset ----

Dataset::Dataset(std::string name)
    : m_name(std::move(name))
{
}

Dataset::~Dataset()
{
    try {
        // Listener errors are swallowed, since an exception leaving a destructor would terminate
        // the program.
        Notify(DatasetEvent::Destroying);
    } catch (...) { // a destructor does not throw
    }
}

void Dataset::Close()
{
    if (!Active())
        return;
    // A BeforeClose listener that throws stops the close while it is still open.
    Notify(DatasetEvent::BeforeClose);
    if (Editing()) {
        // A pending edit is dropped, not posted, before DoClose.
        m_buffer = m_saved;
        SetState(DatasetState::Browse);
    }
    DoClose();
    // The buffer keeps its size so the fields stay bound to their slots; eof and bof are both set,
    // as for an empty dataset.
    m_buffer.assign(m_buffer.size(), Value());
    m_hasRow = false;
    m_eof = m_bof = true;
    SetState(DatasetState::Inactive);
    Notify(DatasetEvent::AfterClose);
}

Bookmark Dataset::GetBookmark() const
{
    return m_hasRow ? m_bookmark : 0;
}

void Dataset::Append()
{
    if (!Active())
        throw Error("Die Datenmenge " + m_name + " ist nicht geöffnet");
    if (ReadOnly())
        throw Error("Die Datenmenge " + m_name + " kann nicht geändert werden");
    // A pending edit is posted first; if that post throws, no new row is begun.
    if (Editing())
        Post();
    Notify(DatasetEvent::BeforeInsert);
    // The previously current row is saved so Cancel can show it again.
    m_saved = m_buffer;
    m_buffer.assign(m_buffer.size(), Value());
    m_modified.assign(m_buffer.size(), false);
    // The state is Insert before OnNewRecord, so listeners there may set default values through
    // the fields, which require edit or insert state.
    SetState(DatasetState::Insert);
    Notify(DatasetEvent::OnNewRecord);
    Notify(DatasetEvent::AfterInsert);
}

void Dataset::Edit()
{
    if (!Active())
        throw Error("Die Datenmenge " + m_name + " ist nicht geöffnet");
    if (ReadOnly())
        throw Error("Die Datenmenge " + m_name + " kann nicht geändert werden");
    // Already editing: no events, and the saved row is kept.
    if (Editing())
        return;
    if (!m_hasRow) { // the original inserts when there is nothing to edit
        Append();
        return;
    }
    Notify(DatasetEvent::BeforeEdit);
    m_saved = m_buffer;
    m_modified.assign(m_buffer.size(), false);
    SetState(DatasetState::Edit);
    Notify(DatasetEvent::AfterEdit);
}

void Dataset::Post()
{
    if (!Editing())
        throw Error("Die Datenmenge " + m_name + " ist nicht im Bearbeitungs- oder Einfügemodus");
    Notify(DatasetEvent::BeforePost);
    // Without a transaction from BeginPostUnit, the ordinary path below runs even when the option
    // is on.
    if (m_postWithListeners && BeginPostUnit()) { // else no database behind it: an ordinary post
        PostWithListeners();
        return;
    }
    DoPost(); // on failure the row stays in edit or insert state for correction
    SetState(DatasetState::Browse);
    Notify(DatasetEvent::AfterPost);
    // DoPost repositions the cursor, so a move is reported.
    Notify(DatasetEvent::AfterScroll);
}

// The post unit has begun (BeginPostUnit).
void Dataset::PostWithListeners()
{
    // What the post started from, to be put back when its transaction is rolled back.
    const DatasetState state = m_state;
    // A full copy of the cursor and row state, taken before DoPost changes it.
    const auto buffer = m_buffer;
    const auto saved = m_saved;
    const auto modified = m_modified;
    const Bookmark bookmark = m_bookmark;
    const bool hasRow = m_hasRow;
    const bool eof = m_eof;
    const bool bof = m_bof;
    try {
        DoPost();
    } catch (...) {
        // A refused post left the dataset as the user must now see it; nothing of it stays.
        RollbackPostUnit(false);
        throw;
    }
    try {
        // The AfterPost listeners run inside the transaction, so their failure also undoes the
        // row's write.
        SetState(DatasetState::Browse);
        Notify(DatasetEvent::AfterPost);
        // Counted as editing while it commits: a failed commit's rollback re-reads the rows of
        // browsing datasets, and this one's row is put back below.
        m_state = state;
        CommitPostUnit();
        m_state = DatasetState::Browse;
    } catch (...) {
        m_state = state; // before the rollback, which re-reads only datasets not editing
        RollbackPostUnit(true);
        // The values that were posted come back, so the user can correct them and post again.
        m_buffer = buffer;
        m_saved = saved;
        m_modified = modified;
        m_bookmark = bookmark;
        m_hasRow = hasRow;
        m_eof = eof;
        m_bof = bof;
        try {
            Notify(DatasetEvent::StateChange);
            Notify(DatasetEvent::AfterRefresh); // lists drop the row they were shown
        } catch (...) { // the failure of the post is what the caller must hear
        }
        // Rethrows the failure caught here, marked as not saved; success alone reaches the
        // AfterScroll below.
        ThrowNothingStored();
    }
    Notify(DatasetEvent::AfterScroll);
}

// The unit of a post with its listeners is undone: the message says that nothing was saved,
// where the failure's own does not say so already (a busy database, a write held back).
[[noreturn]] void Dataset::ThrowNothingStored()
{
    // Must be called from inside a catch handler. The bare throw re-raises the current exception
    // so it can be sorted: SaysNothingStored passes unchanged, other std::exception types are
    // wrapped, and anything else propagates as it is.
    try {
        throw;
    } catch (const SaysNothingStored&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("Die Änderung wurde nicht gespeichert: ") + e.what());
    }
}

void Dataset::Cancel()
{
    if (!Editing())
        return;
    Notify(DatasetEvent::BeforeCancel);
    // The buffer is restored before DoCancel so the subclass sees the row as it was read; after an
    // Append, this is the row that was current before it.
    m_buffer = m_saved;
    DoCancel();
    SetState(DatasetState::Browse);
    Notify(DatasetEvent::AfterCancel);
}

void Dataset::Delete()
{
    if (!Active())
        throw Error("Die Datenmenge " + m_name + " ist nicht geöffnet");
    // Deleting a row not yet posted just cancels it, so no read-only or empty check applies.
    if (State() == DatasetState::Insert) {
        Cancel();
        return;
    }
    if (ReadOnly())
        throw Error("Die Datenmenge " + m_name + " kann nicht geändert werden");
    if (!m_hasRow)
        throw Error("Die Datenmenge " + m_name + " ist leer: nichts zu löschen");
    // A pending edit is discarded, and the stored row is deleted.
    if (Editing()) {
        m_buffer = m_saved;
        SetState(DatasetState::Browse);
    }
    Notify(DatasetEvent::BeforeDelete);
    DoDelete();
    Notify(DatasetEvent::AfterDelete);
    Notify(DatasetEvent::AfterScroll);
}

std::vector<Bookmark> Dataset::ViewBookmarks()
{
    std::vector<Bookmark> out;
    // Returns empty when inactive or editing, since the walk moves the cursor.
    if (!Active() || Editing())
        return out;
    const bool hadRow = m_hasRow;
    const Bookmark current = GetBookmark();
    // Controls are disabled so the walk sends no AfterScroll per row; EnableControls reports one
    // move only if the final row differs from the starting one.
    DisableControls();
    try {
        for (First(); !Eof(); Next())
            out.push_back(GetBookmark());
        if (hadRow)
            GotoBookmark(current);
    } catch (...) {
        // The disable count is restored on failure too, but the cursor may then rest where the
        // walk stopped.
        EnableControls();
        throw;
    }
    EnableControls();
    return out;
}

std::optional<std::vector<Value>> Dataset::LoadRow(Bookmark)
{
    // Without row reads by bookmark, every requested row comes back empty.
    return std::nullopt;
}

std::vector<std::vector<Value>> Dataset::RowsAt(const std::vector<Bookmark>& bookmarks)
{
    std::vector<std::vector<Value>> out;
    out.reserve(bookmarks.size());
    // Only calculated fields need the row in the buffer, so without them each loaded row is just
    // copied.
    const bool anyCalculated = !m_calculated.empty();
    // Calculated fields read the row through the fields: show each row for the moment.
    const auto saved = m_buffer;
    const bool savedHas = m_hasRow;
    const Bookmark savedMark = m_bookmark;
    try {
        for (const Bookmark bm : bookmarks) {
            auto row = LoadRow(bm);
            std::vector<Value> values;
            if (!row) {
                values.assign(m_fields.size(), Value());
            } else {
                values = std::move(*row);
                // Padded or cut to the stored columns before the calculated values are appended
                // after them.
                values.resize(m_buffer.size());
                if (anyCalculated) {
                    m_buffer = values;
                    m_hasRow = true;
                    m_bookmark = bm;
                }
                // Calculated fields follow the stored columns. With 3 columns and 1 calculated
                // field, `values` grows from 3 to 4 entries, computed from the temporarily shown
                // row.
                for (size_t i = values.size(); i < m_fields.size(); ++i)
                    values.push_back(m_fields[i]->Stored());
            }
            out.push_back(std::move(values));
        }
    } catch (...) {
        // The shown row, its flag and its bookmark are put back on error as well as on success.
        m_buffer = saved;
        m_hasRow = savedHas;
        m_bookmark = savedMark;
        throw;
    }
    m_buffer = saved;
    m_hasRow = savedHas;
    m_bookmark = savedMark;
    return out;
}

Field* Dataset::FindField(std::string_view name)
{
    // Only ASCII letters are folded, so "NAME" finds "Name", but non-ASCII letters must match
    // exactly.
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    const auto it = m_fieldsByName.find(key);
    return it == m_fieldsByName.end() ? nullptr : it->second;
}

void Dataset::IndexFields()
{
    m_fieldsByName.clear();
    for (auto& f : m_fields) {
        std::string key = f->Name();
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        // emplace keeps the existing entry, so a later field of the same name is reachable only by
        // index.
        m_fieldsByName.emplace(std::move(key), f.get()); // the first of a name wins
    }
}

Field& Dataset::FieldByName(std::string_view name)
{
    if (Field* f = FindField(name))
        return *f;
    throw Error("Feld " + std::string(name) + " in " + m_name + " nicht gefunden");
}

void Dataset::AddCalculatedField(FieldDef def, std::function<Value(Dataset&)> compute)
{
    // Remembered so that every BuildFields re-creates the field after the stored columns.
    m_calculated.emplace_back(def, compute);
    // When fields already exist, the field is also added now, with slot -1 and no buffer slot.
    if (!m_fields.empty() || Active()) {
        auto f = std::make_unique<Field>(*this, std::move(def), -1);
        f->m_calc = std::move(compute);
        m_fields.push_back(std::move(f));
        IndexFields();
    }
}

int Dataset::Subscribe(Listener listener)
{
    // Ids start at 1 and only grow, so they are never reused; an unknown id is simply ignored by
    // Unsubscribe.
    m_listeners.emplace_back(m_nextListener, std::move(listener));
    return m_nextListener++;
}

void Dataset::Unsubscribe(int id)
{
    std::erase_if(m_listeners, [id](const auto& p) { return p.first == id; });
}

void Dataset::DisableControls()
{
    // Only the outermost disable clears the pending flag and records the starting row.
    if (m_controlsDisabled++ == 0) {
        m_scrollPending = false;
        m_disabledAt = GetBookmark();
    }
}

void Dataset::EnableControls()
{
    // An unmatched enable is ignored, and only the outermost one may report. Disabling at row 5,
    // walking to 9 and returning to 5 reports nothing.
    if (m_controlsDisabled == 0 || --m_controlsDisabled > 0)
        return;
    if (m_scrollPending && GetBookmark() != m_disabledAt)
        Notify(DatasetEvent::AfterScroll);
    m_scrollPending = false;
}

void Dataset::Notify(DatasetEvent event, Field* field)
{
    // Only AfterScroll is held back; all other events still reach listeners while controls are
    // disabled.
    if (m_controlsDisabled > 0 && event == DatasetEvent::AfterScroll) {
        m_scrollPending = true;
        return;
    }
    // A listener may unsubscribe while we call: walk a copy.
    const auto listeners = m_listeners;
    // A listener subscribed during this round is not called until the next event, while one
    // unsubscribed during it is still called. A listener that throws stops the rest and reaches
    // the caller.
    for (const auto& [id, listener] : listeners)
        listener(*this, event, field);
}

void Dataset::SetState(DatasetState state)
{
    // StateChange is sent only for a real change.
    if (m_state == state)
        return;
    m_state = state;
    Notify(DatasetEvent::StateChange);
}

void Dataset::BuildFields(const std::vector<FieldDef>& columns)
{
    // Fields outlive a Close so that windows may keep pointers to them; they are rebuilt only
    // when the columns differ.
    bool same = m_fields.size() == columns.size() + m_calculated.size();
    // Compares stored columns by name, ignoring case, and by type; the count includes calculated
    // fields.
    for (size_t i = 0; same && i < columns.size(); ++i)
        same = EqualNoCase(m_fields[i]->Name(), columns[i].name)
            && m_fields[i]->Type() == columns[i].type;
    if (!same) {
        m_fields.clear();
        for (size_t i = 0; i < columns.size(); ++i)
            m_fields.push_back(std::make_unique<Field>(*this, columns[i], static_cast<int>(i)));
        for (const auto& [def, compute] : m_calculated) {
            auto f = std::make_unique<Field>(*this, def, -1);
            f->m_calc = compute;
            m_fields.push_back(std::move(f));
        }
    } else {
        for (size_t i = 0; i < columns.size(); ++i)
            m_fields[i]->m_def = columns[i];
    }
    // The buffer holds the stored columns only; calculated fields have no slot.
    m_buffer.assign(columns.size(), Value());
    m_modified.assign(columns.size(), false);
    IndexFields();
}

void Dataset::ClearFields()
{
    // Invalidates any Field pointers held elsewhere; m_calculated is kept, so the next BuildFields
    // adds those fields again.
    m_fields.clear();
    m_fieldsByName.clear();
}

void Dataset::SetCurrentRow(std::optional<std::vector<Value>> row, Bookmark bookmark)
{
    if (row) {
        // A row that is too short or too long is fitted to the buffer. The saved row and the
        // modified flags are left untouched.
        row->resize(m_buffer.size());
        m_buffer = std::move(*row);
        m_hasRow = true;
        m_bookmark = bookmark;
    } else {
        m_buffer.assign(m_buffer.size(), Value());
        m_hasRow = false;
        m_bookmark = 0;
    }
}

void Dataset::SetSlot(Field& field, Value stored)
{
    const auto slot = static_cast<size_t>(field.m_slot);
    // at() guards the slot. SetValue has already turned away calculated fields, whose slot -1
    // would convert to a huge index.
    m_buffer.at(slot) = std::move(stored);
    if (slot < m_modified.size())
        m_modified[slot] = true;
    // DataChange is sent after the value is stored, so listeners read the new value through the
    // field.
    Notify(DatasetEvent::DataChange, &field);
}

} // namespace kavor::db
