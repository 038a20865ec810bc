/*
 * Implements the report-script editor's logic apart from its window. A static catalogue of command
 * templates is read by the group, title and text lookups. Search and replace works on QString with
 * case ignored. Two walkers convert between the interpreter's 1-based code-point offsets over CR
 * LF lines and the editor's 0-based UTF-16 positions. Edits become TextChange spans from
 * ChangeBetween, which UndoStore merges into steps and hands back for Apply or Revert. The
 * highlighter styles one line at a time and carries an InString or InComment state into the next
 * line, while the file and history functions read, write and archive scripts.
 */
#include "output/script_editor.h"

#include "codepage.h"
#include "db/connection.h"
#include "db/table.h"
#include "input_file.h"
#include "save_file.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"

#include <QHash>

#include <array>
#include <cmath>
#include <fstream>
#include <system_error>

namespace kavor::output {

// ---- Command templates --------------------------------------------------------------------------

const std::vector<std::string>& TemplateCatalogue()
{
    // Order matters here: each "#" line opens a group and each "@" line a template. A template's
    // text runs to the next marker and may span several lines, as the loops and "if .. else" do.
    static const std::vector<std::string> lines = {
        "",
        "#Allgemein",
        "@Neuer Report",
        "New2 'Titel';",
        "@Kopf",
        "Header { ... };",
        "@Kopf ab Seite 2",
        "Header2 { ... };",
        "@Fuß",
        "Foot { ... };",
        "@Rand",
        "Margin L:15; %L, R, T, B%",
        "#Steuerung",
        "@Neue Zeile",
        "NL;",
        "@Neue Seite",
        "NewPage;",
        "@Neue Seite bedingt",
        "NewPage 30;",
        "@X-Position relativ",
        "Move X:10;",
        "@X-Position setzen",
        "SetPos x:100;",
        "@Y-Position relativ",
        "Move y:10;",
        "@Y-Position setzen;",
        "SetPos y:100;",
        "@Linenbreite",
        "Linewidth = 0.5;",
        "@Feldrahmen",
        "Frame = 1;",
        "@Datum ISO-Format",
        "ISODate = 1;",
        "@100er Trennzeichen",
        "TPoint = 1;",
        "@Y-Position merken",
        "StorePos;",
        "@Y-Position rücksetzen",
        "RestorePos;",
        "#Bilder",
        "@Bild",
        "Picture 50,30,'LOGO.JPG';",
        "@Pfad für Bilddaten",
        "Picturepath = 'Pfad';",
        "#Tabellen",
        "@Alias",
        "Alias = 'MIRT';",
        "@SQL Datenmenge",
        "SQL.T1 = 'Select * from table';",
        "@Verknüpfte Tabelle",
        "REL.t2 'Tabelle', t1, 'MasterID', 'ID';",
        "#Ausgabe",
        "@Text",
        "put l:30, 'Text';",
        "@Datenfeld",
        "put l:30, t1.feldname;",
        "@Datenfeld Zahl",
        "put r:30, t1.feldname, F:2, 'EUR';",
        "@Datenfeld Zeit",
        "put l:30, t1.feldname, Time;",
        "@Datenfeld Tag WW TT.MM.JJJJ",
        "put l:30, t1.feldname, Day;",
        "@Wochentag",
        "put l:30, t1.feldname, Weekday;",
        "@Datum formatiert",
        "put l:30, t1.feldname, Date:'YYYY-MM-DD';",
        "#Datenmengen",
        "@Alle Datensätze",
        "For t1 {",
        "  put l:50, t1.feldname; nl;",
        "};",
        "@Alle Textzeilen (Memo)",
        "for Text t1.feldname {",
        "  put l:150, textfield; nl;",
        "};",
        "#Zeichen, Linien",
        "@Zeichensatz",
        "Font 'Arial', 10, 'ubi';",
        "@Linie Horizontal",
        "Line H:170;",
        "@Linie Vertikal",
        "Line V:20;",
        "@freie Linie",
        "LineXY x1, y1, x2, y2;",
        "@Linienbreite",
        "LineWidth = 0,1;",
        "@LinienFarbe",
        "LineColor = RED;",
        "@Rechteck",
        "Rectangle x1, y1, b, h;",
        "@Rechteckfarbe",
        "RectColor = BLUE;",
        "@Barcode-Typ",
        "BarcodeTyp = 1,10,0,0;",
        "@Barcode-Ausgabe",
        "Barcode t1.feldname;",
        "#Bedingungen",
        "@if",
        "if Bedingung { ... }",
        "@if .. else",
        "if Bedingung { ... }",
        "else { ... };",
        "@Zeichenkette enthalten",
        "if 'abc' $ t1.feldname { ... };",
        "#Funktionen",
        "@Entwicklung",
        "Develop",
        "@Heute",
        "Today",
        "@Datum aus Jahr, Monat, Tag",
        "EncodeDate(Jahr, Monat, Tag)",
        "@Monat aus Datum",
        "DateToMonth(Datum)",
        "@Jahr aus Datum",
        "DateToYear(Datum)",
        "@Monatsname",
        "MonthName(Monatnr)",
        "@Teilstring",
        "CopyStr(Str, von, länge)",
        "@Stringlänge",
        "Lenstr(str)",
        "@Großzeichen",
        "Upcase(str)",
        "@Name der akt. Kopie",
        "CopyName",
        "@Seitennummer",
        "Pagenr",
        "@Seitenzahl",
        "PageCount",
        "@Prüfe Seitenende",
        "PageEnd(mm)",
        "#Email",
        "@Email Adresse",
        "EmailAddress = adresse;",
        "@Email Betreff",
        "EmailSubject = betrefftext;",
        "@Email PDF-Name",
        "EmailPdfName = Name;",
        "#Systemvariablen",
        "@Datum",
        "$Date",
        "@Datum, Zeit",
        "$DateTime",
        "@Zeit",
        "$Time",
        "@Monatsbeginn",
        "$FirstOfMonth",
        "@Monatsende",
        "$LastOfMonth",
        "@Letzter Monatsbeginn",
        "$FirstOfLastMonth",
        "@Letztes Monatsende",
        "$LastOfLastMonth",
        "@Jahresbeginn",
        "$FirstOfYear",
        "@Jahresende",
        "$LastOfYear",
        "@Letzter Jahresbeginn",
        "$FirstOfLastYear",
        "@Letztes Jahresende",
        "$LastOfLastYear",
        "#Drucken",
        "@Gespeicherter Drucker Setup",
        "PrinterSetup 'File';",
    };
    return lines;
}

// Keeps at most 99 characters. The cut is taken at the byte offset Utf8Offset gives for 99, so it
// falls between characters and not inside a multibyte sequence.
static std::string Cut99(std::string_view text)
{
    return std::string(text.substr(0, Utf8Offset(text, 99)));
}

std::vector<std::string> TemplateGroups(const std::vector<std::string>& lines)
{
    std::vector<std::string> groups;
    for (const auto& line : lines)
        if (line.starts_with('#'))
            groups.push_back(Cut99(std::string_view(line).substr(1)));
    return groups;
}

std::vector<std::string> TemplateTitles(const std::vector<std::string>& lines,
                                        const std::string& group)
{
    std::vector<std::string> titles;
    size_t i = 0;
    // Group names must match exactly, case included, unlike template titles. When none matches, i
    // reaches the end and the loop below starts past it, adding nothing.
    while (i < lines.size() && lines[i] != "#" + group)
        ++i;
    // Collects only the "@" lines up to the next group and skips the template text lines between
    // them.
    for (++i; i < lines.size() && !lines[i].starts_with('#'); ++i)
        if (lines[i].starts_with('@'))
            titles.push_back(Cut99(std::string_view(lines[i]).substr(1)));
    return titles;
}

std::optional<std::string> TemplateText(const std::vector<std::string>& lines,
                                        const std::string& title)
{
    // Both sides are uppercased, so "@IF" and "@if" match. Group lines can never match because
    // they start with "#".
    const std::string wanted = UpperAscii("@" + title);
    size_t i = 0;
    while (i < lines.size() && UpperAscii(lines[i]) != wanted)
        ++i;
    if (i == lines.size())
        return std::nullopt;
    std::string text;
    // A template ends at the next template or group, and each line gets a "\n", so "@if .. else"
    // yields "if Bedingung { ... }\nelse { ... };\n". A title on the very last line gives an empty
    // string, not nothing.
    for (++i; i < lines.size() && !lines[i].starts_with('@') && !lines[i].starts_with('#'); ++i)
        text += lines[i] + "\n";
    return text;
}

// ---- Search and replace ------------------------------------------------------------------------

qsizetype FindForward(const QString& text, qsizetype from, const QString& search)
{
    // An empty search would match at every position, and ReplaceAllOccurrences would then never
    // advance, so it is refused.
    if (search.isEmpty())
        return -1;
    // A negative start is clamped to 0, and a start past the end finds nothing.
    return text.indexOf(search, std::max<qsizetype>(from, 0), Qt::CaseInsensitive);
}

QString ReplaceAllOccurrences(const QString& text, const QString& search,
                              const QString& replacement, int* count, qsizetype* caret)
{
    int n = 0;
    QString out;
    qsizetype from = 0;
    // The search always runs over the original text from just after the previous match, never over
    // out. Example: "aXbX" with search "x" and replacement "yy" finds 1 and 3, builds "ayybyy" and
    // leaves caret at 6.
    for (qsizetype at = FindForward(text, 0, search); at >= 0;
         at = FindForward(text, from, search)) {
        // Memory is reserved only once a match exists; with no match the input is returned
        // unchanged.
        if (n == 0)
            out.reserve(text.size());
        out += QStringView(text).mid(from, at - from);
        out += replacement;
        from = at + search.size();
        ++n;
        if (caret)
            *caret = out.size();
    }
    if (n == 0) {
        if (count)
            *count = 0;
        return text;
    }
    out += QStringView(text).mid(from);
    if (count)
        *count = n;
    return out;
}

// ---- Positions ---------------------------------------------------------------------------------

static bool PairAt(const QString& text, qsizetype i)
{
    // True only when a high surrogate at i is followed by its low surrogate; a lone high surrogate
    // counts as one character.
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

// Walks the editor text while counting each character's script position: a line break costs 2 (CR
// and LF) and a surrogate pair 1. In "ab\ncd" the CR is 3, the LF 4 and c 5, so offsets 3 and 4
// give 2 (the line's end) and 5 gives 3. An offset of 1 or less returns 0 at once.
qsizetype EditorPosition(const QString& editorText, qsizetype scriptOffset)
{
    const qsizetype n = editorText.size();
    qsizetype script = 1; // the script position of the character at i
    qsizetype i = 0;
    while (i < n) {
        if (script >= scriptOffset)
            return i;
        if (editorText[i] == QLatin1Char('\n')) {
            if (scriptOffset <= script + 1)
                return i; // on the line's carriage return or line feed: the line's end
            script += 2;
            ++i;
        } else {
            ++script;
            i += PairAt(editorText, i) ? 2 : 1; // one character, two UTF-16 units
        }
    }
    return n;
}

// The inverse walk clamps the position to the text. Each unit before it adds 1, a line break 2 and
// a surrogate pair 1. In "ab\ncd", position 4 (the d) gives 6, and EditorPosition of 6 gives 4
// back.
qsizetype ScriptOffset(const QString& editorText, qsizetype editorPosition)
{
    const qsizetype position = std::clamp<qsizetype>(editorPosition, 0, editorText.size());
    qsizetype script = 1;
    for (qsizetype i = 0; i < position;) {
        if (editorText[i] == QLatin1Char('\n')) {
            script += 2;
            ++i;
        } else {
            ++script;
            i += PairAt(editorText, i) ? 2 : 1;
        }
    }
    return script;
}

// ---- Undo --------------------------------------------------------------------------------------

TextChange ChangeBetween(const QString& before, const QString& after)
{
    // Example: "abc" to "abXc" gives head 2 and tail 1, so position 2, removed empty and inserted
    // "X". Tail is capped at shorter minus head so that the common start and end never overlap:
    // "aa" to "aaa" gives head 2, tail 0.
    const qsizetype shorter = std::min(before.size(), after.size());
    const QChar* b = before.constData();
    const QChar* a = after.constData();
    qsizetype head = 0;
    while (head < shorter && b[head] == a[head])
        ++head;
    // A surrogate pair is never cut apart: the change starts and ends between characters.
    if (head > 0 && b[head - 1].isHighSurrogate())
        --head;
    qsizetype tail = 0;
    while (tail < shorter - head && b[before.size() - 1 - tail] == a[after.size() - 1 - tail])
        ++tail;
    // This unit is the first one of the common end. If it is a low surrogate, its high half lies
    // inside the change, so the end shrinks by one to keep the pair whole.
    if (tail > 0 && b[before.size() - tail].isLowSurrogate())
        --tail;
    TextChange change;
    change.position = head;
    change.removed = before.mid(head, before.size() - head - tail);
    change.inserted = after.mid(head, after.size() - head - tail);
    return change;
}

// Expects the text as it was before the change: the removed length at position gives way to
// inserted.
void Apply(QString& text, const TextChange& change)
{
    text.replace(change.position, change.removed.size(), change.inserted);
}

// Expects the text after the change and restores the earlier text, so Revert after Apply gives the
// original back.
void Revert(QString& text, const TextChange& change)
{
    text.replace(change.position, change.inserted.size(), change.removed);
}

// One character that is not a line break (a surrogate pair is one character).
static bool OneCharacter(const QString& text)
{
    // A line break, typed or deleted, therefore never joins the previous step.
    if (text.size() == 2)
        return text[0].isHighSurrogate() && text[1].isLowSurrogate();
    return text.size() == 1 && text[0] != QLatin1Char('\n');
}

// Typing and deleting character by character grow the last step.
bool UndoStore::Merge(const TextChange& change)
{
    if (m_undo.empty())
        return false;
    TextChange& last = m_undo.back();
    const QChar lineBreak = QLatin1Char('\n');
    // For typing, the new character must land right after what the last step inserted, and that
    // step must have inserted text without a line break. Example: last {5, "", "a"} and change {6,
    // "", "b"} become {5, "", "ab"}. A last step that also removed text, such as a replaced
    // selection, still grows.
    if (change.removed.isEmpty() && OneCharacter(change.inserted)) {
        if (change.position != last.position + last.inserted.size() || last.inserted.isEmpty()
            || last.inserted.contains(lineBreak))
            return false;
        last.inserted += change.inserted;
        return true;
    }
    // For deleting, the change must remove exactly one character, and the last step must be a pure
    // deletion without a line break.
    if (!change.inserted.isEmpty() || !OneCharacter(change.removed) || !last.inserted.isEmpty()
        || last.removed.contains(lineBreak))
        return false;
    // Example: last {7, "c", ""} and change {6, "b", ""} become {6, "bc", ""}.
    if (change.position + change.removed.size() == last.position) { // backspace
        last.position = change.position;
        last.removed.prepend(change.removed);
        return true;
    }
    // The position stays and the text is appended: last {6, "b", ""} and change {6, "c", ""}
    // become {6, "bc", ""}.
    if (change.position == last.position) { // delete
        last.removed += change.removed;
        return true;
    }
    return false;
}

void UndoStore::Record(TextChange change)
{
    if (change.Empty())
        return;
    // Bytes are counted before merging, since a merged change makes the last step grow by the same
    // Size.
    m_redo.clear();
    m_bytes += change.Size();
    // Undo, Redo and Clear seal the store, so the first change after them starts a new step; each
    // recorded change unseals it.
    if (m_sealed || !Merge(change))
        m_undo.push_back(std::move(change));
    m_sealed = false;
    // The oldest steps go first until the total fits. A change larger than the limit removes every
    // step, itself included, which leaves the byte count at 0.
    while (m_bytes > m_limit && !m_undo.empty()) {
        m_bytes -= m_undo.front().Size();
        m_undo.pop_front();
    }
}

std::optional<TextChange> UndoStore::Undo()
{
    if (m_undo.empty())
        return std::nullopt;
    // The step moves to the redo list, whose bytes are not counted against the limit. Sealing
    // keeps the next typed character from growing the step now on top.
    TextChange change = std::move(m_undo.back());
    m_undo.pop_back();
    m_bytes -= change.Size();
    m_redo.push_back(change);
    m_sealed = true;
    return change;
}

std::optional<TextChange> UndoStore::Redo()
{
    if (m_redo.empty())
        return std::nullopt;
    TextChange change = std::move(m_redo.back());
    m_redo.pop_back();
    m_bytes += change.Size();
    // The step returns to the undo list and its bytes count again; a later Record empties the redo
    // list.
    m_undo.push_back(change);
    m_sealed = true;
    return change;
}

void UndoStore::Clear()
{
    m_undo.clear();
    m_redo.clear();
    m_bytes = 0;
    m_sealed = true;
}

// ---- Highlighting ------------------------------------------------------------------------------

StyleLook LookOf(ScriptStyle style)
{
    // Colours are red, green and blue from 0 to 255 plus a bold flag; a value outside the enum
    // gets plain black.
    switch (style) {
    case ScriptStyle::Keyword:
        return {128, 0, 0, true};
    case ScriptStyle::Loop:
        return {0, 64, 0, true};
    case ScriptStyle::Brace:
        return {0, 64, 128, true};
    case ScriptStyle::MailBody:
        return {128, 64, 64, true};
    case ScriptStyle::Function:
        return {64, 0, 128, true};
    case ScriptStyle::String:
        return {0, 0, 255, false};
    case ScriptStyle::Comment:
        return {128, 128, 128, false};
    }
    return {0, 0, 0, false};
}

static const QHash<QString, ScriptStyle>& KeywordStyles()
{
    // Built on first use. Every key is upper case, so each looked-up word must be uppercased too.
    static const QHash<QString, ScriptStyle> styles = [] {
        QHash<QString, ScriptStyle> h;
        for (const char* w :
             {"TEXT", "FIELD", "NEW", "FLOATFIELD", "TABLE", "FORMATFIELD", "MARGIN", "PUT",
              "NEW2", "LINEWIDTH", "LINECOLOR", "FONT", "ALIAS", "FOR", "WHILE", "RECTANGLE",
              "LINEXY", "NL", "NEWLINE", "NEWPAGE", "NP", "ORIENTATION", "LINE", "SETPOS", "MOVE",
              "RECTCOLOR", "TPOINT", "ISODATE", "QUERY", "IF", "BREAK", "ELSE", "HEADER",
              "HEADER2", "FOOT", "COPIES", "COPYSET", "FRAME", "BARCODE", "BARCODETYP", "PICTURE",
              "PICTUREPATH", "PRINTPDF", "EMAILADDRESS", "EMAILSUBJECT", "STOREPOS", "RESTOREPOS",
              "CALL", "NORMARRAY", "EMAILPDFNAME", "PRINTERSETUP", "SQL", "REL"})
            h.insert(QString::fromLatin1(w), ScriptStyle::Keyword);
        for (const char* w : {"ALLRECORDS", "NEXTRECORD", "ALLTEXT", "NEXTTEXT"})
            h.insert(QString::fromLatin1(w), ScriptStyle::Loop);
        h.insert(QStringLiteral("EMAILBODY"), ScriptStyle::MailBody);
        for (const char* w : {"TODAY", "MONTHNAME", "DATETOYEAR", "DATETOMONTH", "PAGEEND",
                              "UPCASE", "COPYSTR", "LENSTR", "ROUND", "ENCODEDATE", "DEVELOP",
                              "COPYNAME", "PAGENR", "PAGECOUNT"})
            h.insert(QString::fromLatin1(w), ScriptStyle::Function);
        return h;
    }();
    return styles;
}

static bool WordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

int HighlightScriptLine(QStringView line, int state, std::vector<HighlightSpan>& spans)
{
    const int n = static_cast<int>(line.size());
    int i = 0;
    // Searches for the closing character from i and spans from `from` to just after it, or to the
    // line end when it is missing. It then moves i past the span and returns true when the run
    // stays open.
    auto closeRun = [&](QChar end, ScriptStyle style, int from) {
        const int at = static_cast<int>(line.indexOf(end, i));
        const int stop = at < 0 ? n : at + 1;
        spans.push_back({from, stop - from, style});
        i = stop;
        return at < 0;
    };
    // A line that starts inside a string or comment first finishes that run from column 0. If the
    // run does not close, the whole line is one span and the state passes on.
    if (state == InString && closeRun(QLatin1Char('\''), ScriptStyle::String, 0))
        return InString;
    if (state == InComment && closeRun(QLatin1Char('%'), ScriptStyle::Comment, 0))
        return InComment;

    const auto& keywords = KeywordStyles();
    QString word;
    while (i < n) {
        const QChar c = line[i];
        if (c == QLatin1Char('\'')) {
            // i is advanced first so that the opening quote is not taken as the closing one: "'ab'
            // x" gives one String span of length 4.
            const int from = i++;
            if (closeRun(QLatin1Char('\''), ScriptStyle::String, from))
                return InString;
            continue;
        }
        if (c == QLatin1Char('%')) {
            const int from = i++;
            if (closeRun(QLatin1Char('%'), ScriptStyle::Comment, from))
                return InComment;
            continue;
        }
        if (c == QLatin1Char('{') || c == QLatin1Char('}')) {
            spans.push_back({i, 1, ScriptStyle::Brace});
            ++i;
            continue;
        }
        if (!WordChar(c)) {
            ++i;
            continue;
        }
        const int from = i;
        while (i < n && WordChar(line[i]))
            ++i;
        const int length = i - from;
        // Words of up to 12 characters are looked up uppercased; a longer word is only tested for
        // a SQL or REL head.
        if (length <= 12) { // no keyword is longer
            word = line.mid(from, length).toString().toUpper();
            const auto found = keywords.constFind(word);
            if (found != keywords.constEnd()) {
                spans.push_back({from, length, *found});
                continue;
            }
        }
        // A word not found as a whole still shows a leading SQL or REL as a keyword, so "relT2"
        // gets a span of 3. "SQL" alone was already found as a whole word above.
        const QStringView head = line.mid(from, 3);
        if (length > 3
            && (head.compare(QLatin1String("SQL"), Qt::CaseInsensitive) == 0
                || head.compare(QLatin1String("REL"), Qt::CaseInsensitive) == 0))
            spans.push_back({from, 3, ScriptStyle::Keyword});
    }
    return InCode;
}

// ---- Script text files -------------------------------------------------------------------------

Result<std::string> ReadScriptFile(const std::filesystem::path& file)
{
    const std::string shown = file.string();
    // Shifting by 20 turns the byte limit into whole megabytes for the message.
    auto read = ReadWholeFile(file, MaxScriptFileSize,
                              "Die Datei " + shown + " ist zu groß für ein Script (mehr als "
                                  + std::to_string(MaxScriptFileSize >> 20) + " MB)");
    if (!read)
        return Failure {read.Error()};
    const std::string& bytes = *read;
    // A zero byte is taken as the sign of a file that is not text.
    if (bytes.find('\0') != std::string::npos)
        return Failure {"Die Datei " + shown + " ist keine Textdatei"};
    // Lines end with CR LF, LF or a lone CR; inside the program a line break. The break of the
    // last line ends it and adds no empty line, so that a file read and written stays the same.
    std::string text;
    text.reserve(bytes.size());
    // Example: "a\r\nb\rc\n" becomes "a\nb\nc\n". Only the final break is then dropped, giving
    // "a\nb\nc", so "x\n\n" keeps one.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            text += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            text += bytes[i];
        }
    }
    if (text.ends_with('\n'))
        text.pop_back();
    // Conversion from the code page comes last, after the line breaks are normalised in the
    // single-byte text.
    return Cp1252ToUtf8(text);
}

