// The absence chart of a year for 1,000 active persons with 12 absences each and ten named
// holidays: recorded into an output document (target: under 1 s), the same without the
// document, and beside it the same rows read with the SQLite C API directly and the same cells
// recorded, for the ratio of what the table layer and the print logic cost.
#include "gui_main.h"
#include "test_database.h"

#include "day_fraction.h"
#include "output/output.h"
#include "output/qt_canvas.h"
#include "recording/Urlaubdruck.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

using namespace kavor;

namespace {

// Ten departments come from PersNr mod 10 in the set-up SQL below, and every person has 12
// absences, so the chart covers 12,000 absence rows.
constexpr int Persons = 1000;
// 2024 is a leap year, so its quarters have 91, 91, 92 and 92 days, and that sets the width of
// each marks row in PlainSqliteIntoDocument.
constexpr int Year = 2024;

// Builds the database once per process, on the first call, which comes before any timing loop
// starts; all three benchmarks then read the same rows. Example: person 20 is i = 228 to 239, so
// its last absence (i = 239) starts on day 7 + 319 + 19 = 345 and ends on day 349, still inside
// 2024.
test::TestDatabase& Database()
{
    static std::unique_ptr<test::TestDatabase> db;
    if (!db) {
        db = std::make_unique<test::TestDatabase>(test::TestDatabase::Create());
        // Generated in SQL: the set-up is not what is measured. Absence i of a person starts on
        // day 7 + 29 i + (person mod 20) and lasts 1 to 5 days; every third is sick leave.
        db->Connection().ExecSQL(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(Persons)
            + ") INSERT INTO prs_main (PersNr, Name, Vorname, AbteilungNr, Aktiv) "
              "SELECT i, 'Name ' || i, 'Vorname', '' || (i % 10), 1 FROM n;"
              "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(Persons * 12 - 1)
            + ") INSERT INTO url_item (Persnr, TagVon, TagBis, Grund) SELECT i / 12 + 1, "
              "date('2024-01-01', '+' || (7 + 29 * (i % 12) + (i / 12) % 20) || ' days'), "
              "date('2024-01-01', '+' || (7 + 29 * (i % 12) + (i / 12) % 20 + i % 5) || ' days'), "
              "CASE WHEN i % 3 = 0 THEN 'Krankheit' ELSE 'Urlaub' END FROM n;"
              "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
              "INSERT INTO ftag (Datum, Typ, Bezeichnung) "
              "SELECT date('2024-01-01', '+' || (i * 35 + 3) || ' days'), 1, 'Feiertag' FROM n");
    }
    return *db;
}

// Gives every OutputDocument the same clock value, 1 June of Year, so the documents do not depend
// on when the benchmark runs.
double Now()
{
    return *EncodeDate(Year, 6, 1);
}

// Throws nothing away: every call is counted, nothing is kept.
class NullTarget : public PlannerPrintTarget
{
public:
    // Read after PrintAbsenceChart returns and reported as "commands", the number of target calls
    // one chart makes.
    std::int64_t calls = 0;
    void NewDocument(std::string_view) override { ++calls; }
    void SetMargin(std::string_view, double) override { ++calls; }
    void SetOrientation(bool) override { ++calls; }
    void SetFont(std::string_view, int, std::string_view, std::uint32_t) override { ++calls; }
    void SetPos(double, double) override { ++calls; }
    void PutText(std::string_view, int, double) override { ++calls; }
    void NewLine(int) override { ++calls; }
    void SetRectColor(std::uint32_t) override { ++calls; }
    void PutRectangle(double, double, double, double) override { ++calls; }
    void SetFrame(bool) override { ++calls; }
    void PageBreak(double) override { ++calls; }
};

// Each iteration makes a new document and target, so pages from earlier iterations do not pile up,
// and "pages" shows the last run's PageCount.
void ChartIntoDocument(benchmark::State& state)
{
    auto& db = Database();
    output::QtTextMeasurer measurer;
    int pages = 0;
    for (auto _ : state) {
        output::OutputDocument doc(measurer, Now);
        DocumentPrintTarget target(doc);
        // Uses the same arguments as ChartWithoutDocument, so the gap between the two times is
        // what recording into the document costs.
        PrintAbsenceChart(db.Connection(), target, {Year, 0, 0, AllDepartmentsCaption, true});
        pages = doc.PageCount;
        benchmark::DoNotOptimize(doc.Pages.data());
    }
    state.counters["persons"] = Persons;
    state.counters["pages"] = pages;
}
BENCHMARK(ChartIntoDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

void ChartWithoutDocument(benchmark::State& state)
{
    auto& db = Database();
    std::int64_t calls = 0;
    for (auto _ : state) {
        NullTarget target;
        PrintAbsenceChart(db.Connection(), target, {Year, 0, 0, AllDepartmentsCaption, true});
        calls = target.calls;
    }
    state.counters["commands"] = static_cast<double>(calls);
}
BENCHMARK(ChartWithoutDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same reads with the SQLite C API (persons once, each person's items per quarter through
// the index) and the same cells recorded: rectangles, a mark where there is one, the names.
void PlainSqliteIntoDocument(benchmark::State& state)
{
    auto& db = Database();
    sqlite3* handle = nullptr;
    // Opens a second, read-only handle on the test database's file. On failure the benchmark
    // returns before any statement is prepared, so there is nothing to finalize.
    if (sqlite3_open_v2((db.Connection().ConnectPath() / db::DatabaseFileName).string().c_str(), &handle,
                        SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("open failed");
        return;
    }
    sqlite3_stmt* persons = nullptr;
    sqlite3_stmt* items = nullptr;
    sqlite3_prepare_v2(handle,
                       "SELECT PersNr, Name, Vorname FROM prs_main WHERE Aktiv = 1 ORDER BY PersNr",
                       -1, &persons, nullptr);
    // The TagVon range is bound wider than the quarter, from 366 days before it to 100 days after
    // it; days outside the quarter are clipped off in the loop that fills marks.
    sqlite3_prepare_v2(handle,
                       "SELECT TagVon, TagBis, Grund FROM url_item WHERE Persnr = ?1 AND "
                       "TagVon BETWEEN ?2 AND ?3 ORDER BY Persnr, TagVon",
                       -1, &items, nullptr);
    output::QtTextMeasurer measurer;
    for (auto _ : state) {
        output::OutputDocument doc(measurer, Now);
        doc.NewDocument("Ulaubsplan");
        doc.SetOrientation(true);
        struct Row
        {
            int persNr;
            std::string name;
        };
        std::vector<Row> rows;
        while (sqlite3_step(persons) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int(persons, 0),
                            reinterpret_cast<const char*>(sqlite3_column_text(persons, 1))});
        // The reset lets the next iteration step through all persons again from the first row.
        sqlite3_reset(persons);
        for (const int month : {1, 4, 7, 10}) {
            const double first = *EncodeDate(Year, month, 1);
            // The last day is the day before the next quarter starts. For October that is 1
            // January of Year + 1 minus one. Example: month 1 gives 1 January to 31 March, so days
            // = 91.
            const double last = (month == 10 ? *EncodeDate(Year + 1, 1, 1)
                                             : *EncodeDate(Year, month + 3, 1)) - 1;
            const int days = static_cast<int>(last - first) + 1;
            // Rows start at y = 15 and move down by 4. A break comes once y passes 180, so a page
            // holds rows at 15 to 179, which is 42 rows, and 1,000 persons fill 24 pages per
            // quarter.
            double y = 15;
            if (month > 1)
                doc.PageBreak(0);
            for (const Row& row : rows) {
                doc.SetPos(0, y);
                doc.PutText(std::to_string(row.persNr), output::AlignRight, 8);
                doc.PutText(row.name, output::AlignLeft, 32);
                // One character per day of the quarter; a space means the day has no absence.
                std::vector<char> marks(static_cast<size_t>(days), ' ');
                sqlite3_bind_int(items, 1, row.persNr);
                const std::string from = FormatIsoDate(first - 366), to = FormatIsoDate(last + 100);
                sqlite3_bind_text(items, 2, from.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(items, 3, to.c_str(), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(items) == SQLITE_ROW) {
                    const auto a = ParseIsoDate(reinterpret_cast<const char*>(sqlite3_column_text(items, 0)));
                    const auto b = ParseIsoDate(reinterpret_cast<const char*>(sqlite3_column_text(items, 1)));
                    // This keeps the first letter of Grund, which is 'K' or 'U' for the set-up
                    // data. A later item that overlaps an earlier one overwrites its days.
                    const char mark = static_cast<char>(sqlite3_column_text(items, 2)[0]);
                    // Clips the absence to the quarter. Example: an absence from 30 March to 2
                    // April marks only indices 89 and 90 of Q1.
                    for (double d = std::max(*a, first); d <= std::min(*b, last); d += 1)
                        marks[static_cast<size_t>(d - first)] = mark;
                }
                sqlite3_reset(items);
                for (int i = 0; i < days; ++i) {
                    // Days without a mark get a white cell and marked days a green one, each 2.5
                    // wide from x = 40, so 92 days end at x = 270.
                    doc.SetRectColor(marks[static_cast<size_t>(i)] == ' ' ? 0xFFFFFF : 0x00FF00);
                    doc.PutRectangle(40 + 2.5 * i, y, 2.5, 4);
                    if (marks[static_cast<size_t>(i)] != ' ') {
                        doc.SetPos(40 + 2.5 * i, y);
                        doc.PutText(std::string(1, marks[static_cast<size_t>(i)]), output::AlignCentre, 2.5);
                    }
                }
                y += 4;
                if (y > 180) {
                    doc.PageBreak(0);
                    y = 15;
                }
            }
        }
        benchmark::DoNotOptimize(doc.Pages.data());
    }
    // The statements are prepared once, outside the loop, and each iteration reuses them through
    // reset; they are released here after the last iteration.
    sqlite3_finalize(persons);
    sqlite3_finalize(items);
    sqlite3_close(handle);
}
BENCHMARK(PlainSqliteIntoDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return kavor::bench::RunWithApplication<QGuiApplication>(argc, argv);
}
