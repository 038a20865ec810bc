// failing_writes.c: preloaded into a test's child (LD_PRELOAD), makes the system's writes to one
// file fail as a failing disk's do, with EIO:
//   KAVOR_FAIL_PATH   the file: its whole path, or a beginning of it ending in "*";
//   KAVOR_FAIL_AFTER  the bytes that reach it before the first write fails (0 when not set);
//   KAVOR_FAIL_TIMES  how many writes fail then, the later ones go through (1 when not set; 0:
//                     every one from then on);
//   KAVOR_FAIL_SYNC   when set, its writes go through and its sync fails instead.
// The file is told by the path its descriptor has, so that a copy of the file elsewhere, or a
// scratch file named after it, is not hit.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static long long passed; // bytes that reached the file
static long long failed; // writes that failed

static int Hit(int fd)
{
    const char* want = getenv("KAVOR_FAIL_PATH");
    if (!want || !*want)
        return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0)
        return 0;
    path[length] = '\0';
    const size_t size = strlen(want);
    if (size > 0 && want[size - 1] == '*')
        return strncmp(path, want, size - 1) == 0;
    return strcmp(path, want) == 0;
}

static long long Number(const char* name, long long otherwise)
{
    const char* text = getenv(name);
    return text && *text ? atoll(text) : otherwise;
}

// How many of `count` bytes may go to the file; -1 when the write fails.
static ssize_t Allowed(int fd, size_t count)
{
    if (getenv("KAVOR_FAIL_SYNC") || count == 0 || !Hit(fd))
        return (ssize_t)count;
    const long long after = Number("KAVOR_FAIL_AFTER", 0);
    const long long times = Number("KAVOR_FAIL_TIMES", 1);
    if (passed < after) {
        const long long room = after - passed;
        const size_t allowed = (long long)count < room ? count : (size_t)room;
        passed += (long long)allowed;
        return (ssize_t)allowed;
    }
    if (times == 0 || failed < times) {
        ++failed;
        return -1;
    }
    return (ssize_t)count;
}

ssize_t write(int fd, const void* data, size_t count)
{
    static ssize_t (*next)(int, const void*, size_t);
    if (!next)
        next = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const ssize_t allowed = Allowed(fd, count);
    if (allowed < 0) {
        errno = EIO;
        return -1;
    }
    return next(fd, data, (size_t)allowed);
}

static ssize_t PositionedWrite(const char* name, int fd, const void* data, size_t count,
                               off_t offset)
{
    ssize_t (*next)(int, const void*, size_t, off_t) =
        (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, name);
    const ssize_t allowed = Allowed(fd, count);
    if (allowed < 0) {
        errno = EIO;
        return -1;
    }
    return next(fd, data, (size_t)allowed, offset);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset)
{
    return PositionedWrite("pwrite", fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset)
{
    return PositionedWrite("pwrite64", fd, data, count, offset);
}

static int Sync(const char* name, int fd)
{
    if (getenv("KAVOR_FAIL_SYNC") && Hit(fd)) {
        errno = EIO;
        return -1;
    }
    int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, name);
    return next(fd);
}

int fsync(int fd)
{
    return Sync("fsync", fd);
}

int fdatasync(int fd)
{
    return Sync("fdatasync", fd);
}
