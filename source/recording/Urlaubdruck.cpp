/*
 * Draws the absence planner's two prints by issuing layout calls on a PlannerPrintTarget, which
 * DocumentPrintTarget forwards to an output document. The chart reads active persons, named
 * holidays and each person's absence items, then prints each quarter of the year as a column
 * header followed by one row of coloured day cells per person. The plan uses one PlanWriter per
 * document: it reads the year's day codes once, then for each person finds the balance row, draws
 * a year grid, lists the items and prints the balance totals. ItemReader is shared by both prints
 * and limits url_item.adt to one person and a span of TagVon days.
 */
#include "recording/Urlaubdruck.h"

#include "day_fraction.h"
#include "db/table.h"
#include "output/output.h"
#include "recording/Urlaub.h"
#include "shell/Funcs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace kavor {

// ---- The output document as the target --------------------------------------------------------

void DocumentPrintTarget::NewDocument(std::string_view name)
{
    // Every method of DocumentPrintTarget passes its arguments unchanged to the document call of
    // the same name.
    m_doc.NewDocument(name);
}

void DocumentPrintTarget::SetMargin(std::string_view side, double mm)
{
    m_doc.SetMargin(side, mm);
}

void DocumentPrintTarget::SetOrientation(bool landscape)
{
    m_doc.SetOrientation(landscape);
}

void DocumentPrintTarget::SetFont(std::string_view name, int size, std::string_view style,
                                  std::uint32_t colour)
{
    m_doc.SetFont(name, size, style, colour);
}

void DocumentPrintTarget::SetPos(double x, double y)
{
    m_doc.SetPos(x, y);
}

void DocumentPrintTarget::PutText(std::string_view text, int align, double width)
{
    m_doc.PutText(text, align, width);
}

void DocumentPrintTarget::NewLine(int count)
{
    m_doc.NewLine(count);
}

void DocumentPrintTarget::SetRectColor(std::uint32_t colour)
{
    m_doc.SetRectColor(colour);
}

void DocumentPrintTarget::PutRectangle(double x, double y, double width, double height)
{
    m_doc.PutRectangle(x, y, width, height);
}

void DocumentPrintTarget::SetFrame(bool on)
{
    m_doc.SetFrame(on);
}

void DocumentPrintTarget::PageBreak(double needed)
{
    m_doc.PageBreak(needed);
}

