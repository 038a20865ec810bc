// The absence planner's prints: the chart and the plan recorded on a fake of the output document
// (positions in millimetres from the margins, colours, page breaks), and one chart rendered to a
// page image.
#include "test_database.h"

#include "db/table.h"
#include "output/command_stream.h"
#include "output/output.h"
#include "output/page_images.h"
#include "output/qt_canvas.h"
#include "recording/Urlaubdruck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

constexpr std::uint32_t Rgb(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r | g << 8 | b << 16);
}
const std::uint32_t Lime = Rgb(0, 255, 0), Aqua = Rgb(0, 255, 255), Yellow = Rgb(255, 255, 0),
                    LightGrey = Rgb(215, 215, 215), White = Rgb(255, 255, 255),
                    Silver = Rgb(192, 192, 192);

// Records what the prints write, with the page, the cursor and the pens at that moment.
class RecordingTarget : public PlannerPrintTarget
{
public:
    struct Text
    {
        int page;
        double x, y; // y is the last SetPos's; `line` counts new lines since
        int line;
        std::string text;
        int align;
        double width;
        int size;
        std::string style;
        std::uint32_t colour;
        bool frame;
    };
    struct Rect
    {
        int page;
        double x, y, w, h;
        std::uint32_t colour;
    };

    std::vector<std::string> documents;
    std::map<std::string, double> margins;
    bool landscape = false;
    int pages = 0;
    std::vector<Text> texts;
    std::vector<Rect> rects;

    void NewDocument(std::string_view name) override
    {
        documents.emplace_back(name);
        pages = 1;
        texts.clear();
        rects.clear();
        m_x = m_y = 0;
        m_line = 0;
    }
    void SetMargin(std::string_view side, double mm) override { margins[std::string(side)] = mm; }
    void SetOrientation(bool on) override { landscape = on; }
    void SetFont(std::string_view, int size, std::string_view style, std::uint32_t colour) override
    {
        m_size = size;
        m_style = style;
        m_colour = colour;
    }
    void SetPos(double x, double y) override
    {
        if (x > -99)
            m_x = x;
        if (y > -99) {
            m_y = y;
            m_line = 0;
        }
    }
    void PutText(std::string_view text, int align, double width) override
    {
        texts.push_back({pages, m_x, m_y, m_line, std::string(text), align, width, m_size, m_style,
                         m_colour, m_frame});
        m_x += width;
    }
    void NewLine(int count) override
    {
        m_line += count;
        m_x = 0;
    }
    void SetRectColor(std::uint32_t colour) override { m_rectColour = colour; }
    void PutRectangle(double x, double y, double w, double h) override
    {
        rects.push_back({pages, x, y, w, h, m_rectColour});
    }
    void SetFrame(bool on) override { m_frame = on; }
    void PageBreak(double) override
    {
        if (texts.empty()) // as the document: nothing written yet, no new page
            return;
        ++pages;
        m_x = m_y = 0;
        m_line = 0;
    }

    // The texts at a place of a page; the rectangle there.
    std::vector<Text> TextsAt(int page, double x, double y) const
    {
        std::vector<Text> out;
        for (const auto& t : texts)
            if (t.page == page && Near(t.x, x) && Near(t.y, y) && t.line == 0)
                out.push_back(t);
        return out;
    }
    std::optional<Rect> RectAt(int page, double x, double y) const
    {
        std::optional<Rect> found; // the last one drawn wins
        for (const auto& r : rects)
            if (r.page == page && Near(r.x, x) && Near(r.y, y))
                found = r;
        return found;
    }
    std::vector<Text> Find(const std::string& text) const
    {
        std::vector<Text> out;
        for (const auto& t : texts)
            if (t.text == text)
                out.push_back(t);
        return out;
    }

private:
    static bool Near(double a, double b) { return std::fabs(a - b) < 1e-6; }
    double m_x = 0, m_y = 0;
    int m_line = 0;
    int m_size = 10;
    std::string m_style;
    std::uint32_t m_colour = 0;
    std::uint32_t m_rectColour = White;
    bool m_frame = false;
};

