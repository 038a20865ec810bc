// The navigation's opener of the change-log viewer, on the main connection. Apart from the
// window's file because the help and the data module headers do not go together.
#include "shell/Global.h"
#include "shell/divdialogs.h"
#include "shell/windows/ObjLog.h"

namespace kavor {

void ShowLog(const std::string& title, const std::string& area)
{
    if (!FormGlobal()) {
        ShowError("Die Datenbank ist nicht verbunden");
        return;
    }
    FormLog(FormGlobal()->AdsMain).ShowLog(title, area);
}

} // namespace kavor
