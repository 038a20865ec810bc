// script_run.h: the report-script interpreter. It has no parse tree: it reads the script once,
// left to right, one character ahead, and carries each statement out as it reads it; a block that
// is not taken is read with execution off, so its syntax is checked too. Only the first error of a
// run counts; it ends the run and nothing is handed over.
#pragma once

#include "output/Oreport.h"
#include "output/command_stream.h"
#include "output/script_value.h"

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavor::output {

struct ScriptRunOptions
{
    bool Preview = true;
    int Copies = 1;
    bool DevelopMode = false;
};

// Lets the user stop a long run. Polled between statements, at every pass of a loop and inside
// the long work of one statement (a text measured in pieces, a running query): after ShowAfter
// seconds the progress window shows with "Abbruch"; from then on a poll lets the window take its
// events and tells whether "Abbruch" was pressed. Every poll reads the clock, so that a statement
// of seconds (a long text, a large picture) is followed by a poll that sees them: however few
// statements ran, "Abbruch" is offered on time and takes effect at the next poll.
class ScriptCancel
{
public:
    static constexpr double ShowAfter = 2.0;    // seconds
    static constexpr double EventsEvery = 0.05; // seconds between two turns of the window

    // `seconds` is a steady clock in seconds; without one the run cannot be stopped.
    explicit ScriptCancel(std::function<double()> seconds = {});
    // True once the run is to end.
    bool Poll() { return m_cancelled || PollClock(); }
    bool Cancelled() const { return m_cancelled; }
    // True when this token opened the progress window (the run closes it).
    bool Shown() const { return m_shown; }

private:
    bool PollClock();

    std::function<double()> m_seconds;
    double m_start = 0, m_lastEvents = 0;
    bool m_shown = false, m_cancelled = false;
};

// The run's error when the user stopped it.
inline constexpr const char* ScriptCancelledText = "Abbruch durch den Benutzer";

struct ScriptRunOutcome
{
    bool Failed = false;
    bool HandedOver = false;
    std::string ErrorText;
    int ErrorOffset = 0;
    int ErrorLine = 0;
    int ErrorColumn = 0;
};

// The text a failure outside the language gives a run: the exception's own, or a German one
// when memory ran out (std::bad_alloc says so in English).
std::string RunFailureText(const std::exception& e);
inline constexpr const char* OutOfMemoryText = "Nicht genügend Arbeitsspeicher für diesen Report";

// One run of the script `name` (ExecuteScript): records into the host's target, shows the first
// error, hands a good document over. Throws nothing that a script can cause.
ScriptRunOutcome ExecuteScript(ScriptHost& host, std::vector<std::string>& parameters,
                               const std::string& name, const ScriptRunOptions& options);

// The colour of a colour word (any case); empty for an unknown word.
std::optional<Color> ColorByName(std::string_view word);

// The next part of `line` (from the 1-based `position`) that fits `widthPixels` when measured by
// `measure`; `position` moves behind the part and the blanks after it.
std::u32string WrapTextPart(const std::u32string& line, int& position, double widthPixels,
                            const std::function<int(const std::u32string&)>& measure);

// A date written by a pattern: DD, MM, YY, YYYY (J for Y and T for D, any case).
std::string FormatDatePattern(double date, std::string_view pattern);

// The values that live from one run to the next for the whole program (FMIN, the alias key),
// and the variables of the last run.
struct ScriptProgramState
{
    double FMin = 0;
    std::string AliasKey;
};
ScriptProgramState& ScriptProgram();

} // namespace kavor::output
