// HTMLHelpAPI.h: the help file opened at a context number. The help library is bound at run
// time; where it is missing (every platform but Windows, or a Windows without it) help does
// nothing and says nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kavor {

// The contexts the windows open.
enum HelpContext : int {
    HelpChangeLog = 3,
    HelpNavigation = 10,
    HelpPersonnel = 301,
    HelpDepartments = 302,
    HelpGroups = 303,
    HelpMasterData = 310,
    HelpBookingsList = 401, // and the presence board
    HelpBookingEntry = 402,
    HelpAbsencePlanner = 403,
    HelpBookingChangeLog = 404,
    HelpHolidays = 501,
    HelpEvaluation = 502,
    HelpDailyAccounts = 503,
    HelpPayrollExport = 504,
    HelpReportTable = 601,
    HelpScriptEditor = 602,
};

inline constexpr unsigned HH_HELP_CONTEXT = 15; // "display topic by context number"
inline constexpr const char* HelpFileName = "KAVOR.chm";

// The entry point: (window handle, file, command, data) -> result.
using HtmlHelpEntry = std::function<std::intptr_t(std::uintptr_t, const std::string&, unsigned,
                                                  std::uintptr_t)>;

bool LoadHtmlHelpLibrary(); // true when the entry point was bound
void FreeHtmlHelpLibrary();
bool HtmlHelpAvailable();
void SetHtmlHelpEntry(HtmlHelpEntry entry); // a test puts its own entry point here

// The application's help file (the start-up sets ProgramPath + "KAVOR.chm") and main window.
void SetApplicationHelpFile(std::string file);
const std::string& ApplicationHelpFile();
void SetHelpWindowHandle(std::uintptr_t handle);

// Calls the entry point with the main window, the file (the application's when empty), the
// command and the data; 0 without calling when there is no entry point.
std::intptr_t CallHtmlHelp(unsigned command, std::uintptr_t data, const std::string& file = {});
std::intptr_t HtmlHelpContext(int context);
void ShowHelpContext(int context);

} // namespace kavor
