// ordinary_user.h: a piece of a test run as an ordinary user, where file modes count. Root may
// write any file, so a test of a write-protected file run as root proves nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kavor::test {

// Runs `body` as an ordinary user and records a test failure when the body's checks fail. As
// root, the body runs in a child process that has become the user "nobody", and `folder` with
// everything in it is given to that user first, and it gets a temporary folder (TMPDIR) of its
// own beside `folder`, removed afterwards; as an ordinary user, it runs here.
void AsOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& body);

// A folder that is a file system of its own of `bytes` (a tmpfs), for tests of a full disk: the
// folder is made and the file system mounted on it, unmounted and the folder removed at the end.
// Only root may mount one; elsewhere Mounted() is false and the test is skipped.
class SmallFolder
{
public:
    SmallFolder(std::filesystem::path folder, std::size_t bytes);
    ~SmallFolder();
    SmallFolder(const SmallFolder&) = delete;
    SmallFolder& operator=(const SmallFolder&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::filesystem::path& Path() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

// The names in a folder, sorted: to show that nothing was left beside a file.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

} // namespace kavor::test
