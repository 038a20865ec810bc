// script_interp.h: the interpreter's state and its reading routines, shared by the files that
// hold its parts: reader and operands (script_reader.cpp), expressions and functions
// (script_expr.cpp), statements and the run (script_stmt.cpp), text output and page layout with
// lines, pictures and delivery (script_layout.cpp), data slots (script_data.cpp).
#pragma once

#include "output/script_run.h"
#include "output/script_target.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavor::output {

struct DataSlots; // script_data.cpp

std::u32string ToU32(std::string_view utf8);

// A reader position that a loop returns to.
struct ReaderPos
{
    int pos = 0, line = 0, col = 0;
    char32_t ch = U' ', up = U' ';
};

// The current operator token: at most 20 letters, or one or two characters of up to four bytes
// each. Kept in place: it is read for every operator, and a string's growth costs a call.
class ScriptToken
{
public:
    void clear() { m_size = 0; }
    void push_back(char c)
    {
        if (m_size < sizeof(m_text))
            m_text[m_size++] = c;
    }
    std::size_t size() const { return m_size; }
    char operator[](std::size_t i) const { return m_text[i]; }
    std::string_view view() const { return {m_text, m_size}; }
    operator std::string_view() const { return view(); }
    ScriptToken& operator=(std::string_view t)
    {
        m_size = 0;
        for (char c : t)
            push_back(c);
        return *this;
    }

private:
    char m_text[24] {};
    std::uint8_t m_size = 0;
};

// What each level (the script of a run, and each CALLed script) has of its own.
struct ScriptLevel
{
    int number = 0;
    // The lines joined, each followed by CR LF: shared by the levels that run the same script.
    std::shared_ptr<const std::u32string> owner;
    std::u32string_view text; // *owner
    ReaderPos r;
    ScriptToken token;
    int depth = 0;
    bool breakMark = false;
    // FOR TEXT: the current memo line, the 1-based position in it, the next line to take.
    std::u32string memoLine;
    int memoPos = 1;
    int memoNext = 0;
    // Barcode settings.
    int bcType = 0, bcHeight = 0, bcModul = 0, bcAngle = 0;
};

// The lines of the memo that FOR TEXT runs over: the memo's text once, and where each line begins
// and ends in it; a line becomes characters when the loop takes it. FOR TEXT takes at most one
// line a round and ends with "FOR > 1000000" after 1,000,001 rounds, so the lines after those are
// never reached and are not kept: a memo of nothing but line breaks takes no more than its text.
struct MemoLineList
{
    static constexpr std::size_t MaxLines = 1000001;
    static_assert(MaxTextBytes <= 0xFFFFFFFF, "positions in a text of the bound fit 32 bits");

    std::string text;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines; // first byte, end

    std::size_t size() const { return lines.size(); }
    std::u32string operator[](std::size_t i) const
    {
        return ToU32(
            std::string_view(text).substr(lines[i].first, lines[i].second - lines[i].first));
    }
};

class ScriptInterpreter
{
public:
    // Nested statements and expressions of one level, and of all levels of a run together: the
    // reader recurses on the machine stack, so both are bounded.
    static constexpr int MaxDepth = 1000;
    static constexpr int MaxTotalDepth = 3000;

    ScriptInterpreter(ScriptHost& host, std::vector<std::string>& parameters,
                      const ScriptRunOptions& options);
    ~ScriptInterpreter();

    ScriptRunOutcome Execute(const std::string& name);

    // Used by the free helpers of the parts.
    bool Ended() const { return m_end; }
    // The run's cancel token; a running database statement polls it and stops when
    // it says true.
    ScriptCancel& Cancel() { return m_cancel; }

private:
    friend struct DataSlots;

    // ---- Run (script_stmt.cpp) ----
    void RunLevel(const std::string& name, int level);
    // The joined text of the script a level runs: the one a running level holds already, else
    // loaded. Null for a missing or empty script; `refused` receives the message for one beyond
    // MaxScriptBytes.
    std::shared_ptr<const std::u32string> LevelText(const std::string& name, std::string& refused);
    // The run's first error. `whole`: a message that is no fault of the script (a report login
    // the server refuses) is shown in the box as it is, not cut into pieces of a line.
    void ScriptError(const std::string& text, bool whole = false);
    void ScriptTrace(const std::string& text);
    // Trace lines are made: the trace is on and the message list still takes them.
    bool Tracing() const { return m_trace && !m_traceFull; }
    // A text of `size` bytes may be made, and `added` bytes more held by the run: false after
    // reporting "Text zu lang". Asked before the text is made, so that memory stays bounded.
    bool TextFits(std::size_t size, std::size_t added);
    bool TextFits(std::size_t size) { return TextFits(size, size); }
    void HandOver();
    void ReleaseData();

