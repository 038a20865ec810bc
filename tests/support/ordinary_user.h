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
// own beside `folder`, removed afterwards; as an ordinary user, it runs here. `folder` must be
// one the user can reach: made by UserTempDir.
void AsOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& body);

// A folder of its own for a test whose body runs as the ordinary user (AsOrdinaryUser), removed
// with everything in it afterwards. As root it is made where that user can reach it: in the
// temporary folder, unless that is closed to the user (a TMPDIR of root's alone), else in the
// first of /var/tmp, /tmp and /dev/shm the user can reach; with none, Path() is empty and
// Reason() says why (the test skips). The folder itself is open to all (0755).
class UserTempDir
{
public:
    UserTempDir();
    ~UserTempDir();
    UserTempDir(const UserTempDir&) = delete;
    UserTempDir& operator=(const UserTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    const std::string& Reason() const { return m_reason; }

private:
    std::filesystem::path m_path;
    std::string m_reason;
};

// A file system mounted for a test, unmounted (and its image removed) once the test process ends
// however it ends, a crash or a kill included: a watcher process waits for the end of a pipe
// only the test process holds.
class MountGuard
{
public:
    MountGuard() = default;
    ~MountGuard() { Unmount(); }
    MountGuard(const MountGuard&) = delete;
    MountGuard& operator=(const MountGuard&) = delete;

    // From now on `folder` is a mount point, `image` (may be empty) the file behind it.
    void Watch(const std::filesystem::path& folder, const std::filesystem::path& image = {});
    // Unmounts now (once) and ends the watcher.
    void Unmount();

private:
    std::filesystem::path m_folder;
    int m_pipe = -1;
    int m_watcher = -1;
};

// A folder that is a file system of its own of `bytes` (a tmpfs), for tests of a full disk: the
// folder is made and the file system mounted on it, unmounted and the folder removed at the end
// (MountGuard). Only root may mount one; elsewhere Mounted() is false and the test is skipped.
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
    MountGuard m_guard;
};

// A folder that is an ext2 file system of its own, for tests of a file system that reserves no
// space ahead (no fallocate; ext3 and older network shares are alike): an image of `bytes` made
// with mkfs.ext2 beside the folder and mounted on it through a loop device (its "lost+found"
// removed). Unmounted, and the image and the folder removed, at the end, also when the test
// fails half way or its process ends otherwise (MountGuard). Only root may mount one, and
// mkfs.ext2 and mount must be there: else Mounted() is false and Reason() says why (the test
// skips).
class Ext2Folder
{
public:
    Ext2Folder(std::filesystem::path folder, std::size_t bytes);
    ~Ext2Folder();
    Ext2Folder(const Ext2Folder&) = delete;
    Ext2Folder& operator=(const Ext2Folder&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Reason() const { return m_reason; }
    const std::filesystem::path& Path() const { return m_folder; }

private:
    std::filesystem::path m_folder, m_image;
    bool m_mounted = false;
    std::string m_reason;
    MountGuard m_guard;
};

// The names in a folder, sorted: to show that nothing was left beside a file.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

} // namespace kavor::test
