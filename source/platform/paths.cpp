/*
 * Maps the folders the program knows by their Windows names onto the running system. ProgramFolder
 * comes from the executable's own path, and WindowsFolder from the system or the WINDIR variable.
 * NativePath respells backslash folder texts, and UserTempFolder gives a per-user subfolder of the
 * system temp folder.
 */
#include "paths.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace kavor {

char PathSeparator()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string ProgramFolder()
{
    std::filesystem::path exe;
#ifdef _WIN32
    wchar_t buffer[32768];
    // n is the number of characters written, so a path longer than the buffer comes out cut short.
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    exe = std::filesystem::path(std::wstring(buffer, n));
#else
    std::error_code ec;
    exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        exe = std::filesystem::current_path() / "kavor";
#endif
    std::string folder = exe.parent_path().string();
    // For example, "/usr/bin/kavor" gives "/usr/bin/"; an empty parent becomes just the separator.
    if (folder.empty() || folder.back() != PathSeparator())
        folder += PathSeparator();
    return folder;
}

std::filesystem::path WindowsFolder()
{
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, n));
#else
    const char* windir = std::getenv("WINDIR");
    if (windir && *windir)
        return windir;
    return "/etc";
#endif
}

std::filesystem::path NativePath(std::string_view text)
{
    std::string s(text);
#ifndef _WIN32
    for (char& c : s)
        if (c == '\\')
            c = '/';
#endif
    // size > 1 keeps a lone "/" as the root; "D:\Zeit\" becomes "D:/Zeit" off Windows.
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return std::filesystem::path(s);
}

std::filesystem::path UserTempFolder()
{
    std::string user;
#ifdef _WIN32
    const char* u = std::getenv("USERNAME");
    user = u ? u : "user";
#else
    // Without a passwd entry the numeric id is used, for example "kavor-1000".
    if (const passwd* pw = getpwuid(getuid()))
        user = pw->pw_name;
    else
        user = std::to_string(getuid());
#endif
    // temp_directory_path without an error_code throws when no temp folder can be found.
    const auto folder = std::filesystem::temp_directory_path() / ("kavor-" + user);
    std::error_code ec;
    // Failure here is ignored; the path is returned whether or not the folder exists.
    std::filesystem::create_directories(folder, ec);
    return folder;
}

} // namespace kavor