namespace {

using output::AlignCentre;
using output::AlignFlowing;
using output::AlignLeft;
using output::AlignRight;

constexpr std::uint32_t Rgb(int r, int g, int b)
{
    // Red goes in the low byte and blue in the third, so Rgb(0, 255, 0) is 0x00FF00 and Rgb(255,
    // 255, 0) is 0x00FFFF.
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8
        | static_cast<std::uint32_t>(b) << 16;
}

constexpr std::uint32_t Black = 0;
constexpr std::uint32_t White = Rgb(255, 255, 255);
constexpr std::uint32_t Lime = Rgb(0, 255, 0);
constexpr std::uint32_t Aqua = Rgb(0, 255, 255);
constexpr std::uint32_t Yellow = Rgb(255, 255, 0);
constexpr std::uint32_t LightGrey = Rgb(215, 215, 215);
constexpr std::uint32_t Silver = Rgb(192, 192, 192);

constexpr std::array<const char*, 12> LongMonthNames = {
    "Januar", "Februar", "März",      "April",   "Mai",      "Juni",
    "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
constexpr std::array<const char*, 12> ShortMonthNames = {
    "Jan.", "Febr.", "März", "April", "Mai", "Juni", "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."};
// The first letters of "Mo" to "So", Monday first.
constexpr std::array<const char*, 7> WeekdayLetters = {"M", "D", "M", "D", "F", "S", "S"};

double DateOf(int year, int month, int day)
{
    // A date that EncodeDate rejects becomes day 0.
    return EncodeDate(year, month, day).value_or(0);
}

double YearStart(int year)
{
    return DateOf(year, 1, 1);
}

double YearEnd(int year)
{
    return DateOf(year, 12, 31);
}

// The first character of a text (all its bytes); empty for an empty text.
std::string FirstCharacter(std::string_view text)
{
    if (text.empty())
        return {};
    size_t length = 1;
    // Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte "Ü" is returned whole and never
    // split.
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        ++length;
    return std::string(text.substr(0, length));
}

// The absences of one person, restricted to a span of first days, in TagVon order.
class ItemReader
{
public:
    explicit ItemReader(db::Connection& db)
        : m_items(db, "url_item.adt")
    {
        m_items.SetDeclaredFields({"Persnr", "TagVon", "TagBis", "Grund", "Tage", "Krank", "KrankLFZ"});
        // The composite index lets Restrict filter by person and by TagVon only; TagBis is not
        // part of the range.
        m_items.SetIndexFieldNames("PERSNR;TAGVON");
        m_items.Open();
    }
    ~ItemReader() { m_items.Close(); }

    // Each call returns the same table with a new range, so any reference from an earlier call now
    // sees the new range.
    db::Table& Restrict(int persNr, double fromDay, double toDay)
    {
        m_items.SetRange({persNr, fromDay}, {persNr, toDay});
        return m_items;
    }

private:
    db::Table m_items;
};

// A day's place in a span of days.
int DayIndex(double day, double first)
{
    // Rounds rather than truncates, so a difference of 1.9999999 days still gives index 2.
    return static_cast<int>(std::lround(day - first));
}

// ---- Chart ------------------------------------------------------------------------------------

struct ChartPerson
{
    int persNr = 0;
    std::string name;
    std::string vorname;
    int department = 0;
    int group = 0;
};

// The persons a chart of the year shows: active, of the department or group when one is given,
// not left before the year; in person-number order.
std::vector<ChartPerson> ChartPersons(db::Connection& db, const AbsenceChartRequest& request)
{
    db::Table persons(db, "prs_main.adt");
    persons.SetDeclaredFields(
        {"PersNr", "Name", "Vorname", "AbteilungNr", "Gruppennummer", "Aktiv", "Austritt"});
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
    const double yearStart = YearStart(request.year);
    std::vector<ChartPerson> out;
    for (persons.First(); !persons.Eof(); persons.Next()) {
        if (!persons.FieldByName("Aktiv").AsBoolean())
            continue;
        ChartPerson p;
        // Department and group are read before the filters because both filters need them; the
        // remaining fields are read only for persons who pass.
        p.department = StrToIntDef0(persons.FieldByName("AbteilungNr").AsString());
        p.group = StrToIntDef0(persons.FieldByName("Gruppennummer").AsString());
        if (request.department > 0 && p.department != request.department)
            continue;
        if (request.group > 0 && p.group != request.group)
            continue;
        const auto& austritt = persons.FieldByName("Austritt");
        // A person with no leaving date, or one who left on or after 1 January of the year, stays
        // in the chart.
        if (!austritt.IsNull() && austritt.AsDateTime() < yearStart)
            continue;
        p.persNr = static_cast<int>(persons.FieldByName("PersNr").AsInteger());
        p.name = persons.FieldByName("Name").AsString();
        p.vorname = persons.FieldByName("Vorname").AsString();
        out.push_back(std::move(p));
    }
    return out;
}

// The days of the span that ftag.adt names as holidays.
std::set<int> NamedHolidays(db::Connection& db, double first, double last)
{
    db::Table ftag(db, "ftag.adt");
    ftag.SetDeclaredFields({"Datum", "Bezeichnung"});
    ftag.SetIndexFieldNames("DATUM");
    ftag.Open();
    // The indices count from first, so callers must compare them against the same start day.
    ftag.SetRange({first}, {last});
    std::set<int> days;
    for (ftag.First(); !ftag.Eof(); ftag.Next())
        if (!ftag.FieldByName("Bezeichnung").AsString().empty())
            days.insert(DayIndex(ftag.FieldByName("Datum").AsDateTime(), first));
    return days;
}

std::uint32_t ChartCellColour(const std::string& mark, double day, bool holiday)
{
    // The mark is checked before the day, so an absence on a weekend is still coloured by its
    // mark; for example "K" gives yellow on any day, and an empty mark on a Saturday (ISO day 6)
    // gives light grey.
    if (mark == "E" || mark == "U")
        return Lime;
    if (mark == "S")
        return Aqua;
    if (!mark.empty())
        return Yellow;
    return holiday || IsoDayOfWeek(day) >= 6 ? LightGrey : White;
}

void ChartPageHeader(PlannerPrintTarget& target, const AbsenceChartRequest& request)
{
    target.SetFont("Arial", 12, "", Black);
    // The y of -100 keeps the cursor's current line and only sets x to 5 mm.
    target.SetPos(5, -100);
    target.PutText("Urlaubsplan für " + std::to_string(request.year), AlignFlowing, 0);
    target.NewLine(1);
    std::string line = AllDepartmentsCaption;
    if (request.department > 0)
        line = "Abteilung :" + std::to_string(request.department) + "   " + request.caption;
    else if (request.group > 0)
        line = "Gruppe :" + std::to_string(request.group) + "   " + request.caption;
    target.SetPos(5, -100);
    target.PutText(line, AlignFlowing, 0);
    target.NewLine(1);
}

void ChartColumnHeader(PlannerPrintTarget& target, double first, double last, double& y,
                       bool weekdays)
{
    target.SetFont("Arial", 8, "", Black);
    // Day numbers and letters stand centred in their column; a month name starts at its first
    // day and runs over the next columns.
    const auto row = [&](auto textOfDay, int align = AlignCentre, double width = ChartDayWidth) {
        double x = ChartNameWidth;
        for (double day = first; day <= last; day += 1) {
            const CivilDate d = DecodeDate(day);
            if (const std::string text = textOfDay(day, d); !text.empty()) {
                target.SetPos(x, y);
                target.PutText(text, align, width);
            }
            x += ChartDayWidth;
        }
        y += ChartRowHeight;
    };
    row([](double, const CivilDate& d) {
        return d.day == 1 ? std::string(ShortMonthNames[static_cast<size_t>(d.month - 1)])
                          : std::string();
    }, AlignLeft, 4 * ChartDayWidth);
    row([](double, const CivilDate& d) {
        // The tens digit is shown on day 1 and on days 10, 20 and 30, giving "0", "1", "2" and
        // "3"; the units row beneath completes the number.
        return d.day == 1 || d.day % 10 == 0 ? std::to_string(d.day / 10) : std::string();
    });
    row([](double, const CivilDate& d) { return std::to_string(d.day % 10); });
    if (weekdays)
        row([](double day, const CivilDate&) {
            return std::string(WeekdayLetters[static_cast<size_t>(IsoDayOfWeek(day) - 1)]);
        });
}

} // namespace

void PrintAbsenceChart(db::Connection& db, PlannerPrintTarget& target,
                       const AbsenceChartRequest& request)
{
    const int year = request.year;
    target.NewDocument("Ulaubsplan");
    target.SetMargin("L", 5);
    target.SetMargin("T", 5);
    target.SetOrientation(true);

    const std::vector<ChartPerson> persons = ChartPersons(db, request);
    const double yearStart = YearStart(year);
    const std::set<int> holidays = NamedHolidays(db, yearStart, YearEnd(year));
    ItemReader reader(db);

    double y = ChartFirstRow;
    int count = 0;
    bool headerWanted = true;
    std::vector<std::string> marks;
    // Each pass draws one quarter, starting in January, April, July or October.
    for (const int month : {1, 4, 7, 10}) {
        // A quarter starts a new page only when something has already been printed below the
        // header area, which keeps the first quarter from getting an empty page in front of it.
        if (request.pageBreaks && y > ChartFirstRow + 10) {
            target.PageBreak(0);
            y = ChartFirstRow;
            count = 0;
        }
        if (headerWanted) {
            ChartPageHeader(target, request);
            // Without page breaks the page header is printed only once; with them it is printed
            // before every quarter.
            headerWanted = request.pageBreaks;
        }
        const double first = DateOf(year, month, 1);
        // For October the end is 1 January of the next year minus one day, i.e. 31 December; for
        // example the first quarter of a non-leap year runs 1 January to 31 March, which gives 90
        // days.
        const double last = (month == 10 ? DateOf(year + 1, 1, 1) : DateOf(year, month + 3, 1)) - 1;
        const int days = DayIndex(last, first) + 1;
        ChartColumnHeader(target, first, last, y, request.pageBreaks);

        for (const ChartPerson& person : persons) {
            target.SetFont("Arial", 8, "", Black);
            target.SetPos(0, y);
            target.PutText(std::to_string(person.persNr), AlignRight, 8);
            target.PutText(person.name + "," + person.vorname, AlignLeft, 32);

            marks.assign(static_cast<size_t>(days), std::string());
            // The range is on TagVon, so it reaches back a year to catch items that started
            // earlier and still overlap the quarter. Items that start after the quarter give from
            // > to, so their day loop does not run.
            db::Table& items = reader.Restrict(person.persNr, first - 366, last + 100);
            for (items.First(); !items.Eof(); items.Next()) {
                const auto& tagBis = items.FieldByName("TagBis");
                if (tagBis.IsNull() || tagBis.AsDateTime() < first)
                    continue;
                const std::string grund = items.FieldByName("Grund").AsString();
                // A later item overwrites an earlier one's mark on shared days, because items come
                // in TagVon order.
                const std::string mark = grund.empty() ? "U" : FirstCharacter(UpperAscii(grund));
                const double from = std::max(items.FieldByName("TagVon").AsDateTime(), first);
                const double to = std::min(tagBis.AsDateTime(), last);
                for (double day = from; day <= to; day += 1)
                    marks[static_cast<size_t>(DayIndex(day, first))] = mark;
            }

            double x = ChartNameWidth;
            for (int i = 0; i < days; ++i) {
                const double day = first + i;
                const std::string& mark = marks[static_cast<size_t>(i)];
                // The holiday set counts from 1 January, so the index here is taken from
                // yearStart, not from the quarter's first day.
                const bool holiday = holidays.count(DayIndex(day, yearStart)) != 0;
                target.SetRectColor(ChartCellColour(mark, day, holiday));
                target.PutRectangle(x, y, ChartDayWidth, ChartRowHeight);
                if (!mark.empty()) { // a blank mark would print nothing
                    target.SetPos(x, y);
                    target.PutText(mark, AlignCentre, ChartDayWidth);
                }
                x += ChartDayWidth;
            }

            ++count;
            // Once a row lies below ChartLastRow, a new page starts and the column header is
            // repeated, so every page has its day columns. The five-person gap count starts again
            // on the new page.
            if (y > ChartLastRow) {
                target.PageBreak(0);
                y = ChartFirstRow;
                ChartColumnHeader(target, first, last, y, request.pageBreaks);
                count = 0;
            } else if (request.pageBreaks && count % 5 == 0) {
                y += ChartRowHeight; // a gap after every fifth person
            }
            y += ChartRowHeight;
        }
        y += ChartRowHeight;
    }
}

// ---- Plan -------------------------------------------------------------------------------------

namespace {

struct PlanPerson
{
    int persNr = 0;
    std::string name;
    std::string vorname;
    std::string abteilungName;
};

// What the plans of one document read: the day codes of the year, the balances and the items.
class PlanWriter
{
public:
    // The day codes, the balance table and the item reader are set up once per document and shared
    // by every plan it writes.
    PlanWriter(db::Connection& db, PlannerPrintTarget& target, int year)
        : m_target(target)
        , m_year(year)
        , m_start(YearStart(year))
        , m_end(YearEnd(year))
        , m_balance(db, "url_main.adt")
        , m_items(db)
    {
        db::Table ftag(db, "ftag.adt");
        ftag.SetDeclaredFields({"Datum", "Typ"});
        ftag.SetIndexFieldNames("DATUM");
        ftag.Open();
        for (double day = m_start; day <= m_end; day += 1)
            m_dayCodes.push_back(AbsenceDayCode(ftag, day));
        // The JAHR;PERSNR index is what Write's FindKey({year, persNr}) searches.
        m_balance.SetIndexFieldNames("JAHR;PERSNR");
        m_balance.Open();
    }

