// Report-script statements that write the document (texts, lines, positions, pages, sections,
// margins, fonts, frames, lines and rectangles, colours, barcodes, pictures) and those that say
// how it is delivered (copies, printer, e-mail, table export).
#include "output/script_interp.h"

#include "day_fraction.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/names.h"
#include "db/pg_backend.h"
#include "db/query.h"
#include "db/table.h"
#include "output/output.h"
#include "picture.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace kavor::output {

namespace fs = std::filesystem;

// ---- Helpers ----------------------------------------------------------------------------------

std::optional<Color> ColorByName(std::string_view word)
{
    // Colours are held with red in the low byte and blue in the high byte: RED is 0x0000FF and
    // BLUE is 0xFF0000.
    static constexpr struct
    {
        const char* name;
        Color color;
    } colors[] = {
        {"BLACK", 0x000000}, {"RED", 0x0000FF}, {"DARKRED", 0x000080}, {"BLUE", 0xFF0000},
        {"DARKBLUE", 0x800000}, {"GREEN", 0x00FF00}, {"DARKGREEN", 0x008000},
        {"YELLOW", 0x00FFFF}, {"DARKYELLOW", 0x008080}, {"SILVER", 0xC0C0C0},
        {"GRAY", 0x808080}, {"WHITE", 0xFFFFFF},
    };
    // Names match without regard to ASCII case; an unknown name gives nullopt, and ReadColorWord
    // reports it.
    const std::string upper = UpperAscii(word);
    for (const auto& c : colors)
        if (upper == c.name)
            return c.color;
    return std::nullopt;
}

// Formats a date by a pattern in which D, M and Y, or T for D and J for Y, in either case, stand
// for the parts. YYYY gives the four-digit year. Two or more D or M, or two Y, give two digits.
// Three Y give nothing. A single letter and every other character are copied as they are. So
// "TT.MM.JJJJ" gives the day and month with two digits each and the year with four, separated by
// the dots.
std::string FormatDatePattern(double date, std::string_view pattern)
{
    const CivilDate d = DecodeDate(date);
    const std::u32string p = ToU32(pattern);
    const auto norm = [](char32_t c) -> char32_t {
        if (c >= U'a' && c <= U'z')
            c -= 32;
        if (c == U'J')
            return U'Y';
        if (c == U'T')
            return U'D';
        return c;
    };
    std::string out;
    std::size_t i = 0;
    while (i < p.size()) {
        const char32_t c = norm(p[i]);
        if (c != U'D' && c != U'M' && c != U'Y') {
            AppendUtf8(out, p[i++]);
            continue;
        }
        // The run is counted only to choose the output. The position then moves by 4, 3 or 2
        // characters, and the rest of the run is read again. So "DDD" gives the two-digit day and
        // then a literal "D", and six Y give the four-digit year and then the two-digit year.
        std::size_t run = 1;
        while (i + run < p.size() && norm(p[i + run]) == c)
            ++run;
        if (c == U'Y' && run >= 4) {
            out += IntToStrZero(d.year, 4);
            i += 4;
        } else if (c == U'Y' && run == 3) {
            i += 3; // three Y give nothing
        } else if (run >= 2) {
            const int value = c == U'D' ? d.day : c == U'M' ? d.month : d.year % 100;
            out += IntToStrZero(value, 2);
            i += 2;
        } else {
            AppendUtf8(out, p[i++]); // a single letter stands for itself
        }
    }
    return out;
}