void Person(TestDatabase& db, int persNr, const std::string& name,
            std::vector<std::pair<std::string, db::Value>> more = {})
{
    more.push_back({"PersNr", persNr});
    more.push_back({"Name", name});
    more.push_back({"Vorname", "V" + std::to_string(persNr)});
    bool activeGiven = false;
    for (const auto& f : more)
        activeGiven = activeGiven || f.first == "Aktiv";
    if (!activeGiven)
        more.push_back({"Aktiv", true});
    db.WithRow("prs_main.adt", more);
}

void Absence(TestDatabase& db, int persNr, const std::string& from, const std::string& to,
             const std::string& grund, std::vector<std::pair<std::string, db::Value>> more = {})
{
    more.push_back({"Persnr", persNr});
    more.push_back({"TagVon", At(from)});
    more.push_back({"TagBis", At(to)});
    more.push_back({"Grund", grund});
    db.WithRow("url_item.adt", more);
}

// The x of a day's cell in the chart's quarter that starts on `quarterStart`.
double ChartX(const std::string& quarterStart, const std::string& day)
{
    return 40 + 2.5 * (At(day) - At(quarterStart));
}

TestDatabase ChartCompany()
{
    auto db = TestDatabase::Create();
    Person(db, 1, "Adler", {{"AbteilungNr", "04"}, {"Gruppennummer", "2"}});
    Person(db, 2, "Berg", {{"AbteilungNr", "5"}});
    Person(db, 3, "Inaktiv", {{"Aktiv", false}});
    Person(db, 4, "Fort", {{"Austritt", At("2023-12-31")}});
    Person(db, 5, "Geht", {{"Austritt", At("2024-06-30")}, {"AbteilungNr", "4"}});
    Absence(db, 1, "2023-12-28", "2024-01-02", "Urlaub");
    Absence(db, 1, "2024-03-28", "2024-04-03", "Urlaub");
    Absence(db, 2, "2024-05-06", "2024-05-06", "Überstundenabbau");
    Absence(db, 2, "2024-05-07", "2024-05-07", "");
    Absence(db, 2, "2024-05-08", "2024-05-08", "Seminar");
    Absence(db, 2, "2024-05-09", "2024-05-10", "krank");
    Absence(db, 2, "2024-05-10", "2024-05-10", "Elternzeit"); // a later item wins the day
    db.WithRow("ftag.adt", {{"Datum", At("2024-05-01")}, {"Typ", 1}, {"Bezeichnung", "Maifeiertag"}});
    db.WithRow("ftag.adt", {{"Datum", At("2024-05-02")}, {"Typ", 1}}); // no name: a working day here
    return db;
}

} // namespace

