#include "recording/Buch.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/Funcs.h"

#include <cmath>

namespace kavor {




void SetBookingListRange(db::Table& buch, int persNr, const MonthPeriod& period)
{
    buch.CancelRange();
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
