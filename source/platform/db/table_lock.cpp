/*
 * Takes a hold on a table that other processes and connections can see, by locking a file named
 * after the table plus ".lock" in the given folder, shared or exclusive, without waiting.
 * TryFileLock creates the folder and file when missing, returns null when another hold conflicts,
 * and throws Error when the file cannot be opened. AcquireFileLock turns that null into an Error
 * naming the table. The FileLock it returns owns the handle or descriptor, and its destructor
 * closes it, which drops the lock.
 */
#include "db/table_lock.h"

#include "db/types.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kavor::db {

namespace {

#ifdef _WIN32
class FileLock : public TableLock
{
public:
    explicit FileLock(HANDLE h)
        : m_handle(h)
    {
    }
    ~FileLock() override { CloseHandle(m_handle); }

private:
    HANDLE m_handle;
};
#else
// One open file description per hold: locks of two connections in one process conflict too.
class FileLock : public TableLock
{
public:
    explicit FileLock(int fd)
        : m_fd(fd)
    {
    }
    ~FileLock() override { ::close(m_fd); }

private:
    int m_fd;
};
#endif

[[noreturn]] void Busy(const std::string& table)
{
    throw Error("Die Tabelle " + table + ".adt ist von einem anderen Programm geöffnet");
}

} // namespace

std::unique_ptr<TableLock> AcquireFileLock(const std::filesystem::path& folder,
                                           const std::string& table, bool exclusive)
{
    auto lock = TryFileLock(folder, table, exclusive);
    if (!lock)
        Busy(table);
    return lock;
}

std::unique_ptr<TableLock> TryFileLock(const std::filesystem::path& folder, const std::string& table,
                                       bool exclusive)
{
    std::error_code ec;
    // A folder that cannot be made is not reported here; the file open below then fails and
    // throws.
    std::filesystem::create_directories(folder, ec);
    const auto file = folder / (table + ".lock");
#ifdef _WIN32
    HANDLE h = CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw Error("Die Sperrdatei " + file.string() + " kann nicht angelegt werden");
    OVERLAPPED ov {};
    // FAIL_IMMEDIATELY makes a conflict return at once instead of waiting; without the exclusive
    // flag the lock is shared.
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    // Every holder locks the same single byte at offset 0 (the zeroed OVERLAPPED), so their holds
    // meet and conflict.
    if (!LockFileEx(h, flags, 0, 1, 0, &ov)) {
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<FileLock>(h);
#else
    // O_CLOEXEC keeps a started child process from inheriting the descriptor and with it the hold.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Error("Die Sperrdatei " + file.string() + " kann nicht angelegt werden");
    // LOCK_NB makes a conflicting flock fail at once; the descriptor is closed so a refused hold
    // leaves nothing open.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileLock>(fd);
#endif
}

} // namespace kavor::db
