// The month in memory: preparation of the day rows, absences, the booking state machine and the
// evaluation of each shift into its day row.
#include "recording/auswert_run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavor::recording {

// Null when the model has no ranges. m_range keeps a pointer into this map's vectors, so the
// master data must not change during a run.
const std::vector<Wochenbereich>* MasterData::RangesOf(int model) const
{
    const auto it = ranges.find(model);
    return it == ranges.end() ? nullptr : &it->second;
}

// Examples on the 15-minute grid with threshold 8: 07:07 becomes 07:00 and 07:08 becomes 07:15.
// With runden6 and threshold 0, 07:06 becomes 07:12. Threshold -3 uses the 6-minute grid, so 07:03
// becomes 07:06. Moving up can cross midnight: 23:55 with threshold 1 becomes 00:00 of the next
// day.
Minutes RoundToGrid(Minutes t, int threshold, bool runden6)
{
    int grid = 15;
    int p = threshold;
    if (runden6) {
        grid = 6;
    } else if (threshold < 0) {
        grid = 6;
        p = -threshold;
    } else if (threshold == 0) {
        return t;
    }
    const Minutes day = static_cast<Minutes>(DayOf(t)) * MinutesPerDay;
    const int minute = MinuteOfDay(t);
    const int past = minute % grid;
    const int lower = minute - past;
    return day + (past >= p ? lower + grid : lower);
}

static Minutes Overlap(Minutes s1, Minutes e1, Minutes s2, Minutes e2)
{
    // A reversed interval counts nothing. This covers an open pause or errand (end 0) and a pause
    // reset to {0, 0}.
    if (s1 > e1 || s2 > e2)
        return 0;
    const Minutes length = std::min(e1, e2) - std::max(s1, s2);
    return length > 0 ? length : 0;
}

static Minutes PauseOverlap(const std::vector<std::pair<Minutes, Minutes>>& pauses, Minutes from,
                            Minutes to)
{
    Minutes sum = 0;
    for (const auto& [start, end] : pauses)
        sum += Overlap(from, to, start, end);
    return sum;
}

// Net minutes below a window's minimum hours count nothing; the minimum is compared in minutes
// so that exactly the minimum counts.
static bool BelowMinimum(Minutes net, double minimumHours)
{
    // The minimum in minutes is rounded to six decimals so that float noise such as 0.1 h × 60 =
    // 6.0000000001 still counts as 6. With 0.5 h, 30 net minutes count and 29 do not.
    const double minimum = std::round(minimumHours * 60.0 * 1e6) / 1e6;
    return minimum > static_cast<double>(net) + 1e-9;
}

// Master data, person and context are held by reference and must outlive the run. PeriodEnd
// carries 1e-10 day so that its floor is the month's last day.
MonthRun::MonthRun(const MasterData& master, const PersonData& person,
                   const EvaluationContext& context)
    : m_master(master)
    , m_person(person)
    , m_context(context)
    , m_roles(context.AccountRoleMap)
    , m_firstDay(static_cast<int>(std::floor(context.PeriodStart)))
    , m_lastDay(static_cast<int>(std::floor(context.PeriodEnd)))
    , m_today(static_cast<int>(std::floor(context.Today)))
    , m_exitAllowance(context.Settings.AustrittLetzterTag ? 1 : 0)
{
}

// The exit day itself is employed only with AustrittLetzterTag (allowance 1). An entry or exit day
// of 0 sets no bound.
bool MonthRun::Employed(int day) const
{
    if (m_person.austritt != 0 && !(day < m_person.austritt + m_exitAllowance))
        return false;
    return m_person.eintritt == 0 || day >= m_person.eintritt;
}

bool MonthRun::ActiveDay(int day) const
{
    // Today and later days are never active, so they get no target, model or core times.
    return day < m_today && Employed(day);
}

int MonthRun::DayCode(int day) const
{
    // A holiday's code is its type plus 7 and takes precedence over the weekday.
    if (const auto h = m_master.holidays.find(day); h != m_master.holidays.end())
        return h->second.typ + 7;
    return IsoWeekday(day);
}

DayRow* MonthRun::FindDay(int day)
{
    // Rows are indexed by day minus the month's first day, so PrepareMonthDays must run before any
    // lookup; before it, every lookup gives null.
    if (day < m_firstDay || day > m_lastDay)
        return nullptr;
    const auto i = static_cast<size_t>(day - m_firstDay);
    return i < m_days.size() ? &m_days[i] : nullptr;
}

