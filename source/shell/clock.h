// clock.h: the one place that reads the wall clock. Windows call it and pass the value on;
// logic never reads the clock itself.
#pragma once

namespace kavor {

// The current local date and time as a day fraction.
double Now();

} // namespace kavor
