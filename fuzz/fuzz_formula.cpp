// Any text as a calculation procedure, in day and in month mode: the interpreter must end with
// a result or one error, never crash, hang or read out of bounds. A run is bounded in steps, as
// "Abbruch" bounds an evaluation.
#include "recording/formula.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace kavor::recording;

namespace {

class FuzzHost : public FormulaHost
{
public:
    std::array<double, 100> current{};
    int errors = 0;

    double GetColumn(FormulaRow row, int column) override
    {
        if (column < 1 || column > 99)
            __builtin_trap();
        return row == FormulaRow::Current ? current[static_cast<std::size_t>(column)] : 1.5;
    }
    std::optional<std::string> SetColumn(int column, double value) override
    {
        if (column < 1 || column > 99)
            __builtin_trap();
        current[static_cast<std::size_t>(column)] = value;
        return std::nullopt;
    }
    void ClearColumn(int column) override
    {
        if (column < 1 || column > 99)
            __builtin_trap();
        current[static_cast<std::size_t>(column)] = 0;
    }
    std::optional<int> FindAccount(std::string_view name) override
    {
        if (name == "URLAUB")
            return 3;
        return std::nullopt;
    }
    bool Tracing() const override { return true; }
    void Trace(std::string_view) override {}
    // A run of more steps than this is stopped as "Abbruch" stops an evaluation: loops of a
    // thousand rounds each, nested, are the language's own (a million rounds: half a minute
    // under the sanitizers), and the fuzzer looks for crashes and hangs of the reader, not for
    // them. The interpreter asks every FormulaPollSteps steps.
    static constexpr int MaxSteps = 1 << 16;
    int polls = 0;
    bool CancelRequested() override { return ++polls * FormulaPollSteps >= MaxSteps; }
    void Error(std::string_view, int, int) override
    {
        // The run's first and only error.
        if (++errors > 1)
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto lines = SplitFormulaLines(text);
    for (const bool month : {false, true}) {
        FormulaContext context;
        context.monthMode = month;
        context.personNr = 7;
        context.dayCode = month ? 0 : 3;
        context.date = 45357; // 2024-03-06
        context.month = 3;
        context.year = 2024;
        context.model = month ? 0 : 1;
        context.begin = 7.5;
        context.end = 16.25;
        context.present = 8.75;
        context.annualLeave = 30;
        context.remainingLeave = 4.5;
        context.prevMonthFound = true;
        context.today = 45357;
        HelperValues helpers;
        FuzzHost host;
        InterpretFormula(lines, context, helpers, host);
    }
    return 0;
}