    // One plan; nothing for a person without a balance row of the year (false).
    bool Write(const PlanPerson& person);

private:
    void Cell(double day, const std::string& letter, std::uint32_t colour);
    void Value(double days, bool emptyWhenZero);

    PlannerPrintTarget& m_target;
    int m_year;
    double m_start;
    double m_end;
    std::vector<int> m_dayCodes;
    db::Table m_balance;
    ItemReader m_items;
    int m_planCount = 0;
};

// The day's cell of the year grid (day numbers above January, month names to the left); the
// letter only on working days and on half holidays from Monday to Friday.
void PlanWriter::Cell(double day, const std::string& letter, std::uint32_t colour)
{
    const CivilDate d = DecodeDate(day);
    // Days form columns 5 mm wide and months form rows 8 mm high; for example 15 March lands at x
    // = 20 + 70 = 90 and y = 50 + 16 = 66.
    const double x = 20 + 5.0 * (d.day - 1);
    const double y = 50 + 8.0 * (d.month - 1);
    const int code = m_dayCodes[static_cast<size_t>(DayIndex(day, m_start))];
    // The month name is drawn by the month's first day, and the day-number row at y 45 by the
    // January cells, so the labels appear only when the whole year is drawn.
    if (d.day == 1) {
        m_target.SetFont("Arial", 10, "", Black);
        m_target.SetPos(0, y);
        m_target.PutText(LongMonthNames[static_cast<size_t>(d.month - 1)], AlignLeft, 20);
    }
    if (d.month == 1) {
        m_target.SetFont("Arial", 8, "", Black);
        m_target.SetPos(x, 45);
        m_target.PutText(std::to_string(d.day), AlignCentre, 5);
    }
    m_target.SetPos(x, y);
    const bool workingDay = code >= 1 && code <= 5;
    // Code 12 on Monday to Friday gets a cell that is white on top and silver below; on a weekend
    // it stays fully silver like any other non-working code.
    const bool halfHoliday = code == 12 && IsoDayOfWeek(day) <= 5;
    if (workingDay) {
        m_target.SetRectColor(White);
        m_target.PutRectangle(x, y, 5, 8);
    } else if (halfHoliday) {
        m_target.SetRectColor(White);
        m_target.PutRectangle(x, y, 5, 4);
        m_target.SetRectColor(Silver);
        m_target.PutRectangle(x, y + 4, 5, 4);
    } else {
        m_target.SetRectColor(Silver);
        m_target.PutRectangle(x, y, 5, 8);
    }
    if (!letter.empty() && (workingDay || halfHoliday)) {
        m_target.SetFont("Arial", 14, "", colour);
        m_target.SetPos(x, y);
        m_target.PutText(letter, AlignCentre, 5);
    }
}

void PlanWriter::Value(double days, bool emptyWhenZero)
{
    // Values up to 0.01 count as zero, so rounding leftovers in item rows print as blank.
    const bool empty = emptyWhenZero && days <= 0.01;
    m_target.PutText(empty ? std::string() : TrimBlanks(FloatToStrW(days, 0, 1)), AlignRight, 20);
}

bool PlanWriter::Write(const PlanPerson& person)
{
    // A person without a balance row gets no plan and no page: the break comes only before a
    // plan that is written, so no page stays empty between two plans.
    if (!m_balance.FindKey({m_year, person.persNr}))
        return false;
    if (m_planCount > 0)
        m_target.PageBreak(0);
    ++m_planCount;

    m_target.SetFont("Arial", 12, "", Black);
    m_target.PutText("Fehlzeitplan für Jahr : " + std::to_string(m_year), AlignFlowing, 0);
    m_target.NewLine(2);
    const std::pair<const char*, std::string> labels[] = {
        {"Personalnummer", std::to_string(person.persNr)},
        {"Name", person.name},
        {"Vorname", person.vorname},
        {"Abteilung", person.abteilungName}};
    for (const auto& [label, value] : labels) {
        m_target.SetFont("Arial", 8, "", Black);
        m_target.PutText(label, AlignLeft, 30);
        m_target.SetFont("Arial", 12, "", Black);
        m_target.PutText(value, AlignLeft, 80);
        m_target.NewLine(1);
    }

    m_target.SetPos(0, 20);
    m_target.SetFont("Arial", 8, "", Black);
    for (double day = m_start; day <= m_end; day += 1)
        Cell(day, std::string(), Black);
    // Items that began in the previous year show their days in this one.
    db::Table& items = m_items.Restrict(person.persNr, m_start - 366, m_end + 100);
    for (items.First(); !items.Eof(); items.Next()) {
        const auto& tagBis = items.FieldByName("TagBis");
        if (tagBis.IsNull())
            continue;
        // Unlike the chart, the letter is not uppercased, and an empty reason gives no letter, so
        // such days stay blank.
        const std::string letter = FirstCharacter(items.FieldByName("Grund").AsString());
        const double from = std::max(items.FieldByName("TagVon").AsDateTime(), m_start);
        const double to = std::min(tagBis.AsDateTime(), m_end);
        for (double day = from; day <= to; day += 1)
            Cell(day, letter, Black);
    }

    m_target.SetPos(0, 160);
    m_target.SetFont("Arial", 8, "I", Black);
    m_target.PutText("Von", AlignCentre, 30);
    m_target.PutText("Bis", AlignLeft, 30);
    m_target.PutText("Grund", AlignLeft, 50);
    m_target.PutText("Jahresurlaub", AlignRight, 20);
    m_target.PutText("Krank", AlignRight, 20);
    m_target.PutText("ohne Lfz", AlignRight, 20);
    m_target.NewLine(1);

    m_target.SetFont("Arial", 10, "", Black);
    // This narrows the same table that items refers to, so the list shows only items starting
    // within the year, while the grid also showed items carried over from the previous year.
    m_items.Restrict(person.persNr, m_start, m_end);
    m_target.SetFrame(true);
    for (items.First(); !items.Eof(); items.Next()) {
        const auto& tagBis = items.FieldByName("TagBis");
        m_target.PutText(DateToDMY4(items.FieldByName("TagVon").AsDateTime()), AlignCentre, 30);
        // An item without TagBis is left out of the grid but listed here with an empty Bis.
        m_target.PutText(tagBis.IsNull() ? std::string() : DateToDMY4(tagBis.AsDateTime()),
                         AlignCentre, 30);
        m_target.PutText(items.FieldByName("Grund").AsString(), AlignLeft, 50);
        for (const char* field : {"Tage", "Krank", "KrankLFZ"})
            Value(items.FieldByName(field).AsFloat(), true);
        m_target.NewLine(1);
    }
    m_target.SetFrame(false);

    const auto total = [this](const char* label, std::initializer_list<const char*> fields) {
        // Von, Bis and Grund together take 30 + 30 + 50 = 110 mm, so the label fills that width
        // and the values fall under the Jahresurlaub, Krank and ohne Lfz headings.
        m_target.PutText(label, AlignRight, 110);
        for (const char* field : fields)
            Value(m_balance.FieldByName(field).AsFloat(), false);
        m_target.NewLine(1);
    };
    total("Summe dieses Jahr", {"DiesesJahr", "DiesesJahrKrank", "DiesesJahrKrankLFZ"});
    total("Anspruch", {"Anspruch"});
    total("Übertrag", {"Uebertrag"});
    total("Vortrag", {"Vortrag"});
    // The bold font is set before the last total, so only the Rest line is bold.
    m_target.SetFont("Arial", 10, "B", Black);
    total("Rest", {"Rest"});
    return true;
}

void OpenPlanPersons(db::Table& persons)
{
    // Both plan entry points open persons in this same way, so PlanPersonOf can read its fields
    // from either.
    persons.SetDeclaredFields({"PersNr", "Name", "Vorname", "AbteilungName", "Aktiv"});
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
}

PlanPerson PlanPersonOf(db::Table& persons)
{
    PlanPerson p;
    p.persNr = static_cast<int>(persons.FieldByName("PersNr").AsInteger());
    p.name = persons.FieldByName("Name").AsString();
    p.vorname = persons.FieldByName("Vorname").AsString();
    p.abteilungName = persons.FieldByName("AbteilungName").AsString();
    return p;
}

} // namespace

bool PrintAbsencePlanOf(db::Connection& db, PlannerPrintTarget& target, int persNr, int year)
{
    db::Table persons(db, "prs_main.adt");
    OpenPlanPersons(persons);
    if (!persons.FindKey({persNr}))
        return false;
    const PlanPerson person = PlanPersonOf(persons);
    // The person's table is closed before anything is written.
    persons.Close();
    target.NewDocument("Fehlzeitplan");
    PlanWriter writer(db, target, year);
    // Once the person is found, the function returns true even when Write finds no balance row and
    // the document holds no plan.
    writer.Write(person);
    return true;
}

int PrintAbsencePlans(db::Connection& db, PlannerPrintTarget& target, int year)
{
    std::vector<PlanPerson> active;
    {
        db::Table persons(db, "prs_main.adt");
        OpenPlanPersons(persons);
        for (persons.First(); !persons.Eof(); persons.Next())
            if (persons.FieldByName("Aktiv").AsBoolean())
                active.push_back(PlanPersonOf(persons));
    }
    target.NewDocument("Fehlzeitplan");
    PlanWriter writer(db, target, year);
    int written = 0;
    for (const PlanPerson& person : active)
        written += writer.Write(person) ? 1 : 0;
    return written;
}

} // namespace kavor