static const char* WeekdayName(double date)
{
    static const char* const names[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    // The clamp keeps the table index in range for any value that IsoDayOfWeek returns. Day 1
    // gives "Mo".
    return names[std::clamp(IsoDayOfWeek(date), 1, 7) - 1];
}

// The highest count of new lines that one NEWLINE statement passes on.
static constexpr int MaxLineFeeds = 1000;

// The token that closes a statement: ";", or "}" when the statement is the last one in a block.
static bool EndsStatement(std::string_view token)
{
    return token.size() == 1 && (token[0] == ';' || token[0] == '}');
}

// Reads "=" and one expression. It returns false when the "=" is missing (reported) or when the
// text has ended in the expression.
bool ScriptInterpreter::AssignedValue(tExVar& v)
{
    ReadOperatorToken();
    if (!ExpectToken("=", "= erwartet"))
        return false;
    EvaluateExpression(v);
    return !m_end;
}

// ---- Text output and page layout --------------------------------------------------------------

void ScriptInterpreter::StatementPut(bool execute)
{
    // The first word is the alignment: V for flowing text, or L, R or C. Every alignment except V
    // must be followed by ":" and a width, which is clamped to 1 to 300. Then "," and the value
    // come. A further "," and a format are optional.
    const std::string align = ReadKeyword();
    if (m_end)
        return;
    int alignCode;
    if (align == "V")
        alignCode = AlignFlowing;
    else if (align == "L")
        alignCode = AlignLeft;
    else if (align == "R")
        alignCode = AlignRight;
    else if (align == "C")
        alignCode = AlignCentre;
    else {
        ScriptError("V,L,R oder C erwartet");
        return;
    }
    int width = 0;
    ReadOperatorToken();
    if (alignCode != AlignFlowing) {
        if (!ExpectToken(":", ": erwartet"))
            return;
        tExVar w;
        EvaluateExpression(w);
        if (m_end)
            return;
        width = std::clamp(RoundEven(w.Value), 1, 300);
    }
    if (!ExpectToken(",", ", erwartet"))
        return;
    tExVar value;
    EvaluateExpression(value);
    if (m_end)
        return;
    const int putWidth = alignCode == AlignFlowing ? 0 : width;
    // Without a format, the value's text is written as it is.
    if (EndsStatement(L().token)) {
        if (execute)
            m_out.PutText(value.Text(), alignCode, putWidth);
        return;
    }
    if (!ExpectToken(",", ", erwartet"))
        return;
    // The format is read even when the statement is not executed, so that the reader moves past
    // it.
    const std::string text = FormatPutValue(value);
    if (execute && !m_end)
        m_out.PutText(text, alignCode, putWidth);
}

std::string ScriptInterpreter::FormatPutValue(const tExVar& value)
{
    // Reads the format word and its own arguments and returns the text to write. F takes ":" with
    // decimals (0 to 12) and an optional "," with a unit. DAY, WEEKDAY and DATE take an optional
    // ":" with a pattern for DATE only. TIME takes nothing. An unknown word is reported and gives
    // an empty text.
    const std::string format = ReadKeyword();
    if (m_end)
        return {};
    ReadOperatorToken();
    if (format == "F") {
        if (!ExpectToken(":", ": erwartet"))
            return {};
        tExVar decimals;
        EvaluateExpression(decimals);
        if (m_end)
            return {};
        const int n = std::clamp(RoundEven(decimals.Value), 0, 12);
        std::string text;
        // A number whose size is below ScriptProgram().FMin gives no digits. With a unit, only a
        // blank and the unit are written then. FMin is set by StatementSwitch with `which` 2.
        if (std::fabs(value.Value) >= ScriptProgram().FMin)
            text = FloatToStrW(value.Value, 0, n);
        if (Tok(",")) {
            tExVar unit;
            EvaluateExpression(unit);
            // The whole result is checked before it is built: the number, one blank and the unit.
            if (!TextFits(text.size() + 1 + unit.Text().size()))
                return {};
            text += " " + unit.Text();
        }
        return text;
    }
    // An empty date field gives an empty text in every date format.
    const bool emptyDate = value.Typ == VarString && value.Text().empty();
    if (emptyDate && (format == "DAY" || format == "WEEKDAY" || format == "DATE")) {
        // The pattern is still read, so that reading goes on after it, even though the result is
        // empty.
        if (format == "DATE" && Tok(":")) {
            tExVar pattern;
            EvaluateExpression(pattern);
        }
        return {};
    }
    if (format == "DAY")
        return std::string(WeekdayName(value.Value)) + " " + DateToDMY4(value.Value);
    if (format == "WEEKDAY")
        return WeekdayName(value.Value);
    if (format == "DATE") {
        if (!Tok(":"))
            return DateToDMY4(value.Value);
        tExVar pattern;
        EvaluateExpression(pattern);
        // A pattern's letters give at most as many characters as they are.
        return FormatDatePattern(value.Value, pattern.Text());
    }
    // A value below one minute, 1/1440 of a day, gives an empty text; any other value gives its
    // text.
    if (format == "TIME")
        return value.Value < 1.0 / 1440 ? std::string() : value.Text();
    ScriptError("Ungültiger Formatparameter");
    return {};
}

void ScriptInterpreter::StatementNewLine(bool execute)
{
    int n = 1;
    // The raw next character decides whether an argument follows. With none, one new line is
    // written.
    if (L().r.ch == U';' || L().r.ch == U'}') {
        ReadOperatorToken();
    } else {
        tExVar v;
        EvaluateExpression(v);
        // More line feeds than a stack of pages holds only fill memory.
        n = std::min(RoundEven(v.Value), MaxLineFeeds);
    }
    if (execute && !m_end)
        m_out.NewLine(n);
}

// Starts a new page. A millimetre value may follow and is rounded; without one, 0 is passed.
void ScriptInterpreter::StatementNewPage(bool execute)
{
    double mm = 0;
    if (L().r.ch == U';' || L().r.ch == U'}') {
        ReadOperatorToken();
    } else {
        tExVar v;
        EvaluateExpression(v);
        mm = RoundEven(v.Value);
    }
    if (execute && !m_end)
        m_out.PageBreak(mm);
}

// SETPOS (absolute) and MOVE (relative) take X or Y, then ":" and a value. The value is rounded by
// RoundEven. A relative move changes only the named axis; the other axis moves by 0.
void ScriptInterpreter::StatementMove(bool execute, bool absolute)
{
    const std::string axis = ReadKeyword();
    if (m_end)
        return;
    if (axis != "X" && axis != "Y") {
        ScriptError(absolute ? "SETPOS X oder SETPOS Y erwartet" : "MOVE X oder MOVE Y erwartet");
        return;
    }
    ReadOperatorToken();
    if (!ExpectToken(":", ": erwartet"))
        return;
    tExVar v;
    EvaluateExpression(v);
    if (!execute || m_end)
        return;
    const double n = RoundEven(v.Value);
    if (absolute)
        axis == "X" ? m_out.SetPos(n, -100) : m_out.SetPos(-100, n);
    else
        axis == "X" ? m_out.MovePos(n, 0) : m_out.MovePos(0, n);
}

// Reads the token that ends the statement. Only an executed statement stores or restores the
// output position.
void ScriptInterpreter::StatementStorePos(bool execute, bool restore)
{
    ReadOperatorToken();
    if (!execute || m_end)
        return;
    restore ? m_out.RestorePos() : m_out.StorePos();
}

void ScriptInterpreter::StatementNew2(bool execute)
{
    tExVar v;
    EvaluateExpression(v);
    if (execute && !m_end)
        m_out.NewDocument(v.Text());
}

// Switches the output to `section` for the block that follows in braces. When the block has been
// read, it switches back to SectionBody.
void ScriptInterpreter::StatementSection(bool execute, int section, const char* trace,
                                         const char* message)
{
    ScriptTrace(trace);
    // The section switches even when the statement is only read.
    m_out.SetSection(section);
    ReadOperatorToken();
    if (!ExpectToken("{", message))
        return;
    RunBlock(execute);
    // Reads the token after the block's closing brace.
    ReadOperatorToken();
    m_out.SetSection(SectionBody);
}

// Sets one margin, L, R, T or B, to a value clamped to -50 to 300.
void ScriptInterpreter::StatementMargin(bool execute)
{
    const std::string side = ReadKeyword();
    if (m_end)
        return;
    if (side != "L" && side != "R" && side != "T" && side != "B") {
        ScriptError("L, R, T oder B erwartet");
        return;
    }
    ReadOperatorToken();
    if (!ExpectToken(":", ": erwartet"))
        return;
    tExVar v;
    EvaluateExpression(v);
    if (execute && !m_end)
        m_out.SetMargin(side, std::clamp(v.Value, -50.0, 300.0));
}

void ScriptInterpreter::StatementOrientation(bool execute)
{
    ReadOperatorToken();
    if (!ExpectToken("=", "= erwartet"))
        return;
    const std::string word = ReadKeyword();
    if (m_end)
        return;
    ReadOperatorToken();
    // The word L passes true; any other word passes false.
    if (execute && !m_end)
        m_out.SetOrientation(word == "L");
}

// Returns 0 at the end of the text or after reporting an unknown colour name, so a caller has to
// check m_end before it uses the colour.
Color ScriptInterpreter::ReadColorWord()
{
    const std::string word = ReadKeyword();
    if (m_end)
        return 0;
    const auto color = ColorByName(word);
    if (!color) {
        ScriptError(word + " ist keine gültige Farbe");
        return 0;
    }
    return *color;
}

// FONT takes an optional name, then the size, then optional style and colour, each separated by
// ",". When the first value is no string, it is the size and the name stays "Arial". The size is
// clamped to 4 to 72 points.
void ScriptInterpreter::StatementFont(bool execute)
{
    tExVar first;
    EvaluateExpression(first);
    if (m_end)
        return;
    std::string name = "Arial";
    tExVar size = first;
    if (first.Typ == VarString) {
        name = first.Text();
        if (!ExpectToken(",", ", erwartet"))
            return;
        EvaluateExpression(size);
        if (m_end)
            return;
    }
    const int points = std::clamp(RoundEven(size.Value), 4, 72);
    std::string style;
    Color color = 0;
    // Style and colour are optional. Only a "," continues the statement; any other token that does
    // not end it is reported.
    if (!EndsStatement(L().token)) {
        if (!ExpectToken(",", ", erwartet"))
            return;
        tExVar s;
        EvaluateExpression(s);
        if (m_end)
            return;
        style = s.Text();
        if (!EndsStatement(L().token)) {
            if (!ExpectToken(",", ", erwartet"))
                return;
            color = ReadColorWord();
            if (m_end)
                return;
            ReadOperatorToken();
        }
    }
    if (!execute || m_end)
        return;
    m_out.SetFont(name, points, style, color);
    // The same name and size are kept in the interpreter as well, after the output has taken them.
    m_measureFont = name;
    m_measureSize = points;
}

void ScriptInterpreter::StatementFrame(bool execute)
{
    tExVar v;
    EvaluateExpression(v);
    if (execute && !m_end)
        m_out.SetFrame(v.Value != 0);
}

// Sets one switch from "=" and a value. `which` 0 sets the global thousands separators, 1 sets the
// ISO dates that Sync uses, and any other value sets the F format's FMin. The first two are on for
// any value that RoundEven does not round to zero.
void ScriptInterpreter::StatementSwitch(bool execute, int which)
{
    tExVar v;
    if (!AssignedValue(v) || !execute)
        return;
    if (which == 0)
        ThousandsSeparators = RoundEven(v.Value) != 0;
    else if (which == 1)
        m_isoDates = RoundEven(v.Value) != 0;
    else
        ScriptProgram().FMin = v.Value;
}

// ---- Lines, rectangles, colours, barcodes, pictures -------------------------------------------

void ScriptInterpreter::StatementLine(bool execute)
{
    // H or V, then an optional ":" and a length; without a length, 0 is passed.
    const std::string word = ReadKeyword();
    if (m_end)
        return;
    if (word != "H" && word != "V") {
        ScriptError("H oder V erwartet");
        return;
    }
    ReadOperatorToken();
    double length = 0;
    if (!EndsStatement(L().token)) {
        if (!ExpectToken(":", ": erwartet"))
            return;
        tExVar v;
        EvaluateExpression(v);
        length = v.Value;
    }
    if (execute && !m_end)
        m_out.PutLine(word == "H" ? LineHorizontal : LineVertical, length);
}

// Reads `count` expressions with "," between them. It stops at the first missing "," (reported) or
// at the end of the text.
bool ScriptInterpreter::ReadValueList(tExVar* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !ExpectToken(",", ", erwartet"))
            return false;
        EvaluateExpression(values[i]);
        if (m_end)
            return false;
    }
    return true;
}

