// Zeitmodell.h: time models (zm_main.adt) and their day ranges (zm_item.adt). The master-data
// window calls these with the keys of its tree items; each opens its own views of the tables,
// so the window refreshes its tables and rebuilds the tree afterwards. Questions go through the
// dialogs seam and are anchored at `at` (the pressed button; null in tests).
#pragma once

#include "db/types.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QObject;

namespace kavor::db {
class Connection;
class Dataset;
class Table;
} // namespace kavor::db

namespace kavor {

// Whole minutes: Int(t × 1440 + 1e-8) / 1440, Int cutting toward zero.
double TruncateToMinute(double t);

// Asks "Neues Modell anlegen?"; on yes appends model highest Modell + 1 named "Neu" with the
// highest SortNr + 1 and logs it. Returns the new Modell.
std::optional<int> CreateTimeModel(db::Connection& db, int loginPersNr, double now,
                                   QObject* at = nullptr);

struct WeekRangeKey
{
    int modell = 0;
    int tagvon = 0;
    int tagbis = 0;
};

// Asks "Neuen Wochenbereich anlegen?"; on yes appends a range of `modell` after its last one
// in Tagvon order: day codes b + 1 to b + 1 when that one ends at b < 12 (1 to 1 for the first),
// else the same codes as the last one. Returns the new range's keys.
std::optional<WeekRangeKey> CreateWeekRange(db::Connection& db, int modell, int loginPersNr,
                                            double now, QObject* at = nullptr);

// Asks "Zeitmodell löschen ?"; on yes deletes every range of `modell`, then the model (logged)
// and renumbers SortNr 1..n. Returns whether the user agreed; the tree then selects model
// modell − 1.
bool DeleteTimeModel(db::Connection& db, int modell, int loginPersNr, double now,
                     QObject* at = nullptr);

// Asks "Wochenbereich löschen ?"; on yes deletes the first range with (modell, tagvon), logged.
// Returns whether the user agreed.
bool DeleteWeekRange(db::Connection& db, int modell, int tagvon, int loginPersNr, double now,
                     QObject* at = nullptr);

// Numbers the models 1..n in SortNr order, writing only rows whose SortNr differs.
void RenumberModelSort(db::Connection& db);

// On the first load: when the first model in Modell order has no SortNr, every model gets
// SortNr 1..n in Modell order.
void FillModelSortNr(db::Connection& db);

// Swaps the model's SortNr a with the neighbour's a − 1 (up) or a + 1 (down). Nothing changes at
// either end, or when no model has the neighbour number. Returns whether it moved.
bool MoveModelUp(db::Connection& db, int modell);
bool MoveModelDown(db::Connection& db, int modell);

// Cuts every time of every day range to a whole minute; an empty time becomes 00:00.
void NormaliseModelTimes(db::Connection& db);

// "Merken": the value of every field of the current range, by field name.
using RememberedRange = std::vector<std::pair<std::string, db::Value>>;
RememberedRange RememberRange(db::Dataset& range);
// "Übernehmen": puts the current range into edit, writes every remembered value but Modell,
// Tagvon and Tagbis, and posts; so a range can take the values of a range of another model.
// Nothing happens without a current range.
void ApplyRememberedRange(db::Table& range, const RememberedRange& values);

// Texts of the tree items of a model and of a day range.
std::string ModelItemText(int sortNr, int modell, const std::string& bezeichnung);
std::string RangeItemText(int tagvon, int tagbis);

} // namespace kavor
