/*
 * RunShell hands a ShellRequest to the runner stored in a function-local static, or to the
 * platform's SystemShell when that runner is empty; SetShellRunner swaps the stored runner and
 * returns the previous one. On Windows the request's UTF-8 strings become wide strings for
 * ShellExecuteW, and its return value is the result code. Elsewhere a missing file or working
 * folder is answered with the shell's codes 2 or 3 before anything starts. Then printing goes to
 * lp, the default action of an executable file starts it with its parameters split, and everything
 * else goes to xdg-open.
 */
#include "shell_open.h"

#include <filesystem>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <QString>
// windows.h must come before shellapi.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include <QProcess>
#include <QString>
#include <QStringList>
#endif

namespace kavor {

namespace fs = std::filesystem;

#ifdef _WIN32

static int SystemShell(const ShellRequest& request)
{
    // Default leaves the verb null, which ShellExecuteW takes as the file's default verb.
    const wchar_t* verb = nullptr;
    std::wstring file = QString::fromStdString(request.file).toStdWString();
    if (request.verb == ShellVerb::Open) {
        verb = L"open";
        file = L"\"" + file + L"\""; // a path with blanks stays one name
    } else if (request.verb == ShellVerb::Print) {
        verb = L"print";
    }
    const std::wstring parameters = QString::fromStdString(request.parameters).toStdWString();
    const std::wstring folder = QString::fromStdString(request.folder).toStdWString();
    const HINSTANCE result = ShellExecuteW(
        nullptr, verb, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
        folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
    // The HINSTANCE carries only a result code, so it is narrowed to int; above 32 is success,
    // like the header's codes.
    return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}

#else

static fs::path PathOf(const std::string& utf8)
{
    // Building from the UTF-8 bytes as a u8string makes the path read as UTF-8 whatever the
    // process locale is.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// What the Windows shell would answer for a path that is not there.
static int MissingPathCode(const fs::path& path)
{
    // The error_code overloads do not throw; a path whose check fails counts as missing.
    std::error_code ec;
    if (fs::exists(path, ec))
        return 0;
    const fs::path parent = path.parent_path();
    // "/nope/a.txt" with no folder "/nope" gives 3, a missing "/tmp/a.txt" gives 2; a bare name
    // such as "a.txt" has an empty parent and gives 2.
    if (!parent.empty() && !fs::is_directory(parent, ec))
        return ShellFolderNotFound;
    return ShellFileNotFound;
}

static int StartDetached(const QString& program, const QStringList& arguments,
                         const std::string& folder)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!folder.empty())
        process.setWorkingDirectory(QString::fromStdString(folder));
    return process.startDetached() ? ShellSucceeded : ShellNoAssociation;
}

// The desktop's opener fails within moments when it finds no program for the file (or no
// desktop at all): waiting that long lets the failure be told instead of lost. An opener still
// running then has started the program (some wait for it to end) and is left to run.
static int StartOpener(const QString& file, const std::string& folder)
{
    // Allocated on the heap so it can outlive this call when xdg-open is still running after the
    // wait.
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({file});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    if (!folder.empty())
        process->setWorkingDirectory(QString::fromStdString(folder));
    process->start();
    // xdg-open absent or not startable within 5 s counts as no associated program (31).
    if (!process->waitForStarted(5000)) {
        delete process;
        return ShellNoAssociation;
    }
    if (!process->waitForFinished(1500)) {
        // The still-running opener deletes itself once it finishes.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return ShellSucceeded;
    }
    // A crash or any nonzero exit code is reported as 31.
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return opened ? ShellSucceeded : ShellNoAssociation;
}

static int SystemShell(const ShellRequest& request)
{
    const fs::path path = PathOf(request.file);
    // A nonzero code means the path is missing; 0 means it exists.
    if (const int missing = MissingPathCode(path))
        return missing;
    std::error_code ec;
    if (!request.folder.empty() && !fs::is_directory(PathOf(request.folder), ec))
        return ShellFolderNotFound;
    const QString file = QString::fromStdString(request.file);
    switch (request.verb) {
    case ShellVerb::Print:
        // "--" keeps a file name that starts with "-" from being read as an option of lp.
        return StartDetached("lp", {"--", file}, request.folder);
    case ShellVerb::Default: {
        const auto status = fs::status(path, ec);
        // Only the owner's execute bit decides; a directory or other non-regular file goes to the
        // opener.
        const bool executable = fs::is_regular_file(status)
            && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
        if (executable) {
            return StartDetached(file,
                                 QProcess::splitCommand(QString::fromStdString(request.parameters)),
                                 request.folder);
        }
        return StartOpener(file, request.folder);
    }
    case ShellVerb::Open:
        break;
    }
    return StartOpener(file, request.folder);
}

#endif

static ShellRunner& Runner()
{
    // A function-local static is built on first use, so the runner exists before any caller
    // reaches it.
    static ShellRunner runner;
    return runner;
}

int RunShell(const ShellRequest& request)
{
    // An empty std::function tests false, so the system shell answers.
    if (const ShellRunner& runner = Runner())
        return runner(request);
    return SystemShell(request);
}

ShellRunner SetShellRunner(ShellRunner runner)
{
    return std::exchange(Runner(), std::move(runner));
}

} // namespace kavor
