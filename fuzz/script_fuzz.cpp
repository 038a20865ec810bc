// Fuzz target of the report-script reader and statement runner: any bytes as a script (it is
// also what every CALL finds), recorded into a real document over a test database. A run must
// end with one error or a finished document, never a crash, a hang or unbounded memory.
#include "../tests/support/test_database.h"

#include "output/Oreport.h"
#include "output/output.h"
#include "output/script_target.h"
#include "shell/divdialogs.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace kavor;

namespace {

struct Fixture
{
    test::TestDatabase db = test::TestDatabase::Create();
    output::FixedWidthMeasurer measurer {96};
    output::OutputDocument doc {measurer, [] { return 45355.5; }};
    output::DocumentTarget target {doc};
    output::ScriptHost host;
    dialogs::Recorder dialogs;
    std::string script;

    Fixture()
    {
        db.WithPerson(1, "Meier").WithPerson(2, "Müller");
        host.Connection = &db.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.ProgramPath = db.Folder().string();
        host.Now = [] { return 45355.5; };
        // A long run within the pass limits is stopped as a user would stop it: "Abbruch" as
        // soon as the progress window offers it.
        host.Seconds = [] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
        };
        host.Source = [this](const std::string&) { return std::optional<std::string>(script); };
        output::SetScriptHost(&host);
    }
};

Fixture& Get()
{
    static auto* fixture = new Fixture;
    return *fixture;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fixture& f = Get();
    f.script.assign(reinterpret_cast<const char*>(data), size);
    f.dialogs.Clear();
    f.dialogs.CancelProgressAfter(0);
    std::vector<std::string> params {"1", "31.12.2024", "abc"};
    output::RunScript(params, "F", true, 1);
    if (output::ScriptRunning())
        __builtin_trap();
    return 0;
}
