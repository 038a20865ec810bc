// alias_file.h: an alias file ("ADS.INI") in a folder of its own, found through WINDIR while it
// lives.
#pragma once

#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace kavor::test {

class AliasFile
{
public:
    explicit AliasFile(const std::string& text)
    {
        std::ofstream(m_dir.Path() / "ADS.INI") << text;
        ::setenv("WINDIR", m_dir.Path().c_str(), 1);
    }
    ~AliasFile() { ::unsetenv("WINDIR"); }
    AliasFile(const AliasFile&) = delete;
    AliasFile& operator=(const AliasFile&) = delete;

private:
    TempDir m_dir;
};

} // namespace kavor::test
