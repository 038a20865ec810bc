// Einstellungen.h: the settings and payroll-export settings pages of the master-data window as
// plain values. A save writes the keys the user changed on the page, brings the others up to date
// from the settings table, so that the program-wide settings match the table, and logs one entry
// in the area "EINSTELL" naming what it wrote.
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

// A key counts as changed when the page's value differs from the program-wide value the page
// was filled from. Several workstations share the table: a changed key is written only while its
// stored value still reads as this workstation holds it. When another workstation changed one of
// them meanwhile nothing is written, the message names the stored values, the program-wide
// settings take the stored values, and `page` keeps the user's changes and shows the stored
// values elsewhere; "Speichern" again then writes the user's changes over them. On success the
// program-wide settings and `page` show the table as it now stands (keys left alone as another
// workstation stored them). The whole save is one transaction; the log entry lists each written
// key as "old->new" with the text that was stored, and a save that writes nothing logs nothing.
// An "Auswertezeit" AutoZeitText refuses, and a value the table cannot hold, end the save before
// anything changes.
Result<void> SaveSettingsPage(db::Connection& db, SystemSettings& settings, SettingsPage& page,
                              int loginPersNr, double now);
Result<void> SaveExportPage(db::Connection& db, SystemSettings& settings, ExportPage& page,
                            int loginPersNr, double now);

} // namespace kavor
