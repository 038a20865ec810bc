// script_fixture.h: what the report-script tests share: a database of the tests' company with
// scripts stored by name, a target that writes every recording call down as a line of text, and
// a host that hands over into a list.
#pragma once

#include "output/Oreport.h"
#include "output/output.h"
#include "output/script_interp.h"
#include "output/script_run.h"
#include "output/script_target.h"
#include "test_database.h"

#include "shell/divdialogs.h"
#include "shell/error.h"

#include <charconv>
#include <string>
#include <vector>

// Report SQL reaches the engine as written. A test whose SQL is SQLite's own says so here and
// skips from this point in the run on the server.
#define KAVOR_SQLITE_REPORT_SQL(what)                                                              \
    if (::kavor::test::DefaultEngine() == ::kavor::test::Engine::Postgres)                         \
    GTEST_SKIP() << "Bericht-SQL im Dialekt von SQLite: " what

namespace kavor::output::test {

// Numbers as the calls received them: whole numbers plain, others with up to 6 decimals.
inline std::string Num(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
    return std::string(buf, r.ptr);
}

class RecordingTarget : public ScriptTarget
{
public:
    std::vector<std::string> calls;
    int copyNames = 0;
    bool pageEnd = false;

    void Add(std::string s) { calls.push_back(std::move(s)); }
    void ResetDocument() override { calls.clear(); copyNames = 0; }
    void NewDocument(std::string_view name) override { Add("NewDocument " + std::string(name)); }
    void SetOrientation(bool l) override { Add(std::string("SetOrientation ") + (l ? "L" : "P")); }
    void SetMargin(std::string_view side, double mm) override
    {
        Add("SetMargin " + std::string(side) + " " + Num(mm));
    }
    void SetSection(int s) override { Add("SetSection " + std::to_string(s)); }
    void SetFont(std::string_view name, int size, std::string_view style, Color color) override
    {
        Add("SetFont " + std::string(name) + " " + std::to_string(size) + " " + std::string(style)
            + " " + std::to_string(color));
    }
    void SetFrame(bool on) override { Add(std::string("SetFrame ") + (on ? "1" : "0")); }
    void SetLineWidth(double mm) override { Add("SetLineWidth " + Num(mm)); }
    void SetLineColor(Color c) override { Add("SetLineColor " + std::to_string(c)); }
    void SetRectColor(Color c) override { Add("SetRectColor " + std::to_string(c)); }
    void PutText(std::string_view text, int align, double width) override
    {
        Add("PutText " + std::to_string(align) + " " + Num(width) + " [" + std::string(text) + "]");
    }
    void PutLine(int kind, double length) override
    {
        Add("PutLine " + std::to_string(kind) + " " + Num(length));
    }
    void PutLineXY(double a, double b, double c, double d) override
    {
        Add("PutLineXY " + Num(a) + " " + Num(b) + " " + Num(c) + " " + Num(d));
    }
    void PutRectangle(double a, double b, double c, double d) override
    {
        Add("PutRectangle " + Num(a) + " " + Num(b) + " " + Num(c) + " " + Num(d));
    }
    Result<void> PutBarcode(std::string_view text, int code, double h, double m, int angle) override
    {
        Add("PutBarcode " + std::string(text) + " " + std::to_string(code) + " " + Num(h) + " "
            + Num(m) + " " + std::to_string(angle));
        return {};
    }
    Result<std::size_t> PutPictureFile(const std::filesystem::path& file, double w,
                                       double h) override
    {
        Add("PutPictureFile " + file.generic_string() + " " + Num(w) + " " + Num(h));
        return std::size_t{0};
    }
    Result<std::size_t> PutPictureStream(std::span<const std::uint8_t> data, double w,
                                         double h) override
    {
        Add("PutPictureStream " + std::to_string(data.size()) + " " + Num(w) + " " + Num(h));
        return std::size_t{0};
    }
    void NewLine(int n) override { Add("NewLine " + std::to_string(n)); }
    void PageBreak(double mm) override { Add("PageBreak " + Num(mm)); }
    bool PageEndReached(double h) override
    {
        Add("PageEndReached " + Num(h));
        return pageEnd;
    }
    void SetPos(double x, double y) override { Add("SetPos " + Num(x) + " " + Num(y)); }
    void MovePos(double x, double y) override { Add("MovePos " + Num(x) + " " + Num(y)); }
    void StorePos() override { Add("StorePos"); }
    void RestorePos() override { Add("RestorePos"); }
    void AddCopyName(std::string_view n) override
    {
        ++copyNames;
        Add("AddCopyName " + std::string(n));
    }
    int CopyNameCount() const override { return copyNames; }
    void AddAction(int kind, std::string_view f) override
    {
        Add("AddAction " + std::to_string(kind) + " " + std::string(f));
    }
    void SetMailAddress(std::string_view t) override { Add("SetMailAddress " + std::string(t)); }
    void SetMailSubject(std::string_view t) override { Add("SetMailSubject " + std::string(t)); }
    void AddMailBodyLine(std::string_view t) override { Add("AddMailBodyLine " + std::string(t)); }
    void SetMailPdfName(std::string_view t) override { Add("SetMailPdfName " + std::string(t)); }
    void SetExportType(int t) override { Add("SetExportType " + std::to_string(t)); }
    void SetExportTitle(std::string_view t) override { Add("SetExportTitle " + std::string(t)); }
    void SetExportFile(std::string_view t) override { Add("SetExportFile " + std::string(t)); }
};

// 2024-03-04 07:58:09
inline double ScriptNow()
{
    return 45355.0 + (7 * 3600 + 58 * 60 + 9) / 86400.0;
}

// A host over a test database and a recording target. What the program keeps from one run to the
// next (variables, FMIN, the alias key, the message list, the progress window) starts empty in
// each bench, so that no test sees another's leftovers.
struct ScriptBench
{
    kavor::test::TestDatabase db;
    RecordingTarget target;
    FixedWidthMeasurer measurer {96};
    ScriptHost host;
    std::vector<ScriptHandOver> handOvers;
    dialogs::Recorder dialogs;
    double now = ScriptNow();