    // ---- Reader (script_reader.cpp) ----
    // One character on. A line break reads as a blank; the upper-cased form turns a to z into
    // A to Z, the umlauts into theirs and "ß" into "S".
    void NextScriptChar()
    {
        ScriptLevel& lv = *m_level;
        ReaderPos& r = lv.r;
        if (m_end) {
            r.ch = r.up = U' ';
            return;
        }
        ++r.pos;
        ++r.col;
        if (r.pos > static_cast<int>(lv.text.size())) {
            m_end = true;
            r.ch = r.up = U' ';
            return;
        }
        const char32_t c = lv.text[static_cast<std::size_t>(r.pos - 1)];
        if (c >= 0x80) {
            NextNonAscii(c);
            return;
        }
        if (c == U'\r' || c == U'\n') {
            if (c == U'\r')
                ++r.line;
            r.col = 0; // the next line's first character is column 1
            r.ch = r.up = U' ';
            return;
        }
        r.ch = c;
        r.up = c >= U'a' && c <= U'z' ? c - 32 : c;
    }
    void NextNonAscii(char32_t c);
    // On by `count` characters of which none ends a line, as `count` calls of NextScriptChar.
    void SkipInLine(std::size_t count)
    {
        if (count == 0)
            return;
        ReaderPos& r = m_level->r;
        r.pos += static_cast<int>(count - 1);
        r.col += static_cast<int>(count - 1);
        NextScriptChar();
    }
    // Appends the current character and the word characters after it, upper-cased, the first
    // `keep` of them.
    void ReadWord(std::string& word, std::size_t keep);
    void SkipBlanksAndComments()
    {
        const char32_t ch = m_level->r.ch;
        if (!m_end && (ch == U' ' || ch == U'%'))
            SkipBlanksAndCommentsSlow();
    }
    void SkipBlanksAndCommentsSlow();
    std::string ReadKeyword(std::size_t keep = 128);
    void ReadOperand(tExVar& v);
    void ReadNumberLiteral(tExVar& v);
    void ReadStringLiteral(tExVar& v);
    void ReadOperatorToken();
    void Sync(tExVar& v) { SyncValue(v, m_isoDates); }
    ReaderPos SavePos() const { return L().r; }
    void RestoreScriptPos(const ReaderPos& p) { L().r = p; }
    void SystemVariable(const std::string& word, tExVar& v);
    void ParameterOperand(const std::string& word, tExVar& v, bool asDate);
    double Today() const;
    double NowValue() const;

    // ---- Expressions (script_expr.cpp) ----
    void EvaluateExpression(tExVar& result);
    void EvaluateTerm(tExVar& result);
    void EvaluateFactor(tExVar& result);
    // Appends right's text to result's within the bounds; false after reporting.
    bool Concatenate(tExVar& result, const tExVar& right);
    bool CallFunction(tExVar& result);
    void ReadArguments(tExVar* args, int count);
    bool EnterDepth()
    {
        const int depth = ++m_level->depth;
        return (depth <= MaxDepth && m_totalDepth + depth <= MaxTotalDepth) || DepthError();
    }
    bool DepthError(); // reports the recursion error; false
    void LeaveDepth() { --L().depth; }
    // Executing: the statement is executed and the end mark is not set.
    bool Executing() const { return m_executing && !m_end; }

    // ---- Statements (script_stmt.cpp) ----
    void ExecuteStatement(bool execute);
    void RunBlock(bool execute);
    // The body of a loop run executed; true when a BREAK left it.
    bool RunLoopBody(const char* breakTrace);
    void StatementIf(bool execute);
    void StatementWhile(bool execute);
    void StatementBreak(bool execute);
    void StatementCall(bool execute);
    void StatementAssignH(const std::string& kw, bool execute);
    void StatementAssignP(const std::string& kw, bool execute);
    void StatementAssignArray(bool isA, bool execute);
    std::size_t ParameterBytes() const;
    void StatementNormArray(bool execute);
    bool ExpectToken(std::string_view token, const char* message);
    // The current operator token is that text.
    bool Tok(std::string_view t) const { return m_level->token.view() == t; }