Result<void> WriteScriptFile(const std::filesystem::path& file, const std::string& text)
{
    std::string bytes;
    size_t start = 0;
    // Empty text writes an empty file. Otherwise every line, the last included, gets CR LF, so
    // "a\nb" becomes "a\r\nb\r\n", which ReadScriptFile turns back into "a\nb".
    for (bool more = !text.empty(); more;) {
        const size_t end = text.find('\n', start);
        bytes += Utf8ToCp1252(std::string_view(text).substr(start, end - start));
        bytes += "\r\n";
        more = end != std::string::npos;
        start = end + 1;
    }
    return SaveWholeFile(file, bytes);
}

QString WithScriptExtension(const QString& file)
{
    // Both slash kinds count as separators. With neither present, slash is -1 and the name is the
    // whole string.
    const qsizetype slash =
        std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
    const QStringView name = QStringView(file).mid(slash + 1);
    if (name.isEmpty())
        return file;
    // A dot at position 0 or at the end is no extension: ".profile" becomes ".profile.qrd" and
    // "report." becomes "report.qrd", while "a.txt" stays as is.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < name.size() - 1)
        return file; // an extension of its own stays
    return file
        + (name.endsWith(QLatin1Char('.')) ? QStringLiteral("qrd") : QStringLiteral(".qrd"));
}

