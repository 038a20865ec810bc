// evaluation_fixture.h: a small company for the month evaluation tests. Accounts with the roles
// the rules need, a day model "Normal" (model 1) and a night model "Nacht" (model 2), and helpers
// to evaluate a month and read the rows back.
#pragma once

#include "test_database.h"

#include "db/query.h"
#include "db/table.h"
#include "recording/auswert.h"
#include "recording/auswerterror.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavor::test {

// Account columns of the fixture.
namespace K {
// Column numbers of the day and month rows; KName turns them into the field names K01..K25, and
// Account stores each one with Nummer = index * 10.
inline constexpr int Soll = 1, Ist = 2, Pause = 3, Nacht = 4, Summe = 5, Saldo = 6, Fehlt = 7,
                     Kern = 8, Urlaub = 9, Feiertag = 10, Brutto = 11, Ueber = 12, Vormonat = 13,
                     Gleitzeit = 14, Sonntag = 15, FtStunden = 16, Dienstgang = 17, Rest = 18,
                     RestHeute = 19, Geplant = 20, GeplantRest = 21, FzTage = 22, FzStunden = 23,
                     Auszahlung = 24, Krank = 25;
}

// "08:00" as a time of day.
inline double T(const std::string& hhmm)
{
    // Subtracting the midnight of the same day leaves only the time part, in At's unit, so it
    // compares with Beginn, BeginnR, KernB and the range times.
    return At("1899-12-30 " + hhmm) - At("1899-12-30");
}

// Each instance builds its own database, seeded with accounts, models and ranges; a test adds
// persons, bookings, holidays and absences, calls Evaluate, then reads the written rows back with
// DayValue, DayK, DayText, MonthK or Dump.
class EvaluationFixture
{
public:
    EvaluationFixture()
        : m_db(TestDatabase::Create())
    {
        // Funktion holds the role letter that BuildAccountRoleMap reads; PAUSE and URLAUB have
        // none, and IST and UEBER share "A".
        Account(K::Soll, "SOLL", "S", "Sollstunden");
        Account(K::Ist, "IST", "A", "Iststunden");
        Account(K::Pause, "PAUSE", "", "Pausen");
        Account(K::Nacht, "NACHT", "N", "Nachtstunden");
        Account(K::Summe, "SUMME", "T", "Tagessumme");
        Account(K::Saldo, "SALDO", "G", "Gutstunden");
        Account(K::Fehlt, "FEHLT", "F", "Fehlt");
        Account(K::Kern, "KERN", "K", "Kernzeit");
        // Fehlzeitnr ties an absence Art to an account: Art 1 goes to URLAUB, Art 2 to FZTAGE and
        // Art 3 to KRANK.
        Account(K::Urlaub, "URLAUB", "", "Urlaub", {{"Fehlzeitnr", 1}});
        Account(K::Feiertag, "FEIERTAG", "C", "Feiertage");
        Account(K::Brutto, "BRUTTO", "H", "Brutto");
        Account(K::Ueber, "UEBER", "A", "Mehrarbeit");
        Account(K::Vormonat, "VORMONAT", "V", "Vormonat");
        Account(K::Gleitzeit, "GLEITZEIT", "M", "Gleitzeit");
        Account(K::Sonntag, "SONNTAG", "O", "Sonntag");
        Account(K::FtStunden, "FTSTUNDEN", "I", "Feiertagsstunden");
        Account(K::Dienstgang, "DIENSTGANG", "D", "Dienstgang");
        Account(K::Rest, "REST", "R", "Resturlaub");
        Account(K::RestHeute, "RESTHEUTE", "Q", "Resturlaub heute");
        Account(K::Geplant, "GEPLANT", "P", "Geplant");
        Account(K::GeplantRest, "GEPLANTREST", "J", "Geplant Rest");
        Account(K::FzTage, "FZTAGE", "E", "Freizeittage", {{"Fehlzeitnr", 2}});
        Account(K::FzStunden, "FZSTD", "Z", "Freizeitstunden");
        Account(K::Auszahlung, "AUSZ", "U", "Auszahlung");
        Account(K::Krank, "KRANK", "L", "Krank ohne LFZ", {{"Fehlzeitnr", 3}});

        // Model rows give the names the day row shows as Zeitmodell, such as "Normal".
        m_db.WithRow("zm_main.adt", {{"Modell", 1}, {"Bezeichnung", "Normal"}, {"SortNr", 1}});
        m_db.WithRow("zm_main.adt", {{"Modell", 2}, {"Bezeichnung", "Nacht"}, {"SortNr", 2}});
        // Monday to Friday: Vor 1 06:00-08:00 and Nach 1 16:00-20:00 (at least 0.5 h) into
        // UEBER, Regel 08:00-16:00 into IST, fixed pause 12:00-12:30, core 09:00-15:00.
        Range(1, 1, 5,
              {{"V2Beginn", T("06:00")},
               {"V1Beginn", T("06:00")},
               {"RegelBeginn", T("08:00")},
               {"KernBeginn", T("09:00")},
               {"KernEnde", T("15:00")},
               {"RegelEnde", T("16:00")},
               {"N1Ende", T("20:00")},
               {"N2Ende", T("20:00")},
               {"P1Beginn", T("12:00")},
               {"P1Ende", T("12:30")},
               {"Soll", 8.0},
               {"KV1", "UEBER"},
               {"KRegel", "IST"},
               {"KN1", "UEBER"},
               {"KPause", "PAUSE"},
               {"N1Min", 0.5},
               {"NachtVon", T("22:00")},
               {"NachtBis", T("06:00")}});
        // Weekends and holidays: Regel 08:00-16:00 into IST, no target.
        Range(1, 6, 12,
              {{"V2Beginn", T("08:00")},
               {"V1Beginn", T("08:00")},
               {"RegelBeginn", T("08:00")},
               {"RegelEnde", T("16:00")},
               {"N1Ende", T("16:00")},
               {"N2Ende", T("16:00")},
               {"KRegel", "IST"},
               {"KPause", "PAUSE"},
               {"NachtVon", T("22:00")},
               {"NachtBis", T("06:00")}});
        // Night model: Regel 22:00-06:00, core the same, night 22:00-06:00.
        Range(2, 1, 12,
              {{"V2Beginn", T("22:00")},
               {"V1Beginn", T("22:00")},
               {"RegelBeginn", T("22:00")},
               {"KernBeginn", T("22:00")},
               {"KernEnde", T("06:00")},
               {"RegelEnde", T("06:00")},
               {"N1Ende", T("06:00")},
               {"N2Ende", T("06:00")},
               {"Soll", 8.0},
               {"KRegel", "IST"},
               {"KPause", "PAUSE"},
               {"NachtVon", T("22:00")},
               {"NachtBis", T("06:00")}});
        // These defaults apply to every test; a test changes settings after construction and
        // before Evaluate.
        settings.RundenKommt = 7;
        settings.KurzPause = 10;
        settings.PauseNacht = true;
    }

