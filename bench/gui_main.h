// gui_main.h: the main of a benchmark that draws or measures with Qt: an application object of
// the kind given (QGuiApplication, or QApplication for widgets), offscreen unless told otherwise.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

namespace kavor::bench {

template <typename App> int RunWithApplication(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kavor::bench
