/*
 * Works out the absence planner's year chart without drawing it. It sizes the twelve-by-31 cell
 * grid from the picture and the picture from the grid, turns a pixel into a month and day cell and
 * then into a date, and picks a day's background from its day code. It reads a person's absence
 * items for the year from url_item.adt, as marks for each day or as column sums. The caller keeps
 * one PlanSelection between clicks; PlanClickDay changes it and tells the caller to redraw, open
 * the input panel or delete the absence.
 */
#include "recording/Urlaubsplan.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/adsutils.h"

#include <algorithm>
#include <cmath>

namespace kavor {

PlanGeometry PlanGeometryFor(int pictureWidth, int pictureHeight)
{
    PlanGeometry g;
    // Height left after the top edge, the bottom margin and the one-pixel closing line, split over
    // twelve month rows. With a height of 545: (545 - 30 - 5 - 1) / 12 = 42. With a height of 300
    // the result is 22, which the clamp raises to 30.
    const int rows = (pictureHeight - g.gridTop - PlanBottomMargin - 1) / 12;
    g.cellHeight = std::clamp(rows, PlanCellHeightMin, PlanCellHeightMax);
    // The width right of the labels, less the closing line, split over 31 days. With a width of
    // 800: (800 - 80 - 1) / 31 = 23.
    const int columns = (pictureWidth - g.gridLeft - 1) / 31;
    g.cellWidth = std::clamp(columns, PlanCellWidthMin, PlanCellWidthMax);
    return g;
}

int PlanPictureHeight(int cellHeight)
{
    // The inverse of PlanGeometryFor: a cell height of 42 gives 30 + 504 + 1 + 5 = 540, and 540
    // maps back to 42.
    return PlanGeometry{}.gridTop + 12 * cellHeight + 1 + PlanBottomMargin;
}

int PlanPictureWidth(int cellWidth)
{
    // A cell width of 23 gives 80 + 713 + 1 = 794 pixels.
    return PlanGeometry{}.gridLeft + 31 * cellWidth + 1;
}

PlanCell PlanCellAt(const PlanGeometry& g, int x, int y)
{
    PlanCell cell;
    // A zero or negative cell size would divide by zero below, so it yields the empty cell.
    if (g.cellWidth <= 0 || g.cellHeight <= 0)
        return cell;
    // Adding one cell before dividing makes the first row 1. With height 42, y from 31 to 71 gives
    // month 1, and y = 72 already starts month 2. Likewise column 1 covers x from 80 to 102 at
    // width 23.
    if (y > g.gridTop)
        cell.month = (y + g.cellHeight - g.gridTop) / g.cellHeight;
    if (x >= g.gridLeft)
        cell.day = (x + g.cellWidth - g.gridLeft) / g.cellWidth;
    if (cell.month < 1 || cell.month > 12)
        cell.month = 0;
    if (cell.day < 1 || cell.day > 31)
        cell.day = 0;
    // A point beside the grid on either axis clears both fields, so a half-valid cell is never
    // returned.
    if (!cell.Inside())
        cell = {};
    return cell;
}

std::optional<double> PlanCellDate(int year, const PlanCell& cell)
{
    if (!cell.Inside())
        return std::nullopt;
    return EncodeDate(year, cell.month, cell.day);
}

PlanRgb PlanColourOf(int storedColour)
{
    // For example 0x0080FF gives r 255, g 128 and b 0.
    return {storedColour & 0xFF, (storedColour >> 8) & 0xFF, (storedColour >> 16) & 0xFF};
}

std::optional<PlanRgb> PlanDayBackground(int dayCode, bool personShown)
{
    // With no person shown, the day code is not looked at. Codes not listed below get white.
    if (!personShown)
        return std::nullopt;
    if (dayCode == 6)
        return PlanRgb{225, 225, 255};
    if (dayCode == 7)
        return PlanRgb{185, 185, 255};
    if (dayCode >= 8 && dayCode <= 11)
        return PlanRgb{255, 255, 192};
    if (dayCode == 12)
        return PlanRgb{255, 255, 224};
    return PlanRgb{255, 255, 255};
}

// The first character of UTF-8 text, whole.
static std::string FirstLetter(const std::string& text)
{
    if (text.empty())
        return {};
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(text[0]);
    // A lead byte gives the sequence length. A stray continuation byte counts as one byte, and the
    // min keeps a sequence cut off at the end of the text inside the string. "Ü…" starts with 0xC3
    // and yields two bytes.
    if (lead >= 0xF0)
        n = 4;
    else if (lead >= 0xE0)
        n = 3;
    else if (lead >= 0xC0)
        n = 2;
    return text.substr(0, std::min(n, text.size()));
}

std::vector<PlanMark> PlanAbsenceMarks(db::Connection& connection, int persNr, int year)
{
    std::vector<PlanMark> marks;
    // If the year cannot be encoded, the result is empty and no table is opened.
    const auto first = EncodeDate(year, 1, 1), last = EncodeDate(year, 12, 31);
    if (!first || !last)
        return marks;
    db::Table items(connection, "url_item.adt");
    items.SetDeclaredFields({"Persnr", "TagVon", "TagBis", "Grund", "Farbe"});
    items.SetIndexFieldNames("PERSNR;TAGVON");
    EnsureOpen(items);
    // The index range selects the person's items whose TagVon lies in the year. An item that
    // starts in the year before is not read at all, even when it reaches into this year.
    items.SetRange({persNr, *first}, {persNr, *last});
    for (items.First(); !items.Eof(); items.Next()) {
        // The floor drops the time of day, so d steps over whole day values.
        const double from = std::floor(items.FieldByName("TagVon").AsDateTime());
        const db::Field& toField = items.FieldByName("TagBis");
        // An empty TagBis makes a one-day item. A TagBis before TagVon produces no marks.
        const double to = toField.IsNull() ? from : std::floor(toField.AsDateTime());
        const db::Field& farbe = items.FieldByName("Farbe");
        const int colour = farbe.IsNull() ? 0 : static_cast<int>(farbe.AsInteger());
        const std::string letter = FirstLetter(items.FieldByName("Grund").AsString());
        // Reaching into the next year, the item is drawn in its own year only.
        for (double d = std::max(from, *first); d <= std::min(to, *last); d += 1)
            marks.push_back({d, colour, letter});
    }
    return marks;
}

PlanTotals PlanItemTotals(db::Connection& connection, int persNr, int year)
{
    PlanTotals totals;
    const auto first = EncodeDate(year, 1, 1), last = EncodeDate(year, 12, 31);
    if (!first || !last)
        return totals;
    db::Table items(connection, "url_item.adt");
    items.SetDeclaredFields({"Persnr", "TagVon", "Tage", "Krank", "KrankLFZ"});
    items.SetIndexFieldNames("PERSNR;TAGVON");
    EnsureOpen(items);
    items.SetRange({persNr, *first}, {persNr, *last});
    // Empty fields add 0 rather than failing the sum.
    auto value = [&items](const char* name) {
        const db::Field& f = items.FieldByName(name);
        return f.IsNull() ? 0.0 : f.AsFloat();
    };
    for (items.First(); !items.Eof(); items.Next()) {
        totals.tage += value("Tage");
        totals.krank += value("Krank");
        totals.krankLfz += value("KrankLFZ");
    }
    return totals;
}

PlanSelection PlanSelection::None(double today)
{
    PlanSelection s;
    s.Reset(today);
    return s;
}

void PlanSelection::Reset(double today)
{
    state = 1;
    marked = false;
    // Today's whole day plus PlanNothingMarked, so the collective panel gets a day far ahead while
    // marked is false.
    start = std::floor(today) + PlanNothingMarked;
    end = start;
}

PlanClick PlanClickDay(PlanSelection& s, double date, bool dayMarked)
{
    // In a marked range, a click inside the range opens the input for the whole range. A click
    // outside starts a new one-day mark and returns to state 1; marked stays true. In this state
    // dayMarked is ignored.
    if (s.state == 2) {
        if (s.start <= date && date <= s.end)
            return PlanClick::OpenInput;
        s.start = s.end = date;
        s.state = 1;
        return PlanClick::Marked;
    }
    // In state 1 a drawn absence takes precedence: the click deletes it and leaves the selection
    // as it was.
    if (dayMarked)
        return PlanClick::Delete;
    if (!s.marked) {
        s.start = s.end = date;
        s.marked = true;
        return PlanClick::Marked;
    }
    // Clicking the single marked day again opens the input for that one day.
    if (date == s.start) {
        s.end = date;
        return PlanClick::OpenInput;
    }
    // A later day turns the mark into a range, e.g. start 3 March, click 7 March gives 3 to 7 in
    // state 2. An earlier day instead starts a new one-day mark below.
    if (date > s.start) {
        s.end = date;
        s.state = 2;
        return PlanClick::Marked;
    }
    s.start = s.end = date;
    return PlanClick::Marked;
}

} // namespace kavor
