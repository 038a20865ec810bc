/*
 * Maintains time models in zm_main.adt and their week ranges in zm_item.adt, keyed by Modell and
 * Tagvon. It covers creation and deletion after a confirmation, with a log entry, as well as the
 * SortNr order shown in the tree and its repair, minute truncation of the range times, and copying
 * one range's values onto another. It also builds the tree item texts. Each writing operation
 * opens its own tables on the connection inside one db::Transaction and commits at the end.
 * Deleting a model removes its ranges first and then renumbers SortNr.
 */
#include "masterdata/Zeitmodell.h"

#include "db/connection.h"
#include "db/names.h"
#include "db/table.h"
#include "shell/ObjLog.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"

#include <array>
#include <cmath>

namespace kavor {

namespace {

// The time columns of a range that NormaliseModelTimes cuts to whole minutes.
constexpr std::array<const char*, 20> TimeFields = {
    "V2Beginn", "V1Beginn", "RegelBeginn", "KernBeginn", "KernEnde", "RegelEnde", "N1Ende",
    "N2Ende",   "P1Beginn", "P1Ende",      "P2Beginn",   "P2Ende",   "P3Beginn",  "P3Ende",
    "P4Beginn", "P4Ende",   "KommtVon",    "Kommtbis",   "NachtVon", "NachtBis"};

int IntOf(db::Table& t, const char* field)
{
    return static_cast<int>(t.FieldByName(field).AsInteger());
}

void OpenModels(db::Table& t, const char* index)
{
    t.SetIndexFieldNames(index);
    t.Open();
}

void OpenRanges(db::Table& t)
{
    t.SetIndexFieldNames("MODELL;TAGVON");
    t.Open();
}

// The model with `modell`'s SortNr, and that of its neighbour at `step`, swapped.
bool MoveModel(db::Connection& db, int modell, int step)
{
    // Two cursors on the same table: `byModell` finds the moved model, `models` (by SORTNR) finds
    // its neighbour, and its RecordCount bounds a move down.
    db::Transaction tx(db);
    db::Table models(db, "zm_main.adt");
    OpenModels(models, "SORTNR");
    const auto count = models.RecordCount();
    db::Table byModell(db, "zm_main.adt");
    OpenModels(byModell, "MODELL");
    if (!byModell.FindKey({modell}))
        return false;
    const int a = IntOf(byModell, "SortNr");
    // Example with 5 models: SortNr 1 cannot move up and SortNr 5 cannot move down; both return
    // false without writing.
    if (step < 0 ? a <= 1 : a >= count)
        return false;
    if (!models.FindKey({a + step}))
        return false;
    // The model is parked at SortNr 0 first, so the two rows never hold the same SortNr between
    // posts. Example with a = 3 and step +1: the model goes to 0, the neighbour from 4 to 3, and
    // the model from 0 to 4.
    byModell.Edit();
    byModell.FieldByName("SortNr").SetAsInteger(0);
    PostNormalized(byModell);
    models.Edit();
    models.FieldByName("SortNr").SetAsInteger(a);
    PostNormalized(models);
    byModell.Edit();
    byModell.FieldByName("SortNr").SetAsInteger(a + step);
    PostNormalized(byModell);
    tx.Commit();
    return true;
}

} // namespace

double TruncateToMinute(double t)
{
    // A time is a fraction of a day, and a day has 1440 minutes. Example: 8:30:45 is 0.3546875,
    // which gives 510.75 minutes, cut to 510 (8:30). The 1e-8 lifts a value like 719.9999999 that
    // stands for exactly 720 over the boundary.
    return std::trunc(t * 1440.0 + 1e-8) / 1440.0;
}

std::optional<int> CreateTimeModel(db::Connection& db, int loginPersNr, double now, QObject* at)
{
    if (!AskAt(at, "Neues Modell anlegen?"))
        return std::nullopt;
    db::Transaction tx(db);
    db::Table bySort(db, "zm_main.adt");
    OpenModels(bySort, "SORTNR");
    bySort.Last();
    // The new model gets the highest SortNr + 1 and the highest Modell + 1; in an empty table both
    // are 1.
    const int s = bySort.IsEmpty() ? 0 : IntOf(bySort, "SortNr");
    db::Table models(db, "zm_main.adt");
    OpenModels(models, "MODELL");
    models.Last();
    const int m = models.IsEmpty() ? 0 : IntOf(models, "Modell");
    models.Append();
    models.FieldByName("Modell").SetAsInteger(m + 1);
    models.FieldByName("Bezeichnung").SetAsString("Neu");
    models.FieldByName("SortNr").SetAsInteger(s + 1);
    PostNormalized(models);
    AddLogEntry(db, AreaTimeModels, "Neuanlage Zeitmodell " + std::to_string(m + 1), loginPersNr,
                now);
    tx.Commit();
    return m + 1;
}

std::optional<WeekRangeKey> CreateWeekRange(db::Connection& db, int modell, int loginPersNr,
                                            double now, QObject* at)
{
    if (!AskAt(at, "Neuen Wochenbereich anlegen?"))
        return std::nullopt;
    db::Transaction tx(db);
    db::Table ranges(db, "zm_item.adt");
    OpenRanges(ranges);
    ranges.SetRange({modell}, {modell});
    ranges.Last();
    // The last range in MODELL;TAGVON order is the model's highest Tagvon. Example: a last range
    // 1-5 gives a new range 6-6, and a model without ranges gets 1-1.
    const int v = ranges.IsEmpty() ? 0 : IntOf(ranges, "Tagvon");
    const int b = ranges.IsEmpty() ? 0 : IntOf(ranges, "Tagbis");
    ranges.CancelRange();
    WeekRangeKey key{modell, v, b};
    if (b < 12)
        key.tagvon = key.tagbis = b + 1;
    ranges.Append();
    ranges.FieldByName("Modell").SetAsInteger(modell);
    ranges.FieldByName("Tagvon").SetAsInteger(key.tagvon);
    ranges.FieldByName("Tagbis").SetAsInteger(key.tagbis);
    PostNormalized(ranges);
    AddLogEntry(db, AreaTimeModels,
                "Neuanlage Zeitbereich in " + std::to_string(modell) + ", Tage "
                    + std::to_string(key.tagvon) + "-" + std::to_string(key.tagbis),
                loginPersNr, now);
    tx.Commit();
    return key;
}

bool DeleteTimeModel(db::Connection& db, int modell, int loginPersNr, double now, QObject* at)
{
    if (!AskAt(at, "Zeitmodell löschen ?"))
        return false;
    db::Transaction tx(db);
    db::Table ranges(db, "zm_item.adt");
    OpenRanges(ranges);
    ranges.SetRange({modell}, {modell});
    // Deletes the model's ranges one by one until the range shows none, before the model row
    // itself goes.
    while (!ranges.IsEmpty())
        ranges.Delete();
    ranges.Close();
    db::Table models(db, "zm_main.adt");
    OpenModels(models, "MODELL");
    if (models.FindKey({modell})) {
        AddLogEntry(db, AreaTimeModels, "Gelöscht Zeitmodell " + std::to_string(modell),
                    loginPersNr, now);
        models.Delete();
        models.Close();
        // Closes the gap the deleted model leaves: SortNr 1, 2, 3 with 2 deleted become 1, 2.
        RenumberModelSort(db);
    }
    tx.Commit();
    return true;
}

bool DeleteWeekRange(db::Connection& db, int modell, int tagvon, int loginPersNr, double now,
                     QObject* at)
{
    if (!AskAt(at, "Wochenbereich löschen ?"))
        return false;
    db::Transaction tx(db);
    db::Table ranges(db, "zm_item.adt");
    OpenRanges(ranges);
    // Tagbis is read for the log text before Delete. The function returns true whenever the user
    // confirmed, also when no range matched.
    if (ranges.FindKey({modell, tagvon})) {
        AddLogEntry(db, AreaTimeModels,
                    "Gelöscht Wochenbereich " + std::to_string(modell) + ", Tage "
                        + std::to_string(tagvon) + "-" + std::to_string(IntOf(ranges, "Tagbis")),
                    loginPersNr, now);
        ranges.Delete();
    }
    tx.Commit();
    return true;
}

void RenumberModelSort(db::Connection& db)
{
    db::Transaction tx(db);
    db::Table models(db, "zm_main.adt");
    OpenModels(models, "SORTNR");
    // Collected first: a renumbered row moves in SortNr order while the walk goes on.
    std::vector<db::Bookmark> rows;
    for (models.First(); !models.Eof(); models.Next())
        rows.push_back(models.GetBookmark());
    int number = 0;
    for (const auto row : rows) {
        ++number;
        models.GotoBookmark(row);
        // Only rows that are out of place or null are written. Example: 1, 3, 7 become 1, 2, 3,
        // and only the second and third rows are posted.
        if (models.FieldByName("SortNr").IsNull() || IntOf(models, "SortNr") != number) {
            models.Edit();
            models.FieldByName("SortNr").SetAsInteger(number);
            PostNormalized(models);
        }
    }
    tx.Commit();
}

void FillModelSortNr(db::Connection& db)
{
    db::Transaction tx(db);
    db::Table models(db, "zm_main.adt");
    OpenModels(models, "MODELL");
    models.First();
    // Fills SortNr in Modell order only when the first model has none; otherwise the existing
    // order is left alone. The early return leaves without committing.
    if (models.IsEmpty() || !models.FieldByName("SortNr").IsNull())
        return;
    int number = 0;
    for (; !models.Eof(); models.Next()) {
        models.Edit();
        models.FieldByName("SortNr").SetAsInteger(++number);
        PostNormalized(models);
    }
    tx.Commit();
}

bool MoveModelUp(db::Connection& db, int modell)
{
    return MoveModel(db, modell, -1);
}

bool MoveModelDown(db::Connection& db, int modell)
{
    return MoveModel(db, modell, +1);
}

void NormaliseModelTimes(db::Connection& db)
{
    db::Transaction tx(db);
    db::Table ranges(db, "zm_item.adt");
    OpenRanges(ranges);
    for (ranges.First(); !ranges.Eof(); ranges.Next()) {
        ranges.Edit();
        for (const char* name : TimeFields) {
            auto& field = ranges.FieldByName(name);
            // Null times are stored as 0 after this pass.
            field.SetAsFloat(TruncateToMinute(field.IsNull() ? 0.0 : field.AsFloat()));
        }
        PostNormalized(ranges);
    }
    tx.Commit();
}

RememberedRange RememberRange(db::Dataset& range)
{
    RememberedRange values;
    if (!range.Active() || range.IsEmpty())
        return values;
    // Calculated fields are skipped and stored values are kept by field name, so they can be put
    // into any table that has fields of the same names.
    for (const auto& field : range.Fields())
        if (!field->Calculated())
            values.emplace_back(field->Name(), field->Stored());
    return values;
}

void ApplyRememberedRange(db::Table& range, const RememberedRange& values)
{
    if (values.empty() || !range.Active() || range.IsEmpty())
        return;
    EnsureEdit(range);
    for (const auto& [name, value] : values) {
        // The key fields are skipped, so the target range keeps its model and days. Names the
        // target lacks are ignored.
        if (db::EqualNoCase(name, "Modell") || db::EqualNoCase(name, "Tagvon")
            || db::EqualNoCase(name, "Tagbis"))
            continue;
        if (auto* field = range.FindField(name))
            field->SetValue(value);
    }
    PostNormalized(range);
}

std::string ModelItemText(int sortNr, int modell, const std::string& bezeichnung)
{
    // Example: sortNr 2, modell 7, "Schicht" gives "2 [7] Schicht". RangeItemText(1, 5) gives "Tag
    // 1 - Tag 5".
    return std::to_string(sortNr) + " [" + std::to_string(modell) + "] " + bezeichnung;
}

std::string RangeItemText(int tagvon, int tagbis)
{
    return "Tag " + std::to_string(tagvon) + " - Tag " + std::to_string(tagbis);
}

} // namespace kavor