TEST(AbsenceChart, QuartersOnPagesOfTheirOwnWithMarksAndColours)
{
    auto db = ChartCompany();
    RecordingTarget r;
    PrintAbsenceChart(db.Connection(), r, {2024, 0, 0, AllDepartmentsCaption, true});

    EXPECT_EQ(r.documents, std::vector<std::string> {"Ulaubsplan"});
    EXPECT_TRUE(r.landscape);
    EXPECT_EQ(r.margins["L"], 5);
    EXPECT_EQ(r.margins["T"], 5);
    EXPECT_EQ(r.pages, 4) << "one page per quarter";
    for (int page = 1; page <= 4; ++page) {
        // The page header flows at x 5 from the top, then the column header from y 15.
        const auto title = r.Find("Urlaubsplan für 2024");
        ASSERT_EQ(title.size(), 4u);
        EXPECT_EQ(title[static_cast<size_t>(page - 1)].page, page);
        EXPECT_EQ(title[static_cast<size_t>(page - 1)].x, 5);
        EXPECT_EQ(title[static_cast<size_t>(page - 1)].size, 12);
    }
    EXPECT_EQ(r.Find("Alle Abteilungen").size(), 4u);
    // Column header of the first quarter: month, tens, units, weekday rows.
    EXPECT_EQ(r.TextsAt(1, 40, 15).at(0).text, "Jan.");
    EXPECT_EQ(r.TextsAt(1, ChartX("2024-01-01", "2024-02-01"), 15).at(0).text, "Febr.");
    EXPECT_EQ(r.TextsAt(1, 40, 19).at(0).text, "0");
    EXPECT_EQ(r.TextsAt(1, ChartX("2024-01-01", "2024-01-20"), 19).at(0).text, "2");
    EXPECT_TRUE(r.TextsAt(1, ChartX("2024-01-01", "2024-01-21"), 19).empty());
    EXPECT_EQ(r.TextsAt(1, ChartX("2024-01-01", "2024-01-21"), 23).at(0).text, "1");
    EXPECT_EQ(r.TextsAt(1, 40, 27).at(0).text, "M"); // 1 January 2024 is a Monday
    EXPECT_EQ(r.TextsAt(1, ChartX("2024-01-01", "2024-01-06"), 27).at(0).text, "S");

    // Persons 1, 2 and 5 from y 31: the inactive one and the one who left in 2023 are missing.
    const auto numbers = [&](int page) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& t : r.texts)
            if (t.page == page && t.x == 0 && t.align == output::AlignRight)
                out.push_back({t.text, t.y});
        return out;
    };
    using Rows = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(numbers(1), (Rows {{"1", 31}, {"2", 35}, {"5", 39}}));
    EXPECT_EQ(numbers(2), (Rows {{"1", 31}, {"2", 35}, {"5", 39}}));
    EXPECT_EQ(r.TextsAt(1, 8, 31).at(0).text, "Adler,V1");
    EXPECT_EQ(r.TextsAt(1, 8, 31).at(0).width, 32);
    EXPECT_EQ(r.TextsAt(1, 8, 31).at(0).size, 8);

    // A cell: 2.5 x 4 mm, its mark centred in it.
    const auto cell = [&](int page, const std::string& quarter, const std::string& day, double y) {
        const double x = ChartX(quarter, day);
        const auto rect = r.RectAt(page, x, y);
        EXPECT_TRUE(rect) << day;
        const auto marks = r.TextsAt(page, x, y);
        std::string mark = marks.empty() ? "" : marks.back().text;
        if (!marks.empty()) {
            EXPECT_EQ(marks.back().align, output::AlignCentre);
            EXPECT_EQ(marks.back().width, 2.5);
        }
        if (rect) {
            EXPECT_EQ(rect->w, 2.5);
            EXPECT_EQ(rect->h, 4);
        }
        return std::pair {mark, rect ? rect->colour : 0u};
    };
    using Cell = std::pair<std::string, std::uint32_t>;
    // Begun in the previous year; 28 March to 3 April is cut at the quarter.
    EXPECT_EQ(cell(1, "2024-01-01", "2024-01-02", 31), (Cell {"U", Lime}));
    EXPECT_EQ(cell(1, "2024-01-01", "2024-01-03", 31), (Cell {"", White}));
    EXPECT_EQ(cell(1, "2024-01-01", "2024-03-31", 31), (Cell {"U", Lime}));
    EXPECT_EQ(cell(2, "2024-04-01", "2024-04-03", 31), (Cell {"U", Lime}));
    EXPECT_EQ(cell(2, "2024-04-01", "2024-04-04", 31), (Cell {"", White}));
    EXPECT_EQ(cell(2, "2024-04-01", "2024-04-06", 31), (Cell {"", LightGrey})); // Saturday
    EXPECT_EQ(cell(2, "2024-04-01", "2024-05-01", 35), (Cell {"", LightGrey})); // named holiday
    EXPECT_EQ(cell(2, "2024-04-01", "2024-05-02", 35), (Cell {"", White}));     // unnamed
    EXPECT_EQ(cell(2, "2024-04-01", "2024-05-06", 35), (Cell {"U", Lime}));     // Ü counts as U
    EXPECT_EQ(cell(2, "2024-04-01", "2024-05-07", 35), (Cell {"U", Lime}));     // no reason
    EXPECT_EQ(cell(2, "2024-04-01", "2024-05-08", 35), (Cell {"S", Aqua}));
    EXPECT_EQ(cell(2, "2024-04-01", "2024-05-09", 35), (Cell {"K", Yellow}));   // upper-cased
    EXPECT_EQ(cell(2, "2024-04-01", "2024-05-10", 35), (Cell {"E", Lime}));
    // The quarter has 91 cells per person.
    int cells = 0;
    for (const auto& rect : r.rects)
        cells += rect.page == 2 && rect.y == 31 ? 1 : 0;
    EXPECT_EQ(cells, 91);
    // The one who left in June is still in the last quarter's chart.
    EXPECT_EQ(numbers(4).back(), (std::pair<std::string, double> {"5", 39}));
}