void ScriptInterpreter::StatementFourValues(bool execute, bool rectangle)
{
    tExVar v[4];
    if (!ReadValueList(v, 4) || !execute)
        return;
    if (rectangle)
        m_out.PutRectangle(v[0].Value, v[1].Value, v[2].Value, v[3].Value);
    else
        m_out.PutLineXY(v[0].Value, v[1].Value, v[2].Value, v[3].Value);
}

void ScriptInterpreter::StatementLineWidth(bool execute)
{
    tExVar v;
    if (AssignedValue(v) && execute)
        m_out.SetLineWidth(v.Value);
}

void ScriptInterpreter::StatementColor(bool execute, bool rect)
{
    ReadOperatorToken();
    if (!ExpectToken("=", "= erwartet"))
        return;
    const Color color = ReadColorWord(); // an unknown word is reported even when only read
    if (m_end)
        return;
    ReadOperatorToken();
    if (!execute || m_end)
        return;
    rect ? m_out.SetRectColor(color) : m_out.SetLineColor(color);
}

// The four values are kept in the current level, so a CALLed script starts with settings of its
// own and the caller's settings are not changed.
void ScriptInterpreter::StatementBarcodeTyp(bool execute)
{
    ReadOperatorToken();
    if (!ExpectToken("=", "= erwartet"))
        return;
    tExVar v[4];
    if (!ReadValueList(v, 4) || !execute)
        return;
    L().bcType = RoundEven(v[0].Value);
    L().bcHeight = RoundEven(v[1].Value);
    L().bcModul = RoundEven(v[2].Value);
    L().bcAngle = RoundEven(v[3].Value);
}

