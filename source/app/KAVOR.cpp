// The program entry (the project "KAVOR").
#include "paths.h"
#include "shell/Global.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // No window yet: the start-up needs the event loop's services only.
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    kavor::TFormGlobal global(arguments, kavor::ProgramFolder());
    kavor::SetFormGlobal(&global);

    // Until the main window exists the program runs the start-up and says what it found.
    global.StartUp();
    const auto& v = global.values;
    std::printf("Alias: %s\nDatenverzeichnis: %s\nArbeitsplatz: %s (%s), Adapter %s\n",
                v.databaseAlias.c_str(), v.dataPath.c_str(), v.hostName.c_str(),
                v.ipAddress.c_str(), v.macAddress.c_str());
    kavor::SetFormGlobal(nullptr);
    return v.terminate ? 1 : 0;
}