TEST(AbsenceChart, WithoutPageBreaksTheQuartersFollowOnOnePage)
{
    auto db = ChartCompany();
    RecordingTarget r;
    PrintAbsenceChart(db.Connection(), r, {2024, 0, 0, AllDepartmentsCaption, false});
    EXPECT_EQ(r.pages, 1);
    EXPECT_EQ(r.Find("Urlaubsplan für 2024").size(), 1u) << "the header once";
    EXPECT_TRUE(r.Find("M").empty()) << "no weekday row";
    // Quarter 1: header rows 15, 19, 23; persons 27, 31, 35; then a row's gap.
    // Quarter 2 starts at 43: header rows 43, 47, 51; persons from 55.
    EXPECT_EQ(r.TextsAt(1, 40, 15).at(0).text, "Jan.");
    EXPECT_EQ(r.TextsAt(1, 0, 27).at(0).text, "1");
    EXPECT_EQ(r.TextsAt(1, 0, 35).at(0).text, "5");
    EXPECT_EQ(r.TextsAt(1, 40, 43).at(0).text, "April");
    EXPECT_EQ(r.TextsAt(1, 0, 55).at(0).text, "1");
}

TEST(AbsenceChart, PageBreakAfterARowBelow180AndAGapAfterEveryFifthPerson)
{
    auto db = TestDatabase::Create();
    for (int n = 1; n <= 40; ++n)
        Person(db, n, "P");
    RecordingTarget r;
    PrintAbsenceChart(db.Connection(), r, {2024, 0, 0, AllDepartmentsCaption, true});
    std::map<int, std::pair<int, double>> row; // person -> page, y in the first quarter
    for (const auto& t : r.texts)
        if (t.x == 0 && t.align == output::AlignRight && !row.count(std::stoi(t.text)))
            row[std::stoi(t.text)] = {t.page, t.y};
    EXPECT_EQ(row[1], (std::pair {1, 31.0}));
    EXPECT_EQ(row[5], (std::pair {1, 47.0}));
    EXPECT_EQ(row[6], (std::pair {1, 55.0})) << "4 mm gap after the fifth";
    EXPECT_EQ(row[32], (std::pair {1, 179.0}));
    EXPECT_EQ(row[33], (std::pair {1, 183.0})) << "179 is not beyond 180";
    EXPECT_EQ(row[34], (std::pair {2, 35.0})) << "after the column header and a row's space";
    // The new page repeats the column header but not the page header.
    EXPECT_EQ(r.TextsAt(2, 40, 15).at(0).text, "Jan.");
    EXPECT_EQ(r.TextsAt(2, 40, 27).at(0).text, "M");
    for (const auto& t : r.Find("Urlaubsplan für 2024"))
        EXPECT_NE(t.page, 2);
    // The counting starts again after the break: 34 to 38, a gap, 39.
    EXPECT_EQ(row[38], (std::pair {2, 51.0}));
    EXPECT_EQ(row[39], (std::pair {2, 59.0}));
}