    // Raw access lets a test add rows without a helper, such as extra models in zm_main.
    TestDatabase& Db() { return m_db; }
    db::Connection& Connection() { return m_db.Connection(); }

    // The caller's extra fields come first and the standard ones are appended after them, in the
    // order they are written to zk_main.
    void Account(int index, const std::string& name, const std::string& role,
                 const std::string& text, std::vector<std::pair<std::string, db::Value>> extra = {})
    {
        extra.insert(extra.end(),
                     {{"Nummer", index * 10},
                      {"Index", index},
                      {"Name", name},
                      {"Funktion", role},
                      {"Bezeichnung", text}});
        m_db.WithRow("zk_main.adt", extra);
    }

    // Tagvon..Tagbis is a span of day numbers: 1..5 are Monday to Friday, and 6..12 take the
    // weekend and the holiday numbers seen in WTagnr.
    void Range(int model, int from, int to, std::vector<std::pair<std::string, db::Value>> fields)
    {
        fields.insert(fields.end(), {{"Modell", model}, {"Tagvon", from}, {"Tagbis", to}});
        m_db.WithRow("zm_item.adt", fields);
    }

    // The model number goes to Modell1; every person is active and has the same name.
    void Person(int persNr, int model, std::vector<std::pair<std::string, db::Value>> extra = {})
    {
        extra.insert(extra.end(),
                     {{"PersNr", persNr}, {"Name", "Kühn"}, {"Modell1", model}, {"Aktiv", true}});
        m_db.WithRow("prs_main.adt", extra);
    }

    // when is "YYYY-MM-DD HH:MM" as At reads it; buchart is the booking kind, 1 for come and 2 for
    // go as Shift uses them.
    void Book(int persNr, const std::string& when, int buchart,
              std::vector<std::pair<std::string, db::Value>> extra = {})
    {
        extra.insert(extra.end(),
                     {{"PersNr", persNr}, {"Buchzeit", At(when)}, {"Buchart", buchart}});
        m_db.WithRow("buch.adt", extra);
    }
    // Come and go on one day, "2024-03-04", "07:58", "16:30".
    void Shift(int persNr, const std::string& date, const std::string& come, const std::string& go)
    {
        // The come is booked before the go; both are on the same date, so the shift cannot cross
        // midnight.
        Book(persNr, date + " " + come, 1);
        Book(persNr, date + " " + go, 2);
    }

