/*
 * Supplies the daily account values window with its column titles, read from the account table by
 * Index, and with the key range of one person's month. RangeOf returns flags telling the caller
 * whether to leave the list alone, empty it or restrict it to the computed from/to range.
 */
#include "masterdata/Konten.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/person_month.h"

namespace kavor {

// Titles are read in INDEX order. Index n goes to entry n - 1, so Index 5 fills titles[4]; indices
// outside 1..99 are skipped, and for a repeated Index the later row wins.
std::array<std::string, 99> AccountColumnTitles(db::Connection& connection)
{
    std::array<std::string, 99> titles;
    db::Table accounts(connection, "zk_main.adt");
    accounts.SetDeclaredFields({"Name", "Index"});
    accounts.SetIndexFieldNames("INDEX");
    accounts.Open();
    for (accounts.First(); !accounts.Eof(); accounts.Next()) {
        const auto index = accounts.FieldByName("Index").AsInteger();
        if (index >= 1 && index <= 99)
            titles[static_cast<size_t>(index - 1)] = accounts.FieldByName("Name").AsString();
    }
    return titles;
}

PersonMonthRange RangeOf(const std::string& personText, const std::string& yearText, int month)
{
    PersonMonthRange r;
    r.persNr = StrToIntDef0(FirstToken(personText));
    const int year = StrToIntDef0(yearText);
    // A year below 2000 leaves `apply` false, so the list is left as it is.
    if (year < 2000)
        return r;
    r.apply = true;
    if (r.persNr <= 0) {
        r.detach = true;
        return r;
    }
    // With month 0, or a month PeriodOf gives no period for, `from` and `to` stay 0 while `apply`
    // is still true.
    if (month >= 1 && month <= 12) {
        if (const auto period = PeriodOf(year, month)) {
            r.from = period->start;
            r.to = period->end;
        }
    }
    return r;
}



} // namespace kavor
