// The table layer on a bookings table of 1,000,000 rows (1,000 persons, 1,000 bookings each,
// four a day from 2024-01-01 on): a month's key range walked, FindKey, appends.
#include "test_database.h"

#include "day_fraction.h"
#include "db/table.h"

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
    std::mt19937 rng(7);
    std::vector<std::pair<int, double>> keys;
    for (int i = 0; i < 100000; ++i) {
        const int k = static_cast<int>(rng() % PerPerson);
        keys.emplace_back(static_cast<int>(rng() % Persons) + 1,
                          Day(2024, 1, 1) + k / 4 + (7 + (k % 4) * 3) / 24.0);
    }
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

} // namespace

BENCHMARK_MAIN();
