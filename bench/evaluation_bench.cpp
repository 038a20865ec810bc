// The month evaluation of a whole company: 1,000 persons, March 2024 (21 working days), four
// bookings a working day, an active day procedure "TAG" of 20 lines run by the formula runtime.
// Beside it the same rows' plain reads and writes through the table layer, and with the SQLite C
// API and libpq directly, for the ratios. Each on SQLite and on the server ("/Sqlite",
// "/Postgres"). Targets: all persons under 5 s; within 10 times the plain reads and writes;
// memory flat; on a local server within 3 times the SQLite time.
#include "company.h"
#include "engines.h"
#include "raw_pg.h"
#include "raw_sqlite.h"

#include "day_fraction.h"
#include "db/table.h"
#include "recording/Rechnen.h"
#include "recording/auswert.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>

using namespace kavor;

namespace {

using bench::Engine;
using bench::Persons;

// Builds the company once per engine, on the first request, and keeps it in a function-local
// static map for the rest of the process. Every benchmark that asks for the same engine therefore
// shares one database, and each one sees the rows the others have written.
test::TestDatabase& Database(Engine engine)
{
    static std::map<Engine, std::unique_ptr<test::EvaluationFixture>> fixtures;
    // For an engine not seen before, operator[] inserts an empty pointer, which the next lines
    // fill.
    auto& fixture = fixtures[engine];
    if (!fixture)
        fixture = bench::MakeCompany(engine);
    return fixture->Db();
}

// On Linux ru_maxrss is the process's peak resident size in kilobytes. It only grows, so a later
// reading is never smaller than an earlier one.
long MaxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One "Alle auswerten" of March 2024; `failed` counts persons whose procedure failed.
void EvaluateOnce(db::Connection& c, bool withFormula, int& failed, long* rssAfter100)
{
    // A fixed "today" after the end of March makes every run evaluate the same finished month.
    const double today = test::At("2024-04-15");
    // The role map is built once per run and copied into each person's context below, instead of
    // being read again for every person.
    const auto roles = recording::BuildAccountRoleMap(c);
    recording::FormulaRuntime runtime(c);
    recording::RuntimeFormulaRunner runner(runtime, today);
    recording::MonthEvaluator evaluator(c);
    // Persons 1 to 1,000 are the PersNr values MakeCompany inserts.
    for (int p = 1; p <= Persons; ++p) {
        auto context = recording::MonthContext(p, 2024, 3, 0, today);
        context.AccountRoleMap = roles;
        context.Settings.RundenKommt = 7;
        // With withFormula false there is no formula runner, so that run measures the month
        // evaluation without the "TAG" procedure.
        context.Formula = withFormula ? &runner : nullptr;
        runtime.ClearFormulaTrace();
        // `failed` is a reference that only ever grows, so it adds up failures over every call
        // that receives it.
        failed += evaluator.EvaluatePersonMonth(context).FormulaFailed;
        // The peak after the 100th person, set beside the peak after all persons, shows whether
        // memory grows with the number of persons. The untimed first run passes null and takes no
        // reading.
        if (p == 100 && rssAfter100)
            *rssAfter100 = MaxRssKb();
    }
}

// A re-run, as the clerk's second "Alle auswerten": the first one (untimed) has cut the
// bookings to the minute and made the month's rows.
void EvaluateAllPersons(benchmark::State& state, Engine engine)
{
    auto& db = Database(engine);
    auto& c = db.Connection();
    long rssAfter100 = 0;
    int failed = 0;
    // Static, so the first evaluation happens once per engine in the process. The Arg(1) and
    // Arg(0) runs are separate calls, and the second one finds the first evaluation already done.
    static std::map<Engine, bool> evaluatedOnce;
    if (!evaluatedOnce[engine]) {
        // The untimed first run shares `failed` with the timed runs. For example, one failing
        // person counts 3 over this run and two iterations with the procedure.
        EvaluateOnce(c, true, failed, nullptr);
        evaluatedOnce[engine] = true;
    }
    // range(0) is the Arg given at registration: 1 runs the procedure, 0 runs without it.
    for (auto _ : state)
        EvaluateOnce(c, state.range(0) != 0, failed, &rssAfter100);
    state.counters["persons"] = Persons;
    state.counters["formula_failed"] = failed;
    state.counters["maxrss_kb_after_100"] = static_cast<double>(rssAfter100);
    // Read after every iteration, so this is the peak of the whole benchmark so far.
    state.counters["maxrss_kb_after_all"] = static_cast<double>(MaxRssKb());
}

// The rows an evaluation reads and writes, through the table layer with no rule applied: the
// person, the month's bookings, the absences, the day rows deleted and written (each written
// again and read back, as the day procedure does), the month row, text and terminal lines.
void PlainReadsAndWrites(benchmark::State& state, Engine engine)
{
    auto& db = Database(engine);
    auto& c = db.Connection();
    // The date value of 2024-03-01. The ranges and day rows below count in days from it.
    const double start = *EncodeDate(2024, 3, 1);
    // Two objects over k_tag: `days` writes full rows, and `dayKeys` only finds and deletes rows.
    db::Table person(c, "prs_main.adt"), bookings(c, "buch.adt"), absences(c, "url_item.adt"),
        days(c, "k_tag.adt"), months(c, "k_mon.adt"), texts(c, "k_mon_text.adt"),
        terminal(c, "term_saldo.adt"), errors(c, "k_tag_err.adt"), dayKeys(c, "k_tag.adt");
    dayKeys.SetDeclaredFields({"Persnr", "Datum"}); // deleting reads no account columns
    // Index fields are set before Open. The SetRange keys below give their values in this field
    // order.
    dayKeys.SetIndexFieldNames("PERSNR;DATUM");
    person.SetIndexFieldNames("PERSNR");
    bookings.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    absences.SetIndexFieldNames("PERSNR;TAGVON");
    days.SetIndexFieldNames("PERSNR;DATUM");
    months.SetIndexFieldNames("PERSNR;DATUM");
    texts.SetIndexFieldNames("PERSNR;DATUM;LFDNR");
    terminal.SetIndexFieldNames("ID;POS");
    errors.SetIndexFieldNames("PERSNR;DATUM");
    for (auto* t :
         {&person, &bookings, &absences, &days, &months, &texts, &terminal, &errors, &dayKeys})
        t->Open();
    for (auto _ : state) {
        // p runs from 1000001 to 1001000. Person and bookings are read with p - 1000000, so they
        // are the company's rows. The day, month, text and error rows are written under p itself,
        // above the numbers MakeCompany gives. For example, p = 1000001 reads person 1's bookings
        // and writes k_tag rows for Persnr 1000001.
        for (int p = 1000001; p <= 1000000 + Persons; ++p) {
            // One transaction per person, committed at the end of the loop body.
            db::Transaction tx(c);
            person.FindKey({p - 1000000});
            benchmark::DoNotOptimize(person.FieldByName("Modell1").AsInteger());
            // The range runs from two days before March 1 to 33 days after it, so it covers the
            // whole month's bookings.
            bookings.SetRange({p - 1000000, start - 2}, {p - 1000000, start + 33});
            for (bookings.First(); !bookings.Eof(); bookings.Next())
                benchmark::DoNotOptimize(bookings.FieldByName("Buchzeit").AsFloat());
            absences.SetRange({p, start - 400}, {p, start + 31});
            for (absences.First(); !absences.Eof(); absences.Next()) { }
            errors.SetRange({p}, {p});
            // There is no Next: the loop depends on Delete leaving the cursor on the following row
            // or at Eof.
            for (errors.First(); !errors.Eof();)
                errors.Delete();
            dayKeys.SetRange({p, start}, {p, start + 31});
            for (dayKeys.First(); !dayKeys.Eof();)
                dayKeys.Delete();
            // d = 0 to 30 gives March 1 to 31, with WTagnr cycling through 1 to 7.
            for (int d = 0; d < 31; ++d) {
                days.Append();
                days.FieldByName("Persnr").SetAsInteger(p);
                days.FieldByName("Datum").SetAsDateTime(start + d);
                days.FieldByName("WTagnr").SetAsInteger(1 + d % 7);
                days.FieldByName("Wochentag").SetAsString("Mo");
                days.FieldByName("Zeitmodell").SetAsString("Normal");
                for (int k = 1; k <= 12; ++k)
                    days.FieldByName((k < 10 ? "K0" : "K") + std::to_string(k)).SetAsFloat(k);
                PostNormalized(days);
                // Finding the row just posted, editing K24 and reading it back repeats the
                // write-then-read a day procedure does on each day row.
                days.FindKey({p, start + d});
                days.Edit();
                days.FieldByName("K24").SetAsFloat(1);
                days.Post();
                days.FindKey({p, start + d});
                benchmark::DoNotOptimize(days.FieldByName("K24").AsFloat());
            }
            // In the first iteration the month row is appended. In the second it already exists
            // and is edited.
            if (!months.FindKey({p, start})) {
                months.Append();
                months.FieldByName("Persnr").SetAsInteger(p);
                months.FieldByName("Datum").SetAsDateTime(start);
            } else {
                months.Edit();
            }
            for (int k = 1; k <= 14; ++k)
                months.FieldByName((k < 10 ? "K0" : "K") + std::to_string(k)).SetAsFloat(k);
            PostNormalized(months);
            texts.SetRange({p, start}, {p, start});
            for (texts.First(); !texts.Eof();)
                texts.Delete();
            texts.CancelRange();
            for (int line = 1; line <= 6; ++line) {
                texts.Append();
                texts.FieldByName("Persnr").SetAsInteger(p);
                texts.FieldByName("Datum").SetAsDateTime(start);
                texts.FieldByName("Lfdnr").SetAsInteger(line);
                texts.FieldByName("Text").SetAsString("Zeile");
                PostNormalized(texts);
            }
            tx.Commit();
        }
    }
    state.counters["persons"] = Persons;
}

// The same reads and writes with the SQLite C API or libpq used directly, side by side in this
// process (Db and Statement are RawDb and RawStatement or RawPg and RawPgStatement):
// per person one transaction that reads the person, the month's bookings, the absences, the
// previous month's row and the leave balance, deletes the person's error rows, the month's day
// rows and text lines and the card's terminal lines, and writes 31 day rows (the columns the
// evaluation fills), the month row, its text and terminal lines. No rule is applied.
template <class Db, class Statement>
void RawReadsAndWrites(benchmark::State& state, Db& raw)
{
    // day(d) is the ISO date d days after March 1. day(30) is March 31, and day(-2) is February
    // 28, because 2024 is a leap year.
    const auto day = [](int d) { return DateToISO(*EncodeDate(2024, 3, 1) + d); };
    std::string dayColumns = "Persnr, Datum, WTagnr, Wochentag, Status, Zeitmodell, Modell, Beginn, "
                             "BeginnR, Ende, EndeR, KernB, KernE, Regelb, RegelE, Fehler";
    std::string dayMarks = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
    std::string monthSets;
    // This adds K01 to K99: the day insert gets 16 + 99 = 115 columns and markers. monthSets gets
    // 99 markers, so the rowid in its WHERE clause is parameter 100.
    for (int k = 1; k <= 99; ++k) {
        const std::string name = (k < 10 ? "K0" : "K") + std::to_string(k);
        dayColumns += ", " + name;
        dayMarks += ", ?";
        monthSets += (k > 1 ? ", " : "") + name + " = ?";
    }
    Statement person(raw, "SELECT * FROM prs_main WHERE PersNr = ?");
    Statement bookings(raw, "SELECT rowid, Buchzeit, Buchart, Konto, Wert FROM buch WHERE "
                            "PersNr = ? AND Buchzeit >= ? AND Buchzeit <= ? ORDER BY "
                            "PersNr, Buchzeit, ID");
    Statement absences(raw, "SELECT * FROM url_item WHERE Persnr = ? AND TagVon >= ? AND "
                            "TagVon <= ? ORDER BY Persnr, TagVon");
    Statement deleteErrors(raw, "DELETE FROM k_tag_err WHERE Persnr = ?");
    Statement deleteDays(raw, "DELETE FROM k_tag WHERE Persnr = ? AND Datum >= ? AND Datum <= ?");
    Statement deleteTexts(raw, "DELETE FROM k_mon_text WHERE Persnr = ? AND Datum = ?");
    Statement deleteTerminal(raw, "DELETE FROM term_saldo WHERE ID = ?");
    Statement insertDay(raw, "INSERT INTO k_tag (" + dayColumns + ") VALUES (" + dayMarks + ")");
    Statement previous(raw, "SELECT * FROM k_mon WHERE Persnr = ? AND Datum = ?");
    Statement leave(raw, "SELECT * FROM url_main WHERE Jahr = ? AND PersNr = ?");
    Statement month(raw, "SELECT rowid FROM k_mon WHERE Persnr = ? AND Datum = ?");
    Statement updateMonth(raw, "UPDATE k_mon SET " + monthSets + " WHERE rowid = ?");
    // The suffix from `raw` lets LastInsertRowId below return the id of the inserted month row.
    Statement insertMonth(raw, "INSERT INTO k_mon (Persnr, Datum) VALUES (?, ?)" + raw.ReturningRowId());
    Statement insertText(raw, "INSERT INTO k_mon_text (Lfdnr, Persnr, Datum, Wert, Text, "
                              "Einheit) VALUES (?, ?, ?, ?, ?, ?)");
    Statement insertTerminal(raw, "INSERT INTO term_saldo (ID, Pos, Text) VALUES (?, ?, ?)");
    // Booking times carry a clock time, so the range is written as February 28 to April 2 at
    // midnight. The day and text rows use bare dates.
    const std::string first = day(0), last = day(30), start = day(-2) + " 00:00:00.000",
                      end = day(32) + " 00:00:00.000";
    double sink = 0;
    for (auto _ : state) {
        for (int p = 1; p <= Persons; ++p) {
            // Paired with Exec("COMMIT") at the end of the person.
            raw.Begin();
            person.Get();
            person.Bind(1, sqlite3_int64 {p});
            while (person.Step())
                sink += person.ReadRow();
            bookings.Get();
            bookings.Bind(1, sqlite3_int64 {p});
            bookings.Bind(2, start);
            bookings.Bind(3, end);
            while (bookings.Step())
                sink += bookings.ReadRow();
            absences.Get();
            absences.Bind(1, sqlite3_int64 {p});
            absences.Bind(2, day(-400));
            absences.Bind(3, last);
            while (absences.Step())
                sink += absences.ReadRow();
            deleteErrors.Get();
            deleteErrors.Bind(1, sqlite3_int64 {p});
            deleteErrors.Step();
            deleteDays.Get();
            deleteDays.Bind(1, sqlite3_int64 {p});
            deleteDays.Bind(2, first);
            deleteDays.Bind(3, last);
            deleteDays.Step();
            deleteTexts.Get();
            deleteTexts.Bind(1, sqlite3_int64 {p});
            deleteTexts.Bind(2, first);
            deleteTexts.Step();
            for (int d = 0; d < 31; ++d) {
                insertDay.Get();
                // Parameter 16 (Fehler) and K13 to K99 are never bound, so clearing the bindings
                // makes them null for every day instead of keeping the previous day's values.
                insertDay.ClearBindings();
                insertDay.Bind(1, sqlite3_int64 {p});
                insertDay.Bind(2, day(d));
                insertDay.Bind(3, sqlite3_int64 {1 + d % 7});
                insertDay.Bind(4, std::string("Mo"));
                insertDay.Bind(5, sqlite3_int64 {0});
                insertDay.Bind(6, std::string("Normal"));
                insertDay.Bind(7, sqlite3_int64 {1});
                // Parameters 8 to 15 are Beginn through RegelE.
                for (int t = 8; t <= 15; ++t)
                    insertDay.Bind(t, std::string("07:56:00"));
                // K01 to K12 are parameters 17 to 28, with values 8.5 to 19.5.
                for (int k = 1; k <= 12; ++k)
                    insertDay.Bind(16 + k, 7.5 + k);
                insertDay.Step();
            }
            previous.Get();
            previous.Bind(1, sqlite3_int64 {p});
            // Reads February's month row, the row before the one written.
            previous.Bind(2, DateToISO(*EncodeDate(2024, 2, 1)));
            while (previous.Step())
                sink += previous.ReadRow();
            leave.Get();
            leave.Bind(1, sqlite3_int64 {2024});
            leave.Bind(2, sqlite3_int64 {p});
            while (leave.Step())
                sink += leave.ReadRow();
            month.Get();
            month.Bind(1, sqlite3_int64 {p});
            month.Bind(2, first);
            sqlite3_int64 monthRow = 0;
            // The month row's id comes either from the existing row or from the insert just made.
            // In the first iteration the insert runs; in the second the row is found.
            if (month.Step()) {
                monthRow = month.Int64(0);
            } else {
                insertMonth.Get();
                insertMonth.Bind(1, sqlite3_int64 {p});
                insertMonth.Bind(2, first);
                insertMonth.Step();
                monthRow = raw.LastInsertRowId(insertMonth);
            }
            updateMonth.Get();
            // K01 to K14 get 101 to 114, and K15 to K99 are set to null.
            for (int k = 1; k <= 99; ++k) {
                if (k <= 14)
                    updateMonth.Bind(k, 100.0 + k);
                else
                    updateMonth.BindNull(k);
            }
            updateMonth.Bind(100, monthRow);
            updateMonth.Step();
            for (int line = 1; line <= 6; ++line) {
                insertText.Get();
                insertText.Bind(1, sqlite3_int64 {line});
                insertText.Bind(2, sqlite3_int64 {p});
                insertText.Bind(3, first);
                insertText.Bind(4, 1.5 * line);
                insertText.Bind(5, std::string("Zeile"));
                insertText.Bind(6, std::string("Std"));
                insertText.Step();
            }
            // Matches Kartennr 'K' || i from MakeCompany, so person 7's card is "K7".
            const std::string card = "K" + std::to_string(p);
            deleteTerminal.Get();
            deleteTerminal.Bind(1, card);
            deleteTerminal.Step();
            for (int pos = 1; pos <= 5; ++pos) {
                insertTerminal.Get();
                insertTerminal.Bind(1, card);
                insertTerminal.Bind(2, sqlite3_int64 {pos});
                insertTerminal.Bind(3, std::string("Saldo 1,50"));
                insertTerminal.Step();
            }
            raw.Exec("COMMIT");
        }
    }
    // Summing every row read into `sink` and passing it here keeps the reads from being dropped as
    // unused.
    benchmark::DoNotOptimize(sink);
    state.counters["persons"] = Persons;
}

void RawSqlite(benchmark::State& state)
{
    // Opens the SQLite file behind the same database the table-layer benchmarks use.
    bench::RawDb raw(Database(Engine::Sqlite).Folder() / "Daten" / "kavor.db");
    RawReadsAndWrites<bench::RawDb, bench::RawStatement>(state, raw);
}

void RawLibpq(benchmark::State& state)
{
    bench::RawPg raw(Database(Engine::Postgres).ConnectPath().string());
    RawReadsAndWrites<bench::RawPg, bench::RawPgStatement>(state, raw);
}

} // namespace

int main(int argc, char** argv)
{
    using benchmark::kMillisecond;
    // Each engine gets two runs, Arg(1) with the procedure and Arg(0) without, each fixed at two
    // timed iterations.
    bench::RegisterPerEngine("EvaluateAllPersons", EvaluateAllPersons,
                             [](auto* b) { b->Arg(1)->Arg(0)->Unit(kMillisecond)->Iterations(2); });
    bench::RegisterPerEngine("PlainReadsAndWrites", PlainReadsAndWrites,
                             [](auto* b) { b->Unit(kMillisecond)->Iterations(2); });
    benchmark::RegisterBenchmark("RawSqlite", RawSqlite)->Unit(kMillisecond)->Iterations(2);
    // RawLibpq is registered only when the server is among the engines. Engines() prints its skip
    // line at most once, because of its static flag.
    if (bench::Engines().size() > 1)
        benchmark::RegisterBenchmark("RawLibpq", RawLibpq)->Unit(kMillisecond)->Iterations(2);
    return bench::RunBenchmarks(argc, argv);
}