TEST(AbsenceChart, OneDepartmentOrOneGroup)
{
    auto db = ChartCompany();
    RecordingTarget r;
    PrintAbsenceChart(db.Connection(), r, {2024, 4, 0, "Versand", true});
    EXPECT_EQ(r.Find("Abteilung :4   Versand").size(), 4u);
    EXPECT_EQ(r.TextsAt(1, 0, 31).at(0).text, "1"); // "04" is department 4
    EXPECT_EQ(r.TextsAt(1, 0, 35).at(0).text, "5");
    EXPECT_TRUE(r.TextsAt(1, 0, 39).empty());

    PrintAbsenceChart(db.Connection(), r, {2024, 0, 2, "Früh", false});
    EXPECT_EQ(r.Find("Gruppe :2   Früh").size(), 1u);
    EXPECT_EQ(r.TextsAt(1, 0, 27).at(0).text, "1");
    EXPECT_TRUE(r.TextsAt(1, 0, 31).empty());

    PrintAbsenceChart(db.Connection(), r, {2024, 9, 0, "Leer", true});
    EXPECT_TRUE(r.rects.empty()) << "headers only";
    EXPECT_EQ(r.Find("Abteilung :9   Leer").size(), 4u);
}

// ---- Plan ---------------------------------------------------------------------------------------

namespace {

TestDatabase PlanCompany()
{
    auto db = TestDatabase::Create();
    Person(db, 1, "Adler", {{"AbteilungName", "Versand"}});
    Person(db, 2, "Ohnesaldo");
    Person(db, 3, "Berg");
    Person(db, 4, "Inaktiv", {{"Aktiv", false}});
    for (const int persNr : {1, 3, 4})
        db.WithRow("url_main.adt", {{"Jahr", 2024}, {"PersNr", persNr}, {"Anspruch", 30.0},
                                    {"Uebertrag", 2.5}, {"Vortrag", 0.0}, {"DiesesJahr", 3.5},
                                    {"DiesesJahrKrank", 1.0}, {"DiesesJahrKrankLFZ", 0.0},
                                    {"Rest", 29.0}});
    Absence(db, 1, "2023-12-29", "2024-01-02", "Urlaub", {{"Tage", 2.0}});
    Absence(db, 1, "2024-05-15", "2024-05-15", "Urlaub", {{"Tage", 0.5}});
    Absence(db, 1, "2024-05-18", "2024-05-20", "Krank", {{"Krank", 1.0}, {"KrankLFZ", 0.005}});
    db.WithRow("ftag.adt", {{"Datum", At("2024-05-15")}, {"Typ", 5}, {"Bezeichnung", "Halb"}});
    return db;
}

double PlanX(int day)
{
    return 20 + 5.0 * (day - 1);
}

double PlanY(int month)
{
    return 50 + 8.0 * (month - 1);
}

} // namespace

