/*
 * Reads the local wall clock through Qt and converts it to a day fraction.
 */
#include "shell/clock.h"

#include "day_fraction.h"

#include <QDateTime>

namespace kavor {

double Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // Milliseconds are kept. A part that cannot be encoded adds 0.
    return EncodeDate(d.year(), d.month(), d.day()).value_or(0)
        + EncodeTime(t.hour(), t.minute(), t.second(), t.msec()).value_or(0);
}

} // namespace kavor