    // ---- Output statements (script_layout.cpp) ----
    void StatementPut(bool execute);
    std::string FormatPutValue(const tExVar& value);
    void StatementNewLine(bool execute);
    void StatementNewPage(bool execute);
    void StatementMove(bool execute, bool absolute);
    void StatementSection(bool execute, int section, const char* trace, const char* message);
    void StatementMargin(bool execute);
    void StatementOrientation(bool execute);
    void StatementFont(bool execute);
    void StatementFrame(bool execute);
    void StatementSwitch(bool execute, int which);
    void StatementLine(bool execute);
    void StatementFourValues(bool execute, bool rectangle);
    void StatementLineWidth(bool execute);
    void StatementColor(bool execute, bool rect);
    Color ReadColorWord();
    void StatementBarcodeTyp(bool execute);
    void StatementBarcode(bool execute);
    void StatementPicture(bool execute);
    void StatementPicturePath(bool execute);
    void StatementCopies(bool execute);
    void StatementCopySet(bool execute);
    void StatementPrintPdf(bool execute);
    void StatementPrinterSetup(bool execute);
    void StatementMail(bool execute, int which);
    void StatementExportType(bool execute);
    void StatementExportTitle(bool execute);
    void StatementExportTo(bool execute);
    void StatementNew2(bool execute);
    void StatementStorePos(bool execute, bool restore);
    void StatementNop();
    // "=" and an expression; false when the "=" is missing (reported).
    bool AssignedValue(tExVar& v);
    // `count` expressions separated by ","; false when one is missing (reported).
    bool ReadValueList(tExVar* values, int count);

    // ---- Data (script_data.cpp) ----
    void StatementAlias(bool execute);
    // A slot's SQL or REL that failed (`failed`: the statement's own message).
    void DataFailed(const std::exception& e, const std::string& failed);
    void StatementSql(const std::string& kw, bool execute);
    void StatementRel(const std::string& kw, bool execute);
    void StatementNext(bool execute);
    void StatementFor(bool execute);
    void StatementForText(bool execute);
    void RunForRounds(const ReaderPos& start, const std::function<bool()>& round,
                      const std::function<void()>& after);
    void StatementQuery(bool execute);
    void StatementDatabase();
    void ReadFieldValue(const std::string& name, tExVar& v);
    void FunctionTs(tExVar& result);
    void TextFieldOperand(const std::string& word, tExVar& v);
    void CloseSlots();
    // The slot number of "Tn" in a keyword (two characters after the T); 0 when not 1 to 10.
    static int SlotOfWord(const std::string& word);

    ScriptLevel& L() { return *m_level; }
    const ScriptLevel& L() const { return *m_level; }

    ScriptHost& m_host;
    // What the run records goes through m_counting, so that the document stays bounded too.
    CountingTarget m_counting;
    ScriptTarget& m_out;
    ScriptCancel m_cancel;
    std::vector<std::string>& m_params;
    ScriptRunOptions m_options;
    ScriptLevel* m_level = nullptr;
    int m_levelCount = 0;
    // The texts the running levels hold, by script name: a script that calls itself is held once.
    std::map<std::string, std::weak_ptr<const std::u32string>> m_levelTexts;
    int m_totalDepth = 0;

    // Run state.
    bool m_executing = false; // the execute flag of the statement being read
    bool m_end = false;
    bool m_stopped = false; // END was carried out: the level ends without a further check
    bool m_errorMark = false;
    std::string m_errorText;
    std::string m_errorBox; // the box's text of a message shown whole, else empty
    int m_errorOffset = 0, m_errorLine = 0, m_errorColumn = 0;
    bool m_trace = false;
    bool m_traceFull = false; // the message list took no more lines
    bool m_isoDates = false;
    int m_copies = 1;
    int m_outputMode = -1; // unset
    bool m_exportForced = false;
    std::string m_printerSetup;
    std::string m_pictureFolder;
    double m_today = 0, m_now = 0;

    std::unique_ptr<DataSlots> m_data;
    MemoLineList m_memoLines;
    std::string m_measureFont = "Arial";
    int m_measureSize = 10;
};

// Shared variables of the program's one interpreter: H01..H99, A[1..99], B[1..99].
struct ScriptVariables
{
    std::array<tExVar, 99> H;
    std::array<tExVar, 99> A;
    std::array<tExVar, 99> B;
    void Clear();
};
ScriptVariables& ScriptVars();

// The first `chars` characters of a UTF-8 text.
std::string CutToChars(const std::string& text, std::size_t chars);

// The error box's text: the error text cut into five pieces of 150 characters, joined by CR.
std::string ErrorBoxText(const std::string& text);

// UTF-8 <-> code points. A byte that starts no character is one U+FFFD.
std::u32string ToU32(std::string_view utf8);
std::size_t CharCount(std::string_view utf8); // ToU32(utf8).size(), without making it
std::string ToUtf8(std::u32string_view text);
void AppendUtf8Slow(std::string& out, char32_t c);
inline void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out.push_back(static_cast<char>(c));
    else
        AppendUtf8Slow(out, c);
}

} // namespace kavor::output