void ScriptInterpreter::StatementBarcode(bool execute)
{
    tExVar v;
    EvaluateExpression(v);
    if (!execute || m_end)
        return;
    // The module value is given in tenths, so a value of 3 is passed as 0.3.
    const auto recorded =
        m_out.PutBarcode(v.Text(), L().bcType, L().bcHeight, L().bcModul / 10.0, L().bcAngle);
    if (!recorded)
        ScriptError(recorded.Error());
}

// A picture file name is taken as it is when it is absolute ("C:\...", "\\server\...", "/...");
// every other name is joined to the picture folder.
static fs::path PictureFile(const std::string& folder, const std::string& name)
{
    if (name.find(":\\") != std::string::npos || name.find("\\\\") != std::string::npos
        || name.starts_with('/'))
        return fs::path(name);
    if (folder.empty())
        return fs::path(name);
    return fs::path(folder) / name;
}

// The bytes `column` holds, counted in SQL without reading the value where the engine can: the
// server counts a byte string's bytes; the embedded engine's length() counts a text's characters
// (a picture stored as text of three-byte characters would pass at a third of its size), so a
// text is counted after a cast to bytes, and a blob by its header.
static std::string ByteLength(db::Connection& connection, const std::string& column)
{
    // A connection path that IsServerPath accepts selects the server form; any other path selects
    // the embedded engine's form.
    if (db::IsServerPath(connection.ConnectPath().string()))
        return "octet_length(" + column + ")";
    return "CASE typeof(" + column + ") WHEN 'blob' THEN length(" + column + ") ELSE length(CAST("
        + column + " AS BLOB)) END";
}

