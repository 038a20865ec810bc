// error.h: the lines of the shared message list "Informationen". Work adds lines here; the window
// shows them, and its user may type more, print them or save them. Printing and saving are laid
// out here so that they are the same with and without a window.
#pragma once

#include "result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kavor {

// The page-break mark: the character of code 16 and 16 "-".
extern const std::string PageSeparator;

// Lines kept up to a number and a size in bytes, so that a trace of a long loop cannot fill
// memory: the first line beyond either bound is replaced by `cutText`, and the lines after it are
// left out until Clear.
class BoundedLines
{
public:
    BoundedLines(std::size_t maxLines, std::size_t maxBytes, std::string cutText)
        : m_maxLines(maxLines)
        , m_maxBytes(maxBytes)
        , m_cutText(std::move(cutText))
    {
    }
    // True when the line was kept; false when it was left out (the first such adds `cutText`).
    bool Add(const std::string& line);
    // Kept whatever the bounds, and counted: what must be seen, or a file shown whole.
    void AddAlways(std::string line);
    void Clear();
    bool Cut() const { return m_cut; } // a line was left out since the last Clear
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    std::size_t m_maxLines;
    std::size_t m_maxBytes;
    std::string m_cutText;
    std::vector<std::string> m_lines;
    std::size_t m_bytes = 0; // the text the lines hold
    bool m_cut = false;
};

// What the list keeps at most: a trace of a long loop, or the traces of runs that nobody empties
// in between, would otherwise fill memory. A line beyond either bound is left out, and the first
// one left out since the list was emptied adds ErrorLinesCutText as the list's last line.
inline constexpr std::size_t MaxErrorLines = 100000;
inline constexpr std::size_t MaxErrorBytes = std::size_t{8} << 20;
extern const std::string ErrorLinesCutText;

// Appends a line; a text starting with code 16 appends the separator instead (the rest is
// ignored). Either way the line count rises by one. False when the list is full and the line
// was left out.
bool AddErrorLine(const std::string& text);
// A line that sums up what lines before it began (the rows a traced query read, the reason a
// traced statement failed): added as AddErrorLine adds it, and once the list is full still kept,
// after its cut line, up to MaxKeptErrorLines and MaxKeptErrorBytes of such lines.
inline constexpr std::size_t MaxKeptErrorLines = 1000;
inline constexpr std::size_t MaxKeptErrorBytes = std::size_t{1} << 20;
bool AddErrorLineKept(const std::string& text);
void ClearErrorLines();
// Replaces the whole text (a file shown in the list); the line count stays as it was.
void SetErrorText(const std::string& text);
const std::vector<std::string>& ErrorLines();
int ErrorLineCount(); // AddErrorLine calls since the last ClearErrorLines

// The window follows the lines: `appended` is the new line, or null after a clear or replace.
using ErrorLinesObserver = std::function<void(const std::string* appended)>;
void SetErrorLinesObserver(ErrorLinesObserver observer);

// The plain-text print: three empty lines, then each line after five blanks; a separator line
// starts a new page instead. The first page therefore always holds the three empty lines.
std::vector<std::vector<std::string>> PlainTextPages(const std::vector<std::string>& lines);

// Writes every line followed by CR LF in the single-byte code page (characters outside it
// become "?"); an existing file is replaced. A failure leaves a German text and no half file
// under the name.
Result<void> SaveErrorLines(const std::filesystem::path& file,
                            const std::vector<std::string>& lines);

} // namespace kavor
