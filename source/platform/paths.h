// paths.h: the folders the program knows by their Windows names, mapped per operating system.
// Folder texts end with the system's separator, as the original's did with "\".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kavor {

char PathSeparator(); // '\\' on Windows, '/' elsewhere

// The folder of the running program file, with a trailing separator.
std::string ProgramFolder();

// The folder that holds the alias file "ADS.INI": the Windows folder on Windows; elsewhere the
// folder named by the environment variable WINDIR, else "/etc".
std::filesystem::path WindowsFolder();

// A folder text as the original wrote it ("D:\Zeit\") in the system's own spelling: elsewhere
// than on Windows "\" becomes "/". A trailing separator is dropped.
std::filesystem::path NativePath(std::string_view text);

// The per-user temporary folder (the system's plus the user's name), created when missing.
std::filesystem::path UserTempFolder();

} // namespace kavor