void MonthRun::Log(EvaluationErrorCode code, Minutes time)
{
    m_errors.LogEvaluationError(code, static_cast<double>(DayOf(time)));
}

void MonthRun::PrepareMonthDays()
{
    m_days.clear();
    if (m_lastDay < m_firstDay)
        return;
    m_days.reserve(static_cast<size_t>(m_lastDay - m_firstDay + 1));
    const std::vector<Wochenbereich>* ranges = m_master.RangesOf(m_person.modell[0]);
    for (int d = m_firstDay; d <= m_lastDay; ++d) {
        DayRow row;
        row.day = d;
        const int weekday = IsoWeekday(d);
        int code = weekday;
        // The two-letter weekday name is replaced by the holiday's name on a holiday.
        row.wochentag = DayCodeNames[static_cast<size_t>(weekday)];
        if (const auto h = m_master.holidays.find(d); h != m_master.holidays.end()) {
            code = h->second.typ + 7;
            row.wochentag = h->second.bezeichnung;
        }
        row.wTagnr = code;

        // The day's model: the first range of `Modell1` for the day code.
        double target = 0;
        std::string label;
        int modelNr = 0;
        // The weekday's range gives the gross target and the core and rule times; with no
        // range for the weekday those times come from the model's last range.
        double gross = 0;
        const Wochenbereich* timesFrom = nullptr;
        // The target and model label come from the first range that covers the day code, which is
        // the holiday code on a holiday. The gross target H and the core and rule times come from
        // the first range that covers the plain weekday. When no range covers the weekday, those
        // times fall back to the model's last range, while H stays 0.
        if (ranges) {
            for (const auto& r : *ranges) {
                if (!r.Covers(code))
                    continue;
                target = r.soll;
                if (const auto m = m_master.modelNames.find(r.modell);
                    m != m_master.modelNames.end()) {
                    label = m->second;
                    modelNr = r.modell;
                }
                break;
            }
            if (!ranges->empty())
                timesFrom = &ranges->back();
            for (const auto& r : *ranges) {
                if (r.Covers(weekday)) {
                    gross = r.soll;
                    timesFrom = &r;
                    break;
                }
            }
        }

        if (ActiveDay(d)) {
            // A target must exceed 0.0001 hours before the row gets it along with the model name
            // and number.
            if (target > 0.0001) {
                SetAccountByName(row, m_roles.sName, target);
                row.zeitmodell = label;
                row.modell = modelNr;
            }
            if (timesFrom) {
                row.kernB = timesFrom->kernBeginn;
                row.kernE = timesFrom->kernEnde;
                row.regelB = timesFrom->regelBeginn;
                row.regelE = timesFrom->regelEnde;
            }
            row.SetDayAccount(m_roles.Role('H'), gross);
        }

        // Holiday count, on Monday to Friday only.
        if (weekday < 6) {
            if (code >= 8 && code <= 11)
                row.SetDayAccount(m_roles.Role('C'), 1.0);
            else if (code == 12)
                row.SetDayAccount(m_roles.Role('C'), 0.25);
        }
        m_days.push_back(std::move(row));
    }
}