    explicit ScriptBench(kavor::test::Engine engine = kavor::test::DefaultEngine())
        : db(kavor::test::TestDatabase::Create(engine))
    {
        host.Connection = &db.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.ProgramPath = db.Folder().string();
        host.Now = [this] { return now; };
        host.HandOver = [this](const ScriptHandOver& h) { handOvers.push_back(h); };
        SetScriptHost(&host);
        ScriptVars().Clear();
        ScriptProgram() = {};
        ClearErrorLines();
        CloseProgress();
    }
    ~ScriptBench()
    {
        SetScriptHost(nullptr);
        ScriptVars().Clear();
        ClearErrorLines();
    }

    void Store(const std::string& name, const std::string& text)
    {
        SaveScript(db.Connection(), name, text, now, 7, "Tester");
    }

    // Stores the text as "T" and runs it: the recorded calls, or "ERROR " and the error text.
    std::vector<std::string> Run(const std::string& text, std::vector<std::string> params = {},
                                 bool preview = true)
    {
        Store("T", text);
        dialogs.Clear();
        const bool ok = RunScript(params, "T", preview, 1);
        lastParams = params;
        if (!ok)
            return {"ERROR " + LastScriptRun().ErrorText};
        return target.calls;
    }
    // Only the error text of a run ("" when it succeeded).
    std::string Error(const std::string& text)
    {
        const auto r = Run(text);
        if (!r.empty() && r[0].starts_with("ERROR "))
            return r[0].substr(6);
        return "";
    }
    std::vector<std::string> lastParams;
};

// The program's document in place of the recording target: measured through a PollingMeasurer
// that the run polls for "Abbruch", as the program measures.
struct DocumentBench
{
    PollingMeasurer measurer;
    OutputDocument doc;
    DocumentTarget target{doc};

    DocumentBench(ScriptBench& bench, TextMeasurer& fonts)
        : measurer(fonts)
        , doc(measurer, [] { return ScriptNow(); })
    {
        bench.host.Target = &target;
        bench.host.Measurer = &measurer;
        bench.host.DocumentMeasurer = &measurer;
    }
};

} // namespace kavor::output::test
