/*
 * Opens a named path without blocking, refuses anything but a plain file with a German reason, and
 * then reads it blocking. The constructor keeps the descriptor and the size seen at opening. Read
 * loops until it has the count or reaches the end. ReadWholeFile checks the size against its bound
 * before allocating, then needs exactly that many bytes.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavor {

InputFile::InputFile(const std::filesystem::path& file)
{
    // Not waiting: a pipe opened for reading would block here until a writer comes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_reason = errno == ENOENT ? "Die Datei fehlt."
            : errno == EACCES      ? "Es fehlt das Recht, die Datei zu lesen."
                                   : "Die Datei kann nicht geöffnet werden.";
        return;
    }
    struct stat st
    {
    };
    // If fstat fails, st stays zeroed, so S_ISDIR is false and the reason given is "keine
    // gewöhnliche Datei".
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_reason = S_ISDIR(st.st_mode) ? "Der Name ist ein Ordner."
                                       : "Der Name ist keine gewöhnliche Datei.";
        ::close(fd);
        return;
    }
    // A plain file reads the same either way; blocking reads keep Read simple.
    const int flags = ::fcntl(fd, F_GETFL);
    // If F_GETFL fails, the descriptor stays non-blocking, which makes no difference for a plain
    // file.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    // The size seen at opening is kept; a file that later shrinks makes ReadExactly in
    // ReadWholeFile fail.
    m_size = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile()
{
    // Copying is deleted, so each descriptor has one owner that closes it here.
    if (m_fd >= 0)
        ::close(m_fd);
}

std::int64_t InputFile::Read(void* into, std::size_t count)
{
    if (m_fd < 0)
        return -1;
    auto* out = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(m_fd, out + done, count - done);
        // A signal that interrupts the read is retried rather than reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    // Gives 0 at an immediate end of file, or when count is 0, without calling read.
    return static_cast<std::int64_t>(done);
}

bool InputFile::ReadExactly(void* into, std::size_t count)
{
    // Both a short read at the end and -1 differ from count, so either gives false.
    return Read(into, count) == static_cast<std::int64_t>(count);
}

Result<std::string> ReadWholeFile(const std::filesystem::path& file, std::uint64_t maxBytes,
                                  const std::string& tooLarge)
{
    InputFile in(file);
    const auto cannotRead = [&](const std::string& reason) {
        return Failure{"Die Datei " + file.string() + " kann nicht gelesen werden"
                       + (reason.empty() ? "" : " (" + reason + ")")};
    };
    if (!in.IsOpen())
        return cannotRead(in.Reason());
    if (in.Size() > maxBytes)
        return Failure{tooLarge};
    std::string bytes(static_cast<std::size_t>(in.Size()), '\0');
    if (!in.ReadExactly(bytes.data(), bytes.size()))
        return cannotRead({});
    return bytes;
}

} // namespace kavor
