/*
 * Keeps one process-wide help binding: the loaded library, the bound entry point, the default help
 * file and the main window handle. LoadHtmlHelpLibrary binds the entry point once on Windows, and
 * SetHtmlHelpEntry can put another one in its place. CallHtmlHelp hands the stored window and file
 * to whatever is bound, and returns 0 when nothing is bound.
 */
#include "shell/HTMLHelpAPI.h"

#include <QLibrary>

#include <memory>

namespace kavor {

namespace {

struct HelpBinding
{
    std::unique_ptr<QLibrary> library;
    HtmlHelpEntry entry;
    std::string file;
    std::uintptr_t window = 0;
};

// A function-local static, built on first use and shared by every function here.
HelpBinding& Binding()
{
    static HelpBinding binding;
    return binding;
}

} // namespace

bool LoadHtmlHelpLibrary()
{
    HelpBinding& b = Binding();
    // An entry that is already bound, by an earlier load or by SetHtmlHelpEntry, counts as success
    // and nothing is loaded again.
    if (b.entry)
        return true;
#ifdef _WIN32
    auto library = std::make_unique<QLibrary>(QStringLiteral("hhctrl.ocx"));
    if (!library->load())
        return false;
    using Fn = std::intptr_t(__stdcall*)(std::uintptr_t, const char*, unsigned, std::uintptr_t);
    const auto fn = reinterpret_cast<Fn>(library->resolve("HtmlHelpA"));
    // A library without the symbol is unloaded, so a failed bind leaves the binding as it was.
    if (!fn) {
        library->unload();
        return false;
    }
    // The library is kept in the binding because the captured function pointer is only valid while
    // the library stays loaded.
    b.library = std::move(library);
    b.entry = [fn](std::uintptr_t window, const std::string& file, unsigned command,
                   std::uintptr_t data) { return fn(window, file.c_str(), command, data); };
    return true;
#else
    return false;
#endif
}

void FreeHtmlHelpLibrary()
{
    HelpBinding& b = Binding();
    // The entry is cleared before unloading, so no later call can reach the unloaded function.
    b.entry = nullptr;
    if (b.library) {
        b.library->unload();
        b.library.reset();
    }
}

bool HtmlHelpAvailable()
{
    return static_cast<bool>(Binding().entry);
}

void SetHtmlHelpEntry(HtmlHelpEntry entry)
{
    Binding().entry = std::move(entry);
}

void SetApplicationHelpFile(std::string file)
{
    Binding().file = std::move(file);
}

const std::string& ApplicationHelpFile()
{
    return Binding().file;
}

void SetHelpWindowHandle(std::uintptr_t handle)
{
    Binding().window = handle;
}

std::intptr_t CallHtmlHelp(unsigned command, std::uintptr_t data, const std::string& file)
{
    const HelpBinding& b = Binding();
    if (!b.entry)
        return 0;
    return b.entry(b.window, file.empty() ? b.file : file, command, data);
}

std::intptr_t HtmlHelpContext(int context)
{
    // With HelpPersonnel, for example, the command is 15 and the data is 301.
    return CallHtmlHelp(HH_HELP_CONTEXT, static_cast<std::uintptr_t>(context));
}

void ShowHelpContext(int context)
{
    HtmlHelpContext(context);
}

} // namespace kavor