TEST(AbsencePlan, YearGridListAndTotalsOfOnePerson)
{
    auto db = PlanCompany();
    RecordingTarget r;
    ASSERT_TRUE(PrintAbsencePlanOf(db.Connection(), r, 1, 2024));
    EXPECT_EQ(r.documents, std::vector<std::string> {"Fehlzeitplan"});
    EXPECT_EQ(r.pages, 1);
    EXPECT_EQ(r.texts.front().text, "Fehlzeitplan für Jahr : 2024");
    EXPECT_EQ(r.texts.front().align, output::AlignFlowing);
    const auto label = r.Find("Personalnummer").at(0);
    EXPECT_EQ(label.size, 8);
    EXPECT_EQ(label.width, 30);
    EXPECT_EQ(label.line, 2);
    EXPECT_EQ(r.Find("Versand").at(0).size, 12);
    EXPECT_EQ(r.Find("Versand").at(0).line, 5);

    // The grid: month names at x 0, day numbers above January at y 45.
    EXPECT_EQ(r.TextsAt(1, 0, PlanY(5)).at(0).text, "Mai");
    EXPECT_EQ(r.TextsAt(1, PlanX(31), 45).at(0).text, "31");
    const auto rect = [&](int month, int day, double dy = 0) { return r.RectAt(1, PlanX(day), PlanY(month) + dy); };
    const auto letters = [&](int month, int day) {
        std::string out;
        for (const auto& t : r.TextsAt(1, PlanX(day), PlanY(month)))
            if (t.size == 14) {
                EXPECT_EQ(t.width, 5);
                EXPECT_EQ(t.align, output::AlignCentre);
                out += t.text;
            }
        return out;
    };
    EXPECT_EQ(rect(1, 3)->colour, White);
    EXPECT_EQ(rect(1, 3)->h, 8);
    EXPECT_EQ(rect(1, 6)->colour, Silver); // Saturday
    EXPECT_FALSE(rect(2, 30)) << "no 30 February";
    // Begun in 2023: its letters on 1 and 2 January.
    EXPECT_EQ(letters(1, 1), "U");
    EXPECT_EQ(letters(1, 2), "U");
    EXPECT_EQ(letters(1, 3), "");
    // The half holiday on a Wednesday: white above, silver below, with its letter.
    EXPECT_EQ(rect(5, 15)->colour, White);
    EXPECT_EQ(rect(5, 15)->h, 4);
    EXPECT_EQ(rect(5, 15, 4)->colour, Silver);
    EXPECT_EQ(letters(5, 15), "U");
    // Saturday and Sunday show no letter, the Monday does.
    EXPECT_EQ(letters(5, 18), "");
    EXPECT_EQ(letters(5, 19), "");
    EXPECT_EQ(letters(5, 20), "K");

    // The list: the head at y 160, the items of the year only, framed.
    EXPECT_EQ(r.TextsAt(1, 0, 160).at(0).text, "Von");
    EXPECT_EQ(r.TextsAt(1, 0, 160).at(0).style, "I");
    EXPECT_TRUE(r.Find("29.12.2023").empty());
    const auto from = r.Find("18.05.2024").at(0);
    EXPECT_TRUE(from.frame);
    EXPECT_EQ(from.width, 30);
    EXPECT_EQ(from.align, output::AlignCentre);
    EXPECT_EQ(from.size, 10);
    std::vector<std::string> row;
    for (const auto& t : r.texts)
        if (t.page == 1 && t.line == from.line && t.y == from.y)
            row.push_back(t.text);
    EXPECT_EQ(row, (std::vector<std::string> {"18.05.2024", "20.05.2024", "Krank", "", "1,0", ""}));

    // The totals under the three number columns; "Rest" in bold.
    const auto sum = r.Find("Summe dieses Jahr").at(0);
    EXPECT_EQ(sum.width, 110);
    EXPECT_EQ(sum.align, output::AlignRight);
    EXPECT_FALSE(sum.frame);
    row.clear();
    for (const auto& t : r.texts)
        if (t.line == sum.line && t.y == sum.y)
            row.push_back(t.text);
    EXPECT_EQ(row, (std::vector<std::string> {"Summe dieses Jahr", "3,5", "1,0", "0,0"}));
    EXPECT_EQ(r.Find("2,5").at(0).line, sum.line + 2); // Übertrag
    EXPECT_EQ(r.Find("Rest").at(0).style, "B");
    EXPECT_EQ(r.Find("29,0").at(0).style, "B");
}

TEST(AbsencePlan, EveryActivePersonWithABalanceOnAPageOfItsOwn)
{
    auto db = PlanCompany();
    RecordingTarget r;
    EXPECT_EQ(PrintAbsencePlans(db.Connection(), r, 2024), 2);
    EXPECT_EQ(r.pages, 2) << "no empty page for the person without a balance";
    const auto names = r.Find("Personalnummer");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(r.Find("Adler").at(0).page, 1);
    EXPECT_EQ(r.Find("Berg").at(0).page, 2);
    EXPECT_TRUE(r.Find("Inaktiv").empty());

    // A person who is not in the personnel gets no document at all.
    RecordingTarget none;
    EXPECT_FALSE(PrintAbsencePlanOf(db.Connection(), none, 99, 2024));
    EXPECT_TRUE(none.documents.empty());
    // One without a balance row gets an empty document.
    EXPECT_TRUE(PrintAbsencePlanOf(db.Connection(), none, 2, 2024));
    EXPECT_TRUE(none.texts.empty());
}

// ---- A chart drawn ------------------------------------------------------------------------------

