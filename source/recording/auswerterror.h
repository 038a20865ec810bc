// auswerterror.h: the evaluation errors. While a person's month is evaluated, bookings in an
// impossible order and shifts that cannot be evaluated are recorded per day; at most one row per
// person and day in "k_tag_err.adt", the error logged last winning.
#pragma once

#include <map>
#include <string>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::recording {

// The error codes 1 to 14 as stored in `Fehlernr`.
enum class EvaluationErrorCode {
    SpecialModelNotFound = 1,
    NoMatchingModel = 2,
    DayRowNotFound = 3,
    NoTimeModel = 4,
    ComeWhilePresent = 5,
    GoWhileAbsent = 6,
    GoWhilePause = 7,
    PauseWhileAbsent = 8,
    PauseWhilePause = 9,
    ShortPauseWhileAbsent = 10,
    ShortPauseWhilePause = 11,
    ErrandWhileErrand = 12,
    ErrandWhileAbsent = 13,
    ShiftOver24Hours = 14,
};

// The stored text of a code; empty for a number outside 1 to 14.
const std::string& EvaluationErrorText(int code);

// The errors of one evaluation run, by day. A later error of a day replaces the earlier one.
class EvaluationErrors
{
public:
    // Records the error for the day of `time` (a day fraction or whole day). A time whose day
    // is below 1 (no date: a shift whose come was never seen) records nothing.
    void LogEvaluationError(EvaluationErrorCode code, double time);
    // The code of the day, 0 when none.
    int CodeOf(int day) const;
    const std::map<int, int>& ByDay() const { return m_byDay; }
    bool Empty() const { return m_byDay.empty(); }

private:
    std::map<int, int> m_byDay; // day -> code
};

// Replaces every row of the person in "k_tag_err.adt" (of all dates) by the given errors.
// Table-layer errors reach the caller.
void WriteEvaluationErrors(db::Connection& db, int persNr, const EvaluationErrors& errors);
// The same on an open "k_tag_err.adt" table ordered by "PERSNR;DATUM".
void WriteEvaluationErrors(db::Table& table, int persNr, const EvaluationErrors& errors);

// True when "k_tag_err.adt" holds any row (the error list is worth showing).
bool HasEvaluationErrors(db::Connection& db);

} // namespace kavor::recording
