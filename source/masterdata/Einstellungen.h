// Einstellungen.h: the settings and payroll-export settings pages of the master-data window as
// plain values. A save copies the page into the program-wide settings, writes every key to the
// settings table and logs one entry in the area "EINSTELL".
#pragma once

#include "result.h"

#include <string>
#include <string_view>

namespace kavor::db {
class Connection;
}

namespace kavor {

struct SystemSettings;

struct SettingsPage
{
    int rundenKommt = 7;
    int rundenGeht = 7;
    bool runden6 = false;
    int kurzPause = 5;
    bool pauseNacht = false;
    int standardFehlzeit = 5;
    bool fehlNurSoll = false;
    std::string autoZeit; // the editor's text (AutoZeitText)
    bool autoZugang = false;
    bool austrittLetzterTag = false;
};

struct ExportPage
{
    std::string art;
    std::string datei;
    std::string berater;
    std::string mandant;
};

SettingsPage SettingsPageFrom(const SystemSettings& settings);
ExportPage ExportPageFrom(const SystemSettings& settings);

// The "Auswertezeit" as typed, as the "hh:mm" it is stored as: "7:30", "07:30", "730" and "0730"
// all give "07:30"; blanks around it do not count; an empty field gives "" (the empty time, which
// reads as 00:00 and leaves the automation off). Anything else, an incomplete "7:3" or "7:"
// included, is refused with a German message.
Result<std::string> AutoZeitText(std::string_view typed);

// An "Auswertezeit" AutoZeitText refuses ends the save before anything changes. Otherwise the
// values in memory change first; the first key the table refuses ends the save with its text,
// and nothing is logged then.
Result<void> SaveSettingsPage(db::Connection& db, SystemSettings& settings,
                              const SettingsPage& page, int loginPersNr, double now);
Result<void> SaveExportPage(db::Connection& db, SystemSettings& settings, const ExportPage& page,
                            int loginPersNr, double now);

// The texts of the log entries.
std::string SettingsLogText(const SettingsPage& page);
std::string ExportLogText(const ExportPage& page);

} // namespace kavor