// The picture stored as `id` in pictures.adt, the first of that key as a table finds it; none
// when there is no such row (a row without a picture gives no bytes). Its size in bytes is asked
// of the database first, from the row without reading the value: one larger than a picture file
// may be is refused ("Bild ist zu groß") without its bytes being read. The read then checks the
// size again in the same statement, so that a picture made larger meanwhile by another
// workstation cannot slip past the bound.
static Result<std::optional<db::Bytes>> StoredPicture(db::Connection& connection,
                                                      const std::string& id)
{
    // The key as a table's FindKey stores it (a Char field's length, no trailing blanks).
    db::FieldDef idField{"ID", db::FieldType::Char, 30};
    // The ID field's real definition replaces the default when pictures.adt defines one. Otherwise
    // a Char field of length 30 is assumed.
    if (const db::TableDef* def = db::FindTableDef("pictures.adt"))
        for (const db::FieldDef& field : def->fields)
            if (db::EqualNoCase(field.name, idField.name))
                idField = field;
    const db::Value key = db::ToStorage(idField, db::Value(id));
    const std::string table = db::QuoteIdentifier(db::TableNameOf("pictures.adt"));
    const std::string rowId = connection.Engine().RowIdColumn();
    db::Query find(connection);
    // A null key is searched for with IS NULL, because "= ?" with a null never matches in SQL. The
    // lowest row id is taken when several rows have the key.
    find.SetSQL("SELECT " + rowId + " FROM " + table + " WHERE " + db::QuoteIdentifier(idField.name)
                + (key.IsNull() ? " IS NULL" : " = ?") + " ORDER BY " + rowId + " LIMIT 1");
    if (!key.IsNull())
        find.SetParams({key});
    find.Open();
    if (find.IsEmpty())
        return std::optional<db::Bytes>();
    const std::int64_t row = find.Fields()[0]->AsInteger();
    find.Close();

    // Sizes are compared as doubles, because the second check reads the length with AsFloat.
    const auto TooLarge = [](double bytes) {
        return bytes > static_cast<double>(MaxPictureFileBytes);
    };
    // The first size check, made without reading the picture.
    const auto stored = connection.ValueBytes("pictures.adt", "picture", row);
    if (!stored)
        return std::optional<db::Bytes>(); // deleted meanwhile
    if (TooLarge(static_cast<double>(*stored)))
        return Failure{PictureTooLargeText};

    const std::string bytes = ByteLength(connection, db::QuoteIdentifier("picture"));
    db::Query read(connection);
    // The first column is the length. The second column holds the picture only when the length is
    // within the bound, and NULL otherwise. So a row that has grown since the first check is
    // refused below without its bytes being read.
    read.SetSQL("SELECT " + bytes + ", CASE WHEN " + bytes + " <= ? THEN "
                + db::QuoteIdentifier("picture") + " END FROM " + table + " WHERE " + rowId
                + " = ?");
    read.SetParams({db::Value(static_cast<std::int64_t>(MaxPictureFileBytes)), db::Value(row)});
    read.Open();
    if (read.IsEmpty())
        return std::optional<db::Bytes>();
    if (TooLarge(read.Fields()[0]->AsFloat()))
        return Failure{PictureTooLargeText};
    return std::optional<db::Bytes>(read.Fields()[1]->AsBytes());
}

