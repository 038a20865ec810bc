// The month evaluation of a whole company: 1,000 persons, March 2024 (21 working days), four
// bookings a working day, an active day procedure "TAG" of 20 lines run by the formula runtime.
// Beside it the same rows' plain reads and writes through the table layer, for the ratio.
// Targets: all persons under 5 s; within 10 times the plain reads and writes; memory flat.
#include "company.h"

#include "day_fraction.h"
#include "db/table.h"
#include "recording/Rechnen.h"
#include "recording/auswert.h"
#include "shell/adsutils.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <string>

using namespace kavor;

namespace {

using bench::Persons;

test::TestDatabase& Database()
{
    static std::unique_ptr<test::EvaluationFixture> fixture;
    if (!fixture)
        fixture = bench::MakeCompany();
    return fixture->Db();
}

long MaxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void EvaluateAllPersons(benchmark::State& state)
{
    auto& db = Database();
    auto& c = db.Connection();
    const double today = test::At("2024-04-15");
    const auto roles = recording::BuildAccountRoleMap(c);
    long rssAfter100 = 0;
    int failed = 0;
    for (auto _ : state) {
        recording::FormulaRuntime runtime(c);
        recording::RuntimeFormulaRunner runner(runtime, today);
        recording::MonthEvaluator evaluator(c);
        for (int p = 1; p <= Persons; ++p) {
            auto context = recording::MonthContext(p, 2024, 3, 0, today);
            context.AccountRoleMap = roles;
            context.Settings.RundenKommt = 7;
            context.Formula = state.range(0) ? &runner : nullptr;
            runtime.ClearFormulaTrace();
            failed += evaluator.EvaluatePersonMonth(context).FormulaFailed;
            if (p == 100)
                rssAfter100 = MaxRssKb();
        }
    }
    state.counters["persons"] = Persons;
    state.counters["formula_failed"] = failed;
    state.counters["maxrss_kb_after_100"] = static_cast<double>(rssAfter100);
    state.counters["maxrss_kb_after_all"] = static_cast<double>(MaxRssKb());
}
BENCHMARK(EvaluateAllPersons)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

// The rows an evaluation reads and writes, through the table layer with no rule applied: the
// person, the month's bookings, the absences, the day rows deleted and written (each written
// again and read back, as the day procedure does), the month row, text and terminal lines.
void PlainReadsAndWrites(benchmark::State& state)
{
    auto& db = Database();
    auto& c = db.Connection();
    const double start = *EncodeDate(2024, 3, 1);
    db::Table person(c, "prs_main.adt"), bookings(c, "buch.adt"), absences(c, "url_item.adt"),
        days(c, "k_tag.adt"), months(c, "k_mon.adt"), texts(c, "k_mon_text.adt"),
        terminal(c, "term_saldo.adt"), errors(c, "k_tag_err.adt"), dayKeys(c, "k_tag.adt");
    dayKeys.SetDeclaredFields({"Persnr", "Datum"}); // deleting reads no account columns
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
        for (int p = 1000001; p <= 1000000 + Persons; ++p) {
            db::Transaction tx(c);
            person.FindKey({p - 1000000});
            benchmark::DoNotOptimize(person.FieldByName("Modell1").AsInteger());
            bookings.SetRange({p - 1000000, start - 2}, {p - 1000000, start + 33});
            for (bookings.First(); !bookings.Eof(); bookings.Next())
                benchmark::DoNotOptimize(bookings.FieldByName("Buchzeit").AsFloat());
            absences.SetRange({p, start - 400}, {p, start + 31});
            for (absences.First(); !absences.Eof(); absences.Next()) { }
            errors.SetRange({p}, {p});
            for (errors.First(); !errors.Eof();)
                errors.Delete();
            dayKeys.SetRange({p, start}, {p, start + 31});
            for (dayKeys.First(); !dayKeys.Eof();)
                dayKeys.Delete();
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
                days.FindKey({p, start + d});
                days.Edit();
                days.FieldByName("K24").SetAsFloat(1);
                days.Post();
                days.FindKey({p, start + d});
                benchmark::DoNotOptimize(days.FieldByName("K24").AsFloat());
            }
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
BENCHMARK(PlainReadsAndWrites)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
