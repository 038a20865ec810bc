// The table layer on a bookings table of 1,000,000 rows (1,000 persons, 1,000 bookings each,
// four a day from 2024-01-01 on): a month's key range walked, FindKey, appends, edit and post,
// a range deleted; each on SQLite and on the server ("/Sqlite", "/Postgres"), beside the same
// work done with the SQLite C API directly (the Raw... benchmarks) and with libpq directly (the
// Libpq... benchmarks), for the ratio. Then FindKey, a person's month walked and the first
// screen of all persons' month in time order (as the bookings list opens) on 10,000, 100,000
// and 1,000,000 bookings (the Scale... benchmarks, one operation an iteration): the time of one
// must stay flat as the table grows.
#include "bookings.h"
#include "engines.h"
#include "raw_pg.h"
#include "test_database.h"

#include "day_fraction.h"
#include "db/connection.h"
#include "db/table.h"
#include "raw_sqlite.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

using namespace kavor;
using bench::Engine;

namespace {

constexpr int Persons = 1000;
constexpr int PerPerson = 1000;

// A database per engine and number of bookings, made on first use and kept for the run.
test::TestDatabase& Database(Engine engine, int bookings = Persons * PerPerson)
{
    // unique_ptr keeps each database at a fixed address as the map grows, so the reference
    // returned stays valid for the whole run.
    static std::map<std::pair<Engine, int>, std::unique_ptr<test::TestDatabase>> databases;
    // operator[] inserts an empty pointer for a new (engine, count) pair; that empty pointer is
    // what triggers creation below.
    auto& db = databases[{engine, bookings}];
    if (!db) {
        db = std::make_unique<test::TestDatabase>(test::TestDatabase::Create(engine));
        // Bookings are added only when the database is first made. Later calls with the same key
        // get whatever earlier benchmarks left behind, such as the committed appends.
        bench::AddBookings(*db, bookings);
    }
    return *db;
}

// The default target of the Raw... benchmarks: the SQLite database with Persons * PerPerson =
// 1,000,000 bookings. File() points the raw connection at this database's file.
test::TestDatabase& Database()
{
    return Database(Engine::Sqlite);
}

double Day(int y, int m, int d)
{
    // The result is used as a count of days, so adding k / 4 moves whole days and adding a
    // fraction of 1 sets a time of day.
    return *EncodeDate(y, m, d);
}

// Keys of existing bookings of the first `persons` persons, drawn at random (the same every run).
std::vector<std::pair<int, double>> Keys(int count, int persons = Persons)
{
    // The fixed seed makes the key sequence identical every run and in every benchmark. The layer,
    // Raw and Libpq variants therefore look up the same keys, and Keys(10000) is the first 10,000
    // pairs of Keys(100000).
    std::mt19937 rng(7);
    std::vector<std::pair<int, double>> keys;
    for (int i = 0; i < count; ++i) {
        // k picks one of a person's PerPerson bookings. k / 4 is its day offset and k % 4 its
        // slot, at hours 7, 10, 13 or 16. For example, k = 5 gives one day after the start at (7 +
        // 3) / 24, which is 10:00.
        const int k = static_cast<int>(rng() % PerPerson);
        // Persons run from 1 to `persons`. The scaling benchmarks pass bookings / PerPerson here,
        // so keys stay within the persons that exist at that size: 10,000 bookings give persons 1
        // to 10.
        keys.emplace_back(static_cast<int>(rng() % static_cast<unsigned>(persons)) + 1,
                          Day(2024, 1, 1) + k / 4 + (7 + (k % 4) * 3) / 24.0);
    }
    return keys;
}

void RangeWalkOnePersonMonth(benchmark::State& state, Engine engine)
{
    auto& db = Database(engine);
    db::Table t(db.Connection(), "buch.adt");
    // Index PERSNR;BUCHZEIT;ID, set before Open. SetRange and FindKey below pass values for its
    // leading fields.
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    int person = 1;
    std::int64_t rows = 0;
    for (auto _ : state) {
        // Cycles the person through 1..Persons, starting at 2: 1 → 2, ..., 1000 → 1. Each
        // iteration therefore walks a range that was not just read.
        person = person % Persons + 1;
        // A range on the first two index fields: one person, from 1 March to 1 April 2024. With
        // four bookings a day this covers 124 rows.
        t.SetRange({person, Day(2024, 3, 1)}, {person, Day(2024, 4, 1)});
        for (t.First(); !t.Eof(); t.Next())
            benchmark::DoNotOptimize(t.FieldByName("Buchzeit").AsFloat());
        ++rows;
    }
    // Reported once after the loop, so the counter is RecordCount of the range still set, which is
    // the last person's March.
    state.counters["rows_per_walk"] = static_cast<double>(t.RecordCount());
}

void FindKey100k(benchmark::State& state, Engine engine)
{
    auto& db = Database(engine);
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    // The keys are built before the timed loop, so only the 100,000 lookups are measured in each
    // iteration.
    const auto keys = Keys(100000);
    for (auto _ : state) {
        int found = 0;
        for (const auto& [p, when] : keys)
            found += t.FindKey({p, when});
        benchmark::DoNotOptimize(found);
    }
}

void Append100k(benchmark::State& state, Engine engine)
{
    auto& db = Database(engine);
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    int batch = 0;
    for (auto _ : state) {
        // One transaction around each batch, so the 100,000 posts are committed together at the
        // end of the iteration.
        db::Transaction tx(db.Connection());
        // Persons from 2000 up lie outside the 1..Persons of the made data, so appended rows never
        // share keys with existing bookings.
        const int person = 2000 + batch++;
        for (int i = 0; i < 100000; ++i) {
            t.Append();
            t.FieldByName("PersNr").SetAsInteger(person);
            // i / 1440 spaces the rows one minute apart from 1 January 2025. The 100,000th row
            // falls about 69 days later, clear of the 2024 ranges walked here. These rows stay
            // committed in the shared database.
            t.FieldByName("Buchzeit").SetAsDateTime(Day(2025, 1, 1) + i / 1440.0);
            t.FieldByName("Buchart").SetAsInteger(1);
            t.Post();
        }
        tx.Commit();
    }
}

void EditAndPost10k(benchmark::State& state, Engine engine)
{
    auto& db = Database(engine);
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    // The same first 10,000 keys as the lookups. Duplicate draws are edited once for each
    // occurrence.
    const auto keys = Keys(10000);
    int round = 0;
    for (auto _ : state) {
        db::Transaction tx(db.Connection());
        // round gives Status a new value in every iteration, so each Post writes a real change.
        ++round;
        for (const auto& [p, when] : keys) {
            // A key not found is skipped without edit or post.
            if (!t.FindKey({p, when}))
                continue;
            t.Edit();
            t.FieldByName("Status").SetAsInteger(round);
            t.Post();
        }
        tx.Commit();
    }
}

// A person's month deleted in one go, in a transaction that is rolled back.
void RangeDeleteOnePersonMonth(benchmark::State& state, Engine engine)
{
    auto& db = Database(engine);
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

// ---- The same with the SQLite C API used directly, side by side (same file, same settings).

db::FieldDef Stamp()
{
    // Field definition used only to convert day numbers to their stored text with ToStorage,
    // matching how the layer stores Buchzeit.
    return {"Buchzeit", db::FieldType::TimeStamp, 0};
}

std::filesystem::path File()
{
    // The same SQLite file as Database(), so the raw benchmarks read and write the very rows the
    // layer benchmarks use.
    return Database().Folder() / "Daten" / "kavor.db";
}

void RawRangeWalkOnePersonMonth(benchmark::State& state)
{
    bench::RawDb raw(File());
    // ORDER BY follows the layer's index PERSNR;BUCHZEIT;ID, with rowid as a final tie-break, so
    // rows come back in the layer's order.
    bench::RawStatement walk(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit >= ? AND "
                                  "Buchzeit <= ? ORDER BY PersNr, Buchzeit, ID, rowid");
    // The range bounds are converted to stored text once, outside the timed loop, because they are
    // the same for every person.
    const auto from = db::ToStorage(Stamp(), Day(2024, 3, 1)).Text();
    const auto to = db::ToStorage(Stamp(), Day(2024, 4, 1)).Text();
    int person = 1;
    for (auto _ : state) {
        // Same person cycle as the layer walk: 2, 3, ..., 1000, 1.
        person = person % Persons + 1;
        walk.Get();
        walk.Bind(1, sqlite3_int64 {person});
        walk.Bind(2, from);
        walk.Bind(3, to);
        while (walk.Step()) {
            benchmark::DoNotOptimize(walk.ReadRow());
            // Column 0 is rowid, so column 1 is the first table column. It is converted as a
            // timestamp, the counterpart of the layer's AsFloat on Buchzeit.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(walk.operator->(), 1));
            benchmark::DoNotOptimize(db::StoredAsFloat(db::FieldType::TimeStamp, db::Value(text)));
        }
    }
}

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
            // The key's time is converted inside the loop, so the conversion is part of the
            // measured cost, as in the layer's FindKey.
            find.Bind(2, db::ToStorage(Stamp(), when).Text());
            if (find.Step()) {
                ++found;
                benchmark::DoNotOptimize(find.ReadRow());
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

void RawAppend100k(benchmark::State& state)
{
    bench::RawDb raw(File());
    bench::RawStatement insert(raw, "INSERT INTO buch (PersNr, Buchzeit, Buchart) VALUES (?, ?, ?)");
    int batch = 0;
    for (auto _ : state) {
        // BEGIN IMMEDIATE takes SQLite's write lock at the start, so all 100,000 inserts commit in
        // one transaction.
        raw.Exec("BEGIN IMMEDIATE");
        // Starts at 3000 so the raw appends never reuse the layer's persons from 2000 up in the
        // same file.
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

void RawEditAndPost10k(benchmark::State& state)
{
    bench::RawDb raw(File());
    bench::RawStatement find(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit = ? "
                                  "ORDER BY PersNr, Buchzeit, ID, rowid LIMIT 1");
    bench::RawStatement update(raw, "UPDATE buch SET Status = ? WHERE rowid = ?");
    const auto keys = Keys(10000);
    // Starting at 100 keeps these Status values apart from those written by the layer's rounds.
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
            // Column 0 of the SELECT is rowid. The update addresses the found row by it, as the
            // layer edits the current record.
            const auto rowid = sqlite3_column_int64(find.operator->(), 0);
            update.Get();
            update.Bind(1, sqlite3_int64 {round});
            update.Bind(2, rowid);
            update.Step();
        }
        raw.Exec("COMMIT");
    }
}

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
        // ROLLBACK restores the deleted rows, so each iteration starts from the same data.
        raw.Exec("ROLLBACK");
    }
}

// ---- The same with libpq used directly on the server's copy, side by side (statements
// prepared once, in the index's order, so that the server walks the index as our layer's do).

const char* const PgOrder = " ORDER BY PersNr NULLS FIRST, Buchzeit NULLS FIRST, ID NULLS FIRST, rowid";

// Opens a libpq connection to the server database for that booking count, building and filling it
// on first use via Database.
bench::RawPg LibpqSession(int bookings = Persons * PerPerson)
{
    return bench::RawPg(Database(Engine::Postgres, bookings).ConnectPath().string());
}

void LibpqRangeWalkOnePersonMonth(benchmark::State& state)
{
    auto raw = LibpqSession();
    bench::RawPgStatement walk(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit >= ? "
                                    "AND Buchzeit <= ?" + std::string(PgOrder));
    const auto from = db::ToStorage(Stamp(), Day(2024, 3, 1)).Text();
    const auto to = db::ToStorage(Stamp(), Day(2024, 4, 1)).Text();
    int person = 1;
    for (auto _ : state) {
        person = person % Persons + 1;
        walk.Get();
        // Persons are bound as long long, the integer type these RawPgStatement binds take.
        walk.Bind(1, static_cast<long long>(person));
        walk.Bind(2, from);
        walk.Bind(3, to);
        while (walk.Step()) {
            benchmark::DoNotOptimize(walk.ReadRow());
            // TextAt(1) reads the column after rowid as text, converted like the SQLite variant's
            // column 1.
            benchmark::DoNotOptimize(db::StoredAsFloat(db::FieldType::TimeStamp, db::Value(walk.TextAt(1))));
        }
    }
}

void LibpqFindKey100k(benchmark::State& state)
{
    auto raw = LibpqSession();
    bench::RawPgStatement find(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit = ?"
                                        + std::string(PgOrder) + " LIMIT 1");
    const auto keys = Keys(100000);
    for (auto _ : state) {
        int found = 0;
        for (const auto& [p, when] : keys) {
            find.Get();
            find.Bind(1, static_cast<long long>(p));
            find.Bind(2, db::ToStorage(Stamp(), when).Text());
            if (find.Step()) {
                ++found;
                benchmark::DoNotOptimize(find.ReadRow());
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

void LibpqAppend100k(benchmark::State& state)
{
    auto raw = LibpqSession();
    bench::RawPgStatement insert(raw, "INSERT INTO buch (PersNr, Buchzeit, Buchart) VALUES (?, ?, ?)");
    int batch = 0;
    for (auto _ : state) {
        // Begin opens the transaction that the COMMIT below ends, so each batch of 100,000 rows is
        // committed once.
        raw.Begin();
        const int person = 3000 + batch++;
        for (int i = 0; i < 100000; ++i) {
            insert.Get();
            insert.Bind(1, static_cast<long long>(person));
            insert.Bind(2, db::ToStorage(Stamp(), Day(2025, 1, 1) + i / 1440.0).Text());
            insert.Bind(3, 1LL);
            insert.Step();
        }
        raw.Exec("COMMIT");
    }
}

void LibpqEditAndPost10k(benchmark::State& state)
{
    auto raw = LibpqSession();
    bench::RawPgStatement find(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit = ?"
                                        + std::string(PgOrder) + " LIMIT 1");
    bench::RawPgStatement update(raw, "UPDATE buch SET Status = ? WHERE rowid = ?");
    const auto keys = Keys(10000);
    int round = 100;
    for (auto _ : state) {
        raw.Begin();
        ++round;
        for (const auto& [p, when] : keys) {
            find.Get();
            find.Bind(1, static_cast<long long>(p));
            find.Bind(2, db::ToStorage(Stamp(), when).Text());
            if (!find.Step())
                continue;
            benchmark::DoNotOptimize(find.ReadRow());
            update.Get();
            update.Bind(1, static_cast<long long>(round));
            // Int64(0) is the found row's rowid, used as the target of the update.
            update.Bind(2, static_cast<long long>(find.Int64(0)));
            update.Step();
        }
        raw.Exec("COMMIT");
    }
}

void LibpqRangeDeleteOnePersonMonth(benchmark::State& state)
{
    auto raw = LibpqSession();
    bench::RawPgStatement remove(raw, "DELETE FROM buch WHERE PersNr = ? AND Buchzeit >= ? AND Buchzeit <= ?");
    const auto from = db::ToStorage(Stamp(), Day(2024, 3, 1)).Text();
    const auto to = db::ToStorage(Stamp(), Day(2024, 4, 1)).Text();
    int person = 1;
    for (auto _ : state) {
        person = person % Persons + 1;
        raw.Begin();
        remove.Get();
        remove.Bind(1, static_cast<long long>(person));
        remove.Bind(2, from);
        remove.Bind(3, to);
        remove.Step();
        raw.Exec("ROLLBACK");
    }
}

// One round trip to the server and back (a prepared "SELECT 1"): the floor of every server
// figure on this machine, which the ratios to SQLite depend on.
void LibpqRoundTrip(benchmark::State& state)
{
    // Each iteration is one prepared statement sent and its row received, with no table access.
    auto raw = LibpqSession();
    bench::RawPgStatement one(raw, "SELECT 1");
    for (auto _ : state) {
        one.Get();
        benchmark::DoNotOptimize(one.Step());
    }
}

// ---- Growth: one FindKey, one person's month walked, on 10,000 to 1,000,000 bookings. Each
// iteration is one operation on the next key or person, so the time shown is that of one.

constexpr int Sizes[] = {10000, 100000, 1000000};

void ScaleFindKey(benchmark::State& state, Engine engine, int bookings)
{
    auto& db = Database(engine, bookings);
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    // Keys are drawn only from the persons present at this size, for example 100 persons for
    // 100,000 bookings.
    const auto keys = Keys(10000, bookings / PerPerson);
    size_t i = 0;
    int found = 0;
    for (auto _ : state) {
        // Steps through the 10,000 keys and wraps around, one lookup per iteration, so the
        // reported time is that of one FindKey.
        const auto& [p, when] = keys[i++ % keys.size()];
        found += t.FindKey({p, when});
    }
    // Every iteration must have found its key. A single miss marks the whole benchmark as failed
    // instead of timing lookups that return nothing.
    if (found != static_cast<int>(state.iterations()))
        state.SkipWithError("a key was not found");
}

void ScaleRangeWalk(benchmark::State& state, Engine engine, int bookings)
{
    auto& db = Database(engine, bookings);
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    const int persons = bookings / PerPerson;
    int person = 0;
    for (auto _ : state) {
        // Starts from 0 so the first person walked is 1, then cycles through 1..persons.
        person = person % persons + 1;
        t.SetRange({person, Day(2024, 3, 1)}, {person, Day(2024, 4, 1)});
        for (t.First(); !t.Eof(); t.Next())
            benchmark::DoNotOptimize(t.FieldByName("Buchzeit").AsFloat());
    }
}

// The bookings list of all persons: a month in time order, its first screen of 40 rows. Each
// time of day is shared by every person, so the rows of equal key grow with the table.
void ScaleAllPersonsMonthFirstScreen(benchmark::State& state, Engine engine, int bookings)
{
    auto& db = Database(engine, bookings);
    db::Table t(db.Connection(), "buch.adt");
    // Index on BUCHZEIT alone, so the range below spans all persons and is read in time order.
    t.SetIndexFieldNames("BUCHZEIT");
    t.Open();
    int month = 0;
    for (auto _ : state) {
        month = month % 6 + 2; // February to July, each a new range
        t.SetRange({Day(2024, month, 1)}, {Day(2024, month + 1, 1)});
        t.First();
        // Reads at most 40 rows and stops earlier if the range ends first.
        for (int row = 0; row < 40 && !t.Eof(); ++row, t.Next())
            benchmark::DoNotOptimize(t.FieldByName("PersNr").AsInteger());
    }
}

// The same three directly on either engine: Db and Statement are RawDb and RawStatement or RawPg
// and RawPgStatement; `order` the ORDER BY that follows the index.
template <class Db, class Statement>
void ScaleRawFindKey(benchmark::State& state, Db& raw, const std::string& order, int bookings)
{
    // `order` is appended before LIMIT 1 so that each engine returns the first row in its own
    // index order.
    Statement find(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit = ?" + order + " LIMIT 1");
    const auto keys = Keys(10000, bookings / PerPerson);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [p, when] = keys[i++ % keys.size()];
        find.Get();
        // Both statement types are bound with long long, so one template serves RawStatement and
        // RawPgStatement.
        find.Bind(1, static_cast<long long>(p));
        find.Bind(2, db::ToStorage(Stamp(), when).Text());
        if (find.Step())
            benchmark::DoNotOptimize(find.ReadRow());
    }
}

template <class Db, class Statement>
void ScaleRawRangeWalk(benchmark::State& state, Db& raw, const std::string& order, int bookings)
{
    // Without a LIMIT, the walk reads the whole month of one person.
    Statement walk(raw, "SELECT rowid, * FROM buch WHERE PersNr = ? AND Buchzeit >= ? AND Buchzeit <= ?" + order);
    const auto from = db::ToStorage(Stamp(), Day(2024, 3, 1)).Text();
    const auto to = db::ToStorage(Stamp(), Day(2024, 4, 1)).Text();
    const int persons = bookings / PerPerson;
    int person = 0;
    for (auto _ : state) {
        person = person % persons + 1;
        walk.Get();
        walk.Bind(1, static_cast<long long>(person));
        walk.Bind(2, from);
        walk.Bind(3, to);
        while (walk.Step())
            benchmark::DoNotOptimize(walk.ReadRow());
    }
}

template <class Db, class Statement>
void ScaleRawAllPersonsMonthFirstScreen(benchmark::State& state, Db& raw, const std::string& order)
{
    // LIMIT 40 matches the layer's first screen of 40 rows.
    Statement screen(raw, "SELECT rowid, * FROM buch WHERE Buchzeit >= ? AND Buchzeit <= ?" + order
                              + " LIMIT 40");
    int month = 0;
    for (auto _ : state) {
        // Same month sequence as the layer's first-screen benchmark, so both read the same ranges.
        month = month % 6 + 2;
        screen.Get();
        screen.Bind(1, db::ToStorage(Stamp(), Day(2024, month, 1)).Text());
        screen.Bind(2, db::ToStorage(Stamp(), Day(2024, month + 1, 1)).Text());
        while (screen.Step())
            benchmark::DoNotOptimize(screen.ReadRow());
    }
}

void RegisterScaling()
{
    using benchmark::kMicrosecond;
    // Index order for SQLite, with no NULLS clause because SQLite already sorts NULLs first.
    const std::string sqliteOrder = " ORDER BY PersNr, Buchzeit, ID, rowid";
    for (const int size : Sizes) {
        // The size becomes part of each name, for example "ScaleFindKey/10000".
        const std::string n = "/" + std::to_string(size);
        bench::RegisterPerEngine(
            "ScaleFindKey" + n, [size](benchmark::State& s, Engine e) { ScaleFindKey(s, e, size); },
            [](auto* b) { b->Unit(kMicrosecond); });
        bench::RegisterPerEngine(
            "ScaleRangeWalkOnePersonMonth" + n,
            [size](benchmark::State& s, Engine e) { ScaleRangeWalk(s, e, size); },
            [](auto* b) { b->Unit(kMicrosecond); });
        bench::RegisterPerEngine(
            "ScaleAllPersonsMonthFirstScreen" + n,
            [size](benchmark::State& s, Engine e) { ScaleAllPersonsMonthFirstScreen(s, e, size); },
            [](auto* b) { b->Unit(kMicrosecond); });
        // The database is fetched inside the lambda, so it is built when the benchmark first runs,
        // not at registration.
        benchmark::RegisterBenchmark(("ScaleRawAllPersonsMonthFirstScreen" + n).c_str(), [=](benchmark::State& s) {
            bench::RawDb raw(Database(Engine::Sqlite, size).Folder() / "Daten" / "kavor.db");
            ScaleRawAllPersonsMonthFirstScreen<bench::RawDb, bench::RawStatement>(
                s, raw, " ORDER BY Buchzeit, rowid");
        })->Unit(kMicrosecond);
        benchmark::RegisterBenchmark(("ScaleRawFindKey" + n).c_str(), [=](benchmark::State& s) {
            bench::RawDb raw(Database(Engine::Sqlite, size).Folder() / "Daten" / "kavor.db");
            ScaleRawFindKey<bench::RawDb, bench::RawStatement>(s, raw, sqliteOrder, size);
        })->Unit(kMicrosecond);
        benchmark::RegisterBenchmark(("ScaleRawRangeWalkOnePersonMonth" + n).c_str(), [=](benchmark::State& s) {
            bench::RawDb raw(Database(Engine::Sqlite, size).Folder() / "Daten" / "kavor.db");
            ScaleRawRangeWalk<bench::RawDb, bench::RawStatement>(s, raw, sqliteOrder, size);
        })->Unit(kMicrosecond);
        // The libpq variants are registered only when a second engine, the server, is available.
        if (bench::Engines().size() < 2)
            continue;
        benchmark::RegisterBenchmark(("ScaleLibpqFindKey" + n).c_str(), [=](benchmark::State& s) {
            auto raw = LibpqSession(size);
            ScaleRawFindKey<bench::RawPg, bench::RawPgStatement>(s, raw, PgOrder, size);
        })->Unit(kMicrosecond);
        benchmark::RegisterBenchmark(("ScaleLibpqRangeWalkOnePersonMonth" + n).c_str(), [=](benchmark::State& s) {
            auto raw = LibpqSession(size);
            ScaleRawRangeWalk<bench::RawPg, bench::RawPgStatement>(s, raw, PgOrder, size);
        })->Unit(kMicrosecond);
        benchmark::RegisterBenchmark(("ScaleLibpqAllPersonsMonthFirstScreen" + n).c_str(), [=](benchmark::State& s) {
            auto raw = LibpqSession(size);
            ScaleRawAllPersonsMonthFirstScreen<bench::RawPg, bench::RawPgStatement>(
                s, raw, " ORDER BY Buchzeit NULLS FIRST, rowid");
        })->Unit(kMicrosecond);
    }
}

// Each operation: our layer on both engines, then SQLite directly, then libpq directly.
void RegisterOperation(const std::string& name, void (*layer)(benchmark::State&, Engine),
                       void (*sqlite)(benchmark::State&), void (*libpq)(benchmark::State&),
                       benchmark::TimeUnit unit, int iterations)
{
    // Every benchmark of an operation gets the same unit. A fixed iteration count is applied only
    // when `iterations` is above 0; with 0 the benchmark library chooses.
    auto setup = [=](benchmark::internal::Benchmark* b) {
        b->Unit(unit);
        if (iterations > 0)
            b->Iterations(iterations);
    };
    // The layer on each engine first, then Raw and Libpq, matching the naming "/Sqlite", "Raw...",
    // "Libpq...".
    bench::RegisterPerEngine(name, layer, setup);
    setup(benchmark::RegisterBenchmark(("Raw" + name).c_str(), sqlite));
    if (bench::Engines().size() > 1)
        setup(benchmark::RegisterBenchmark(("Libpq" + name).c_str(), libpq));
}

} // namespace

int main(int argc, char** argv)
{
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    // The growth first, while the 1,000,000 bookings are as made.
    RegisterScaling();
    // The round-trip floor is measured only when the server engine is present.
    if (bench::Engines().size() > 1)
        benchmark::RegisterBenchmark("LibpqRoundTrip", LibpqRoundTrip)->Unit(kMicrosecond);
    RegisterOperation("RangeWalkOnePersonMonth", RangeWalkOnePersonMonth, RawRangeWalkOnePersonMonth,
                      LibpqRangeWalkOnePersonMonth, kMicrosecond, 0);
    // Three fixed iterations, each already 100,000 lookups.
    RegisterOperation("FindKey100k", FindKey100k, RawFindKey100k, LibpqFindKey100k, kMillisecond, 3);
    // Two fixed iterations. Each one commits 100,000 rows into the shared databases, which is why
    // the scaling benchmarks were registered first.
    RegisterOperation("Append100k", Append100k, RawAppend100k, LibpqAppend100k, kMillisecond, 2);
    RegisterOperation("EditAndPost10k", EditAndPost10k, RawEditAndPost10k, LibpqEditAndPost10k,
                      kMillisecond, 3);
    RegisterOperation("RangeDeleteOnePersonMonth", RangeDeleteOnePersonMonth,
                      RawRangeDeleteOnePersonMonth, LibpqRangeDeleteOnePersonMonth, kMicrosecond, 0);
    // Runs all registered benchmarks in registration order.
    return bench::RunBenchmarks(argc, argv);
}