    // Typ decides the day number and holiday share; the name becomes the day's Wochentag text.
    void Holiday(const std::string& date, int typ, const std::string& name)
    {
        m_db.WithRow("ftag.adt", {{"Datum", At(date)}, {"Typ", typ}, {"Bezeichnung", name}});
    }

    // from and to are whole dates and both are included; extra carries fields such as Grund and
    // HalbtagVon.
    void Absence(int persNr, const std::string& from, const std::string& to, int art,
                 std::vector<std::pair<std::string, db::Value>> extra = {})
    {
        extra.insert(extra.end(),
                     {{"Persnr", persNr}, {"TagVon", At(from)}, {"TagBis", At(to)}, {"Art", art}});
        m_db.WithRow("url_item.adt", extra);
    }

    // Each call rebuilds the account role map from zk_main and reads the current settings, uSperre
    // and today; formula may stay null.
    recording::EvaluationOutcome Evaluate(int persNr, int year, int month, const std::string& today,
                                          recording::FormulaRunner* formula = nullptr)
    {
        auto context = recording::MonthContext(persNr, year, month, uSperre, At(today));
        context.AccountRoleMap = recording::BuildAccountRoleMap(Connection());
        context.Settings = settings;
        context.Formula = formula;
        return recording::EvaluatePersonMonth(Connection(), context);
    }

    // A field of the day row; empty when the row or the value is missing.
    std::optional<double> DayValue(int persNr, const std::string& date, const std::string& field)
    {
        return Value("k_tag.adt", persNr, date, field);
    }
    std::optional<double> DayK(int persNr, const std::string& date, int column)
    {
        return DayValue(persNr, date, KName(column));
    }
    // Returns "<keine Zeile>" for a missing row so it differs from an empty text; a null field is
    // not reported separately.
    std::string DayText(int persNr, const std::string& date, const std::string& field)
    {
        db::Table t(Connection(), "k_tag.adt");
        t.SetIndexFieldNames("PERSNR;DATUM");
        t.Open();
        if (!t.FindKey({persNr, At(date)}))
            return "<keine Zeile>";
        return t.FieldByName(field).AsString();
    }
    // Month rows are keyed by the first day of the month, as in "2024-03-01".
    std::optional<double> MonthK(int persNr, const std::string& firstDay, int column)
    {
        return Value("k_mon.adt", persNr, firstDay, KName(column));
    }

    // Every row of a table as text, in a fixed order: for comparing whole states.
    std::string Dump(const std::string& table, const std::string& order)
    {
        db::Query q(Connection());
        q.SetSQL("SELECT * FROM " + table + " ORDER BY " + order);
        q.Open();
        std::string text;
        for (q.First(); !q.Eof(); q.Next()) {
            for (int i = 0; i < q.FieldCount(); ++i)
                if (q.FieldAt(i).Name() != "rowid") // the server's row number, not a field
                    text += q.FieldAt(i).AsString() + "|";
            text += "\n";
        }
        return text;
    }
    // The state of every output table in one text, including the bookings, to compare two whole
    // runs.
    std::string DumpResults()
    {
        return Dump("k_tag", "Persnr, Datum") + Dump("k_mon", "Persnr, Datum")
            + Dump("k_tag_err", "Persnr, Datum") + Dump("k_mon_text", "Persnr, Datum, Lfdnr")
            + Dump("term_saldo", "ID, Pos") + Dump("buch", "AID");
    }

    // One-digit columns get a leading zero: 1 gives "K01", 25 gives "K25", and 98 gives "K98".
    static std::string KName(int n) { return (n < 10 ? "K0" : "K") + std::to_string(n); }

    // Read at each Evaluate call and passed into the month context.
    recording::EvaluationSettings settings;
    // Passed as the lock argument to MonthContext; 0 unless a test sets it.
    int uSperre = 0;

private:
    // Looks up the row through the PERSNR;DATUM index; both a missing row and a null field give
    // nullopt, and any other value is read as a float.
    std::optional<double> Value(const char* table, int persNr, const std::string& date,
                                const std::string& field)
    {
        db::Table t(Connection(), table);
        t.SetIndexFieldNames("PERSNR;DATUM");
        t.Open();
        if (!t.FindKey({persNr, At(date)}))
            return std::nullopt;
        const auto& f = t.FieldByName(field);
        if (f.IsNull())
            return std::nullopt;
        return f.AsFloat();
    }

    TestDatabase m_db;
};

} // namespace kavor::test