void MonthRun::ApplyAbsences(const std::vector<Absence>& absences)
{
    const bool onlyWithTarget = m_context.Settings.FehlNurSoll;
    const int lIndex = m_roles.Role('L');
    const int eIndex = m_roles.Role('E');
    const int zIndex = m_roles.Role('Z');
    const std::string& sName = m_roles.sName;
    for (const auto& a : absences) {
        int account = 0;
        // An absence type without an account uses column 0, so the absence still clears the target
        // and model but posts no account value.
        if (const auto it = m_master.accountByFehlzeit.find(a.art);
            it != m_master.accountByFehlzeit.end())
            account = it->second;
        const bool isL = account != 0 && account == lIndex;
        const bool isE = account != 0 && account == eIndex;
        // Only days of the month before today are posted.
        const int from = std::max(a.tagVon, m_firstDay);
        // Only days from the absence's start, or the month's first day, through the earliest of
        // its end, the month's last day and yesterday are posted.
        const int to = std::min({a.tagBis, m_lastDay, m_today - 1});
        for (int d = from; d <= to; ++d) {
            DayRow* row = FindDay(d);
            if (!row)
                continue;
            const int weekday = IsoWeekday(d);
            const int code = DayCode(d);
            const bool half = (d == a.tagVon && a.halbtagVon) || (d == a.tagBis && a.halbtagBis);

            // Weekday codes 1 to 5 are posted. An absence booked to the L account is also posted
            // on a holiday that falls on Monday to Friday.
            if (code <= 5 || (isL && weekday <= 5)) {
                double s = GetAccountByName(*row, sName);
                // With FehlNurSoll, a day is posted only when its target exceeds 0.00024 hours.
                if (s > 0.00024 || !onlyWithTarget) {
                    if (half) {
                        // A half day halves the target by name, but a halved target that rounds to
                        // 0.01 or less leaves the old target in place. K99 stores 12 or 24 hours,
                        // and EvaluateShift reads it to halve or drop the target of a booked day.
                        SetAccountByName(*row, sName, s * 0.5);
                        s *= 0.5;
                    } else {
                        ClearAccountByName(*row, sName);
                    }
                    row->zeitmodell = a.grund;
                    row->modell = 0;
                    row->kernB = row->kernE = row->regelB = row->regelE = 0;
                    row->SetDayAccount(account, half ? 0.5 : 1.0);
                    row->SetDayAccount(99, half ? 12.0 : 24.0);
                    // For the E account, Z receives the target the absence displaces; on a half
                    // day that is the already halved value.
                    if (isE && zIndex != 0)
                        row->SetDayAccount(zIndex, s);
                }
            }
            // A half holiday posts 0.5 of the absence account and clears the target. It resets the
            // core and rule times but not the model number, and it sets no K99.
            if (code == 12) {
                const double s = GetAccountByName(*row, sName);
                if (s > 0.00024 || !onlyWithTarget) {
                    ClearAccountByName(*row, sName);
                    row->zeitmodell = a.grund;
                    row->kernB = row->kernE = row->regelB = row->regelE = 0;
                    row->SetDayAccount(account, 0.5);
                    if (isE && zIndex != 0)
                        row->SetDayAccount(zIndex, s);
                }
            }
        }
    }
}

void MonthRun::ResetShiftState()
{
    m_shift = ShiftState{};
}

void MonthRun::NotePresence(bool present)
{
    m_shift.present = present;
}

// A booking whose day lies outside the month does nothing. A negligible value keeps the account's
// earlier value.
void MonthRun::ApplyValueBooking(const std::string& name, double hours, Minutes time)
{
    if (DayRow* row = FindDay(DayOf(time)))
        SetAccountByName(*row, name, hours);
}

