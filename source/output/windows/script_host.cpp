/*
 * Builds the program's single report-script setup in a function-local static on first use and
 * points the global script host at it. As a result, every script run measures with Qt fonts,
 * writes into the same OutputDocument and hands that document to the output window.
 */
#include "output/windows/script_host.h"

#include "output/Oreport.h"
#include "output/output.h"
#include "output/qt_canvas.h"
#include "output/script_target.h"
#include "output/windows/output.h"
#include "shell/Global.h"
#include "shell/clock.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace kavor::output {

namespace {

// Members are built in declaration order, so each reference to an earlier member points at an
// object already constructed.
struct ProgramScriptHost
{
    QtTextMeasurer fonts;
    // A run's "Abbruch" reaches the document while it measures a long text.
    PollingMeasurer measurer{fonts};
    OutputDocument doc {measurer, [] { return kavor::Now(); }};
    DocumentTarget target {doc};
    ScriptHost host;
    bool editorVisible = false;
};

ProgramScriptHost& Program()
{
    static ProgramScriptHost p;
    return p;
}

} // namespace

void InstallScriptHost(TFormGlobal& global)
{
    ProgramScriptHost& p = Program();
    p.host.Connection = &global.AdsMain;
    p.host.Target = &p.target;
    p.host.Measurer = &p.measurer;
    p.host.DocumentMeasurer = &p.measurer;
    p.host.ProgramPath = global.values.programPath;
    p.host.Now = [] { return kavor::Now(); };
    p.host.Seconds = [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
    // The editor's visibility is read at each call, not when the host is installed.
    p.host.DevelopMode = [] { return Program().editorVisible; };
    p.host.HandOver = [](const ScriptHandOver& h) {
        OutputDocument& doc = Program().doc;
        // An empty set-up file keeps whatever set-up file the document had from before.
        if (!h.SetupFile.empty())
            doc.SetupFile = h.SetupFile;
        // The copy count is raised to at least 1, so every hand-over sets the copies box.
        ShowDocument(doc, h.Mode, std::max(1, h.Copies));
    };
    p.doc.SetExportType(StoredExportType());
    SetScriptHost(&p.host);
}

void SetScriptEditorVisible(bool visible)
{
    Program().editorVisible = visible;
}

} // namespace kavor::output
