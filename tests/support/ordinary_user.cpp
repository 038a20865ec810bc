/*
 * Helpers for tests that must run as the unprivileged user (uid and gid 65534) or on a folder of
 * limited size. As root, AsOrdinaryUser hands a folder to that user and runs the test body in a
 * forked child that has switched to it, passing the child's check failures back through its exit
 * code; when not root it just runs the body. SmallFolder mounts a tmpfs and Ext2Folder a
 * loop-mounted ext2 image on a folder, and each keeps a MountGuard whose forked watcher unmounts
 * the folder once the guard's pipe closes, whether Unmount closes it or the test process ends.
 * UserTempDir makes a temporary folder the ordinary user can reach.
 */
#include "ordinary_user.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

namespace kavor::test {

namespace {

constexpr uid_t NobodyUid = 65534;
constexpr gid_t NobodyGid = 65534;

// Whether the ordinary user may pass through every folder down to `folder` (by the modes; the
// test machines set no access lists there).
bool ReachableByNobody(const std::filesystem::path& folder)
{
    std::error_code ec;
    // canonical resolves links, so the walk checks the folders actually passed through; a folder
    // that does not exist gives false.
    const auto real = std::filesystem::canonical(folder, ec);
    if (ec)
        return false;
    std::filesystem::path at;
    for (const auto& part : real) {
        at /= part;
        struct stat st
        {
        };
        if (::stat(at.c_str(), &st) != 0)
            return false;
        // Only one execute bit counts, as the system chooses it: the owner's when the ordinary
        // user owns the folder, else the group's when the group is the ordinary user's, else the
        // others' bit; a root-owned folder with mode 0750 thus fails.
        const mode_t bit = st.st_uid == NobodyUid ? S_IXUSR
            : st.st_gid == NobodyGid              ? S_IXGRP
                                                  : S_IXOTH;
        if ((st.st_mode & bit) == 0)
            return false;
    }
    return true;
}

// A program of the system run to its end, its output dropped; its exit code (-1 when it could
// not be run or did not end normally).
int RunQuietly(std::vector<std::string> arguments)
{
    // The pointers point into `arguments`, which lives until the call returns.
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // With a bare name (SystemProgram's fallback), posix_spawnp looks the program up in PATH.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A failed wait, or a child ended by a signal, also gives -1.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The system program's path: in the administrator's folders, which a user's PATH may lack.
std::string SystemProgram(const std::string& name)
{
    // The first executable match wins, in this order.
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        if (::access((folder + name).c_str(), X_OK) == 0)
            return folder + name;
    }
    return name;
}

} // namespace

void AsOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& body)
{
    // Without root there is no other user to switch to, so the body runs here as the current user.
    if (::geteuid() != 0) {
        body();
        return;
    }
    // lchown changes the links themselves below the folder, not the files they point to.
    EXPECT_EQ(::chown(folder.c_str(), NobodyUid, NobodyGid), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_EQ(::lchown(entry.path().c_str(), NobodyUid, NobodyGid), 0);
    // A temporary folder of the user's own beside the test's folder: the one the tests run
    // with may be root's alone, and the user's scratch files go there.
    std::string temporary =
        (folder.parent_path() / (folder.filename().string() + "-tmp-XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in place, so `temporary` then holds the folder's real name.
    ASSERT_NE(::mkdtemp(temporary.data()), nullptr);
    EXPECT_EQ(::chown(temporary.c_str(), NobodyUid, NobodyGid), 0);
    // Removes the temporary folder whenever this function returns, including the early return of a
    // failed ASSERT below.
    struct RemoveTemporary
    {
        std::string path;
        ~RemoveTemporary()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removeTemporary{temporary};
    // Flushed before the fork so buffered output is not written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The groups and the group id are changed while still root, since after setuid they could
        // no longer be changed; if any switch fails, the child ends at once without running the
        // body.
        if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyGid) != 0 || ::setuid(NobodyUid) != 0)
            ::_exit(90);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        // Failures in the body are recorded only in the child; its exit code carries them back to
        // the parent.
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child as nobody did not end normally";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a check failed in the child as nobody (above)";
}

void MountGuard::Watch(const std::filesystem::path& folder, const std::filesystem::path& image)
{
    // Everything the watcher needs is made before it forks: it may only make system calls.
    const std::string mountPoint = folder.string(), file = image.string();
    int ends[2];
    // O_CLOEXEC keeps the writing end out of programs the test starts later, which would otherwise
    // hold the pipe open and keep the watcher waiting.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        // Nothing of the test's held open but the pipe's reading end.
        for (int fd = 0; fd < 1024; ++fd) {
            // The inherited writing end is closed too, so the test process holds the only one.
            if (fd != ends[0])
                ::close(fd);
        }
        char byte = 0;
        // read returns 0 once every writing end is closed; an interrupted read is retried.
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) { }
        ::umount2(mountPoint.c_str(), MNT_DETACH);
        if (!file.empty())
            ::unlink(file.c_str());
        ::_exit(0);
    }
    ::close(ends[0]);
    // A failed fork records nothing, so Unmount has no watcher to wait for.
    if (watcher < 0) {
        ::close(ends[1]);
        return;
    }
    m_folder = folder;
    m_pipe = ends[1];
    m_watcher = watcher;
}

