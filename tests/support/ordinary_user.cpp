#include "ordinary_user.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kavor::test {

namespace {

constexpr uid_t NobodyUid = 65534;
constexpr gid_t NobodyGid = 65534;

} // namespace

void AsOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return;
    }
    EXPECT_EQ(::chown(folder.c_str(), NobodyUid, NobodyGid), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_EQ(::lchown(entry.path().c_str(), NobodyUid, NobodyGid), 0);
    // A temporary folder of the user's own beside the test's folder: the one the tests run
    // with may be root's alone, and the user's scratch files go there.
    std::string temporary =
        (folder.parent_path() / (folder.filename().string() + "-tmp-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(temporary.data()), nullptr);
    EXPECT_EQ(::chown(temporary.c_str(), NobodyUid, NobodyGid), 0);
    struct RemoveTemporary
    {
        std::string path;
        ~RemoveTemporary()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removeTemporary{temporary};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyGid) != 0 || ::setuid(NobodyUid) != 0)
            ::_exit(90);
        ::setenv("TMPDIR", temporary.c_str(), 1);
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

SmallFolder::SmallFolder(std::filesystem::path folder, std::size_t bytes)
    : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
    if (::geteuid() != 0)
        return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    m_mounted =
        ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallFolder::~SmallFolder()
{
    if (m_mounted)
        ::umount2(m_folder.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kavor::test
