// The bookings list on 1,000,000 bookings (1,000 persons, four a day from 2024-01-01 on): the
// grid's model over the list's table as the window sets it up, opening all persons' March,
// changing to April, then one person's month; each with the first screen of rows read, as the
// grid paints it. Beside it the same rows counted and the first screen read with the SQLite C
// API directly. A plain main; reports milliseconds and the peak memory.
#include "bookings.h"
#include "raw_sqlite.h"
#include "test_database.h"

#include "db/table.h"
#include "recording/Buch.h"
#include "recording/buchen.h"
#include "ui/datasource.h"
#include "ui/xdbgrid.h"

#include <QApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace kavor;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

long MaxRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The peak resident size since the last ResetPeak(), in MB (Linux; -1 elsewhere).
long PeakSinceResetMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

// Starts a new peak from what is resident now, so that building the table does not count.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the grid reads for its first screen: 40 rows of every column.
void FirstScreen(ui::DatasetModel& model)
{
    for (int r = 0; r < 40 && r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            (void)model.data(model.index(r, c), Qt::DisplayRole);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto db = test::TestDatabase::Create();
    bench::AddBookings(db, 1000000);
    std::printf("Tabelle mit 1.000.000 Buchungen angelegt, Speicher %ld MB\n", MaxRssMb());
    // As a workstation meets it: a database that exists, opened anew.
    db.Connection().Disconnect();
    db.Connection().Connect();
    ResetPeak();
    std::printf("Neu verbunden, Speicher %ld MB\n", PeakSinceResetMb());

    db::Table buch(db.Connection(), "buch.adt");
    AddBookingListFields(buch);
    ui::DataSource source;
    ui::DatasetModel model(nullptr);
    std::vector<ui::GridColumn> columns;
    for (const char* f : {"PersNr", "BuchzeitText", "BuchText", "Konto", "Wert"})
        columns.push_back({QString::fromLatin1(f), QString::fromLatin1(f)});
    model.SetColumns(columns);

    buch.SetIndexFieldNames("BUCHZEIT");
    buch.Open();
    auto start = Clock::now();
    SetBookingListRange(buch, 0, *PeriodOf(2024, 3));
    source.SetDataSet(&buch);
    model.SetDataSource(&source);
    FirstScreen(model);
    std::printf("Alle Personen, März: %d Zeilen in %.1f ms\n", model.rowCount(), Ms(start));

    start = Clock::now();
    SetBookingListRange(buch, 0, *PeriodOf(2024, 4));
    std::printf("  (Bereich gesetzt nach %.1f ms)\n", Ms(start));
    FirstScreen(model);
    std::printf("Monatswechsel April: %d Zeilen in %.1f ms\n", model.rowCount(), Ms(start));

    start = Clock::now();
    SetBookingListRange(buch, 500, *PeriodOf(2024, 3));
    std::printf("  (Bereich gesetzt nach %.1f ms)\n", Ms(start));
    FirstScreen(model);
    std::printf("Person 500, März: %d Zeilen in %.1f ms\n", model.rowCount(), Ms(start));

    start = Clock::now();
    for (int r = 0; r < model.rowCount(); r += 37) // scrolling through the whole month
        (void)model.data(model.index(r, 1), Qt::DisplayRole);
    std::printf("Speicher höchstens %ld MB seit dem Verbinden\n", PeakSinceResetMb());

    // The same rows with the SQLite C API directly: counted, and a screen read.
    bench::RawDb raw(db.Folder() / "Daten" / "kavor.db");
    bench::RawStatement all(raw, "SELECT rowid FROM buch WHERE Buchzeit >= ? AND Buchzeit <= ? "
                                 "ORDER BY Buchzeit, rowid");
    bench::RawStatement row(raw, "SELECT * FROM buch WHERE rowid = ?");
    start = Clock::now();
    all.Get();
    all.Bind(1, std::string("2024-03-01"));
    all.Bind(2, std::string("2024-03-31 23:59:59.999"));
    std::vector<sqlite3_int64> ids;
    while (all.Step())
        ids.push_back(sqlite3_column_int64(all.operator->(), 0));
    double sink = 0;
    for (size_t i = 0; i < 40 && i < ids.size(); ++i) {
        row.Get();
        row.Bind(1, ids[i]);
        while (row.Step())
            sink += row.ReadRow();
    }
    std::printf("SQLite direkt, alle Personen, März: %zu Zeilen in %.1f ms (%g)\n", ids.size(),
                Ms(start), sink > 0 ? 1.0 : 0.0);
    return 0;
}
