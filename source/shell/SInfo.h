// SInfo.h: the markup message box as logic: its lines, its result and the layout of its markup.
// The box's window places what LayoutMarkup returns; text widths come from the window's fonts.
//
// Markup: tokens separated by "|" (characters below 32 are dropped). The first character of a
// token, in upper case, is the command: T text, N new line, L rule, S size (B for bold), F fixed
// width (R for right alignment), C colour, X column, Y down, B button 1 to 4. Anything else is
// ignored. Numbers that cannot be read count as 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavor {

void ClearInfoText(); // empties the markup, result 0
void AddInfoText(const std::string& line);
const std::vector<std::string>& InfoTextLines();
int InfoResult(); // 0, or the button 1 to 4 that closed the box
void SetInfoResult(int result);

struct MarkupLabel
{
    std::string name; // "L_0000", "L_0001", ...
    std::string text;
    int x = 0, y = 0;
    int width = 0;      // the measured width, or the fixed width
    bool fixedWidth = false;
    bool rightAlign = false;
    int size = 10;      // points
    bool bold = false;
    std::uint32_t colour = 0; // 0x00BBGGRR
};

struct MarkupRule
{
    std::string name; // "S_0000", ...
    int x = 20, y = 0, width = 0;
};

struct MarkupButton
{
    int number = 1; // 1 to 4
    std::string caption;
    int x = 0, y = 0;
};

struct MarkupLayout
{
    std::vector<MarkupLabel> labels;
    std::vector<MarkupRule> rules;
    std::vector<MarkupButton> buttons;
    int width = 0;  // widest extent + 40
    int height = 0; // last y + 120, at most the screen height - 100 when one is given
};

// Width in pixels of a text in Arial at a size in points, bold or not.
using TextWidth = std::function<int(const std::string& text, int size, bool bold)>;

inline constexpr int MarkupButtonWidth = 150;

// Lays out the text (the lines joined, each followed by a line break).
MarkupLayout LayoutMarkup(const std::string& text, const TextWidth& textWidth,
                          int screenHeight = 0);
std::string JoinInfoText(const std::vector<std::string>& lines);

} // namespace kavor
