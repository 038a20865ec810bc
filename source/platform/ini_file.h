// ini_file.h: reading Windows-style ini files (the alias file "ADS.INI"). Sections and keys are
// found without regard to case; values lose surrounding blanks and one pair of quotes, as the
// Windows profile functions do.
#pragma once

#include "result.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace kavor {

class IniFile
{
public:
    // A file with nothing at its name reads as empty; one that is there but cannot be read (a
    // folder, a pipe or a device in its place, no right to read it, beyond 16 MB) is a Failure
    // that names it and says why.
    static Result<IniFile> Read(const std::filesystem::path& file);
    static IniFile Parse(std::string_view text);

    // Empty text when the section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;

private:
    std::map<std::string, std::map<std::string, std::string>> m_sections; // upper-case names
};

} // namespace kavor
