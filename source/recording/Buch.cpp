#include "recording/Buch.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/Funcs.h"

#include <cmath>

namespace kavor {




void SetBookingListRange(db::Table& buch, int persNr, const MonthPeriod& period)
{
    // The range is replaced, not cancelled first: a list reads its view at each change, and
    // without a range that is the whole table. Under a changed index the old range's values
    // match nothing for the moment.
    if (persNr > 0) {
        buch.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
        buch.SetRange({persNr, period.start}, {persNr, period.end});
        return;
    }
    buch.SetIndexFieldNames("BUCHZEIT");
    buch.SetRange({period.start}, {period.end});
}



std::vector<std::string> BookingListPrintParams(std::optional<int> currentPersNr,
                                                const MonthPeriod& period)
{
    return {currentPersNr ? std::to_string(*currentPersNr) : std::string(), DateToISO(period.start),
            DateToISO(std::floor(period.end))};
}

} // namespace kavor