TEST(AbsenceChart, RenderedPageShowsColouredCellsWhereAbsencesAre)
{
    auto db = ChartCompany();
    output::QtTextMeasurer measurer;
    output::OutputDocument doc(measurer, [] { return At("2024-06-01"); });
    DocumentPrintTarget target(doc);
    PrintAbsenceChart(db.Connection(), target, {2024, 0, 0, AllDepartmentsCaption, true});
    ASSERT_EQ(doc.PageCount, 4);
    output::RenderSettings settings;
    settings.pixelsPerMm = 4;
    const QImage page = output::RenderPageImage(doc, doc.Pages[1], settings, output::PageDevice::Image);
    const auto dir = std::filesystem::path(::testing::TempDir());
    ASSERT_TRUE(page.save(QString::fromStdString((dir / "fehlzeit_diagramm_q2.png").string()), "PNG"));

    // The pixel a little inside a cell's lower left corner (the mark sits in its middle).
    const auto pixel = [&](const std::string& day, double y) {
        const double x = 5 + ChartX("2024-04-01", day) + 0.6;
        return page.pixelColor(static_cast<int>(x * 4), static_cast<int>((5 + y + 3.4) * 4));
    };
    EXPECT_EQ(pixel("2024-04-02", 31), QColor(0, 255, 0)) << "person 1, leave";
    EXPECT_EQ(pixel("2024-04-04", 31), QColor(255, 255, 255)) << "a free working day";
    EXPECT_EQ(pixel("2024-04-06", 31), QColor(215, 215, 215)) << "a Saturday";
    EXPECT_EQ(pixel("2024-05-08", 35), QColor(0, 255, 255)) << "person 2, seminar";
    EXPECT_EQ(pixel("2024-05-09", 35), QColor(255, 255, 0)) << "person 2, sick";
    EXPECT_EQ(pixel("2024-05-08", 39), QColor(255, 255, 255)) << "person 5 that day";
}

// Every cell border of the chart survives the page images of a PDF at each offered resolution:
// the middle of each cell's left and top edge is dark, on every page of a chart with enough
// persons to fill pages.
TEST(AbsenceChart, PageImagesKeepEveryCellBorder)
{
    auto db = ChartCompany();
    for (int p = 10; p < 60; ++p)
        Person(db, p, "Person" + std::to_string(p));
    output::QtTextMeasurer measurer;
    output::OutputDocument doc(measurer, [] { return At("2024-06-01"); });
    DocumentPrintTarget target(doc);
    PrintAbsenceChart(db.Connection(), target, {2024, 0, 0, AllDepartmentsCaption, true});
    ASSERT_GE(doc.PageCount, 8);
    const auto dark = [](QColor c) { return c.red() < 128 && c.green() < 128 && c.blue() < 128; };
    for (int dpi : {100, 150, 200, 250, 300}) {
        SCOPED_TRACE(dpi);
        output::RenderSettings settings;
        settings.pixelsPerMm = dpi / 25.4;
        const double s = settings.pixelsPerMm;
        int cells = 0, missing = 0;
        for (const output::tpage& page : doc.Pages) {
            const QImage image =
                output::RenderPageImage(doc, page, settings, output::PageDevice::Image);
            output::RecordReader reader(page.Stream, false);
            while (auto record = reader.Next()) {
                const auto* r = std::get_if<output::RectangleRecord>(&*record);
                if (!r)
                    continue;
                ++cells;
                // Within a pixel of where the edge belongs.
                bool left = false, top = false;
                const int midY = int((r->y + r->height / 2) * s);
                const int midX = int((r->x + r->width / 4) * s);
                for (int d = -1; d <= 1; ++d) {
                    left = left || dark(image.pixelColor(int(std::lround(r->x * s)) + d, midY));
                    top = top || dark(image.pixelColor(midX, int(std::lround(r->y * s)) + d));
                }
                missing += left && top ? 0 : 1;
            }
        }
        EXPECT_GT(cells, 1000);
        EXPECT_EQ(missing, 0);
    }
}
