// program.h: the program run: the single-instance guard, the data module, the main window and
// the message loop; at the end the workstation's row goes. main() calls it; a test build may
// pass hooks to reach the running program's windows.
#pragma once

#include <functional>

namespace kavor {

class TFormmain;

struct ProgramHooks
{
    std::function<void()> applicationCreated;          // before the guard
    std::function<void(TFormmain&)> mainWindowCreated; // before the message loop
};

int RunProgram(int argc, char** argv, const ProgramHooks& hooks = {});

// Registers the openers of the modules that exist under their navigation numbers.
void RegisterModuleOpeners();

} // namespace kavor
