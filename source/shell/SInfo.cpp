/*
 * Holds a process-wide info box of lines and a result, and lays out a small markup text as labels,
 * rules and buttons with positions and an overall size. The markup is split at '|' into tokens,
 * and the first letter of each token picks a command. S, F and C set the style of later T labels,
 * while N, L, X and Y move the cursor. Widths are measured by a function the caller passes in.
 */
#include "shell/SInfo.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>

#include "shell/Funcs.h"

namespace kavor {

namespace {

struct InfoBox
{
    std::vector<std::string> lines;
    int result = 0;
};

InfoBox& Box()
{
    static InfoBox box;
    return box;
}

// Up to `n` code points of UTF-8 text from code point `from` (0-based).
std::string CodePoints(const std::string& s, size_t from, size_t n)
{
    // `i` is the byte index into `s` and `cp` counts the code points passed so far.
    size_t i = 0, cp = 0;
    auto step = [&] {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 110xxxxx is 2 bytes, 1110xxxx is 3 and 11110xxx is 4,
        // and any other byte counts as 1. The min clamps a sequence cut off at the end. For "äb",
        // "ä" takes 2 bytes, so CodePoints("äb", 1, 1) is "b".
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        i = std::min(s.size(), i + len);
        ++cp;
    };
    while (i < s.size() && cp < from)
        step();
    const size_t start = i;
    const size_t stop = cp + n;
    while (i < s.size() && cp < stop)
        step();
    return s.substr(start, i - start);
}

std::string Name(char prefix, int counter)
{
    char buf[16];
    // The counter is taken modulo 10000 to keep four digits, so ('L', 12) and ('L', 10012) both
    // give "L_0012".
    std::snprintf(buf, sizeof buf, "%c_%04d", prefix, counter % 10000);
    return buf;
}

} // namespace

void ClearInfoText()
{
    Box().lines.clear();
    // Clearing resets the result as well as the lines.
    Box().result = 0;
}

void AddInfoText(const std::string& line)
{
    Box().lines.push_back(line);
}

const std::vector<std::string>& InfoTextLines()
{
    return Box().lines;
}

int InfoResult()
{
    return Box().result;
}

void SetInfoResult(int result)
{
    Box().result = result;
}

std::string JoinInfoText(const std::vector<std::string>& lines)
{
    std::string text;
    // Every line gets CR LF, including the last one; an empty list gives an empty string.
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

MarkupLayout LayoutMarkup(const std::string& text, const TextWidth& textWidth, int screenHeight)
{
    MarkupLayout out;
    // The cursor starts at left margin 20 and top 10; N, L and X all measure from the same margin
    // of 20.
    int x = 20, y = 10, lineHeight = 14;
    bool newLine = true;
    int size = 10;
    bool bold = false;
    std::uint32_t colour = 0;
    int fixedWidth = 0;
    bool right = false;
    int widest = 0;

    size_t pos = 0;
    while (pos < text.size()) {
        size_t bar = text.find('|', pos);
        if (bar == std::string::npos)
            bar = text.size();
        std::string token;
        // Control characters below 32, such as line breaks between tokens, are dropped, so the
        // markup may span several lines.
        for (size_t i = pos; i < bar; ++i)
            if (static_cast<unsigned char>(text[i]) >= 32)
                token.push_back(text[i]);
        pos = bar + 1;
        // Empty tokens, such as those from "||" or a trailing bar, are skipped.
        if (token.empty())
            continue;
        const char command = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
        switch (command) {
        case 'T': {
            MarkupLabel label;
            label.name = Name('L', static_cast<int>(out.labels.size()));
            label.text = CodePoints(token, 1, 200);
            label.x = x;
            label.y = y;
            label.size = size;
            label.bold = bold;
            label.colour = colour;
            label.rightAlign = right;
            label.fixedWidth = fixedWidth > 0;
            label.width = fixedWidth > 0 ? fixedWidth : textWidth(label.text, size, bold);
            x += label.width;
            // The line height is 1.8 times the font size, rounded, so size 10 gives 18.
            const int height = static_cast<int>(std::lround(size * 1.8));
            // The first label on a line sets the height; later labels on that line can only raise
            // it.
            lineHeight = newLine ? height : std::max(lineHeight, height);
            newLine = false;
            widest = std::max(widest, x);
            out.labels.push_back(std::move(label));
            break;
        }
        case 'N':
            y += lineHeight;
            x = 20;
            newLine = true;
            break;
        case 'L': {
            // The rule width comes from up to three code points after 'L'. The rule sits 2 below
            // the current line, and 5 more are added beneath it.
            const int width = StrToIntDef0(CodePoints(token, 1, 3));
            y += lineHeight + 2;
            out.rules.push_back({Name('S', static_cast<int>(out.rules.size())), 20, y, width});
            widest = std::max(widest, width + 20);
            y += 5;
            x = 20;
            newLine = true;
            break;
        }
        case 'S': {
            const std::string flag = CodePoints(token, 1, 1);
            bold = flag == "B" || flag == "b";
            // "SB12" gives bold at size 12; a parsed size of 0 falls back to 10.
            size = StrToIntDef0(CodePoints(token, 2, 4));
            if (size == 0)
                size = 10;
            break;
        }
        case 'F': {
            const std::string flag = CodePoints(token, 1, 1);
            right = flag == "R" || flag == "r";
            // A fixed width of 0 means later labels are measured by textWidth.
            fixedWidth = StrToIntDef0(CodePoints(token, 2, 4));
            break;
        }
        case 'C':
            colour = static_cast<std::uint32_t>(StrToIntDef0(CodePoints(token, 1, 20)));
            break;
        case 'X':
            // X is absolute from the margin ("X100" puts x at 120), while Y is relative to the
            // current y.
            x = StrToIntDef0(CodePoints(token, 1, 20)) + 20;
            break;
        case 'Y':
            y += StrToIntDef0(CodePoints(token, 1, 20));
            break;
        case 'B': {
            const std::string digit = CodePoints(token, 1, 1);
            // Only buttons 1 to 4 are accepted; any other token starting with B is ignored.
            if (digit.size() != 1 || digit[0] < '1' || digit[0] > '4')
                break;
            const int number = digit[0] - '0';
            MarkupButton button {number, CodePoints(token, 2, 200), x, y};
            // A button shown twice takes its last place, as the one prepared button moves.
            std::erase_if(out.buttons, [&](const MarkupButton& b) { return b.number == number; });
            out.buttons.push_back(std::move(button));
            x += MarkupButtonWidth + 10;
            widest = std::max(widest, x);
            break;
        }
        default: break;
        }
    }
    // The height is the last y plus 120, capped at 100 below the screen height when one is given:
    // y 700 on a 768 screen gives 668.
    out.height = y + 120;
    if (screenHeight > 0)
        out.height = std::min(out.height, screenHeight - 100);
    // 40 is added to the rightmost extent reached by labels, rules and buttons.
    out.width = widest + 40;
    return out;
}

} // namespace kavor
