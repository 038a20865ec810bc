// The table layer on a bookings table of 1,000,000 rows (1,000 persons, 1,000 bookings each,
// four a day from 2024-01-01 on): a month's key range walked, FindKey, appends, edit and post,
// a range deleted; each beside the same work done with the SQLite C API directly (the Raw...
// benchmarks), for the ratio.
#include "test_database.h"

#include "day_fraction.h"
#include "db/connection.h"
#include "db/table.h"
#include "raw_sqlite.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace kavor;

namespace {

constexpr int Persons = 1000;
constexpr int PerPerson = 1000;

test::TestDatabase& Database()
{
    static std::unique_ptr<test::TestDatabase> db;
    if (!db) {
        db = std::make_unique<test::TestDatabase>(test::TestDatabase::Create());
        // Generated in SQL: the set-up is not what is measured.
        db->Connection().ExecSQL(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(Persons * PerPerson - 1)
            + ") INSERT INTO buch (PersNr, Buchzeit, Buchart) SELECT i / 1000 + 1, "
              "strftime('%Y-%m-%d %H:%M:00.000', '2024-01-01', '+' || ((i % 1000) / 4) || ' days', "
              "'+' || (7 + (i % 4) * 3) || ' hours'), 1 + (i % 2) FROM n");
    }
    return *db;
}

double Day(int y, int m, int d)
{
    return *EncodeDate(y, m, d);
}

// Keys of existing bookings, drawn at random (the same every run).
std::vector<std::pair<int, double>> Keys(int count)
{
    std::mt19937 rng(7);
    std::vector<std::pair<int, double>> keys;
    for (int i = 0; i < count; ++i) {
        const int k = static_cast<int>(rng() % PerPerson);
        keys.emplace_back(static_cast<int>(rng() % Persons) + 1,
                          Day(2024, 1, 1) + k / 4 + (7 + (k % 4) * 3) / 24.0);
    }
    return keys;
}

void RangeWalkOnePersonMonth(benchmark::State& state)
{
    auto& db = Database();
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    int person = 1;
    std::int64_t rows = 0;
    for (auto _ : state) {
        person = person % Persons + 1;
        t.SetRange({person, Day(2024, 3, 1)}, {person, Day(2024, 4, 1)});
        for (t.First(); !t.Eof(); t.Next())
            benchmark::DoNotOptimize(t.FieldByName("Buchzeit").AsFloat());
        ++rows;
    }
    state.counters["rows_per_walk"] = static_cast<double>(t.RecordCount());
}
BENCHMARK(RangeWalkOnePersonMonth)->Unit(benchmark::kMicrosecond);

void FindKey100k(benchmark::State& state)
{
    auto& db = Database();
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    const auto keys = Keys(100000);
    for (auto _ : state) {
        int found = 0;
        for (const auto& [p, when] : keys)
            found += t.FindKey({p, when});
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(FindKey100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void Append100k(benchmark::State& state)
{
    auto& db = Database();
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    int batch = 0;
    for (auto _ : state) {
        db::Transaction tx(db.Connection());
        const int person = 2000 + batch++;
        for (int i = 0; i < 100000; ++i) {
            t.Append();
            t.FieldByName("PersNr").SetAsInteger(person);
            t.FieldByName("Buchzeit").SetAsDateTime(Day(2025, 1, 1) + i / 1440.0);
            t.FieldByName("Buchart").SetAsInteger(1);
            t.Post();
        }
        tx.Commit();
    }
}
BENCHMARK(Append100k)->Unit(benchmark::kMillisecond)->Iterations(2);

void EditAndPost10k(benchmark::State& state)
{
    auto& db = Database();
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    const auto keys = Keys(10000);
    int round = 0;
    for (auto _ : state) {
        db::Transaction tx(db.Connection());
        ++round;
        for (const auto& [p, when] : keys) {
            if (!t.FindKey({p, when}))
                continue;
            t.Edit();
            t.FieldByName("Status").SetAsInteger(round);
            t.Post();
        }
        tx.Commit();
    }
}
BENCHMARK(EditAndPost10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// A person's month deleted in one go, in a transaction that is rolled back.
void RangeDeleteOnePersonMonth(benchmark::State& state)
{
    auto& db = Database();
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    int person = 1;
    for (auto _ : state) {
        person = person % Persons + 1;
        db::Transaction tx(db.Connection());
        t.SetRange({person, Day(2024, 3, 1)}, {person, Day(2024, 4, 1)});
        benchmark::DoNotOptimize(t.DeleteRange());
        db.Connection().Rollback();
    }
}
BENCHMARK(RangeDeleteOnePersonMonth)->Unit(benchmark::kMicrosecond);

// ---- The same with the SQLite C API used directly, side by side (same file, same settings).

db::FieldDef Stamp()
{
    return {"Buchzeit", db::FieldType::TimeStamp, 0};
}

std::filesystem::path File()
{
    return Database().Folder() / "Daten" / "kavor.db";
}

void RawRangeWalkOnePersonMonth(benchmark::State& state)
{
    bench::RawDb raw(File());
    bench::RawStatement walk(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit >= ? AND "
                                  "Buchzeit <= ? ORDER BY PersNr, Buchzeit, ID, rowid");
    const auto from = db::ToStorage(Stamp(), Day(2024, 3, 1)).Text();
    const auto to = db::ToStorage(Stamp(), Day(2024, 4, 1)).Text();
    int person = 1;
    for (auto _ : state) {
        person = person % Persons + 1;
        walk.Get();
        walk.Bind(1, sqlite3_int64 {person});
        walk.Bind(2, from);
        walk.Bind(3, to);
        while (walk.Step()) {
            benchmark::DoNotOptimize(walk.ReadRow());
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(walk.operator->(), 1));
            benchmark::DoNotOptimize(db::StoredAsFloat(db::FieldType::TimeStamp, db::Value(text)));
        }
    }
}
BENCHMARK(RawRangeWalkOnePersonMonth)->Unit(benchmark::kMicrosecond);

void RawFindKey100k(benchmark::State& state)
{
    bench::RawDb raw(File());
    bench::RawStatement find(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit = ? "
                                  "ORDER BY PersNr, Buchzeit, ID, rowid LIMIT 1");
    const auto keys = Keys(100000);
    for (auto _ : state) {
        int found = 0;
        for (const auto& [p, when] : keys) {
            find.Get();
            find.Bind(1, sqlite3_int64 {p});
            find.Bind(2, db::ToStorage(Stamp(), when).Text());
            if (find.Step()) {
                ++found;
                benchmark::DoNotOptimize(find.ReadRow());
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(RawFindKey100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void RawAppend100k(benchmark::State& state)
{
    bench::RawDb raw(File());
    bench::RawStatement insert(raw, "INSERT INTO buch (PersNr, Buchzeit, Buchart) VALUES (?, ?, ?)");
    int batch = 0;
    for (auto _ : state) {
        raw.Exec("BEGIN IMMEDIATE");
        const int person = 3000 + batch++;
        for (int i = 0; i < 100000; ++i) {
            insert.Get();
            insert.Bind(1, sqlite3_int64 {person});
            insert.Bind(2, db::ToStorage(Stamp(), Day(2025, 1, 1) + i / 1440.0).Text());
            insert.Bind(3, sqlite3_int64 {1});
            insert.Step();
        }
        raw.Exec("COMMIT");
    }
}
BENCHMARK(RawAppend100k)->Unit(benchmark::kMillisecond)->Iterations(2);

void RawEditAndPost10k(benchmark::State& state)
{
    bench::RawDb raw(File());
    bench::RawStatement find(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit = ? "
                                  "ORDER BY PersNr, Buchzeit, ID, rowid LIMIT 1");
    bench::RawStatement update(raw, "UPDATE buch SET Status = ? WHERE rowid = ?");
    const auto keys = Keys(10000);
    int round = 100;
    for (auto _ : state) {
        raw.Exec("BEGIN IMMEDIATE");
        ++round;
        for (const auto& [p, when] : keys) {
            find.Get();
            find.Bind(1, sqlite3_int64 {p});
            find.Bind(2, db::ToStorage(Stamp(), when).Text());
            if (!find.Step())
                continue;
            benchmark::DoNotOptimize(find.ReadRow());
            const auto rowid = sqlite3_column_int64(find.operator->(), 0);
            update.Get();
            update.Bind(1, sqlite3_int64 {round});
            update.Bind(2, rowid);
            update.Step();
        }
        raw.Exec("COMMIT");
    }
}
BENCHMARK(RawEditAndPost10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void RawRangeDeleteOnePersonMonth(benchmark::State& state)
{
    bench::RawDb raw(File());
    bench::RawStatement remove(raw, "DELETE FROM buch WHERE PersNr = ? AND Buchzeit >= ? AND Buchzeit <= ?");
    const auto from = db::ToStorage(Stamp(), Day(2024, 3, 1)).Text();
    const auto to = db::ToStorage(Stamp(), Day(2024, 4, 1)).Text();
    int person = 1;
    for (auto _ : state) {
        person = person % Persons + 1;
        raw.Exec("BEGIN IMMEDIATE");
        remove.Get();
        remove.Bind(1, sqlite3_int64 {person});
        remove.Bind(2, from);
        remove.Bind(3, to);
        remove.Step();
        raw.Exec("ROLLBACK");
    }
}
BENCHMARK(RawRangeDeleteOnePersonMonth)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