// Reads the name, width and height. A name without "." is a key into pictures.adt, and any other
// name is a file. When the key finds no row, nothing is written and no error is reported.
void ScriptInterpreter::StatementPicture(bool execute)
{
    tExVar name, width, height;
    EvaluateExpression(name);
    if (m_end || !ExpectToken(",", ", erwartet"))
        return;
    EvaluateExpression(width);
    if (m_end || !ExpectToken(",", ", erwartet"))
        return;
    EvaluateExpression(height);
    if (!execute || m_end)
        return;
    if (name.Text().find('.') == std::string::npos) {
        // The database is only asked when the statement is executed.
        const auto data = StoredPicture(*m_host.Connection, name.Text());
        if (!data) {
            ScriptError(data.Error());
            return;
        }
        if (!*data)
            return;
        const auto recorded = m_out.PutPictureStream(**data, width.Value, height.Value);
        if (!recorded)
            ScriptError(recorded.Error());
        return;
    }
    const auto recorded =
        m_out.PutPictureFile(PictureFile(m_pictureFolder, name.Text()), width.Value, height.Value);
    if (!recorded)
        ScriptError(recorded.Error());
}

// An empty text sets the program path through AddBackslash. The folder is kept even when it is no
// directory; that case is only reported.
void ScriptInterpreter::StatementPicturePath(bool execute)
{
    tExVar v;
    if (!AssignedValue(v) || !execute)
        return;
    m_pictureFolder = v.Text().empty() ? AddBackslash(m_host.ProgramPath) : v.Text();
    std::error_code ec;
    if (!fs::is_directory(fs::path(m_pictureFolder), ec))
        ScriptError("Verzeichnis " + m_pictureFolder + " existiert nicht");
}

