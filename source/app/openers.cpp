// The openers of the navigation tree: each module adds its line here when it exists. Items
// without an opener do nothing when clicked.
#include "app/program.h"

#include "masterdata/windows/abteilung.h"
#include "masterdata/windows/Konten.h"
#include "masterdata/windows/PStamm.h"
#include "masterdata/windows/Zeitmodell.h"
#include "masterdata/windows/ftag.h"
#include "output/windows/RepSel.h"
#include "output/windows/Reports.h"
#include "output/windows/export.h"
#include "recording/windows/Buch.h"
#include "recording/windows/Buchlog.h"
#include "recording/windows/Urlaub.h"
#include "recording/windows/auswert.h"
#include "recording/windows/buchen.h"
#include "recording/windows/status.h"
#include "shell/Global.h"
#include "shell/clock.h"
#include "shell/navigation.h"
#include "shell/windows/ObjLog.h"
#include "shell/windows/about.h"

#include <cmath>

namespace kavor {

void RegisterModuleOpeners()
{
    RegisterNavigationOpener(104, [] {
        if (TFormGlobal* global = FormGlobal())
            masterdata::ShowDepartments(global->AdsMain);
    });
    RegisterNavigationOpener(105, [] {
        if (TFormGlobal* global = FormGlobal())
            masterdata::ShowGroups(global->AdsMain);
    });
    RegisterNavigationOpener(401, [] {
        if (TFormGlobal* global = FormGlobal())
            masterdata::ShowHolidays(global->AdsMain, [] { return Now(); });
    });
    RegisterNavigationOpener(101, [] { masterdata::ShowPersonnel(); });
    for (int root = 1; root <= 4; ++root)
        RegisterNavigationOpener(110 + root, [root] { masterdata::ShowMasterData(root); });
    RegisterNavigationOpener(405, [] { masterdata::ShowAccountValues(); });
    RegisterNavigationOpener(204, [] { recording::OpenStatus(); });
    RegisterNavigationOpener(909, [] { ShowAbout(); });
    RegisterNavigationOpener(106, [] { ShowLog("Alle Änderungen", ""); });
    RegisterNavigationOpener(202, [] { recording::ShowBookingEntry(0, std::floor(Now())); });
    RegisterNavigationOpener(201, [] { recording::ShowBookings(); });
    RegisterNavigationOpener(205, [] { recording::ShowBookingLog(-1); });
    RegisterNavigationOpener(406, [] { output::ShowExport(0, 0); });
    RegisterNavigationOpener(203, [] { recording::ShowAbsencePlanner(0); });
    RegisterNavigationOpener(402, [] { recording::ShowEvaluation(false); });
    RegisterNavigationOpener(703, [] { output::ShowReportTable(); });
    output::InstallReportChooser();
    RegisterAutoEvaluation([] { recording::ShowEvaluation(true); });
}

} // namespace kavor
