// temp_dir.h: a folder of its own for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>

namespace kavor::test {

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace kavor::test