// ---- Copies, printer, e-mail and export -------------------------------------------------------

void ScriptInterpreter::StatementCopies(bool execute)
{
    tExVar v;
    if (AssignedValue(v) && execute)
        m_copies = std::clamp(RoundEven(v.Value), 1, 999);
}

// The copy names can be set once per run: a second COPYSET is reported, even when it is only read.
// Up to 10 names are allowed, each followed by "," or by the end of the statement. Names are added
// only when the statement is executed.
void ScriptInterpreter::StatementCopySet(bool execute)
{
    ReadOperatorToken();
    if (!ExpectToken("=", "= erwartet"))
        return;
    if (m_out.CopyNameCount() > 0) {
        ScriptError("CopySet schon gesetzt");
        return;
    }
    int count = 0;
    while (!m_end && !EndsStatement(L().token)) {
        if (++count > 10) {
            ScriptError("Max 10 für CopySet überschritten");
            return;
        }
        tExVar name;
        EvaluateExpression(name);
        if (m_end)
            return;
        if (!Tok(",") && !EndsStatement(L().token)) {
            ScriptError(", erwartet");
            return;
        }
        if (execute)
            m_out.AddCopyName(name.Text());
    }
}

void ScriptInterpreter::StatementPrintPdf(bool execute)
{
    tExVar v;
    EvaluateExpression(v);
    if (execute && !m_end)
        m_out.AddAction(101, v.Text());
}

void ScriptInterpreter::StatementPrinterSetup(bool execute)
{
    tExVar v;
    if (!AssignedValue(v))
        return;
    // An optional ", COPY" may follow. It is checked, but it changes nothing here.
    if (!EndsStatement(L().token)) {
        if (!ExpectToken(",", ", erwartet"))
            return;
        const std::string word = ReadKeyword();
        if (m_end)
            return;
        if (word != "COPY") {
            ScriptError("Copy erwartet");
            return;
        }
        ReadOperatorToken();
    }
    if (execute && !m_end)
        m_printerSetup = v.Text();
}

void ScriptInterpreter::StatementMail(bool execute, int which)
{
    tExVar v;
    if (!AssignedValue(v) || !execute)
        return;
    // 0 sets the address and 1 the subject. 2 adds one line to the body, and any other value sets
    // the PDF's name.
    switch (which) {
    case 0: m_out.SetMailAddress(v.Text()); break;
    case 1: m_out.SetMailSubject(v.Text()); break;
    case 2: m_out.AddMailBodyLine(v.Text()); break;
    default: m_out.SetMailPdfName(v.Text()); break;
    }
}

void ScriptInterpreter::StatementExportType(bool execute)
{
    tExVar v;
    if (!AssignedValue(v) || !execute)
        return;
    static const char* const types[] = {"EXCEL", "CSV", "TAB", "HTML", "CLIPBOARD"};
    const std::string upper = UpperAscii(v.Text());
    // The index in the list is passed on: EXCEL 0, CSV 1, TAB 2, HTML 3, CLIPBOARD 4, matched
    // without regard to ASCII case.
    for (int i = 0; i < 5; ++i) {
        if (upper == types[i]) {
            m_out.SetExportType(i);
            return;
        }
    }
    ScriptError("Excel, CSV, HTML, Tab oder Clipboard erwartet");
}

void ScriptInterpreter::StatementExportTitle(bool execute)
{
    tExVar v;
    if (AssignedValue(v) && execute)
        m_out.SetExportTitle(v.Text());
}

void ScriptInterpreter::StatementExportTo(bool execute)
{
    tExVar v;
    if (!AssignedValue(v))
        return;
    std::string word;
    // An optional "," and a word may follow. Any word is accepted, but only FORCE has an effect,
    // and it sets m_exportForced, which stays set for the rest of the run.
    if (Tok(",")) {
        word = ReadKeyword();
        if (m_end)
            return;
        ReadOperatorToken();
    }
    if (!execute || m_end)
        return;
    m_out.SetExportFile(v.Text());
    m_outputMode = 5;
    if (word == "FORCE")
        m_exportForced = true;
}

} // namespace kavor::output
