// Global.h: the program-wide values that describe the installation and the start-up's state.
// Set by the start-up, read by every window (which passes them on to the logic it calls).
#pragma once

#include <string>

namespace kavor {

inline constexpr const char* ProgramVersion = "1.1,055";
inline constexpr const char* ProductName = "Lunderby Tolvrane";
inline constexpr const char* ProgramTitle = "Lunderby\r\nTolvrane";
inline constexpr const char* DefaultDatabaseAlias = "Quillmarek";

struct Installation
{
    std::string programPath;                   // folder of the program, trailing separator
    std::string databaseAlias = DefaultDatabaseAlias;
    std::string dataPath;                      // folder of the database, trailing separator
    bool dbConnectError = false;
    bool databaseFailed = false;
    std::string hostName;
    std::string ipAddress;
    std::string macAddress;
    std::string localName;                     // nothing fills it: always empty
    bool started = false;
};

// The one installation record of the running program.
Installation& Global();

} // namespace kavor
