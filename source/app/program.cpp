#include "app/program.h"

#include "db/types.h"
#include "output/Oreport.h"
#include "output/Reports.h"
#include "output/windows/script_host.h"
#include "paths.h"
#include "save_file.h"
#include "shell/Global.h"
#include "shell/SInfo.h"
#include "shell/divdialogs.h"
#include "shell/windows/divdialogs.h"
#include "shell/windows/main.h"
#include "shell/zugang.h"
#include "single_instance.h"
#include "ui/application.h"

#include <string>
#include <vector>

namespace kavor {

static void ShowMarkupLines(const std::vector<std::string>& lines)
{
    ClearInfoText();
    for (const auto& line : lines)
        AddInfoText(line);
    ShowInfoMarkup();
}

int RunProgram(int argc, char** argv, const ProgramHooks& hooks)
{
    // A file written beyond the file size limit fails with its message; the program goes on.
    IgnoreFileSizeLimitSignal();
    ui::Application app(argc, argv);
    if (hooks.applicationCreated)
        hooks.applicationCreated();
    InstallWindowDialogs(); // creates no window yet

    // Before any window: a second start is refused and leaves the first one alone.
    const SingleInstance instance("Quillmarek");
    if (!instance.First()) {
        ShowInfo("Tolvrane läuft schon auf diesem Arbeitsplatz!");
        return 0;
    }

    std::vector<std::string> arguments;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        arguments.push_back(args[i].toStdString());
    TFormGlobal global(arguments, ProgramFolder());
    global.showMarkupBox = ShowMarkupLines;
    SetFormGlobal(&global);
    output::InstallScriptHost(global);
    RegisterModuleOpeners();

    int result = 0;
    {
        TFormmain main;
        main.ShowAtStart();
        if (hooks.mainWindowCreated)
            hooks.mainWindowCreated(main);
        result = app.exec();
    }

    // The workstation's row goes unless the data were never reached or are unusable.
    if (global.values.started && !global.values.databaseFailed) {
        try {
            UnregisterSession(global.AdsMain, global.values.macAddress);
        } catch (const db::Error&) {
            // The database went away during the run: there is no row to remove.
        }
    }
    output::ReleaseFormReport();
    output::SetScriptHost(nullptr);
    SetFormGlobal(nullptr);
    return result;
}

} // namespace kavor
