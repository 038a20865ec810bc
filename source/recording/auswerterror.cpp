/*
 * Maps evaluation error codes to their stored texts, keeps one code per day for a run, and writes
 * those days to "k_tag_err.adt" as rows of person, date, code and text. LogEvaluationError fills
 * the day map and CodeOf reads it back. WriteEvaluationErrors deletes the person's key range first
 * and then appends one row per map entry.
 */
#include "recording/auswerterror.h"

#include "db/table.h"
#include "shell/adsutils.h"

#include <array>
#include <cmath>

namespace kavor::recording {

const std::string& EvaluationErrorText(int code)
{
    static const std::array<std::string, 15> texts = {
        "",
        "Sondermodell nicht gefunden, automatische Modellwahl",
        "Für Kommt-Meldung kein passendes Modell gefunden. Modell 1 verwendet",
        "Tages-Kontensatz nicht gefunden",
        "Kein Zeitmodell gefunden",
        "Kommt, bereits anwesend!",
        "Geht, nicht anwesend!",
        "Geht, Pause nicht beendet!",
        "Pause, Keine Kommt-Meldung ! Kommt-Meldung durch Pausen-Beginn",
        "Pause, bereits in Pause",
        "Kurzpause, Keine Kommt-Meldung ! Kommt-Meldung durch Pausen-Beginn",
        "Kurzpause, bereits in Pause",
        "Dienstgangmeldung, bereits in Dienstgang !",
        "Dienstgangmeldung, als Kommt verwendet",
        "Arbeitszeit > 24 Stunden",
    };
    // Code 0 and any number outside 1..14 give texts[0], which keeps the index inside the 15
    // entries; for example, 15 or -3 return texts[0].
    if (code < 1 || code > 14)
        return texts[0];
    return texts[static_cast<size_t>(code)];
}

void EvaluationErrors::LogEvaluationError(EvaluationErrorCode code, double time)
{
    // Floor turns a day fraction into its whole day: 45000.75 gives 45000.
    const double day = std::floor(time);
    // The negated comparison also rejects NaN. Days above 3e6 are dropped, so the int cast below
    // stays in range.
    if (!(day >= 1) || day > 3e6)
        return;
    // Assignment, not insert: a later error of the same day replaces the earlier one.
    m_byDay[static_cast<int>(day)] = static_cast<int>(code);
}

int EvaluationErrors::CodeOf(int day) const
{
    const auto it = m_byDay.find(day);
    return it == m_byDay.end() ? 0 : it->second;
}

void WriteEvaluationErrors(db::Connection& db, int persNr, const EvaluationErrors& errors)
{
    db::Table t(db, "k_tag_err.adt");
    t.SetIndexFieldNames("PERSNR;DATUM");
    t.Open();
    WriteEvaluationErrors(t, persNr, errors);
}

void WriteEvaluationErrors(db::Table& t, int persNr, const EvaluationErrors& errors)
{
    // The range stays: the new rows fall inside it, and dropping it would read the table.
    t.DeleteKeyRange({persNr}, {persNr});
    // A std::map iterates in ascending day order, so rows are appended in DATUM order. An empty
    // map leaves the person with no rows at all.
    for (const auto& [day, code] : errors.ByDay()) {
        t.Append();
        t.FieldByName("Persnr").SetAsInteger(persNr);
        t.FieldByName("Datum").SetAsDateTime(day);
        t.FieldByName("Fehlernr").SetAsInteger(code);
        t.FieldByName("Text").SetAsString(EvaluationErrorText(code));
        PostNormalized(t);
    }
}

bool HasEvaluationErrors(db::Connection& db)
{
    db::Table t(db, "k_tag_err.adt");
    t.Open();
    // Any index order will do here: First followed by Eof is true only when the table holds no
    // row.
    t.First();
    return !t.Eof();
}

} // namespace kavor::recording
