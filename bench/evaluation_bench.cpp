// The month evaluation of a whole company: 1,000 persons, March 2024 (21 working days), four
// bookings a working day, an active day procedure "TAG" of 20 lines run by the formula runtime.
// Beside it the same rows' plain reads and writes through the table layer, for the ratio.
// Targets: all persons under 5 s; within 10 times the plain reads and writes; memory flat.
#include "../tests/recording/evaluation_fixture.h"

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

constexpr int Persons = 1000;

const char* const DayProcedure = R"(H10 = 0;
WENN WOCHENTAG >= 6 {
  H10 = 1;
};
WENN ENDE > 16 {
  H11 = ENDE - 16;
} SONST {
  H11 = 0;
};
AUSZ = H11;
H12 = IST + UEBER;
WENN H12 > 9 {
  H13 = H12 - 9;
} SONST {
  H13 = 0;
};
H14 = ANWESEND - H12;
WENN H14 < 0 { H14 = 0; };
H15 = SOLL - IST;
RUNDEVIERTEL H15;
H16 = H15 * 2 + H10 + H13;)";

// The company of the evaluation tests (its accounts and the day model "Normal"), then 1,000
// persons with a month of bookings and an active "TAG" procedure.
test::TestDatabase& Database()
{
    static std::unique_ptr<test::EvaluationFixture> fixture;
    if (fixture)
        return fixture->Db();
    fixture = std::make_unique<test::EvaluationFixture>();
    auto& c = fixture->Connection();
    c.ExecSQL("UPDATE zm_form SET text = '" + std::string(DayProcedure)
              + "', Aktiv = 1 WHERE Bezeichnung = 'TAG'");
    c.ExecSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
              + std::to_string(Persons)
              + ") INSERT INTO prs_main (PersNr, Name, Modell1, Kartennr, Aktiv) "
                "SELECT i, 'Person ' || i, 1, 'K' || i, 1 FROM n");
    // Four bookings on each working day of March 2024: come, pause, come, go.
    c.ExecSQL("WITH RECURSIVE d(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM d WHERE k < 30), "
              "w(day) AS (SELECT date('2024-03-01', '+' || k || ' days') FROM d "
              "WHERE strftime('%w', date('2024-03-01', '+' || k || ' days')) NOT IN ('0', '6')), "
              "p(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM p WHERE i < "
              + std::to_string(Persons)
              + "), b(t, art) AS (VALUES ('07:56:30', 1), ('12:01:00', 3), ('12:31:00', 1), "
                "('16:45:10', 2)) "
                "INSERT INTO buch (PersNr, Buchzeit, Buchart) "
                "SELECT i, day || ' ' || t || '.000', art FROM p, w, b");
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
