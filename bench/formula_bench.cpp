// The day procedure run on a month of day rows for 1,000 persons (22,000 rows), the rows in
// memory: interpretation alone, trace off as with the formula window closed. Target: under 1 s.
#include "recording/formula.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kavor::recording;

namespace {

constexpr int Rows = 22000;

// A day procedure of 50 lines in the shape procedures have: accounts by name, conditions on the
// day code and the presence, rounding, helper values.
const char* const DayProcedure = R"(% Tagesverfahren: Zuschläge und Rundung %
H10 = 0;
WENN WOCHENTAG >= 6 {
  WOCHENENDE = ANWESEND;
  H10 = 1;
};
WENN WOCHENTAG >= 8 {
  FEIERTAG = ANWESEND * 1,5;
  H10 = 2;
} SONST {
  FEIERTAG = 0;
};
WENN (ENDE > 20) UND (H10 = 0) {
  NACHT = ENDE - 20;
  WENN NACHT > 4 { NACHT = 4; };
} SONST {
  NACHT = 0;
};
WENN BEGINN < 6 {
  FRUEH = 6 - BEGINN;
};
IST = ANWESEND;
WENN IST > 6 {
  PAUSE = 0,5;
  WENN IST > 9 { PAUSE = 0,75; };
  IST = IST - PAUSE;
};
SALDO = IST - SOLL;
RUNDEVIERTEL SALDO;
WENN SALDO > 2 {
  UEBER = SALDO - 2;
  SALDO = 2;
} SONST {
  UEBER = 0;
};
% Prämie nach Modell %
WENN MODELL = 4 {
  PRAEMIE = IST * 0,1;
  RUNDEHALB PRAEMIE;
};
H11 = H11 + IST;
H12 = H12 + 1;
WENN H12 > 22 { H12 = 0; H11 = 0; };
F20 = F01 + F02 + F03;
F21 = (F20 / 3) * 2;
WENN (F21 < 0) ODER (F21 > 100) {
  F21 = 0;
};
RUNDE F21;
F22 = IST - F21 / 8;
F23 = 1.3.2024;
% Ende %
)";

class MemoryHost : public FormulaHost
{
public:
    std::array<std::optional<double>, 100> row{};
    std::map<std::string, int, std::less<>> accounts{
        {"WOCHENENDE", 1}, {"FEIERTAG", 2}, {"NACHT", 3}, {"FRUEH", 4}, {"IST", 5},
        {"PAUSE", 6},      {"SALDO", 7},    {"SOLL", 8},  {"UEBER", 9}, {"PRAEMIE", 10},
    };

    double GetColumn(FormulaRow, int column) override { return row[column].value_or(0); }
    std::optional<std::string> SetColumn(int column, double value) override
    {
        row[column] = value;
        return std::nullopt;
    }
    void ClearColumn(int column) override { row[column].reset(); }
    std::optional<int> FindAccount(std::string_view name) override
    {
        const auto it = accounts.find(name);
        return it == accounts.end() ? std::nullopt : std::optional<int>(it->second);
    }
    bool Tracing() const override { return false; }
    void Trace(std::string_view) override { }
    void Error(std::string_view, int, int) override { ++errors; }
    int errors = 0;
};

void DayProcedureOnAMonthOfRows(benchmark::State& state)
{
    std::vector<std::array<std::optional<double>, 100>> rows(Rows);
    for (int i = 0; i < Rows; ++i) {
        rows[static_cast<size_t>(i)][8] = 8;
        rows[static_cast<size_t>(i)][1] = i % 7;
    }
    MemoryHost host;
    HelperValues helpers;
    for (auto _ : state) {
        for (int i = 0; i < Rows; ++i) {
            host.row = rows[static_cast<size_t>(i)];
            FormulaContext context;
            context.personNr = i / 22 + 1;
            context.dayCode = i % 12 + 1;
            context.date = 45352 + i % 22;
            context.model = i % 5;
            context.begin = 5.5 + (i % 4);
            context.end = 14 + (i % 9);
            context.present = context.end - context.begin;
            context.today = 45400;
            // The runtime splits the stored text once per run, as measured here.
            const auto lines = SplitFormulaLines(DayProcedure);
            InterpretFormula(lines, context, helpers, host);
        }
    }
    if (host.errors != 0)
        state.SkipWithError("the procedure reported an error");
}
BENCHMARK(DayProcedureOnAMonthOfRows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
