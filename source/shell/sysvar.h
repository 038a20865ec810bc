// sysvar.h: the system settings every workstation shares, stored as keyed texts in
// "sys_var.adt" and read once at start into program-wide values.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace kavor::db {
class Connection;
}

namespace kavor {

// The keys, stored upper case.
namespace SysVarKey {
inline constexpr const char* RundenKommt = "RUNDENKOMMT";
inline constexpr const char* RundenGeht = "RUNDENGEHT";
inline constexpr const char* KurzPause = "KURZPAUSE";
inline constexpr const char* PauseNacht = "PAUSENACHT";
inline constexpr const char* StandardFehlzeit = "STANDARDFEHLZEIT";
inline constexpr const char* Runden6 = "RUNDEN6";
inline constexpr const char* AutoZeit = "AUTOZEIT";
inline constexpr const char* Abschluss = "ABSCHLUSS";
inline constexpr const char* USperre = "USPERRE";
inline constexpr const char* AutoZugang = "AUTOZUGANG";
inline constexpr const char* FehlNurSoll = "FEHLNURSOLL";
inline constexpr const char* ExportArt = "EXPORTART";
inline constexpr const char* ExportDatei = "EXPORTDATEI";
inline constexpr const char* ExportBerater = "EXPORTBERATER";
inline constexpr const char* ExportMandant = "EXPORTMANDANT";
inline constexpr const char* AustrittLetzterTag = "AUSTRITTLETZTERTAG";
} // namespace SysVarKey

// The sixteen program-wide values. The member initialisers are the built-in values that hold
// before the start-up has read the table.
struct SystemSettings
{
    int RundenKommt = 7;
    int RundenGeht = 7;
    int KurzPause = 5; // minutes
    bool PauseNacht = true;
    int StandardFehlzeit = 0;
    bool Runden6 = false;
    double AutoZeit = 0; // time of day of the automatic evaluation; 0 switches it off
    int Abschluss = 0;   // MonthIndex closed up to and including
    int USperre = 0;     // MonthIndex whose carry-over is blocked
    bool AutoZugang = false;
    bool FehlNurSoll = false;
    std::string ExportArt;
    std::string ExportDatei;
    std::string ExportBerater;
    std::string ExportMandant;
    bool AustrittLetzterTag = false;
};

// The stored text of the key (looked up in upper case), empty when it has no row. Opens and
// closes the table; table-layer errors reach the caller.
std::string GetSysVar(db::Connection& db, std::string_view key);

// Stores the text under the key in upper case, creating the row when it is missing. A value the
// field cannot hold whole is refused with a German text and nothing is written (a cut export path
// would otherwise be read back at the next start). Opens and closes the table.
Result<void> SetSysVar(db::Connection& db, std::string_view key, std::string_view value);

// Every key in the fixed order, read with the lenient parsers: a missing or unreadable key
// gives 0, false, 00:00 or empty text, never the built-in value.
SystemSettings ReadSystemSettings(db::Connection& db);

} // namespace kavor
