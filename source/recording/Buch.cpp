#include "recording/Buch.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/Funcs.h"

#include <cmath>

namespace kavor {

void SetBookingListRange(db::Table& buch, int persNr, const MonthPeriod& period)
{
    // Index and range in one step: the list reads its view at each change, and a switched
    // index alone would show it the whole table.
    if (persNr > 0) {
        buch.SetIndexAndRange("PERSNR;BUCHZEIT;ID", {persNr, period.start}, {persNr, period.end});
        return;
    }
    buch.SetIndexAndRange("BUCHZEIT", {period.start}, {period.end});
}

std::vector<std::string> BookingListPrintParams(std::optional<int> currentPersNr,
                                                const MonthPeriod& period)
{
    return {currentPersNr ? std::to_string(*currentPersNr) : std::string(), DateToISO(period.start),
            DateToISO(std::floor(period.end))};
}

} // namespace kavor
