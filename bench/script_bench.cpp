// Report scripts beside C++ making the same recording calls, in one run.
//  1. Array loop: a script walks 31,000 rows (1,000 persons x 31 days, in nested WHILE loops,
//     which stop after 98 passes each) and records eight formatted values per row. Target: under
//     2 s and within 3x of the C++ loop.
//  2. Month report: T1 persons, T2 their 31 day rows (master-detail), one page per person with
//     header and footer, eight fields per row. Target: under 2 s and within 3x of plain SQL reads
//     (the SQLite C API) with the same recording calls.
// Prints the best of five runs of each side (CPU time of the process) and the ratios.
//  3. "Abbruch" of long statements, with the program's document (Qt fonts) and a real clock:
//     seven PUT V of an 8 MB text, and a loop of 98 PICTURE of a large PNG (10,900 x 10,900
//     grey pixels). "Abbruch" is pressed as soon as the progress window offers it, which it
//     should do two seconds after the start: prints the seconds from then to the end of the
//     run. Target: about a second.
//  4. Memory of runs that once took hundreds of megabytes: a script of 4 MB (and one of 1 MB)
//     that calls itself until "Rekursionsfehler", and a PICTURE of a 1.5 GB file (sparse).
//     Prints the growth of the peak resident memory and the run's message. And texts doubled
//     until they would pass the bound of a text (16 MB): the seconds until "Text zu lang".
//     Target: well under a second each.
// Sections 3 and 4 alone: SCRIPT_BENCH_BOUNDS_ONLY=1.
#include "../tests/output/picture_samples.h"
#include "../tests/support/capped_child.h"
#include "../tests/support/temp_dir.h"
#include "../tests/support/test_database.h"

#include "day_fraction.h"
#include "output/Oreport.h"
#include "output/output.h"
#include "output/qt_canvas.h"
#include "output/script_run.h"
#include "output/script_target.h"
#include "shell/Funcs.h"
#include "shell/divdialogs.h"

#include <QGuiApplication>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace kavor;
using namespace kavor::output;

namespace {

constexpr double Today = 45355.5; // 2024-03-04 12:00

// The process's CPU time: the machine may be busy with other work, which wall time would count.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(const std::function<void()>& work)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const double start = CpuSeconds();
        work();
        best = std::min(best, CpuSeconds() - start);
    }
    return best;
}

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Bench
{
    test::TestDatabase db = test::TestDatabase::Create();
    FixedWidthMeasurer measurer{96};
    OutputDocument doc{measurer, [] { return Today; }};
    DocumentTarget target{doc};
    ScriptHost host;
    int handedOver = 0;

    Bench()
    {
        host.Connection = &db.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.Now = [] { return Today; };
        host.Seconds = SteadySeconds; // as the program's runs: polled for "Abbruch"
        host.HandOver = [this](const ScriptHandOver&) { ++handedOver; };
        SetScriptHost(&host);
    }
};

const char* const ArrayScript = R"(% 20 x 50 persons, 31 days each %
H01 = 0;
WHILE H01 < 20 {
  H01 = H01 + 1;
  H02 = 0;
  WHILE H02 < 50 {
    H02 = H02 + 1;
    H04 = (H01 - 1) * 50 + H02;
    H03 = 0;
    WHILE H03 < 31 {
      H03 = H03 + 1;
      PUT L:15, H04, F:0;
      PUT L:25, ENCODEDATE(2024, 3, H03), DATE;
      PUT L:10, ENCODEDATE(2024, 3, H03), WEEKDAY;
      PUT R:15, H03 * 0.25, F:2;
      PUT R:15, H03 * 1.5 + H04 / 1000, F:2, 'h';
      PUT R:15, 8 - H03 / 4, F:2;
      PUT L:40, 'Person ' ++ H04;
      PUT R:20, H04 * 3.75, F:2;
      NL;
    };
  };
};
)";