void MountGuard::Unmount()
{
    if (m_watcher < 0)
        return;
    // A busy mount is detached instead; closing the pipe then wakes the watcher, whose own unmount
    // and unlink come after, and waitpid collects it.
    if (::umount2(m_folder.c_str(), 0) != 0)
        ::umount2(m_folder.c_str(), MNT_DETACH);
    ::close(m_pipe);
    ::waitpid(m_watcher, nullptr, 0);
    // Both are reset so a second Unmount returns at once.
    m_watcher = m_pipe = -1;
}

SmallFolder::SmallFolder(std::filesystem::path folder, std::size_t bytes)
    : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
    if (::geteuid() != 0)
        return;
    // 65536 bytes give "size=65536,mode=0755"; mode 0755 lets the ordinary user pass through the
    // mounted folder.
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // When the mount fails the folder stays an ordinary one, and m_mounted is false.
    m_mounted =
        ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (m_mounted)
        m_guard.Watch(m_folder);
}

SmallFolder::~SmallFolder()
{
    m_guard.Unmount();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

UserTempDir::UserTempDir()
{
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    std::vector<std::filesystem::path> bases;
    if (!ec)
        bases.push_back(temporary);
    // As root the shared folders are tried after the current temporary folder, which may be root's
    // alone.
    if (::geteuid() == 0) {
        for (const char* shared : {"/var/tmp", "/tmp", "/dev/shm"})
            bases.emplace_back(shared);
    }
    for (const auto& base : bases) {
        if (::geteuid() == 0 && !ReachableByNobody(base))
            continue;
        std::string path = (base / "kavor-test-XXXXXX").string();
        // mkdtemp makes the folder with mode 0700; the chmod below widens it to 0755 so the
        // ordinary user can use it.
        if (::mkdtemp(path.data()) == nullptr)
            continue;
        ::chmod(path.c_str(), 0755);
        m_path = path;
        return;
    }
    // When no base served, m_path stays empty and the reason names the folders tried.
    m_reason = "the ordinary user reaches no temporary folder: neither "
        + (ec ? std::string("TMPDIR") : temporary.string()) + " nor /var/tmp, /tmp or /dev/shm";
}

UserTempDir::~UserTempDir()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

Ext2Folder::Ext2Folder(std::filesystem::path folder, std::size_t bytes)
    : m_folder(std::move(folder))
    , m_image(m_folder.string() + ".ext2")
{
    std::filesystem::create_directories(m_folder);
    if (::geteuid() != 0) {
        m_reason = "mounting an ext2 image needs root";
        return;
    }
    {
        // Creates an empty image file, or empties one already there, and closes it before the
        // resize.
        std::ofstream image(m_image, std::ios::binary);
    }
    std::error_code ec;
    std::filesystem::resize_file(m_image, bytes, ec);
    if (ec) {
        m_reason = "no image file: " + ec.message();
        return;
    }
    // -F allows a plain file as the device, -m 0 reserves no blocks for root so the whole size is
    // usable, and -q silences the tool.
    if (RunQuietly({SystemProgram("mkfs.ext2"), "-q", "-F", "-m", "0", m_image.string()}) != 0) {
        m_reason = "mkfs.ext2 is missing or failed";
        return;
    }
    if (RunQuietly({SystemProgram("mount"), "-t", "ext2", "-o", "loop", m_image.string(),
                    m_folder.string()})
        != 0) {
        m_reason = "mount -o loop failed (no loop device here?)";
        return;
    }
    m_mounted = true;
    // The image is passed so that the watcher also deletes it when the test process ends.
    m_guard.Watch(m_folder, m_image);
    // lost+found is removed so the folder starts empty; a failure is ignored.
    std::filesystem::remove(m_folder / "lost+found", ec);
    ::chmod(m_folder.c_str(), 0755);
}

Ext2Folder::~Ext2Folder()
{
    // The loop device goes with the unmount (mount sets it to clear itself).
    m_guard.Unmount();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
    std::filesystem::remove(m_image, ec);
}

// Only the folder's own entries are listed, sorted so the result does not depend on the
// directory's order.
std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kavor::test