// ---- History -----------------------------------------------------------------------------------

Result<int> ArchiveScript(db::Connection& db, std::string_view name, double now)
{
    const std::string key(name);
    // Writers take turns inside a transaction: two workstations never archive the same version.
    db::Transaction transaction(db);
    db::Table scripts(db, "qrdscript.adt");
    scripts.SetIndexFieldNames("NAME");
    EnsureOpen(scripts);
    // A blank or unknown name returns the message before anything is appended to the history.
    if (!HasNonBlank(name) || !scripts.FindKey({key}))
        return Failure{"Das Script " + key
                       + " ist nicht gespeichert und kann nicht archiviert werden"};

    db::Table history(db, "qrdscript_hist.adt");
    history.SetIndexFieldNames("NAME;VERSION;DATUM");
    EnsureOpen(history);
    // The range limits the scan to rows of this name. Rows with a null Version are ignored, so a
    // name without numbered rows gets version 1, and the range is cancelled before the append.
    history.SetRange({key}, {key});
    std::int64_t highest = 0;
    for (history.First(); !history.Eof(); history.Next())
        if (!history.FieldByName("Version").IsNull())
            highest = std::max(highest, history.FieldByName("Version").AsInteger());
    history.CancelRange();
    const int version = static_cast<int>(highest + 1);

    history.Append();
    history.FieldByName("Name").SetAsString(key);
    history.FieldByName("Script").SetAsString(scripts.FieldByName("Script").AsString());
    history.FieldByName("Version").SetAsInteger(version);
    // floor keeps the whole-day part of the date-time number and drops the time of day.
    history.FieldByName("Datum").SetAsDateTime(std::floor(now));
    for (const char* field : {"Ref_id", "Sachbearbeiter"})
        history.FieldByName(field).SetAsString(scripts.FieldByName(field).AsString());
    // A null change date is left unset on the new row rather than copied.
    if (!scripts.FieldByName("Aenderdatum").IsNull())
        history.FieldByName("Aenderdatum")
            .SetAsDateTime(scripts.FieldByName("Aenderdatum").AsFloat());
    PostNormalized(history);
    // The commit follows the post, so reading the highest version and writing the new row happen
    // in one transaction.
    transaction.Commit();
    return version;
}

} // namespace kavor::output