void ArrayLoopInCpp(OutputDocument& doc)
{
    static const char* const days[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    doc.ResetDocument();
    for (int p = 1; p <= 1000; ++p) {
        for (int d = 1; d <= 31; ++d) {
            const double date = 45352 + d - 1; // 2024-03-01 + d - 1
            doc.PutText(FloatToStrW(p, 0, 0), AlignLeft, 15);
            doc.PutText(DateToDMY4(date), AlignLeft, 25);
            doc.PutText(days[IsoDayOfWeek(date) - 1], AlignLeft, 10);
            doc.PutText(FloatToStrW(d * 0.25, 0, 2), AlignRight, 15);
            doc.PutText(FloatToStrW(d * 1.5 + p / 1000.0, 0, 2) + " h", AlignRight, 15);
            doc.PutText(FloatToStrW(8 - d / 4.0, 0, 2), AlignRight, 15);
            doc.PutText("Person " + std::to_string(p), AlignLeft, 40);
            doc.PutText(FloatToStrW(p * 3.75, 0, 2), AlignRight, 20);
            doc.NewLine(1);
        }
    }
}

// ---- Month report -----------------------------------------------------------------------------

void BuildCompany(db::Connection& c)
{
    c.ExecSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
              "INSERT INTO prs_main (PersNr, Name, Vorname, Aktiv) "
              "SELECT i, 'Name ' || i, 'Vorname ' || i, 1 FROM n");
    c.ExecSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000), "
              "d(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM d WHERE k < 30) "
              "INSERT INTO k_tag (PersNr, Datum, Beginn, Ende, K01, K02, K03, Text) "
              "SELECT i, date('2024-03-01', '+' || k || ' days'), '07:30:00', '16:15:00', "
              "8, 7.5 + (k % 4) * 0.25, (k % 4) * 0.25 - 0.5, 'Tag ' || (k + 1) FROM n, d");
}

const char* const MonthScript = R"(% Monatsliste: eine Seite je Person %
ALIAS = 'KAVOR';
REL.T1 = 'prs_main.adt', NONE, 'PERSNR', '';
REL.T2 = 'k_tag.adt', T1, 'PERSNR;DATUM', 'PersNr';
HEADER { FONT 'Arial', 12, 'B'; PUT V, 'Monatsliste März 2024'; NL; FONT 'Arial', 10; };
FOOT { PUT R:180, 'Seite ' ++ PAGENR; };
FOR T1 {
  PUT L:30, T1.PERSNR; PUT L:80, T1.NAME ++ ', ' ++ T1.VORNAME; NL;
  FOR T2 {
    PUT L:25, T2.DATUM, DATE;
    PUT L:10, T2.DATUM, WEEKDAY;
    PUT R:15, T2.BEGINN;
    PUT R:15, T2.ENDE;
    PUT R:15, T2.K01, F:2;
    PUT R:15, T2.K02, F:2;
    PUT R:15, T2.K03, F:2;
    PUT L:30, T2.TEXT;
    NL;
  };
  NP;
};
)";

void MonthReportInCpp(OutputDocument& doc, sqlite3* sql)
{
    static const char* const days[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    doc.ResetDocument();
    doc.SetSection(SectionHeader);
    doc.SetFont("Arial", 12, "B", 0);
    doc.PutText("Monatsliste März 2024", AlignFlowing, 0);
    doc.NewLine(1);
    doc.SetFont("Arial", 10, "", 0);
    doc.SetSection(SectionBody);
    doc.SetSection(SectionFooter);
    doc.PutText("Seite \\PN", AlignRight, 180);
    doc.SetSection(SectionBody);
    sqlite3_stmt* persons = nullptr;
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(sql, "SELECT PersNr, Name, Vorname FROM prs_main ORDER BY PersNr", -1,
                           &persons, nullptr)
        != SQLITE_OK)
        std::printf("SQL: %s\n", sqlite3_errmsg(sql));
    sqlite3_prepare_v2(sql,
                       "SELECT Datum, Beginn, Ende, K01, K02, K03, Text FROM k_tag "
                       "WHERE PersNr = ? ORDER BY PersNr, Datum",
                       -1, &rows, nullptr);
    const auto text = [](sqlite3_stmt* s, int i) {
        const auto* t = sqlite3_column_text(s, i);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    while (sqlite3_step(persons) == SQLITE_ROW) {
        const int persNr = sqlite3_column_int(persons, 0);
        doc.PutText(std::to_string(persNr), AlignLeft, 30);
        doc.PutText(text(persons, 1) + ", " + text(persons, 2), AlignLeft, 80);
        doc.NewLine(1);
        sqlite3_bind_int(rows, 1, persNr);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const double date = ParseIsoDate(text(rows, 0)).value_or(0);
            doc.PutText(DateToDMY4(date), AlignLeft, 25);
            doc.PutText(days[IsoDayOfWeek(date) - 1], AlignLeft, 10);
            doc.PutText(TimeToHHMM(ParseIsoTime(text(rows, 1)).value_or(0)), AlignRight, 15);
            doc.PutText(TimeToHHMM(ParseIsoTime(text(rows, 2)).value_or(0)), AlignRight, 15);
            for (int i = 3; i <= 5; ++i)
                doc.PutText(FloatToStrW(sqlite3_column_double(rows, i), 0, 2), AlignRight, 15);
            doc.PutText(text(rows, 6), AlignLeft, 30);
            doc.NewLine(1);
        }
        sqlite3_reset(rows);
        doc.PageBreak(0);
    }
    sqlite3_finalize(rows);
    sqlite3_finalize(persons);
}

