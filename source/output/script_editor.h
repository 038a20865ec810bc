// script_editor.h: the report-script editor's logic without its window: the catalogue of command
// templates, search and replace, the mapping between the interpreter's error offset and the
// editor's caret, the highlighting rules, and script text files.
#pragma once

#include "result.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
// replacement, so a replacement that contains the search text is not searched again.
// `count` receives the number of replacements.
QString ReplaceAllOccurrences(const QString& text, const QString& search,
                              const QString& replacement, int* count = nullptr);

// ---- Positions ---------------------------------------------------------------------------------

// The interpreter counts positions from 1 in the script's lines joined with carriage return and
// line feed; the editor counts from 0 in lines joined with one line break. A position that
// falls on a line's carriage return or line feed maps to that line's end; one beyond the text to
// its end; 0 or less to its start.
qsizetype EditorPosition(const QString& editorText, qsizetype scriptOffset);
qsizetype ScriptOffset(const QString& editorText, qsizetype editorPosition);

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

inline constexpr std::uintmax_t MaxScriptFileSize = 4 * 1024 * 1024;
// The text of a script file in the single-byte code page, its lines joined with line breaks.
// A missing or unreadable file, one larger than 4 MB, or one holding a zero byte (not text) gives
// a German message.
Result<std::string> ReadScriptFile(const std::filesystem::path& file);
// Writes the lines in the single-byte code page, each ended by carriage return and line feed
// (characters the code page cannot hold become "?"). A file that cannot be written gives a
// German message; a half-written file does not replace an existing one.
Result<void> WriteScriptFile(const std::filesystem::path& file, const std::string& text);

} // namespace kavor::output
