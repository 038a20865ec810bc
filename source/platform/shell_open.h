// shell_open.h: handing a file to the desktop: open it with its program, print it, or start it.
// Windows asks the shell; elsewhere the desktop's default program (xdg-open) opens, the print
// spooler (lp) prints.
#pragma once

#include <functional>
#include <string>

namespace kavor {

enum class ShellVerb {
    Default, // the file's default action, with parameters and a working folder
    Open,
    Print,
};

struct ShellRequest
{
    ShellVerb verb = ShellVerb::Default;
    std::string file; // a path of any length; no quotes
    std::string parameters;
    std::string folder; // working folder; empty for none
};

// Result codes follow the Windows shell: above 32 is success; 2 the file was not found, 3 the
// folder was not found, 31 no program is associated with the file (or none could be started).
inline constexpr int ShellSucceeded = 42;
inline constexpr int ShellFileNotFound = 2;
inline constexpr int ShellFolderNotFound = 3;
inline constexpr int ShellNoAssociation = 31;

using ShellRunner = std::function<int(const ShellRequest&)>;

// Hands the request to the runner in place (the system's unless a test replaced it).
int RunShell(const ShellRequest& request);

// Test seam: installs a runner and returns the one it replaces; an empty runner restores the
// system's.
ShellRunner SetShellRunner(ShellRunner runner);

} // namespace kavor
