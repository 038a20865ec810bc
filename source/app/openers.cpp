// The openers of the navigation tree: each module adds its line here when it exists. Items
// without an opener do nothing when clicked.
#include "app/program.h"

#include "shell/navigation.h"

// The change-log viewer is built beside the shell; its item opens it once it is there.
#if __has_include("shell/windows/ObjLog.h")
#include "shell/windows/ObjLog.h"
#define KAVOR_HAS_CHANGE_LOG_VIEWER 1
#endif

namespace kavor {

void RegisterModuleOpeners()
{
#ifdef KAVOR_HAS_CHANGE_LOG_VIEWER
    RegisterNavigationOpener(106, [] { ShowLog("Alle Änderungen", ""); });
#endif
}

} // namespace kavor
