#include "shell/person_month.h"

#include "day_fraction.h"
#include "db/table.h"

namespace kavor {

const std::array<const char*, 12> MonthNames = {
    "Januar", "Februar", "März",      "April",   "Mai",      "Juni",
    "Juli",   "August",  "September", "Oktober", "November", "Dezember",
};

std::vector<std::string> YearList(int currentYear)
{
    std::vector<std::string> years;
    for (int y = currentYear - 5; y <= currentYear + 1; ++y)
        years.push_back(std::to_string(y));
    return years;
}

std::optional<MonthPeriod> PeriodOf(int year, int month)
{
    if (year < 2000 || year > 9998 || month < 0 || month > 12)
        return std::nullopt;
    // The period ends a fraction of a second before the next one begins. Not "31 December plus
    // 0.9999999999999 day": a double cannot hold that, it is New Year's 00:00, and a booking
    // of that moment would be listed in the old year.
    const bool wholeYear = month == 0;
    const double start = *EncodeDate(year, wholeYear ? 1 : month, 1);
    const double next =
        wholeYear || month == 12 ? *EncodeDate(year + 1, 1, 1) : *EncodeDate(year, month + 1, 1);
    return MonthPeriod{start, next - 0.0000001};
}

YearMonth StepMonth(int year, int month, int delta)
{
    const int index = year * 12 + (month < 1 ? 1 : month > 12 ? 12 : month) - 1 + delta;
    // Floor division, so that a year typed as 0 steps back to December of -1, not to month 0.
    const int y = index >= 0 ? index / 12 : (index - 11) / 12;
    return {y, index - y * 12 + 1};
}

std::optional<std::string> NeighbourPerson(db::Connection& c, int persNr, int delta)
{
    db::Table stat(c, "stat.adt");
    stat.SetDeclaredFields({"PersNr", "Name", "Vorname"});
    stat.SetIndexFieldNames("PERSNR");
    stat.Open();
    if (!stat.FindKey({persNr}))
        return std::nullopt;
    if (delta < 0)
        stat.Prior();
    else if (delta > 0)
        stat.Next();
    return stat.FieldByName("PersNr").AsString() + "; " + stat.FieldByName("Vorname").AsString()
        + " " + stat.FieldByName("Name").AsString();
}

} // namespace kavor
