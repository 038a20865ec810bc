/*
 * Gives a new entry of either code list the last row's number plus one, and appends and posts it
 * after posting any pending edit.
 */
#include "masterdata/abteilung.h"

#include "db/table.h"
#include "shell/adsutils.h"

namespace kavor {

int NextCodeNumber(db::Table& table)
{
    table.Last();
    return table.IsEmpty() ? 1 : static_cast<int>(table.FieldByName("Nummer").AsInteger()) + 1;
}

void NewCodeEntry(db::Table& table)
{
    PostNormalized(table);
    const int number = NextCodeNumber(table);
    table.Append();
    table.FieldByName("Nummer").SetAsInteger(number);
    PostNormalized(table);
}


} // namespace kavor