// ---- Abbruch and memory of long statements -----------------------------------------------------

// Presses "Abbruch" as soon as the progress window offers it, and notes when.
class PressingAbbruch : public dialogs::Recorder
{
public:
    double pressedAt = 0;
    void ProgressChanged(const ProgressState& state) override
    {
        if (pressedAt == 0 && state.visible && state.cancellable) {
            pressedAt = SteadySeconds();
            CancelProgress();
        }
    }
};

// A run as the program makes it: the document measured with Qt fonts, a real clock.
struct ProgramRun
{
    test::TestDatabase db = test::TestDatabase::Create();
    QtTextMeasurer fonts;
    PollingMeasurer measurer{fonts};
    OutputDocument doc{measurer, [] { return Today; }};
    DocumentTarget target{doc};
    ScriptHost host;
    std::string text;

    ProgramRun()
    {
        host.Connection = &db.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.DocumentMeasurer = &measurer;
        host.ProgramPath = db.Folder().string();
        host.Now = [] { return Today; };
        host.Seconds = SteadySeconds;
        host.HandOver = [](const ScriptHandOver&) {};
        host.Source = [this](const std::string&) { return std::optional<std::string>(text); };
        SetScriptHost(&host);
    }
    ~ProgramRun() { SetScriptHost(nullptr); }

    // The run's message ("" when it ended well).
    std::string Run(const std::string& script)
    {
        text = script;
        std::vector<std::string> params;
        return RunScript(params, "T", true, 1) ? "" : LastScriptRun().ErrorText;
    }
};

