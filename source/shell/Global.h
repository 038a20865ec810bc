// Global.h: the global data module: the one database connection of the program, the values that
// describe the installation, and the start-up that connects, upgrades and identifies the
// workstation. Windows read these values and pass them on to the logic they call.
#pragma once

#include "db/connection.h"
#include "shell/sysvar.h"

#include <functional>
#include <string>
#include <vector>

namespace kavor {

inline constexpr const char* ProgramVersion = "1.1,055";
inline constexpr const char* ProductName = "Lunderby Tolvrane";
inline constexpr const char* ProgramTitle = "Lunderby\r\nTolvrane";
inline constexpr const char* DefaultDatabaseAlias = "Quillmarek";
inline constexpr const char* AliasFileName = "ADS.INI";

struct Installation
{
    std::string programPath;                   // folder of the program, trailing separator
    std::string databaseAlias = DefaultDatabaseAlias;
    std::string dataPath;                      // folder of the database
    bool dbConnectError = false;
    bool databaseFailed = false;
    std::string hostName;
    std::string ipAddress;
    std::string macAddress;
    std::string localName;                     // nothing fills it: always empty
    std::string helpFile;
    bool started = false;
    bool terminate = false;                    // the application has been told to end
};

// The global data module.
class TFormGlobal
{
public:
    // `arguments` are the command line after the program name: the first is the alias.
    TFormGlobal(const std::vector<std::string>& arguments, std::string programPath);

    db::Connection AdsMain;
    Installation values;

    // Connects, upgrades the schema, checks the settings table, identifies the workstation and
    // reads the settings. Runs once; messages go through the standard dialogs.
    void StartUp();

    // Shows the schema upgrade's outcome box (markup lines); without a window the lines go to
    // ShowInfo.
    std::function<void(const std::vector<std::string>&)> showMarkupBox;
    // The system settings: built-in values until the start-up has read them.
    SystemSettings settings;
};

// The program's one data module; null before the program created it.
TFormGlobal* FormGlobal();
void SetFormGlobal(TFormGlobal* global);

// Connects `connection` through the alias file in the alias-file folder: `dataPath` receives
// the folder found for the alias (empty when none). Sets `dbConnectError` on a failed connect
// after "Datenbankfehler (1) <alias> / <letters>". An alias file that is there but cannot be read
// (a folder, a pipe or a device in its place) is reported with its reason and found no folder.
void ConnectAlias(const std::string& alias, db::Connection& connection, std::string& dataPath,
                  bool& dbConnectError);

// The server types that alias-file letters allow ("LR", "I"...), upper case only.
db::ServerTypes ServerTypesFromLetters(const std::string& letters);

} // namespace kavor
