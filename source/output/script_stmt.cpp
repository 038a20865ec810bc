// The run of a report script (levels, errors, trace, hand-over) and its statements of structure,
// control flow and assignment; the keyword table sends the others to their files.
#include "output/script_interp.h"

#include "db/connection.h"
#include "output/script_data.h"
#include "shell/Funcs.h"
#include "shell/divdialogs.h"
#include "shell/error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <stdexcept>

namespace kavor::output {

// A script that calls itself ends with an error, not with the machine's stack.
static constexpr int MaxLevels = 20;

// Empties every element of the H, A and B arrays; RunLevel calls this at level 0 only, so a called
// script sees and changes the caller's values.
void ScriptVariables::Clear()
{
    for (auto* array : {&H, &A, &B})
        for (auto& v : *array)
            ClearExVar(v);
}

// One set of variables for the whole program, made on first use. It keeps its values after a run
// until the next top-level run clears it.
ScriptVariables& ScriptVars()
{
    static ScriptVariables vars;
    return vars;
}

// The program-wide values that outlast a run (FMIN, the alias key). Nothing here resets them
// between runs.
ScriptProgramState& ScriptProgram()
{
    static ScriptProgramState state;
    return state;
}

// The constructor wires the cancel token into the data slots and the document measurer. The
// destructor must undo the measurer's hook, because the lambda holds `this` and the measurer
// belongs to the host, which outlives the interpreter.
ScriptInterpreter::ScriptInterpreter(ScriptHost& host, std::vector<std::string>& parameters,
                                     const ScriptRunOptions& options)
    : m_host(host)
    , m_counting(*host.Target)
    , m_out(m_counting)
    , m_cancel(host.Seconds)
    , m_params(parameters)
    , m_options(options)
    , m_data(std::make_unique<DataSlots>(*host.Connection))
{
    // A running query asks too, and so does the document measuring a long text: "Abbruch" also
    // stops a statement that takes long by itself.
    m_data->cancelled = [this] { return m_cancel.Poll(); };
    // A limit of zero or less keeps the data slots' own default.
    if (host.StatementTimeLimitMs > 0)
        m_data->timeLimitMs = host.StatementTimeLimitMs;
    if (m_host.DocumentMeasurer)
        m_host.DocumentMeasurer->SetPoll([this] { return m_cancel.Poll(); });
}

ScriptInterpreter::~ScriptInterpreter()
{
    // The measurer outlives this interpreter, so its poll, which captures `this`, is removed here.
    if (m_host.DocumentMeasurer)
        m_host.DocumentMeasurer->SetPoll({});
}

// ---- Cancel -----------------------------------------------------------------------------------

ScriptCancel::ScriptCancel(std::function<double()> seconds)
    : m_seconds(std::move(seconds))
{
    // Without a clock both times stay 0 and PollClock returns false at once, so the run cannot be
    // stopped.
    if (m_seconds)
        m_start = m_lastEvents = m_seconds();
}

// Example: the run starts at t=10.0. A poll at 11.5 returns false without touching the window; a
// poll at 12.1 opens it; later polls turn the window at most every 0.05 s; every poll from 12.1 on
// reads whether "Abbruch" was pressed.
bool ScriptCancel::PollClock()
{
    if (!m_seconds)
        return false;
    const double now = m_seconds();
    // Nothing is shown during the first ShowAfter seconds, so short runs never flash a window.
    if (!m_shown) {
        if (now - m_start < ShowAfter)
            return false;
        // Offer "Abbruch": a window already shown (a run from the editor) keeps what it shows.
        m_shown = true;
        m_lastEvents = now;
        // The earlier window's title, maximum, texts and position are taken over, so a run from
        // the editor keeps its own display while gaining "Abbruch".
        const ProgressState was = Progress();
        StartProgress(was.visible && !was.title.empty() ? was.title : "Report-Script", true);
        if (was.visible) {
            if (was.ProgressMax > 0)
                SetProgressMax(was.ProgressMax);
            SetProgressInfo(was.info);
            SetProgressInfo2(was.info2);
            SetProgressPosition(was.ProgressPos);
        } else {
            SetProgressInfo("Das Script läuft noch.");
        }
    } else if (now - m_lastEvents >= EventsEvery) {
        m_lastEvents = now;
        SetProgressPosition(-1); // the window takes its events: "Abbruch" can be pressed
    }
    // The pressed state is read on every poll after the window opens, also between two event
    // turns. Once it is set, Poll returns true without reading the clock again.
    m_cancelled = ProgressCancelled();
    return m_cancelled;
}

// ---- Errors and trace -------------------------------------------------------------------------

bool ScriptInterpreter::TextFits(std::size_t size, std::size_t added)
{
    // Two bounds: the single text may not exceed MaxTextBytes, and everything the run already
    // holds plus `added` may not exceed MaxHeldTextBytes. A refusal becomes the run's error, so
    // the caller only has to return.
    if (size <= MaxTextBytes && HeldTextBytes() + added <= MaxHeldTextBytes)
        return true;
    ScriptError("Text zu lang");
    return false;
}

// Only the first error counts: later calls return at once. The error ends the level, records its
// place as a 1-based line and a column, and closes the data slots so no query stays open. `whole`
// puts the full text into the error box instead of the cut ErrorBoxText form, except after
// "Abbruch".
void ScriptInterpreter::ScriptError(const std::string& text, bool whole)
{
    if (m_errorMark)
        return;
    // After "Abbruch" the box text is left empty, so Execute shows the cancel text through
    // ErrorBoxText instead of the inner failure.
    m_errorBox = whole && !m_cancel.Cancelled() ? text : "";
    const ReaderPos& r = L().r;
    m_errorLine = r.line + 1;
    m_errorColumn = r.col;
    // After "Abbruch" whatever failed (a query interrupted) failed because of it.
    m_errorText = std::to_string(m_errorLine) + ":" + std::to_string(m_errorColumn) + " "
        + (m_cancel.Cancelled() ? std::string(ScriptCancelledText) : text);
    m_errorOffset = r.pos;
    m_errorMark = true;
    m_end = true;
    // The reader's current character, in both its plain and upper-case forms, is set to a blank
    // after the error has been recorded.
    L().r.ch = L().r.up = U' ';
    CloseSlots();
}

// A trace line goes to the message list only while tracing is on. Lines longer than 1000
// characters are cut at a whole character and end with an ellipsis.
void ScriptInterpreter::ScriptTrace(const std::string& text)
{
    if (!Tracing())
        return;
    // A line of a long text is cut. The message list bounds the lines it keeps, also over runs
    // that do not empty it (outside the editor); once it is full the run stops making lines.
    static constexpr std::size_t MaxLineChars = 1000;
    const bool kept = text.size() > MaxLineChars
        ? AddErrorLine(CutToChars(text, MaxLineChars) + "…")
        : AddErrorLine(text);
    // The first line the list refuses sets m_traceFull; the flag is reset only at the start of
    // Execute.
    if (!kept)
        m_traceFull = true;
}

// ---- Run --------------------------------------------------------------------------------------

// The stored text as its lines, each followed by CR LF, with the appended line "NOP;".
static std::u32string JoinedLines(const std::string& script)
{
    // Every CR, LF or CR LF becomes CR LF, so lines are counted one way. Example: "A\nB\r\nC"
    // becomes "A\r\nB\r\nC\r\nNOP;\r\n".
    std::u32string text;
    const std::u32string u = ToU32(script);
    text.reserve(u.size() + 8);
    std::size_t i = 0;
    while (i < u.size()) {
        const char32_t c = u[i++];
        if (c == U'\r' || c == U'\n') {
            if (c == U'\r' && i < u.size() && u[i] == U'\n')
                ++i;
            text += U"\r\n";
        } else {
            text.push_back(c);
        }
    }
    // A last line without an end gets one, so the appended NOP always starts a line of its own.
    if (!u.empty() && u.back() != U'\r' && u.back() != U'\n')
        text += U"\r\n";
    text += U"NOP;\r\n";
    return text;
}

// The texts are held through weak pointers keyed by name. While any level still runs a script, a
// recursive CALL of the same name shares its text instead of loading it again. Empty or missing
// scripts give nullptr with `refused` left empty; scripts that are too large give nullptr with the
// reason in `refused`.
std::shared_ptr<const std::u32string> ScriptInterpreter::LevelText(const std::string& name,
                                                                   std::string& refused)
{
    // operator[] inserts an empty weak entry for a new name, and lock() on it yields null, so the
    // script is loaded.
    auto& shared = m_levelTexts[name];
    if (auto text = shared.lock())
        return text;
    std::optional<std::string> script;
    try {
        script = m_host.Source ? m_host.Source(name) : LoadScript(*m_host.Connection, name);
    } catch (const StoredScriptTooLarge& e) {
        refused = e.what(); // refused by its stored size, before its text was read
        return nullptr;
    }
    // A missing script and an empty one are treated alike: the level simply ends.
    if (!script || script->empty())
        return nullptr;
    if (script->size() > MaxScriptBytes) {
        refused = ScriptTooLargeText(name);
        return nullptr;
    }
    auto text = std::make_shared<const std::u32string>(JoinedLines(*script));
    shared = text;
    return text;
}

// Runs one script as a level with its own reader state on the stack. The caller's level pointer,
// the level count and the summed depth are put back by Restore on every exit, exceptions included.
void ScriptInterpreter::RunLevel(const std::string& name, int level)
{
    if (m_levelCount >= MaxLevels) {
        ScriptError("Rekursionsfehler");
        return;
    }
    // Read before the level starts: a script too large is reported where it is called.
    std::string refused;
    const auto text = LevelText(name, refused);
    // With a caller, the refusal is reported at the CALL's place in the caller's text. At level 0
    // there is no level yet to give a place, so the error waits until this level is installed.
    if (!refused.empty() && m_level) {
        ScriptError(refused);
        return;
    }
    ScriptLevel state;
    state.number = level;
    ScriptLevel* caller = m_level;
    const int callerDepth = caller ? caller->depth : 0;
    // m_totalDepth collects the nesting depth of every caller, so the depth check can span levels.
    m_totalDepth += callerDepth;
    ++m_levelCount;
    m_level = &state;
    struct Restore
    {
        ScriptInterpreter& self;
        ScriptLevel* caller;
        int callerDepth;
        ~Restore()
        {
            self.m_level = caller;
            --self.m_levelCount;
            self.m_totalDepth -= callerDepth;
        }
    } restore {*this, caller, callerDepth};

    // Each level starts clean. A CALL reaches here only without an error, so clearing the error
    // mark loses nothing.
    m_end = m_stopped = false;
    m_errorMark = false;
    m_trace = false;
    // Only the top-level run sets the barcode defaults, clears the variables and resets the data
    // kinds; a called script works on the caller's.
    if (level == 0) {
        state.bcType = 1;
        state.bcHeight = 10;
        ScriptVars().Clear();
        m_data->ResetKinds();
    }
    if (!refused.empty()) {
        ScriptError(refused);
        return;
    }
    if (!text) {
        m_end = true;
        return;
    }
    state.owner = text;
    state.text = *text;
    if (m_options.DevelopMode) {
        SetProgressInfo(name);
        if (level == 0) {
            // The last CR belongs to the appended "NOP;" line and is not counted. Example: a
            // 10-line script has 11 CRs, so lines is 10 and the progress maximum is lround(15.0) =
            // 15.
            const auto lines = std::count(state.text.begin(), state.text.end(), U'\r') - 1;
            SetProgressMax(static_cast<int>(std::lround(static_cast<double>(lines) * 1.5)));
        }
    }
    // The first character must be read and leading blanks and comments skipped before
    // ExecuteStatement looks at r.ch.
    NextScriptChar();
    SkipBlanksAndComments();
    try {
        while (!m_end && !m_errorMark)
            ExecuteStatement(true);
    } catch (const std::exception& e) {
        // A failure no statement expected (the database went away, memory ran out) is the run's
        // error, at the place the reader stands.
        ScriptError(RunFailureText(e));
    }
}

// Both bad_alloc and length_error give OutOfMemoryText; every other exception gives its own what()
// text.
std::string RunFailureText(const std::exception& e)
{
    // A vector asked for more than it can ever hold says so in English as well.
    if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
        return OutOfMemoryText;
    return e.what();
}

// Example: chars=2 on "äöü" (6 bytes) takes at most 8 bytes, decodes 3 characters and keeps "äö".
std::string CutToChars(const std::string& text, std::size_t chars)
{
    // A character has at most four bytes: the prefix holds the characters wanted, whole.
    std::u32string u = ToU32(std::string_view(text).substr(0, 4 * chars));
    if (u.size() > chars)
        u.resize(chars);
    return ToUtf8(u);
}

// At most 750 characters, shown as exactly five rows of up to 150 characters joined by '\r'. A
// 200-character text gives rows of 150 and 50 characters followed by three empty rows.
std::string ErrorBoxText(const std::string& text)
{
    // Cut at characters: a cut inside an umlaut's bytes would show two broken halves.
    const std::u32string u = ToU32(std::string_view(text).substr(0, 4 * 750));
    std::string shown;
    for (std::size_t i = 0; i < 5; ++i) {
        if (i > 0)
            shown += '\r';
        if (i * 150 < u.size())
            shown += ToUtf8(std::u32string_view(u).substr(i * 150, 150));
    }
    return shown;
}

// The whole run: reset the per-run state, run level 0, release the data, show any error, then hand
// the document over only if no error was recorded.
ScriptRunOutcome ScriptInterpreter::Execute(const std::string& name)
{
    // The separator setting is global and a script may change it; it is put back before Execute
    // returns.
    const bool thousands = ThousandsSeparators;
    m_pictureFolder = AddBackslash(m_host.ProgramPath);
    m_copies = m_options.Copies;
    // Without a host clock, today and now are both 0.
    m_today = m_now = m_host.Now ? m_host.Now() : 0;
    if (m_options.DevelopMode) {
        StartProgress("Execute", false);
        ClearErrorLines();
    }
    m_isoDates = false;
    m_traceFull = false;
    m_printerSetup.clear();
    m_errorText.clear();
    m_errorBox.clear();
    m_errorOffset = 0;
    m_end = m_errorMark = false;
    m_outputMode = -1;
    m_exportForced = false;
    m_out.ResetDocument();

    ScriptRunOutcome outcome;
    bool found = true;
    std::string unexpected;
    try {
        found = m_host.Source ? m_host.Source(name).has_value()
                              : ScriptExists(*m_host.Connection, name);
        if (found)
            RunLevel(name, 0);
    } catch (const std::exception& e) {
        // A failure no statement expected (a database gone away) ends the run as its error.
        unexpected = RunFailureText(e);
    }
    // A statement's own error wins; the exception text is used only when none was recorded, and
    // "not found" only when neither exists.
    if (!unexpected.empty() && !m_errorMark) {
        m_errorMark = true;
        m_errorText = unexpected;
    }
    if (!found && !m_errorMark) {
        m_errorMark = true;
        m_errorText = "Script \"" + name + "\" nicht gefunden";
    }

    // What the run read ends before anything is shown: a box or the list may stay open for
    // long, and meanwhile the report's sessions must hold no read transaction and no lock that
    // another workstation's schema upgrade would wait for. The counts of the traced queries go
    // to the list as their slots close.
    ReleaseData();
    if (m_errorMark && !m_errorText.empty())
        ShowError(m_errorBox.empty() ? ErrorBoxText(m_errorText) : m_errorBox);
    ThousandsSeparators = thousands;
    // The progress window is closed if DevelopMode opened it or the cancel token did, and the
    // message list is then shown if it holds lines.
    if (m_options.DevelopMode || m_cancel.Shown()) {
        CloseProgress();
        if (ErrorLineCount() > 0)
            ShowMessageList(true);
    }
    m_isoDates = false;

    outcome.Failed = m_errorMark;
    outcome.ErrorText = m_errorText;
    outcome.ErrorOffset = m_errorOffset;
    outcome.ErrorLine = m_errorLine;
    outcome.ErrorColumn = m_errorColumn;
    // The document is handed over only after a run without any error, a cancelled run included.
    if (!m_errorMark) {
        HandOver();
        outcome.HandedOver = true;
    }
    return outcome;
}

void ScriptInterpreter::ReleaseData()
{
    m_data->Release();
}

// Copies are at least 1. A preview is shown unless the script forced an export; otherwise the
// script's output mode is used, or 1 when it set none. Example: Preview false and m_outputMode -1
// give Mode 1.
void ScriptInterpreter::HandOver()
{
    ScriptHandOver h;
    h.Copies = std::max(1, m_copies);
    // The printer setup name is given the "cfg" extension whatever extension it had.
    if (!m_printerSetup.empty())
        h.SetupFile = ForceExt(m_printerSetup, "cfg");
    if (m_options.Preview && !m_exportForced)
        h.Mode = 0;
    else if (m_outputMode >= 0)
        h.Mode = m_outputMode;
    else
        h.Mode = 1;
    if (m_host.HandOver)
        m_host.HandOver(h);
}

ScriptRunOutcome ExecuteScript(ScriptHost& host, std::vector<std::string>& parameters,
                               const std::string& name, const ScriptRunOptions& options)
{
    // One interpreter per run: its state and data slots end when this returns.
    ScriptInterpreter interpreter(host, parameters, options);
    return interpreter.Execute(name);
}

// ---- Statements -------------------------------------------------------------------------------

bool ScriptInterpreter::ExpectToken(std::string_view token, const char* message)
{
    if (Tok(token))
        return true;
    ScriptError(message);
    return false;
}

// Runs statements up to the closing "}" or the end of the level. With `execute` false the block is
// only read, which checks its syntax.
void ScriptInterpreter::RunBlock(bool execute)
{
    while (!m_end && !Tok("}"))
        ExecuteStatement(execute);
}

// Runs one pass of a loop body. It returns true as soon as a BREAK is carried out, leaving the
// rest of the body unread; otherwise it returns false after "}" or on the end of the level.
bool ScriptInterpreter::RunLoopBody(const char* breakTrace)
{
    // Every pass polls, also one whose body is empty (a FOR over many rows).
    if (m_cancel.Poll()) {
        ScriptError(ScriptCancelledText);
        return false;
    }
    while (!m_end && !Tok("}")) {
        ExecuteStatement(true);
        // breakMark is checked after each statement, so a BREAK inside a nested IF block also
        // stops the pass.
        if (L().breakMark) {
            ScriptTrace(breakTrace);
            return true;
        }
    }
    return false;
}

namespace {

// Kw::None marks words that are not in the table; these are END, the H and P assignments, the
// SQL.T and REL.T prefixes, or an error.
enum class Kw {
    If, Break, While, For, Put, NewLine, Move, SetPos, NewPage, Alias, Sql, Rel, Next, New2,
    Header, Header2, Foot, Margin, Copies, Line, LineXY, Rectangle, Frame, Font, BarcodeTyp,
    Barcode, Picture, LineWidth, LineColor, RectColor, TPoint, IsoDate, FMin, PicturePath,
    EmailAddress, EmailSubject, EmailBody, ExportType, ExportTitle, ExportTo, Orientation,
    StorePos, RestorePos, Database, Query, Call, Nop, Debug, NoDebug, CopySet, PrintPdf,
    PrinterSetup, EmailPdfName, NormArray, ArrayA, ArrayB, None,
};

// One keyword spelling; several spellings share one Kw, such as the German and English forms.
struct KwEntry
{
    const char* word;
    Kw kw;
};

// The keyword table, in the order the statements are tested.
constexpr KwEntry Keywords[] = {
    {"IF", Kw::If}, {"WENN", Kw::If}, {"BREAK", Kw::Break}, {"WHILE", Kw::While},
    {"SOLANGE", Kw::While}, {"FOR", Kw::For}, {"PUT", Kw::Put}, {"NL", Kw::NewLine},
    {"NEWLINE", Kw::NewLine}, {"MOVE", Kw::Move}, {"SETPOS", Kw::SetPos}, {"NP", Kw::NewPage},
    {"NEWPAGE", Kw::NewPage}, {"ALIAS", Kw::Alias}, {"NEXT", Kw::Next}, {"SKIP", Kw::Next},
    {"NEW2", Kw::New2}, {"HEADER", Kw::Header}, {"KOPF", Kw::Header}, {"HEADER2", Kw::Header2},
    {"KOPF2", Kw::Header2}, {"FOOT", Kw::Foot}, {"FUSS", Kw::Foot}, {"MARGIN", Kw::Margin},
    {"COPIES", Kw::Copies}, {"LINE", Kw::Line}, {"LINEXY", Kw::LineXY},
    {"RECTANGLE", Kw::Rectangle}, {"FRAME", Kw::Frame}, {"FONT", Kw::Font},
    {"BARCODETYP", Kw::BarcodeTyp}, {"BARCODE", Kw::Barcode}, {"PICTURE", Kw::Picture},
    {"LINEWIDTH", Kw::LineWidth}, {"LINECOLOR", Kw::LineColor}, {"RECTCOLOR", Kw::RectColor},
    {"TPOINT", Kw::TPoint}, {"ISODATE", Kw::IsoDate}, {"FMIN", Kw::FMin},
    {"PICTUREPATH", Kw::PicturePath}, {"EMAILADDRESS", Kw::EmailAddress},
    {"EMAILSUBJECT", Kw::EmailSubject}, {"EMAILBODY", Kw::EmailBody},
    {"EXPORTTYPE", Kw::ExportType}, {"EXPORTTITLE", Kw::ExportTitle},
    {"EXPORTTO", Kw::ExportTo}, {"ORIENTATION", Kw::Orientation}, {"STOREPOS", Kw::StorePos},
    {"RESTOREPOS", Kw::RestorePos}, {"DATABASE", Kw::Database}, {"QUERY", Kw::Query},
    {"CALL", Kw::Call}, {"NOP", Kw::Nop}, {"DEBUG", Kw::Debug}, {"NODEBUG", Kw::NoDebug},
    {"COPYSET", Kw::CopySet}, {"PRINTPDF", Kw::PrintPdf}, {"PRINTDOC", Kw::PrintPdf},
    {"PRINTERSETUP", Kw::PrinterSetup}, {"EMAILPDFNAME", Kw::EmailPdfName},
    {"NORMARRAY", Kw::NormArray}, {"A", Kw::ArrayA}, {"B", Kw::ArrayB},
};

// Looks up only words that start with an upper-case A to Z; anything else is Kw::None. Within a
// letter group the whole word must match, so "HEADER" and "HEADER2" never collide.
Kw LookUp(const std::string& word)
{
    // The keywords grouped by their first letter: a few comparisons, no hashing.
    static const auto byLetter = [] {
        std::array<std::vector<KwEntry>, 26> t;
        for (const auto& e : Keywords)
            t[static_cast<std::size_t>(e.word[0] - 'A')].push_back(e);
        return t;
    }();
    if (word.empty() || word[0] < 'A' || word[0] > 'Z')
        return Kw::None;
    for (const auto& e : byLetter[static_cast<std::size_t>(word[0] - 'A')])
        if (word == e.word)
            return e.kw;
    return Kw::None;
}

} // namespace

// Reads one statement and, when `execute` is true, carries it out. Afterwards it checks for
// "Abbruch", the document size and the ";" or "}" that must follow the statement.
void ScriptInterpreter::ExecuteStatement(bool execute)
{
    if (m_options.DevelopMode) {
        SetProgressInfo2(std::to_string(L().r.line + 1));
        SetProgressPosition(L().r.line);
    }
    if (m_cancel.Poll()) {
        ScriptError(ScriptCancelledText);
        return;
    }
    // The guard is built before EnterDepth is called, so LeaveDepth runs on every exit, also when
    // EnterDepth refuses.
    struct DepthGuard
    {
        ScriptInterpreter& self;
        ~DepthGuard() { self.LeaveDepth(); }
    } guard {*this};
    if (!EnterDepth())
        return;
    // A "}" where a statement would start is read as a token and ends this call without a
    // statement.
    if (L().r.ch == U'}') {
        ReadOperatorToken();
        return;
    }
    // Empty statements (runs of ";") are skipped before the keyword is read.
    while (!m_end && L().r.ch == U';') {
        NextScriptChar();
        SkipBlanksAndComments();
    }
    const std::string kw = ReadKeyword();
    if (m_end)
        return;

    // Restored on every exit, so after a block read with execution off, the enclosing statement's
    // flag is back in place.
    const bool saved = m_executing;
    m_executing = execute;
    struct ExecGuard
    {
        bool& flag;
        bool saved;
        ~ExecGuard() { flag = saved; }
    } execGuard {m_executing, saved};

    Kw k = LookUp(kw);
    if (k == Kw::None) {
        // Words such as "SQL.T3" or "REL.T12" have no fixed spelling and are matched by their
        // first five characters; the whole word is passed on.
        if (kw.compare(0, 5, "SQL.T") == 0)
            k = Kw::Sql;
        else if (kw.compare(0, 5, "REL.T") == 0)
            k = Kw::Rel;
    }
    switch (k) {
    case Kw::If: StatementIf(execute); break;
    case Kw::Break: StatementBreak(execute); break;
    case Kw::While: StatementWhile(execute); break;
    case Kw::For: StatementFor(execute); break;
    case Kw::Put: StatementPut(execute); break;
    case Kw::NewLine: StatementNewLine(execute); break;
    case Kw::Move: StatementMove(execute, false); break;
    case Kw::SetPos: StatementMove(execute, true); break;
    case Kw::NewPage: StatementNewPage(execute); break;
    case Kw::Alias: StatementAlias(execute); break;
    case Kw::Sql: StatementSql(kw, execute); break;
    case Kw::Rel: StatementRel(kw, execute); break;
    case Kw::Next: StatementNext(execute); break;
    case Kw::New2: StatementNew2(execute); break;
    case Kw::Header: StatementSection(execute, 1, "Header", "\"{\" nach HEADER erwartet"); break;
    case Kw::Header2:
        StatementSection(execute, 2, "Header 2", "\"{\" nach HEADER erwartet");
        break;
    case Kw::Foot: StatementSection(execute, 3, "Foot", "\"{\" nach FOOT erwartet"); break;
    case Kw::Margin: StatementMargin(execute); break;
    case Kw::Copies: StatementCopies(execute); break;
    case Kw::Line: StatementLine(execute); break;
    case Kw::LineXY: StatementFourValues(execute, false); break;
    case Kw::Rectangle: StatementFourValues(execute, true); break;
    case Kw::Frame: StatementFrame(execute); break;
    case Kw::Font: StatementFont(execute); break;
    case Kw::BarcodeTyp: StatementBarcodeTyp(execute); break;
    case Kw::Barcode: StatementBarcode(execute); break;
    case Kw::Picture: StatementPicture(execute); break;
    case Kw::LineWidth: StatementLineWidth(execute); break;
    case Kw::LineColor: StatementColor(execute, false); break;
    case Kw::RectColor: StatementColor(execute, true); break;
    case Kw::TPoint: StatementSwitch(execute, 0); break;
    case Kw::IsoDate: StatementSwitch(execute, 1); break;
    case Kw::FMin: StatementSwitch(execute, 2); break;
    case Kw::PicturePath: StatementPicturePath(execute); break;
    case Kw::EmailAddress: StatementMail(execute, 0); break;
    case Kw::EmailSubject: StatementMail(execute, 1); break;
    case Kw::EmailBody: StatementMail(execute, 2); break;
    case Kw::EmailPdfName: StatementMail(execute, 3); break;
    case Kw::ExportType: StatementExportType(execute); break;
    case Kw::ExportTitle: StatementExportTitle(execute); break;
    case Kw::ExportTo: StatementExportTo(execute); break;
    case Kw::Orientation: StatementOrientation(execute); break;
    case Kw::StorePos: StatementStorePos(execute, false); break;
    case Kw::RestorePos: StatementStorePos(execute, true); break;
    case Kw::Database: StatementDatabase(); break;
    case Kw::Query: StatementQuery(execute); break;
    case Kw::Call: StatementCall(execute); break;
    case Kw::Nop: StatementNop(); break;
    case Kw::Debug:
    case Kw::NoDebug:
        m_trace = k == Kw::Debug;
        ReadOperatorToken();
        break;
    case Kw::CopySet: StatementCopySet(execute); break;
    case Kw::PrintPdf: StatementPrintPdf(execute); break;
    case Kw::PrinterSetup: StatementPrinterSetup(execute); break;
    case Kw::NormArray: StatementNormArray(execute); break;
    case Kw::ArrayA: StatementAssignArray(true, execute); break;
    case Kw::ArrayB: StatementAssignArray(false, execute); break;
    case Kw::None:
        // END also sets m_stopped, so the check for the next ";" is skipped below.
        if (kw == "END") {
            // END ends the level when it is carried out, wherever it stands; read only, it
            // does nothing. It reads its ";" like every statement, so no error follows it.
            ReadOperatorToken();
            if (Executing())
                m_end = m_stopped = true;
            return;
        }
        // Any other word starting with P or H is an assignment. Its number is checked by the
        // assignment itself, so "PX" fails there rather than with "Befehl erwartet".
        if (kw[0] == 'P') {
            StatementAssignP(kw, execute);
            break;
        }
        if (kw[0] == 'H') {
            StatementAssignH(kw, execute);
            break;
        }
        ScriptError("Befehl erwartet");
        return;
    }
    // "Abbruch" pressed inside the statement (a long text measured, a query) ends the run here,
    // also after the last statement.
    if (m_cancel.Cancelled() && !m_errorMark)
        ScriptError(ScriptCancelledText);
    // The byte count comes from the counting stream that wraps the host's target, so the size is
    // checked after every statement.
    if (m_counting.Bytes() > MaxDocumentBytes && !m_errorMark)
        ScriptError("Dokument zu groß");
    // A text that ended inside the statement (an open string or comment) fails here too.
    if (m_errorMark || m_stopped)
        return;
    if (!Tok(";") && !Tok("}"))
        ScriptError("\";\" erwartet");
}

void ScriptInterpreter::StatementNop()
{
    ReadOperatorToken();
}

// The condition is always evaluated so that its syntax is checked. Each block is run only if this
// IF itself is executed. ELSE and SONST are looked for after the first block's "}".
void ScriptInterpreter::StatementIf(bool execute)
{
    ScriptTrace("IF");
    tExVar condition;
    EvaluateExpression(condition);
    if (m_end)
        return;
    const bool taken = execute && condition.Flag;
    ScriptTrace(taken ? "[JA]" : "[NEIN]");
    if (!ExpectToken("{", "\"{\" nach IF erwartet"))
        return;
    RunBlock(taken);
    ReadOperatorToken();
    if (Tok("ELSE") || Tok("SONST")) {
        ReadOperatorToken();
        if (!ExpectToken("{", "\"{\" nach ELSE erwartet"))
            return;
        RunBlock(execute && !condition.Flag);
        ReadOperatorToken();
    }
}

// Each pass evaluates the condition again at `start`. An executed body moves the reader back
// there; the last evaluation reads the body with execution off, to move past it. After a BREAK, c
// is false on the next pass, so that pass does just that.
void ScriptInterpreter::StatementWhile(bool execute)
{
    ScriptTrace("WHILE");
    const ReaderPos start = SavePos();
    L().breakMark = false;
    int n = 0;
    bool again = false;
    do {
        ++n;
        if (Tracing())
            ScriptTrace("While " + std::to_string(n));
        tExVar condition;
        EvaluateExpression(condition);
        if (m_end)
            return;
        const bool c = condition.Flag && !L().breakMark;
        if (!ExpectToken("{", "\"{\" nach WHILE erwartet"))
            return;
        if (execute && c) {
            RunLoopBody("Break in while");
            if (!m_end)
                RestoreScriptPos(start);
        } else {
            RunBlock(false);
        }
        // A pass is taken again only while n is at most 100. A loop that evaluated its condition
        // 100 times or more ends with "While > 100".
        again = execute && c && !m_end && n <= 100;
    } while (again);
    // The mark is cleared so that a BREAK does not reach an enclosing loop.
    L().breakMark = false;
    if (n >= 100) {
        ScriptError("While > 100");
        return;
    }
    ReadOperatorToken();
}

// Only sets the level's breakMark; the enclosing loop body sees it after this statement and stops.
void ScriptInterpreter::StatementBreak(bool execute)
{
    if (execute && !m_end) {
        L().breakMark = true;
        ScriptTrace("Break");
    }
    ReadOperatorToken();
}

// The callee runs as a new level. Its END ends only that level: m_end and m_stopped are cleared so
// the caller goes on, unless an error was recorded.
void ScriptInterpreter::StatementCall(bool execute)
{
    tExVar name;
    EvaluateExpression(name);
    if (!execute || m_end)
        return;
    RunLevel(name.Text(), L().number + 1);
    if (!m_errorMark)
        m_end = m_stopped = false;
}

// The number is taken from the two characters after H. Example: "H07" gives 7, which goes to H[6].
// The range is checked whether or not the statement is executed.
void ScriptInterpreter::StatementAssignH(const std::string& kw, bool execute)
{
    const int n = StrToIntDef0(std::string_view(kw).substr(1, 2));
    if (n < 1 || n > 99) {
        ScriptError("1..99 erwartet");
        return;
    }
    ReadOperatorToken();
    if (!ExpectToken("=", "\"=\" erwartet"))
        return;
    tExVar v;
    EvaluateExpression(v);
    if (!execute || m_end)
        return;
    // Moved, not copied: the value was held (and bounded) when it was made.
    tExVar& h = ScriptVars().H[static_cast<std::size_t>(n - 1)];
    h = std::move(v);
    if (Tracing())
        ScriptTrace("H" + IntToStrZero(n, 2) + " = " + h.Text());
}

// The number is the up to three characters after P. It is checked only when executed, and the
// parameter list grows to that size. Texts over 4096 bytes must fit the held-text limit together
// with all current parameter bytes.
void ScriptInterpreter::StatementAssignP(const std::string& kw, bool execute)
{
    const int n = StrToIntDef0(std::string_view(kw).substr(1, 3));
    if (execute && (n < 1 || n > 999)) {
        ScriptError("P1..P999 erwartet");
        return;
    }
    ReadOperatorToken();
    if (!ExpectToken("=", "= erwartet"))
        return;
    tExVar v;
    EvaluateExpression(v);
    if (!execute || m_end)
        return;
    if (m_params.size() < static_cast<std::size_t>(n))
        m_params.resize(static_cast<std::size_t>(n));
    // The parameter lines are texts the run holds too.
    std::string& p = m_params[static_cast<std::size_t>(n - 1)];
    if (v.Text().size() > 4096 && !TextFits(v.Text().size(), ParameterBytes() + v.Text().size()))
        return;
    p = v.Text();
    if (Tracing())
        ScriptTrace("P" + std::to_string(n) + " = " + v.Text());
}

// Adds up the bytes of every parameter line, empty ones included, so that TextFits sees how much
// text the parameters hold.
std::size_t ScriptInterpreter::ParameterBytes() const
{
    std::size_t bytes = 0;
    for (const auto& p : m_params)
        bytes += p.size();
    return bytes;
}

// Parses A[i] = value or B[i] = value. The index is an expression rounded by RoundEven, and is
// range-checked only when the statement is executed.
void ScriptInterpreter::StatementAssignArray(bool isA, bool execute)
{
    ReadOperatorToken();
    if (!ExpectToken("[", "[ erwartet"))
        return;
    tExVar index;
    EvaluateExpression(index);
    if (m_end || !ExpectToken("]", "] erwartet"))
        return;
    const int i = RoundEven(index.Value);
    if (execute && (i < 1 || i > 99)) {
        ScriptError(isA ? "A[1]..A[99] erwartet" : "B[1]..B[99] erwartet");
        return;
    }
    ReadOperatorToken();
    if (!ExpectToken("=", "= erwartet"))
        return;
    tExVar v;
    EvaluateExpression(v);
    if (!execute || m_end)
        return;
    tExVar& element = (isA ? ScriptVars().A : ScriptVars().B)[static_cast<std::size_t>(i - 1)];
    element = std::move(v);
    if (isA && Tracing())
        ScriptTrace("A[" + std::to_string(i) + "] = " + element.Text());
}

// Scales the chosen array so that its largest Value becomes 100, and turns every element into a
// number. Example: values 20 and 50 become 40 and 100.
void ScriptInterpreter::StatementNormArray(bool execute)
{
    const std::string word = ReadKeyword();
    if (m_end)
        return;
    if (word != "A" && word != "B") {
        ScriptError("A oder B erwartet");
        return;
    }
    ReadOperatorToken();
    if (!execute || m_end)
        return;
    auto& array = word == "A" ? ScriptVars().A : ScriptVars().B;
    double largest = 0;
    for (const auto& v : array)
        largest = std::max(largest, v.Value);
    // When the largest value is at most 0.001 (all elements zero, negative or non-numeric), the
    // array is left unchanged, which avoids dividing by zero.
    if (largest <= 0.001)
        return;
    for (auto& v : array) {
        const double value = v.Value / largest * 100;
        ClearExVar(v);
        v.Typ = VarNumber;
        v.Value = value;
        Sync(v);
    }
}

} // namespace kavor::output
