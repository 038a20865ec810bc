// script_editor.h: the report-script editor's logic without its window: the catalogue of command
// templates, search and replace, the mapping between the interpreter's error offset and the
// editor's caret, the undo store, the highlighting rules, script text files and archiving a
// script into its history.
#pragma once

#include "output/Oreport.h"
#include "result.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavor::db {
class Connection;
}

namespace kavor::output {

// ---- Command templates --------------------------------------------------------------------------

// The catalogue: "#" starts a group (the rest is its name), "@" a template of that group (the
// rest is its title), the lines up to the next "#" or "@" are the template's text. It begins
// with an empty line.
const std::vector<std::string>& TemplateCatalogue();
// Every group name in catalogue order, each cut to 99 characters.
std::vector<std::string> TemplateGroups(const std::vector<std::string>& lines);
// The titles of the first group of that name (cut to 99 characters); empty when there is none.
std::vector<std::string> TemplateTitles(const std::vector<std::string>& lines,
                                        const std::string& group);
// The text of the first template whose title matches (compared after UpperAscii, across all
// groups): each line followed by a line break. Nothing when no title matches.
std::optional<std::string> TemplateText(const std::vector<std::string>& lines,
                                        const std::string& title);

// ---- Search and replace ------------------------------------------------------------------------

// The first occurrence of `search` at or after `from`, ignoring case, also inside words; -1 when
// there is none or the search text is empty.
qsizetype FindForward(const QString& text, qsizetype from, const QString& search);
// Every occurrence, found from the start, replaced once each: the search goes on after each
// replacement, so a replacement that contains the search text is not searched again. One pass
// that builds the new text. `count` receives the number of replacements, `caret` the position
// after the last replacement in the new text (unchanged when there is none).
QString ReplaceAllOccurrences(const QString& text, const QString& search,
                              const QString& replacement, int* count = nullptr,
                              qsizetype* caret = nullptr);

// ---- Positions ---------------------------------------------------------------------------------

// The interpreter counts positions from 1 in characters (code points) of the script's lines
// joined with carriage return and line feed; the editor counts from 0 in UTF-16 units of lines
// joined with one line break, so a character outside the Basic Multilingual Plane is one for the
// interpreter and two for the editor. A position that falls on a line's carriage return or line
// feed maps to that line's end; one beyond the text to its end; 0 or less to its start.
qsizetype EditorPosition(const QString& editorText, qsizetype scriptOffset);
qsizetype ScriptOffset(const QString& editorText, qsizetype editorPosition);

// ---- Undo --------------------------------------------------------------------------------------

// One change of the text: at `position` the text `removed` gave way to `inserted`.
struct TextChange
{
    qsizetype position = 0;
    QString removed;
    QString inserted;
    bool Empty() const { return removed.isEmpty() && inserted.isEmpty(); }
    // Bytes the change takes in the undo store: one a character, as in the single-byte code
    // page of script files.
    qsizetype Size() const { return removed.size() + inserted.size(); }
};
// The one span in which `after` differs from `before` (their common start and end left out).
TextChange ChangeBetween(const QString& before, const QString& after);
// `text` with the change made / taken back.
void Apply(QString& text, const TextChange& change);
void Revert(QString& text, const TextChange& change);

inline constexpr qsizetype UndoStoreBytes = 65536;

// The editor's undo store, limited in bytes: when a new change would pass the limit, the oldest
// changes are given up; a change larger than the whole store cannot be undone at all (the store
// is emptied). Typing one character after the other, or deleting them one by one, is one step.
class UndoStore
{
public:
    explicit UndoStore(qsizetype limit = UndoStoreBytes)
        : m_limit(limit)
    {
    }
    // A new change drops what was undone before it.
    void Record(TextChange change);
    // The step to take back (and make again); nothing when there is none.
    std::optional<TextChange> Undo();
    std::optional<TextChange> Redo();
    void Clear();
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    qsizetype Steps() const { return static_cast<qsizetype>(m_undo.size()); }
    qsizetype Bytes() const { return m_bytes; }

private:
    bool Merge(const TextChange& change);
    qsizetype m_limit;
    bool m_sealed = true;  // the next change starts a step of its own
    qsizetype m_bytes = 0; // of the undo steps
    std::deque<TextChange> m_undo;
    std::vector<TextChange> m_redo;
};

// ---- Highlighting ------------------------------------------------------------------------------

enum class ScriptStyle : std::uint8_t {
    Keyword,  // statements and SQL, REL: bold maroon
    Loop,     // ALLRECORDS ...: bold dark green
    Brace,    // "{" and "}"
    MailBody, // EMAILBODY
    Function, // TODAY, PAGENR ...
    String,   // between single quotes, quotes included: blue
    Comment,  // between two "%": grey
};
struct StyleLook
{
    int red, green, blue;
    bool bold;
};
StyleLook LookOf(ScriptStyle style);

struct HighlightSpan
{
    int start;
    int length;
    ScriptStyle style;
};
// What an unfinished line carries into the next.
enum HighlightState : int { InCode = 0, InString = 1, InComment = 2 };
// The spans of one line, given the state the previous line ended in; returns the state this
// line ends in. Keywords count as whole words in any case; "SQL" and "REL" also at the start of
// a longer word. A "%" inside a string, and a quote inside a comment, are plain text.
int HighlightScriptLine(QStringView line, int state, std::vector<HighlightSpan>& spans);

// ---- Script text files (".qrd") ----------------------------------------------------------------

// A file larger than a stored script may be could never be saved: its bytes are at least as
// many characters.
inline constexpr std::uintmax_t MaxScriptFileSize = MaxScriptBytes;
// The text of a script file in the single-byte code page, its lines joined with line breaks.
// A missing or unreadable file, one larger than MaxScriptFileSize, or one holding a zero byte
// (not text) gives a German message.
Result<std::string> ReadScriptFile(const std::filesystem::path& file);
// Writes the lines in the single-byte code page, each ended by carriage return and line feed
// (characters the code page cannot hold become "?"). A file that cannot be written gives a
// German message; a half-written file does not replace an existing one.
Result<void> WriteScriptFile(const std::filesystem::path& file, const std::string& text);
// The name chosen in the save dialog, with ".qrd" added when it has no extension, so that the
// open dialog's filter finds the file again.
QString WithScriptExtension(const QString& file);

// ---- History -----------------------------------------------------------------------------------

// Writes the stored script of that name into qrdscript_hist.adt as its next version (one more
// than the highest archived version of that name, 1 for the first), `Datum` the day of `now`;
// `Aenderdatum`, `Ref_id` and `Sachbearbeiter` come from the script's row. Returns the version; a
// missing script gives a German message and writes nothing.
Result<int> ArchiveScript(db::Connection& db, std::string_view name, double now);

} // namespace kavor::output
