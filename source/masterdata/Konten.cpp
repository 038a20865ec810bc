#include "masterdata/Konten.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/Funcs.h"

namespace kavor {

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
    if (year < 2000)
        return r;
    r.apply = true;
    if (r.persNr <= 0) {
        r.detach = true;
        return r;
    }
    if (month >= 1 && month <= 12) {
        r.from = EncodeDate(year, month, 1).value_or(0);
        const YearMonth next = StepMonth({year, month}, 1);
        r.to = EncodeDate(next.year, next.month, 1).value_or(0) - 1e-7;
    }
    return r;
}

YearMonth StepMonth(YearMonth at, int delta)
{
    const int index = at.year * 12 + (at.month - 1) + delta;
    return {index / 12, index % 12 + 1};
}

std::optional<std::string> NeighbourPerson(db::Connection& connection, int persNr, int delta)
{
    db::Table stat(connection, "stat.adt");
    stat.SetDeclaredFields({"PersNr", "Name", "Vorname"});
    stat.SetIndexFieldNames("PERSNR");
    stat.Open();
    if (!stat.FindKey({persNr}))
        return std::nullopt;
    if (delta < 0)
        stat.Prior();
    else
        stat.Next();
    return stat.FieldByName("PersNr").AsString() + "; " + stat.FieldByName("Vorname").AsString() + " "
        + stat.FieldByName("Name").AsString();
}

} // namespace kavor
