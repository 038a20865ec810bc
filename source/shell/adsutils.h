// adsutils.h: the five dataset helpers every window uses instead of calling the table layer
// directly, so that the same rules hold for every row the program posts. They catch nothing:
// table-layer errors reach the caller.
#pragma once

#include "db/dataset.h"

#include <vector>

namespace kavor::db {
class Table;
}

namespace kavor {

// Opens the dataset unless it is open (an open one keeps its position).
void EnsureOpen(db::Dataset& dataset);
// Puts the current row into edit state unless it is in edit or insert state already.
void EnsureEdit(db::Dataset& dataset);
// In edit or insert state only: empty Logical fields become false, Date and TimeStamp fields
// holding a value below 1 (the zero date) become empty, and the row is posted. In any other
// state nothing happens. One post: a change-logged row writes one entry, and when the post
// fails the row stays in edit or insert state with every value typed.
void PostNormalized(db::Dataset& dataset);
// A window's save of a pending edit: PostNormalized, a failure shown (ShowError) with the edit
// kept for another try. True when no edit is pending afterwards (also for a closed dataset).
bool SaveOrShow(db::Dataset& dataset);
// PostNormalized, then a new row in insert state.
void AppendNormalized(db::Dataset& dataset);
// When open: PostNormalized, then close. A closed dataset is left alone.
void CloseNormalized(db::Dataset& dataset);

// Deletes the rows of these bookmarks, as a list's selected rows are deleted (a pending edit is
// cancelled; rows gone already are skipped).
void DeleteRows(db::Table& table, const std::vector<db::Bookmark>& rows);

} // namespace kavor