void AbbruchOfLongStatements()
{
    {
        ProgramRun run;
        PressingAbbruch dialogs;
        const double start = SteadySeconds();
        const std::string error = run.Run(
            "H01 = 'abcdefg '; H02 = 0; WHILE H02 < 20 { H01 = H01 ++ H01; H02 = H02 + 1; }; "
            "PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01;");
        const double end = SteadySeconds();
        std::printf("seven PUT V of 8 MB: %s after %.2f s, %.2f s after Abbruch was due, "
                    "offered after %.2f s (%d texts recorded)\n",
                    error.empty() ? "ended without Abbruch" : error.c_str(), end - start,
                    end - start - ScriptCancel::ShowAfter,
                    dialogs.pressedAt > 0 ? dialogs.pressedAt - start : -1.0, run.doc.TextCount);
    }
    {
        ProgramRun run;
        test::TempDir dir;
        const auto png = test::GreyPng(10900, 10900);
        std::ofstream(dir.Path() / "gross.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));
        PressingAbbruch dialogs;
        const double start = SteadySeconds();
        const std::string error = run.Run("PICTUREPATH = '" + dir.Path().string()
                                          + "/'; H01 = 0; WHILE H01 < 98 { "
                                            "H01 = H01 + 1; PICTURE 'gross.png', 50, 50; };");
        const double end = SteadySeconds();
        std::printf("98 PICTURE of a 10,900 x 10,900 PNG: %s after %.2f s, %.2f s after Abbruch "
                    "was due, offered after %.2f s (%d pictures recorded)\n",
                    error.empty() ? "ended without Abbruch" : error.c_str(), end - start,
                    end - start - ScriptCancel::ShowAfter,
                    dialogs.pressedAt > 0 ? dialogs.pressedAt - start : -1.0, run.doc.PictureCount);
    }
}

// A script of about `bytes` bytes that calls itself.
std::string SelfCalling(std::size_t bytes)
{
    std::string s = "CALL 'T';\n";
    const std::string line = "% ein Kommentar, der nur Platz nimmt: abcdefghijklmnopqrstuvwxyz %\n";
    while (s.size() + line.size() < bytes)
        s += line;
    return s;
}

void MemoryOfLongRuns()
{
    dialogs::Recorder dialogs;
    for (const std::size_t mb : {1, 4}) {
        ProgramRun run;
        const std::string script = SelfCalling(mb << 20);
        test::ResetPeakMemory();
        const long before = test::PeakMemoryKb();
        const double start = SteadySeconds();
        const std::string error = run.Run(script);
        std::printf("a script of %zu MB calling itself: %s after %.2f s, peak + %ld MB\n", mb,
                    error.c_str(), SteadySeconds() - start, (test::PeakMemoryKb() - before) / 1024);
    }
    {
        ProgramRun run;
        test::TempDir dir;
        const auto file = dir.Path() / "riesig.jpg";
        std::ofstream(file, std::ios::binary).close();
        std::filesystem::resize_file(file, 1536ull << 20);
        test::ResetPeakMemory();
        const long before = test::PeakMemoryKb();
        const double start = SteadySeconds();
        std::string error;
        try {
            error = run.Run("PICTURE '" + file.string() + "', 50, 50;");
        } catch (const std::exception& e) {
            error = std::string("exception: ") + e.what();
        }
        std::printf("PICTURE of a 1.5 GB file: %s after %.2f s, peak + %ld MB\n",
                    error.empty() ? "no message" : error.c_str(), SteadySeconds() - start,
                    (test::PeakMemoryKb() - before) / 1024);
    }
    std::string doubled = "H01 = 'ab';";
    for (int i = 0; i < 25; ++i)
        doubled += " H01 = H01 ++ H01;";
    const char* const growing[] = {
        "H01 = 0; WHILE H01 < 2 { H01 = H01 ++ '/' ++ H01; };",
        "H01 = 'x'; WHILE 1 { H01 = H01 + H01; };",
        "H01 = 0; WHILE H01 < 5 { H01 = H01 ++ H01; IF H01 = 3 { BREAK; }; };",
        doubled.c_str(),
    };
    for (const char* script : growing) {
        ProgramRun run;
        test::ResetPeakMemory();
        const long before = test::PeakMemoryKb();
        const double start = SteadySeconds();
        const std::string error = run.Run(script);
        std::printf("%.50s...: %s after %.3f s, peak + %ld MB\n", script, error.c_str(),
                    SteadySeconds() - start, (test::PeakMemoryKb() - before) / 1024);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // Qt fonts measure the program's documents
    if (std::getenv("SCRIPT_BENCH_BOUNDS_ONLY")) {
        AbbruchOfLongStatements();
        MemoryOfLongRuns();
        return 0;
    }
    Bench b;
    dialogs::Recorder dialogs;
    SaveScript(b.db.Connection(), "Array", ArrayScript, Today, 1, "Bench");
    std::vector<std::string> params;

    const double cpp = Seconds([&] { ArrayLoopInCpp(b.doc); });
    const auto cppTexts = b.doc.TextCount;
    const double script = Seconds([&] {
        if (!RunScript(params, "Array", true, 1))
            std::printf("script failed: %s\n", LastScriptRun().ErrorText.c_str());
    });
    std::printf("array loop, 31,000 rows x 8 values: script %.3f s, C++ %.3f s, ratio %.2f "
                "(texts %d / %d)\n",
                script, cpp, script / cpp, b.doc.TextCount, cppTexts);

    if (std::getenv("SCRIPT_BENCH_ARRAY_ONLY"))
        return 0;
    BuildCompany(b.db.Connection());
    SaveScript(b.db.Connection(), "Monat", MonthScript, Today, 1, "Bench");
    sqlite3* sql = nullptr;
    const std::string file = (b.db.Connection().ConnectPath() / "kavor.db").string();
    if (sqlite3_open_v2(file.c_str(), &sql, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        std::printf("open: %s\n", sqlite3_errmsg(sql));
    const double cppMonth = Seconds([&] { MonthReportInCpp(b.doc, sql); });
    const auto cppPages = b.doc.Pages.size();
    const auto cppTextsMonth = b.doc.TextCount;
    const double scriptMonth = Seconds([&] {
        if (!RunScript(params, "Monat", true, 1))
            std::printf("script failed: %s\n", LastScriptRun().ErrorText.c_str());
    });
    std::printf("month report, 1,000 persons x 31 rows x 8 fields: script %.3f s, SQL + C++ "
                "%.3f s, ratio %.2f (pages %zu / %zu, texts %d / %d)\n",
                scriptMonth, cppMonth, scriptMonth / cppMonth, b.doc.Pages.size(), cppPages,
                b.doc.TextCount, cppTextsMonth);
    sqlite3_close(sql);
    SetScriptHost(nullptr);
    AbbruchOfLongStatements();
    MemoryOfLongRuns();
    return 0;
}
