// script_host.h: the report-script runs of the program: one document, measured with Qt fonts,
// on the main connection, handed over to the output window.
#pragma once

namespace kavor {
class TFormGlobal;
}

namespace kavor::output {

// Installs the program's script host (once, after the data module exists). The editor tells
// whether it is visible through SetScriptEditorVisible, which makes runs DevelopMode runs.
void InstallScriptHost(TFormGlobal& global);
void SetScriptEditorVisible(bool visible);

} // namespace kavor::output
