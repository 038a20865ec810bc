/*
 * Implements the dataset helpers over the `db::Dataset` state calls. Every post goes through
 * `PostNormalized`, which fixes empty logical and zero-date fields before posting. `SaveOrShow`,
 * `AppendNormalized` and `CloseNormalized` each run it first.
 */
#include "shell/adsutils.h"

#include "db/table.h"
#include "shell/divdialogs.h"

namespace kavor {

using db::DatasetState;
using db::FieldType;

void EnsureOpen(db::Dataset& dataset)
{
    if (!dataset.Active())
        dataset.Open();
}

void EnsureEdit(db::Dataset& dataset)
{
    if (!dataset.Editing())
        dataset.Edit();
}

static bool IsDateField(const db::Field& f)
{
    // Calculated fields are left out of both normalizations.
    return !f.Calculated() && (f.Type() == FieldType::Date || f.Type() == FieldType::TimeStamp);
}

void PostNormalized(db::Dataset& dataset)
{
    if (!dataset.Editing())
        return;
    for (const auto& f : dataset.Fields()) {
        if (!f->Calculated() && f->Type() == FieldType::Logical && f->IsNull())
            f->SetAsBoolean(false);
        else if (IsDateField(*f) && !f->IsNull() && f->AsFloat() < 1)
            f->Clear();
    }
    dataset.Post();
}

bool SaveOrShow(db::Dataset& dataset)
{
    try {
        PostNormalized(dataset);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    return !dataset.Active() || !dataset.Editing();
}

void AppendNormalized(db::Dataset& dataset)
{
    // If the post throws, no new row is appended.
    PostNormalized(dataset);
    dataset.Append();
}

void CloseNormalized(db::Dataset& dataset)
{
    if (!dataset.Active())
        return;
    PostNormalized(dataset);
    dataset.Close();
}

void DeleteRows(db::Table& table, const std::vector<db::Bookmark>& rows)
{
    // A pending edit is dropped, not posted, before the cursor moves.
    if (table.Editing())
        table.Cancel();
    for (const db::Bookmark row : rows) {
        if (!table.BookmarkValid(row))
            continue;
        table.GotoBookmark(row);
        table.Delete();
    }
}

} // namespace kavor
