// Report scripts beside C++ making the same recording calls, in one run.
//  1. Array loop: a script walks 31,000 rows (1,000 persons x 31 days, in nested WHILE loops,
//     which stop after 98 passes each) and records eight formatted values per row. Target: under
//     2 s and within 3x of the C++ loop.
//  2. Month report: T1 persons, T2 their 31 day rows (master-detail), one page per person with
//     header and footer, eight fields per row. Target: under 2 s and within 3x of plain SQL reads
//     (the SQLite C API) with the same recording calls.
// Prints the best of five runs of each side (CPU time of the process) and the ratios.
#include "../tests/support/test_database.h"

#include "day_fraction.h"
#include "output/Oreport.h"
#include "output/output.h"
#include "output/script_target.h"
#include "shell/Funcs.h"
#include "shell/divdialogs.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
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
    timespec t {};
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

struct Bench
{
    test::TestDatabase db = test::TestDatabase::Create();
    FixedWidthMeasurer measurer {96};
    OutputDocument doc {measurer, [] { return Today; }};
    DocumentTarget target {doc};
    ScriptHost host;
    int handedOver = 0;

    Bench()
    {
        host.Connection = &db.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.Now = [] { return Today; };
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

} // namespace

int main()
{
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
    return 0;
}
