/*
 * Supplies the navigation tree as a fixed list in display order, decides from the rights levels
 * which entries a user sees, and turns timer ticks into actions. TreeVisibility reads only
 * NavigationItems. MainTimerLogic keeps the tick count and whether the automatic evaluation has
 * started, and expects one Tick per timer period.
 */
#include "shell/main.h"

#include "day_fraction.h"

#include <cmath>
#include <cstdio>

namespace kavor {

const std::vector<NavItem>& NavigationItems()
{
    static const std::vector<NavItem> items = {
        {0, "Stammdaten", 0, 0, 0},
        {101, "Mitarbeiter", 3, 1},
        {104, "Abteilungen", 3, 1},
        {105, "Gruppen", 3, 1},
        {110, "Zeitberechnung", 3, 1},
        {111, "Zeitmodelle", 3, 2},
        {112, "Zeitkonten", 3, 2},
        {113, "Berechnungen", 3, 2},
        {114, "Einstellungen", 3, 2},
        {106, "Änderungen", 3, 1},
        {0, "Zeiterfassung", 0, 0, 1},
        {204, "Status", 5, 1},
        {201, "Buchungen", 6, 1},
        {202, "Buchen / Vortrag", 6, 1},
        {203, "Urlaubsplan", 7, 1},
        {205, "Änderungen", 6, 1},
        {0, "Auswertungen", 0, 0, 5},
        {401, "Feiertage", 6, 1},
        {402, "Zeitauswertung", 6, 1},
        {405, "Zeitkonten", 6, 1},
        {406, "Export", 6, 1},
        {0, "Einstellungen", 0, 0, 2},
        {703, "Reports", 8, 1},
        {0, "System", 0, 0, 6},
        {908, "Hilfe", 0, 1},
        {909, "Info", 0, 1},
        {901, "Neu anmelden", 0, 1},
        {902, "Beenden", 0, 1},
    };
    return items;
}

std::vector<bool> TreeVisibility(const std::function<int(int area)>& levelOf)
{
    const auto& items = NavigationItems();
    std::vector<bool> visible(items.size(), true);
    // First pass: only numbered items with a rights area depend on the level. Groups and area-0
    // items, the System entries, stay visible.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].number != 0 && items[i].area != 0)
            visible[i] = levelOf(items[i].area) > 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].level != 0)
            continue;
        bool anyChild = false;
        bool anyVisible = false;
        // Scans the group's following entries up to the next level-0 group and skips level-2 ones.
        // With levelOf(3) = 0, "Stammdaten" is hidden because all its level-1 entries are, while
        // "System" stays visible through its area-0 entries.
        for (size_t j = i + 1; j < items.size() && items[j].level > 0; ++j) {
            if (items[j].level != 1)
                continue;
            anyChild = true;
            anyVisible = anyVisible || visible[j];
        }
        visible[i] = anyChild && anyVisible;
    }
    return visible;
}

std::string ClockText(double dayFraction)
{
    const ClockTime t = DecodeTime(dayFraction);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    return buf;
}

MainTimerLogic::Actions MainTimerLogic::Tick(double now, double autoZeit, int loginPersNr)
{
    Actions a;
    // Capped at 1000 so the count cannot overflow, and ticks 5 and 6 each happen only once.
    if (m_ticks < 1000)
        ++m_ticks;
    a.startUpAndLogin = m_ticks == 5;
    // The login of tick 5 has happened when tick 6 comes: one attempt per start.
    a.terminate = m_ticks == 6 && loginPersNr == 0;
    if (autoZeit > 0) {
        a.showClock = true;
        const double timeOfDay = std::fabs(now - std::trunc(now));
        a.clockText = ClockText(timeOfDay);
        a.autoText = ClockText(autoZeit);
        // Compared in whole milliseconds, so that 07:05:00 itself is still inside.
        const long long t = std::llround(timeOfDay * 86400000.0);
        const long long from = std::llround(autoZeit * 86400000.0);
        if (t >= from && t <= from + 5 * 60000 && !m_autoDone) {
            a.startAutoEvaluation = true;
            m_autoDone = true;
        }
    } else {
        m_autoDone = false;
    }
    return a;
}

} // namespace kavor
