// Two workstations on one data folder, as real processes: one runs "Alle auswerten" for the
// company's 1,000 persons again and again, the other adds 6,000 bookings meanwhile (each with
// its change-log row, as the booking window does). Reports failed bookings, the longest wait
// for a booking, the evaluator's longest person-month transaction, and checks that every
// booking has its log row. A plain main: run it by hand, it takes about a minute. With
// "--server" (or KAVOR_TEST_ENGINE=postgres) both work on one database on the test server that
// KAVOR_TEST_PG names instead of a data folder.
#include "company.h"

#include "child_process.h"

#include "db/query.h"
#include "db/table.h"
#include "recording/Rechnen.h"
#include "recording/auswert.h"
#include "recording/buchen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kavor;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The evaluating workstation on `connectPath`: all persons, March 2024, until the file "stop"
// appears in `folder`.
int Evaluate(const std::filesystem::path& connectPath, const std::filesystem::path& folder)
{
    db::Connection c;
    test::PointAt(c, connectPath);
    const double today = test::At("2024-04-15");
    const auto roles = recording::BuildAccountRoleMap(c);
    recording::FormulaRuntime runtime(c);
    recording::RuntimeFormulaRunner runner(runtime, today);
    recording::MonthEvaluator evaluator(c);
    Say("bereit");
    int rounds = 0, personMonths = 0;
    double longest = 0;
    while (!std::filesystem::exists(folder / "stop")) {
        for (int p = 1; p <= bench::Persons && !std::filesystem::exists(folder / "stop"); ++p) {
            auto context = recording::MonthContext(p, 2024, 3, 0, today);
            context.AccountRoleMap = roles;
            context.Formula = &runner;
            runtime.ClearFormulaTrace();
            const auto start = Clock::now();
            evaluator.EvaluatePersonMonth(context);
            longest = std::max(longest, Ms(Clock::now() - start));
            ++personMonths;
        }
        ++rounds;
    }
    Say("Auswertungen " + std::to_string(personMonths) + " Personenmonate in " + std::to_string(rounds)
        + " Durchläufen, längste Transaktion " + std::to_string(longest) + " ms");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "evaluate")
        return Evaluate(argv[2], argv[3]);

    test::Engine engine = test::DefaultEngine();
    if (argc >= 2 && std::string(argv[1]) == "--server")
        engine = test::Engine::Postgres;
    if (const std::string why = test::Unavailable(engine); !why.empty()) {
        Say(why);
        return 1;
    }
    auto company = bench::MakeCompany(engine);
    auto& c = company->Connection();
    const auto folder = company->Db().Folder();
    Say(std::string("Datenbank: ") + (engine == test::Engine::Postgres ? "Server" : "Datenordner"));
    test::ChildProcess evaluator(std::filesystem::read_symlink("/proc/self/exe").string(),
                                 {"evaluate", company->Db().ConnectPath().string(), folder.string()});
    if (evaluator.ReadLine() != "bereit") {
        Say("Der auswertende Arbeitsplatz startet nicht");
        return 1;
    }
    constexpr int Bookings = 6000;
    const BookingChange change {1, test::At("2024-04-15"), "Last"};
    int failed = 0;
    std::string firstFailure;
    double longest = 0;
    const auto start = Clock::now();
    for (int i = 0; i < Bookings; ++i) {
        const int persNr = i % bench::Persons + 1;
        const double when = test::At("2024-04-01 06:00") + (i / bench::Persons) / 1440.0;
        db::Table buch(c, "buch.adt");
        buch.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
        const auto begin = Clock::now();
        try {
            const auto booked = AddBooking(buch, {persNr, when, BuchartKommt, {}, 0}, change);
            if (!booked) {
                if (failed++ == 0)
                    firstFailure = booked.Error();
            }
        } catch (const std::exception& e) {
            if (failed++ == 0)
                firstFailure = e.what();
        }
        longest = std::max(longest, Ms(Clock::now() - begin));
    }
    const double total = Ms(Clock::now() - start);
    std::ofstream(folder / "stop").put('\n');
    const std::string evaluated = evaluator.ReadLine();
    evaluator.Wait();

    db::Query q(c);
    q.SetSQL("SELECT count(*), sum(CASE WHEN EXISTS (SELECT 1 FROM buchedit e WHERE e.Persnr = "
             "b.PersNr AND e.AenderID = b.AID) THEN 0 ELSE 1 END) FROM buch b WHERE Buchzeit >= "
             "'2024-04-01'");
    q.Open();
    Say("Buchungen: " + std::to_string(Bookings) + " versucht, " + std::to_string(failed)
        + " fehlgeschlagen" + (failed ? " (" + firstFailure + ")" : std::string()));
    Say("gespeichert " + q.FieldAt(0).AsString() + ", ohne Protokollzeile " + q.FieldAt(1).AsString());
    Say("Zeit " + std::to_string(total) + " ms, längste Buchung " + std::to_string(longest) + " ms");
    Say(evaluated);
    return failed == 0 && q.FieldAt(1).AsInteger() == 0 ? 0 : 1;
}