void MonthRun::HandleBooking(const Booking& b)
{
    ShiftState& s = m_shift;
    const Minutes t = b.time;
    switch (b.buchart) {
    case 1:
    // While absent, a come opens a shift and takes the booking's time model as a special model. In
    // a pause or errand it closes that interval at the come's time. A come while already present
    // is logged, and the first come time stays.
    case 31: // come, come back from an errand
        if (!s.present) {
            s.present = true;
            s.comeTime = t;
            s.specialModel = b.zeitmodell;
        } else if (s.inPause) {
            if (!s.pauses.empty())
                s.pauses.back().second = t;
        } else if (s.inErrand) {
            if (!s.errands.empty())
                s.errands.back().second = t;
        } else {
            Log(EvaluationErrorCode::ComeWhilePresent, t);
        }
        s.inPause = false;
        s.inErrand = false;
        s.present = true;
        break;
    case 2:
    case 32: // go, go on an errand
        // A go while absent is logged and ignored. A go during a pause is logged, and that pause
        // stays open (end 0), so it deducts nothing. Every accepted go evaluates the shift and
        // then clears all shift state, including presence.
        if (!s.present) {
            Log(EvaluationErrorCode::GoWhileAbsent, t);
            break;
        }
        if (s.inPause)
            Log(EvaluationErrorCode::GoWhilePause, t);
        if (s.inErrand && !s.errands.empty())
            s.errands.back().second = t;
        s.goTime = t;
        s.present = false;
        EvaluateShift();
        ResetShiftState();
        break;
    case 3: // pause, ended by the next come
        // A pause without a come starts the shift at the pause. A second pause closes the first at
        // its own time. Past 20 pauses, further pauses are dropped, but the state still turns to
        // pause.
        if (!s.present) {
            Log(EvaluationErrorCode::PauseWhileAbsent, t);
            s.present = true;
            s.comeTime = t;
        }
        if (s.inPause) {
            Log(EvaluationErrorCode::PauseWhilePause, t);
            if (!s.pauses.empty())
                s.pauses.back().second = t;
        }
        if (s.pauses.size() < MaxShiftPauses)
            s.pauses.emplace_back(t, 0);
        s.inPause = true;
        break;
    case 33: // short pause: needs no ending booking
        if (!s.present) {
            Log(EvaluationErrorCode::ShortPauseWhileAbsent, t);
            s.present = true;
            s.comeTime = t;
        }
        if (s.inPause) {
            Log(EvaluationErrorCode::ShortPauseWhilePause, t);
        } else if (s.pauses.size() < MaxShiftPauses) {
            // A short pause is closed right away after KurzPause minutes. Within a pause it is
            // only logged.
            s.pauses.emplace_back(t, t + m_context.Settings.KurzPause);
        }
        break;
    case 16: // official errand, ended by the next come or go
        // A second errand opens a new interval and leaves the earlier one open; open errands are
        // not counted into D.
        if (s.inErrand)
            Log(EvaluationErrorCode::ErrandWhileErrand, t);
        s.inErrand = true;
        if (s.errands.size() < MaxShiftPauses)
            s.errands.emplace_back(t, 0);
        if (!s.present) {
            Log(EvaluationErrorCode::ErrandWhileAbsent, t);
            s.present = true;
            s.comeTime = t;
            s.inPause = false;
        }
        break;
    case 30:
        ApplyValueBooking(b.konto, b.wert, t);
        break;
    default:
        break;
    }
}

// The chosen day and person let later shifts of the same day keep this model. The search tries the
// special model's first range for the day code, then Modell1 to Modell8 by arrival window, then
// the first range of Modell1 for the code with NoMatchingModel logged. When all three fail, no
// range is chosen, and EvaluateShift logs NoTimeModel.
void MonthRun::SelectTimeModel(int special, int code, Minutes come)
{
    m_modelDay = DayOf(come);
    m_modelPersNr = m_person.persNr;
    m_selectedModel = 0;
    m_range = nullptr;
    const int f = MinuteOfDay(come);
    const auto choose = [this](const Wochenbereich& r) {
        m_selectedModel = r.modell;
        m_range = &r;
    };

    if (special != 0) {
        if (const auto* ranges = m_master.RangesOf(special)) {
            for (const auto& r : *ranges) {
                if (r.Covers(code)) {
                    choose(r);
                    return;
                }
            }
        }
        Log(EvaluationErrorCode::SpecialModelNotFound, come);
    }

    for (size_t i = 0; i < m_person.modell.size(); ++i) {
        const auto* ranges = m_master.RangesOf(m_person.modell[i]);
        if (!ranges)
            continue;
        for (const auto& r : *ranges) {
            int to = r.kommtBis;
            // An arrival window whose start is not before its end runs past midnight. For 22:00 to
            // 02:00 the window ends at 1560, so a come at 23:00 matches.
            if (r.kommtVon >= r.kommtBis)
                to += MinutesPerDay;
            // The first two models end their arrival window before its end, the others at it.
            const bool beforeEnd = i < 2 ? f < to : f <= to;
            if (r.Covers(code) && r.kommtVon <= f && beforeEnd) {
                choose(r);
                return;
            }
        }
    }

    if (const auto* ranges = m_master.RangesOf(m_person.modell[0])) {
        for (const auto& r : *ranges) {
            if (r.Covers(code)) {
                choose(r);
                Log(EvaluationErrorCode::NoMatchingModel, come);
                return;
            }
        }
    }
}

void MonthRun::MergeFixedPause(Minutes s, Minutes e)
{
    auto& pauses = m_shift.pauses;
    for (auto& p : pauses) {
        // A pause starting within varioPause minutes of the fixed pause absorbs it. It is
        // lengthened to the fixed length, never shortened, and an open pause (end 0) is closed at
        // that length. Example with varioPause 10 and fixed 12:00–12:30: a booked pause
        // 12:05–12:20 becomes 12:05–12:35.
        if (std::llabs(s - p.first) <= m_person.varioPause) {
            if (p.second - p.first < e - s)
                p.second = p.first + (e - s);
            return;
        }
    }
    // Otherwise the fixed pause is added only when it overlaps the unrounded shift.
    if (Overlap(s, e, m_shift.comeTime, m_shift.goTime) > 0 && pauses.size() < MaxShiftPauses)
        pauses.emplace_back(s, e);
}

void MonthRun::AddFixedPauses()
{
    // m_range must be set; EvaluateShift checks this before calling.
    const Wochenbereich& r = *m_range;
    const Minutes day = static_cast<Minutes>(DayOf(m_shift.comeTime)) * MinutesPerDay;
    Minutes offset = 0;
    for (const auto& [begin, end] : r.fixedPause) {
        if (begin <= 0)
            continue;
        // Pauses before the start of the regular time belong to the night after the come day.
        if (r.regelBeginn > begin)
            offset = MinutesPerDay;
        MergeFixedPause(day + begin + offset, day + end + offset);
    }
    // Every pause is clipped to the unrounded come and go. A pause lying wholly outside the shift
    // becomes {0, 0}, which overlaps nothing.
    for (auto& p : m_shift.pauses) {
        if (p.first < m_shift.comeTime) {
            p.first = m_shift.comeTime;
            if (p.first > p.second)
                p = {0, 0};
        }
        if (p.second > m_shift.goTime) {
            p.second = m_shift.goTime;
            if (p.second < p.first)
                p = {0, 0};
        }
    }
}

// The window and night bounds are minutes of the come's day and are clipped to the rounded come
// and go. ms..me is the morning part of a night that crosses midnight: with night 22:00–06:00, a
// window 05:00–09:00 and a shift 05:00–09:00, the evening part is empty and ms..me gives 60 night
// minutes.
void MonthRun::BookTimeWindow(DayRow& row, const std::string& account,
                              const std::string& pauseAccount, int begin, int end, int nightFrom,
                              int nightTo, double minimumHours)
{
    const Minutes come = m_shift.comeRounded;
    const Minutes go = m_shift.goRounded;
    const auto& pauses = m_shift.pauses;
    const Minutes day = static_cast<Minutes>(DayOf(come)) * MinutesPerDay;

    Minutes wb = day + begin;
    Minutes we = day + end;
    Minutes nv = day + nightFrom;
    Minutes nb = day + nightTo;
    Minutes ms = day; // the morning part of a night that runs past midnight
    Minutes me = day;
    const bool crossesMidnight = we < wb;
    if (crossesMidnight)
        we += MinutesPerDay;
    if (nb < nv) {
        me = day + nightTo;
        nb += MinutesPerDay;
    }
    nv = std::max(nv, wb);
    nb = std::min(nb, we);
    wb = std::max(wb, come);
    we = std::min(we, go);
    nv = std::max(nv, come);
    nb = std::min(nb, go);
    ms = std::max({ms, wb, come});
    me = std::min({me, we, go});
    if (me < ms)
        ms = me = day;
    if (nb < nv)
        nv = nb = day;

    Minutes length = std::max<Minutes>(we - wb, 0);
    Minutes night = std::max<Minutes>((nb - nv) + (me - ms), 0);
    // An empty window, or one the shift does not reach, books nothing, not even its pause.
    if (length < 1)
        return;

    const Minutes pause = PauseOverlap(pauses, wb, we);
    length -= pause;
    // The minimum applies to the net minutes after pauses. The pause minutes are still booked when
    // the net time falls below the minimum.
    if (BelowMinimum(length, minimumHours))
        length = 0;
    if (length >= 1)
        AddAccountByName(row, account, length / 60.0);
    if (pause >= 1)
        AddAccountByName(row, pauseAccount, pause / 60.0);
    if (m_context.Settings.PauseNacht)
        night -= PauseOverlap(pauses, nv, nb) + PauseOverlap(pauses, ms, me);
    // Night hours are booked only when the window's net time counts.
    if (length >= 1)
        AddAccountByName(row, m_roles.nName, night / 60.0);

    // Only the part on the come's calendar day counts for K98.
    Minutes onDay = length;
    // Example: a window 22:00–02:00 worked in full books 240 minutes to its account, but only the
    // 120 minutes before midnight, less their pauses, go to K98.
    if (crossesMidnight) {
        const Minutes cut = std::min(we, day + MinutesPerDay);
        onDay = std::max<Minutes>(cut - wb, 0) - PauseOverlap(pauses, wb, cut);
        if (BelowMinimum(onDay, minimumHours))
            onDay = 0;
    }
    row.AddDayAccount(98, onDay / 60.0);
}

void MonthRun::EvaluateShift()
{
    ShiftState& s = m_shift;
    const int day = DayOf(s.comeTime);
    // Shifts whose come day lies after the month, or today or later, are dropped without a log
    // entry. A come day before the month finds no row and is logged.
    if (day > m_lastDay || !(day < m_today))
        return;
    // Employment only decides whether the target and H are written; the time windows are booked
    // either way.
    const bool active = Employed(day);
    const int code = DayCode(day);
    DayRow* row = FindDay(day);
    if (!row) {
        Log(EvaluationErrorCode::DayRowNotFound, s.comeTime);
        return;
    }
    if (day != m_modelDay || m_person.persNr != m_modelPersNr)
        SelectTimeModel(s.specialModel, code, s.comeTime);
    if (m_selectedModel == 0 || !m_range) {
        Log(EvaluationErrorCode::NoTimeModel, s.comeTime);
        return;
    }
    const Wochenbereich& r = *m_range;
    const EvaluationSettings& settings = m_context.Settings;
    s.comeRounded = RoundToGrid(s.comeTime, settings.RundenKommt, settings.Runden6);
    s.goRounded = RoundToGrid(s.goTime, settings.RundenGeht, settings.Runden6);

    row->wTagnr = code;
    // The begin comes from the day's first shift, and the end is overwritten by each later shift.
    if (!row->beginn) {
        row->beginn = MinuteOfDay(s.comeTime);
        row->beginnR = MinuteOfDay(s.comeRounded);
    }
    row->ende = MinuteOfDay(s.goTime);
    row->endeR = MinuteOfDay(s.goRounded);

    if (s.goRounded - s.comeRounded > MinutesPerDay)
        Log(EvaluationErrorCode::ShiftOver24Hours, s.comeTime);

    if (const auto m = m_master.modelNames.find(r.modell); m != m_master.modelNames.end()) {
        row->zeitmodell = m->second;
        row->modell = r.modell;
        // K99 holds the day's absence as a fraction of 24 hours: a full day (1) writes no target,
        // a half day halves it, and none writes the full target. K99 is then emptied and is not
        // stored with the row.
        const double absence = row->Get(99) / 24.0;
        if (absence < 0.999999 && active)
            row->SetDayAccount(m_roles.Role('S'), absence <= 0.4999 ? r.soll : r.soll * 0.5);
        row->Clear(99);
        if (active)
            row->SetDayAccount(m_roles.Role('H'), r.soll);
    }
    row->kernB = r.kernBeginn;
    row->kernE = r.kernEnde;
    row->regelB = r.regelBeginn;
    row->regelE = r.regelEnde;

    // Fixed pauses are merged first because each window deducts the pauses it overlaps. The five
    // windows v2, v1, rule, n1 and n2 follow one another, each with its own account and minimum
    // but the same pause account.
    AddFixedPauses();
    BookTimeWindow(*row, r.kv2, r.kPause, r.v2Beginn, r.v1Beginn, r.nachtVon, r.nachtBis, r.v2Min);
    BookTimeWindow(*row, r.kv1, r.kPause, r.v1Beginn, r.regelBeginn, r.nachtVon, r.nachtBis,
                   r.v1Min);
    BookTimeWindow(*row, r.kRegel, r.kPause, r.regelBeginn, r.regelEnde, r.nachtVon, r.nachtBis,
                   r.regelMin);
    BookTimeWindow(*row, r.kn1, r.kPause, r.regelEnde, r.n1Ende, r.nachtVon, r.nachtBis, r.n1Min);
    BookTimeWindow(*row, r.kn2, r.kPause, r.n1Ende, r.n2Ende, r.nachtVon, r.nachtBis, r.n2Min);

    // Only closed errands count. D is replaced rather than added to, so a later shift of the same
    // day sets D to its own errands only.
    Minutes errands = 0;
    for (const auto& [start, end] : s.errands)
        if (end != 0)
            errands += end - start;
    row->SetDayAccount(m_roles.Role('D'), errands / 60.0);
}

} // namespace kavor::recording
