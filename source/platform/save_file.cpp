#include "save_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <set>
#include <streambuf>
#include <string_view>
#include <system_error>

namespace kavor {

namespace {

QString ToQt(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

std::filesystem::path TemporaryFolder()
{
    return QDir::tempPath().toStdString();
}

// The folder a file lies in, also for a name without one.
std::filesystem::path FolderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The reason a system call gives for a failed step that the user can do something about, in the
// user's words; empty for any other.
std::string ErrorReason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "Auf dem Datenträger ist nicht genug Platz frei.";
    case EFBIG:
        return "Die Datei wäre größer, als das System erlaubt.";
    case EACCES:
    case EPERM:
        return "Die Datei ist schreibgeschützt.";
    case EROFS:
        return "Der Datenträger ist schreibgeschützt.";
    case ENAMETOOLONG:
        return "Der Dateiname ist länger, als das Dateisystem erlaubt.";
    default:
        return {};
    }
}

// The reason of a failed step that must not pass for success: the user's words where there
// are any, else the system's number.
std::string FailureReason(int error)
{
    std::string reason = ErrorReason(error);
    if (!reason.empty())
        return reason;
    if (error == EIO)
        return "Der Datenträger meldet einen Ein-/Ausgabefehler.";
    return "Das System meldet den Fehler " + std::to_string(error) + ".";
}

// Why no file can be made in the temporary folder, which is named: the user can free it, or
// point TMPDIR elsewhere.
std::string TemporaryFolderRefusal(int error)
{
    const std::string folder = "Im temporären Ordner " + TemporaryFolder().string();
    if (error == ENOSPC || error == EDQUOT)
        return folder + " ist nicht genug Platz frei.";
    if (error == EACCES || error == EPERM || error == EROFS)
        return folder + " dürfen keine Dateien angelegt werden.";
    return folder + " kann keine Hilfsdatei angelegt werden. " + FailureReason(error);
}

// The longest file name the folder's file system takes, in bytes.
std::size_t NameMax(const std::filesystem::path& folder)
{
    const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return most > 0 ? static_cast<std::size_t>(most) : NAME_MAX;
}

// Whether the user may make and remove files in the folder.
bool MayChangeFolder(const std::filesystem::path& folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Whether a file of this folder may be removed or replaced only by its owner and the folder's,
// and the user is neither: a shared folder of mode 1777 (the sticky bit) holding another user's
// file. `file` as lstat gives it.
bool OwnerOnly(const struct stat& file, const std::filesystem::path& folder)
{
    struct stat dir
    {
    };
    if (::stat(folder.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0)
        return false;
    const uid_t me = ::geteuid();
    return me != 0 && file.st_uid != me && dir.st_uid != me;
}

// Where a write to the target lands: the file a link (or a chain of links) leads to.
std::filesystem::path WrittenPlace(const std::filesystem::path& target)
{
    QString path = ToQt(target);
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            break;
        path = info.symLinkTarget();
    }
    return path.toStdString();
}

// Whether the file at `place` (no link) must be written in place: it exists, and its folder
// takes no new file or lets no other file take its place.
bool WrittenInPlace(const std::filesystem::path& place)
{
    struct stat st
    {
    };
    if (::lstat(place.c_str(), &st) != 0)
        return false;
    const std::filesystem::path folder = FolderOf(place);
    return !MayChangeFolder(folder) || OwnerOnly(st, folder);
}

// Why a name that is there is no file of the user's to change: a folder, a pipe or device (opening
// a pipe to write would wait for a reader; a device is no file to replace), a write-protected
// file. Empty for a writable plain file and for a name that is not there.
std::string ExistingFileRefusal(const QFileInfo& info)
{
    if (!info.exists())
        return {};
    if (info.isDir())
        return "Der Name ist ein Ordner.";
    if (!info.isFile())
        return "Der Name ist keine gewöhnliche Datei.";
    if (!info.isWritable())
        return "Die Datei ist schreibgeschützt.";
    return {};
}

// Why a target cannot be written, where the file system says so before anything is tried.
std::string RefusalReason(const std::filesystem::path& target)
{
    if (target.has_filename() && target.filename().string().size() > NameMax(FolderOf(target)))
        return ErrorReason(ENAMETOOLONG);
    const QFileInfo info(ToQt(target));
    if (std::string refused = ExistingFileRefusal(info); !refused.empty())
        return refused;
    if (!info.exists()) {
        const QFileInfo folder(info.absolutePath());
        if (!folder.isDir())
            return "Der Ordner fehlt.";
        if (!folder.isWritable())
            return "Im Ordner dürfen keine Dateien angelegt werden.";
        return {};
    }
    // Written in place, its older content is kept in a copy until the new one is whole: a file
    // the user may write but not read would be overwritten without a way back.
    if (WrittenInPlace(WrittenPlace(target)) && !info.isReadable())
        return "Die Datei darf nicht gelesen werden: ihr Inhalt lässt sich vor dem Überschreiben "
               "nicht sichern.";
    return {};
}

// Why a file the user agreed to lose cannot be deleted; empty when it can. A write-protected
// file, or a name that is no plain file, is not the user's to lose by the way.
std::string DeletionRefusal(const std::filesystem::path& file)
{
    if (std::string refused = ExistingFileRefusal(QFileInfo(ToQt(file))); !refused.empty())
        return refused;
    // A link goes itself, from the folder it is in.
    const std::filesystem::path folder = FolderOf(file);
    if (!MayChangeFolder(folder))
        return "Im Ordner dürfen keine Dateien gelöscht werden.";
    struct stat st
    {
    };
    if (::lstat(file.c_str(), &st) == 0 && OwnerOnly(st, folder))
        return "Die Datei gehört einem anderen Benutzer; in diesem Ordner darf nur ihr Besitzer "
               "sie löschen.";
    return {};
}

kavor::Failure CannotWrite(const std::filesystem::path& target, const std::string& reason)
{
    std::string text = "Datei kann nicht geschrieben werden: " + target.string();
    if (!reason.empty())
        text += " (" + reason + ")";
    return kavor::Failure{std::move(text)};
}

kavor::Failure CannotDelete(const std::filesystem::path& file, const std::string& reason)
{
    std::string text = "Datei kann nicht gelöscht werden: " + file.string();
    if (!reason.empty())
        text += " (" + reason + ")";
    return kavor::Failure{std::move(text)};
}

// The mode a new file gets: read and write for all, less the user's mask.
mode_t NewFileMode()
{
    // Linux tells the mask without changing it; setting it twice would give any file another
    // thread makes meanwhile a mask of 0. Read without allocating: a want of memory is not to
    // pass unnoticed here (a stream would swallow it) while a set is put in place.
    std::array<char, 4096> text{};
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t got = status >= 0 ? ::read(status, text.data(), text.size() - 1) : -1;
    if (status >= 0)
        ::close(status);
    const std::string_view read(text.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    if (const std::size_t line = read.find("\nUmask:"); line != std::string_view::npos) {
        const std::size_t digits = read.find_first_of("01234567", line + 7);
        unsigned mask = 0;
        if (digits != std::string_view::npos
            && std::from_chars(read.data() + digits, read.data() + read.size(), mask, 8).ec
                == std::errc())
            return static_cast<mode_t>(0666 & ~mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Closes a file descriptor on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int Get() const { return m_fd; }
    // Closes it; the error of the close (0 when none): a full disk may show only here.
    int Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

// Every byte to the file; the error number, 0 when all went.
int WriteAll(int fd, const char* data, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, data, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Bytes [0, count) of `from` at the same places in `to`. The error number, 0 when all went;
// `reading` tells whether it was the reading that failed, `reached` how far `to` was written.
int CopyRange(int from, int to, off_t count, bool& reading, off_t& reached)
{
    std::array<char, 64 * 1024> chunk{};
    reading = false;
    reached = 0;
    for (off_t at = 0; at < count;) {
        const auto want =
            static_cast<std::size_t>(std::min<off_t>(count - at, static_cast<off_t>(chunk.size())));
        const ssize_t got = ::pread(from, chunk.data(), want, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            reading = true;
            return got < 0 ? errno : EIO;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::pwrite(to, chunk.data() + done, static_cast<std::size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR)
                continue;
            // What a refused write reached is not known: the whole piece counts as written.
            reached = at + got;
            if (put <= 0)
                return put < 0 ? errno : EIO;
            done += put;
        }
        at += got;
    }
    return 0;
}

// A stream buffer that hands its bytes to a file descriptor; a refused write makes the stream
// bad and keeps the system's error number.
class DescriptorBuffer final : public std::streambuf
{
public:
    explicit DescriptorBuffer(const Descriptor& fd)
        : m_fd(fd)
    {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

    int Error() const { return m_error; }

protected:
    int_type overflow(int_type c) override
    {
        if (!Drain())
            return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        // Large pieces (a page image) go straight through rather than in buffer-sized bites.
        if (count < static_cast<std::streamsize>(m_buffer.size()))
            return std::streambuf::xsputn(data, count);
        if (!Drain() || !Write(data, static_cast<std::size_t>(count)))
            return 0;
        return count;
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Write(const char* data, std::size_t count)
    {
        if (m_error != 0)
            return false;
        m_error = m_fd.Get() >= 0 ? WriteAll(m_fd.Get(), data, count) : EBADF;
        return m_error == 0;
    }

    bool Drain()
    {
        const auto pending = static_cast<std::size_t>(pptr() - pbase());
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return Write(m_buffer.data(), pending);
    }

    const Descriptor& m_fd;
    int m_error = 0;
    std::array<char, 64 * 1024> m_buffer{};
};

// The file's content to the disk, then closed; the error number, 0 when all went.
int SyncAndClose(Descriptor& file)
{
    const int synced = ::fsync(file.Get()) == 0 ? 0 : errno;
    const int closed = file.Close();
    // A file system that cannot sync (a pipe, some network shares) still keeps what it took.
    return closed != 0 ? closed : (synced == EINVAL || synced == EROFS ? 0 : synced);
}

// A folder's entries to the disk, so that a file renamed into it stays there after a crash.
void SyncFolder(const std::filesystem::path& folder)
{
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}

std::uint64_t FileSize(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
}

// A new file "<name>.<six letters>" in the folder, empty, for the user alone and open for
// writing (and reading) in `fd`, its path in `made`; false with the system's error when none can
// be made there. The name is cut (at a character's start) so that the whole fits the file
// system's name length: a name of 250 bytes still gets its scratch file.
bool CreateUnique(const std::filesystem::path& in, const std::filesystem::path& name,
                  Descriptor& fd, std::filesystem::path& made, int& error)
{
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string base = name.filename().string();
    const std::size_t most = NameMax(in);
    if (base.size() + 7 > most) {
        std::size_t cut = most > 7 ? most - 7 : 0;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    const std::string stem = (in / base).string() + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = stem;
        for (int i = 0; i < 6; ++i)
            path += Letters[QRandomGenerator::global()->bounded(62)];
        std::filesystem::path candidate = path; // before the file exists: it allocates
        // Made for the user alone from the start: a mode set afterwards leaves a moment in
        // which another user could open the file and read what comes later.
        const int opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (opened >= 0) {
            fd = Descriptor(opened);
            made = std::move(candidate);
            return true;
        }
        error = errno;
        if (error != EEXIST)
            return false; // else a file of that name is someone's: another name
    }
    return false;
}

// The target, opened to be read and written in place (through a link), when it is a plain
// file. `reason` says why not.
Descriptor OpenInPlace(const std::filesystem::path& target, std::string& reason, off_t& size)
{
    // Read too: the older content is copied, and the C library's way of reserving space where
    // the file system has none of its own reads the file.
    // Not waiting: a pipe put in the file's place meanwhile would hold the program here.
    Descriptor fd(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        reason = FailureReason(errno);
        return fd;
    }
    struct stat st
    {
    };
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "Der Name ist keine gewöhnliche Datei.";
        return Descriptor();
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    size = st.st_size;
    return fd;
}

// A target written in place, and what makes that write undoable: before its content changes,
// the older content is copied to the temporary folder and the space of the new content made sure
// in it (a full disk or a file size limit then refuses the write while the older content is
// whole); a write that fails half way puts the older content back from the copy. The copy goes
// with the object, unless putting it back failed: then it stays for the user, and the reason
// names it.
class InPlace
{
public:
    InPlace() = default;
    ~InPlace()
    {
        // Left half way (a want of memory): the target as it was, where nothing was written.
        try {
            if (m_prepared && !m_written)
                Undo();
        } catch (...) {
        }
        Drop();
    }
    InPlace(InPlace&& other) noexcept { *this = std::move(other); }
    InPlace& operator=(InPlace&& other) noexcept
    {
        if (this != &other) {
            Drop();
            m_target = std::move(other.m_target);
            m_copy = std::move(other.m_copy);
            m_older = other.m_older;
            m_size = other.m_size;
            m_prepared = other.m_prepared;
            m_lengthened = other.m_lengthened;
            m_written = other.m_written;
            other.m_target.clear();
            other.m_copy.clear();
            other.m_prepared = other.m_lengthened = other.m_written = false;
        }
        return *this;
    }

    // Ready to take `size` bytes: the older content copied and the space made sure. The reason
    // when not; the target is then as it was.
    std::string Prepare(const std::filesystem::path& target, std::uint64_t size)
    {
        std::string reason;
        off_t older = 0;
        Descriptor fd = OpenInPlace(target, reason, older);
        if (fd.Get() < 0)
            return reason.empty() ? "Die Datei kann nicht geöffnet werden." : reason;
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            && size > limit.rlim_cur)
            return ErrorReason(EFBIG);
        m_target = target;
        m_older = older;
        m_size = static_cast<off_t>(size);
        // The copy first: a temporary folder without room for it refuses the write before the
        // target is touched at all.
        if (std::string refused = Copy(fd); !refused.empty())
            return refused;
        // Only where the new content is larger: the older one's blocks are the file's already.
        if (m_size > m_older) {
            if (std::string refused = Reserve(fd); !refused.empty()) {
                Drop();
                return refused;
            }
        }
        m_prepared = true;
        return {};
    }

    // The content of `from` over the target's, on the disk. The reason when it is not; the older
    // content is then back (or, where that failed too, the reason names its copy).
    std::string Write(const std::filesystem::path& from)
    {
        int error = 0;
        std::string reason;
        off_t touched = 0; // how far the target may differ from its older content
        {
            const Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
            off_t ignored = 0;
            Descriptor out = OpenInPlace(m_target, reason, ignored);
            if (in.Get() < 0)
                reason = "Die Hilfsdatei kann nicht gelesen werden.";
            if (in.Get() < 0 || out.Get() < 0) {
                Undo();
                return reason.empty() ? "Die Datei kann nicht geöffnet werden." : reason;
            }
            bool reading = false;
            error = CopyRange(in.Get(), out.Get(), m_size, reading, touched);
            if (error != 0 && reading)
                reason = "Die Hilfsdatei kann nicht gelesen werden.";
            if (error == 0) {
                // From here the older content's tail may be gone too.
                touched = std::max(m_size, m_older);
                if (::ftruncate(out.Get(), m_size) != 0)
                    error = errno;
                else
                    error = SyncAndClose(out);
            }
        }
        m_written = true;
        if (error == 0)
            return {};
        // Put back before anything is allocated for the message.
        std::string back = PutBack(touched);
        if (reason.empty())
            reason = FailureReason(error);
        return reason + back;
    }

    // The target as it was before Prepare (after a later target of a set failed): the older
    // content back where it was written. Empty, or the note that putting it back failed.
    std::string Undo()
    {
        if (!m_prepared)
            return {};
        if (m_written)
            return PutBack(std::max(m_size, m_older));
        std::string reason;
        off_t size = 0;
        const Descriptor fd = OpenInPlace(m_target, reason, size);
        if (fd.Get() >= 0)
            Shorten(fd);
        m_prepared = false;
        Drop();
        return {};
    }

    // The new content stays: the copy goes.
    void Drop()
    {
        if (!m_copy.empty()) {
            std::error_code ec;
            std::filesystem::remove(m_copy, ec);
            m_copy.clear();
        }
    }

private:
    std::string Reserve(const Descriptor& fd)
    {
        int rc = 0;
#ifdef FALLOC_FL_KEEP_SIZE
        // The blocks beyond the older content are reserved without lengthening the file:
        // nothing the user sees changes until the content is written.
        do
            rc = ::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, m_size) == 0 ? 0 : errno;
        while (rc == EINTR);
        if (rc == 0)
            return {};
        if (rc != EOPNOTSUPP && rc != ENOSYS)
            return FailureReason(rc);
#endif
        // The C library's way writes a zero into each block beyond the older content (ext2,
        // older network shares), lengthening the file to its new size.
        do
            rc = ::posix_fallocate(fd.Get(), m_older, m_size - m_older);
        while (rc == EINTR);
        if (rc == 0) {
            m_lengthened = true;
            return {};
        }
        m_lengthened = true; // what it wrote before it failed
        Shorten(fd);
        if (rc == ENOSPC || rc == EDQUOT || rc == EFBIG || rc == EIO || rc == EROFS)
            return FailureReason(rc);
        // No way to reserve here: a full disk then shows while the content is written, and the
        // older content comes back from its copy.
        return {};
    }

    // The target back to its older length where reserving lengthened it: only zeros follow the
    // older content.
    void Shorten(const Descriptor& fd)
    {
        if (m_lengthened && ::ftruncate(fd.Get(), m_older) != 0) {
            // Nothing more to do: the older content is whole, zeros follow it.
        }
        m_lengthened = false;
    }

    // The older content to a file of the user's alone in the temporary folder.
    std::string Copy(const Descriptor& fd)
    {
        if (m_older == 0)
            return {};
        Descriptor copy;
        int error = 0;
        if (!CreateUnique(TemporaryFolder(), m_target, copy, m_copy, error))
            return TemporaryFolderRefusal(error);
        bool reading = false;
        off_t reached = 0;
        error = CopyRange(fd.Get(), copy.Get(), m_older, reading, reached);
        if (error == 0)
            error = copy.Close();
        if (error == 0)
            return {};
        Drop();
        if (reading)
            return "Die Datei kann nicht gelesen werden. " + FailureReason(error);
        if (error == ENOSPC || error == EDQUOT)
            return TemporaryFolderRefusal(error);
        return FailureReason(error);
    }

    // The older content back over [0, touched) and the older length; empty, or the note that it
    // failed (the copy then stays).
    std::string PutBack(off_t touched)
    {
        m_prepared = m_written = false;
        std::string reason;
        off_t size = 0;
        Descriptor out = OpenInPlace(m_target, reason, size);
        int error = out.Get() < 0 ? EBADF : 0;
        if (error == 0 && !m_copy.empty()) {
            const Descriptor in(::open(m_copy.c_str(), O_RDONLY | O_CLOEXEC));
            bool reading = false;
            off_t reached = 0;
            error = in.Get() < 0
                ? errno
                : CopyRange(in.Get(), out.Get(), std::min(touched, m_older), reading, reached);
        }
        if (error == 0 && ::ftruncate(out.Get(), m_older) != 0)
            error = errno;
        if (error == 0)
            error = SyncAndClose(out);
        m_lengthened = false;
        if (error == 0) {
            Drop();
            return {};
        }
        if (m_copy.empty())
            return " Die Datei ist nicht mehr vollständig.";
        const std::string kept = " Die ältere Fassung der Datei lässt sich nicht zurückschreiben; "
                                 "sie liegt in "
            + m_copy.string() + ".";
        m_copy.clear(); // it stays for the user
        return kept;
    }

    std::filesystem::path m_target, m_copy;
    off_t m_older = 0, m_size = 0;
    bool m_prepared = false, m_lengthened = false, m_written = false;
};

} // namespace

std::string WriteFailureReason(int error, bool inTemporaryFolder)
{
    if (error == 0)
        return {};
    if (inTemporaryFolder && (error == ENOSPC || error == EDQUOT))
        return TemporaryFolderRefusal(error);
    return FailureReason(error);
}

namespace save_detail {

// One target's new content on its way: the scratch file it is written to, beside the place the
// target's content lands (renamed over it) or in the temporary folder (written over it).
struct Scratch
{
    std::filesystem::path target, place; // place: where a link leads
    std::filesystem::path file;          // empty until made
    bool beside = false;
    // Found by Prepare: the place's folder, and the mode the file takes there.
    std::filesystem::path folder;
    mode_t mode = 0600;

    // Makes the file, empty and for the user alone, open for writing in `fd`; the reason when
    // it cannot be made.
    std::string Make(Descriptor& fd)
    {
        if (place.empty())
            place = WrittenPlace(target);
        int error = 0;
        if (!WrittenInPlace(place) && CreateUnique(FolderOf(place), place, fd, file, error)) {
            beside = true;
            return {};
        }
        // No new file beside it: written in place, where there is a file to take the content.
        if (QFileInfo::exists(ToQt(place))) {
            beside = false;
            if (CreateUnique(TemporaryFolder(), place, fd, file, error))
                return {};
            return TemporaryFolderRefusal(error);
        }
        if (error == ENOSPC || error == EDQUOT || error == EROFS)
            return ErrorReason(error);
        if (error == EACCES || error == EPERM)
            return "Im Ordner dürfen keine Dateien angelegt werden.";
        return "Es kann keine Hilfsdatei angelegt werden. " + FailureReason(error);
    }

    void Remove()
    {
        if (file.empty())
            return;
        std::error_code ec;
        std::filesystem::remove(file, ec);
        file.clear();
    }

    // Why a write to the scratch file failed, for the disk it is on.
    std::string WriteReason(int error) const { return WriteFailureReason(error, !beside); }

    // What putting the file in place needs, found before any file changes: from here on
    // nothing is allocated (a want of memory cannot leave a set half in place).
    void Prepare()
    {
        folder = FolderOf(place);
        // The target keeps its mode; a new one gets the mode a new file gets.
        struct stat st
        {
        };
        mode = ::stat(place.c_str(), &st) == 0 ? static_cast<mode_t>(st.st_mode & 07777)
                                               : NewFileMode();
    }

    // The written scratch file beside the target renamed into its place, once Prepared; the
    // reason when not. The caller syncs the folder (syncFolder false) when it renames many.
    std::string Rename(bool syncFolder = true)
    {
        if (::chmod(file.c_str(), mode) != 0 || ::rename(file.c_str(), place.c_str()) != 0) {
            const int error = errno;
            Remove();
            return FailureReason(error);
        }
        file.clear();
        if (syncFolder)
            SyncFolder(folder);
        return {};
    }

    // The last step of a single file's write: the written scratch file in the target's place,
    // unless the target was protected meanwhile; the scratch file is gone either way. The
    // reason when the target stays as it was.
    std::string Replace()
    {
        std::string reason = RefusalReason(target);
        if (reason.empty() && !file.empty()) {
            Prepare();
            if (beside) {
                reason = Rename();
            } else {
                InPlace inPlace;
                reason = inPlace.Prepare(target, FileSize(file));
                if (reason.empty())
                    reason = inPlace.Write(file);
            }
        }
        Remove();
        return reason;
    }
};

} // namespace save_detail

using save_detail::Scratch;

// ---- SaveFile ----

struct SaveFile::Impl
{
    explicit Impl(const std::filesystem::path& path)
        : buffer(fd)
        , out(&buffer)
    {
        scratch.target = path;
    }

    Scratch scratch;
    Descriptor fd; // the scratch file while it is written
    DescriptorBuffer buffer;
    std::ostream out;
    std::string reason;
    bool open = false;
};

SaveFile::SaveFile(const std::filesystem::path& target)
    : m(std::make_unique<Impl>(target))
{
    m->reason = RefusalReason(target);
    if (m->reason.empty())
        m->reason = m->scratch.Make(m->fd);
    if (m->reason.empty()) {
        m->open = true;
        return;
    }
    m->out.setstate(std::ios::badbit);
}

SaveFile::~SaveFile()
{
    Cancel();
    // Also after a Commit that memory ran out in.
    m->scratch.Remove();
}

bool SaveFile::IsOpen() const
{
    return m->open && m->out.good();
}

std::ostream& SaveFile::Out()
{
    return m->out;
}

Result<void> SaveFile::Commit()
{
    if (!m->open)
        return Failure();
    m->out.flush();
    if (!m->out.good()) {
        Cancel();
        return Failure();
    }
    m->open = false;
    // A full disk shows at the last write or at the close.
    const int closed = m->scratch.beside ? SyncAndClose(m->fd) : m->fd.Close();
    if (closed != 0) {
        m->reason = m->scratch.WriteReason(closed);
        m->scratch.Remove();
        return Failure();
    }
    // A target protected while it was written is refused still.
    m->reason = m->scratch.Replace();
    if (!m->reason.empty())
        return Failure();
    return {};
}

void SaveFile::Cancel()
{
    if (!m->open)
        return;
    m->open = false;
    m->fd.Close();
    m->scratch.Remove();
}

kavor::Failure SaveFile::Failure() const
{
    return CannotWrite(m->scratch.target, Reason());
}

std::string SaveFile::Reason() const
{
    return m->reason.empty() ? m->scratch.WriteReason(m->buffer.Error()) : m->reason;
}

const std::filesystem::path& SaveFile::Target() const
{
    return m->scratch.target;
}

Result<void> SaveWholeFile(const std::filesystem::path& target, std::string_view bytes)
{
    SaveFile file(target);
    if (!file.IsOpen())
        return file.Failure();
    file.Out().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.Commit();
}

// ---- SaveFileByName ----

struct SaveFileByName::Impl
{
    Scratch scratch;
    std::string reason;
};

SaveFileByName::SaveFileByName(const std::filesystem::path& target)
    : m(std::make_unique<Impl>())
{
    m->scratch.target = target;
    m->reason = RefusalReason(target);
    if (!m->reason.empty())
        return;
    Descriptor fd;
    m->reason = m->scratch.Make(fd);
}

SaveFileByName::~SaveFileByName()
{
    m->scratch.Remove();
}

bool SaveFileByName::IsOpen() const
{
    return m->reason.empty() && !m->scratch.file.empty();
}

const std::filesystem::path& SaveFileByName::ScratchPath() const
{
    return m->scratch.file;
}

Result<void> SaveFileByName::Commit()
{
    if (!IsOpen())
        return Failure();
    if (m->scratch.beside) {
        // What the library wrote to the disk before the file takes the target's place.
        Descriptor file(::open(m->scratch.file.c_str(), O_RDONLY | O_CLOEXEC));
        const int synced = file.Get() < 0 ? errno : SyncAndClose(file);
        if (synced != 0) {
            m->reason = m->scratch.WriteReason(synced);
            m->scratch.Remove();
            return Failure();
        }
    }
    m->reason = m->scratch.Replace();
    if (!m->reason.empty())
        return Failure();
    return {};
}

kavor::Failure SaveFileByName::Failure() const
{
    return CannotWrite(m->scratch.target, m->reason);
}

kavor::Failure SaveFileByName::WriteFailed(int error) const
{
    return CannotWrite(m->scratch.target, m->scratch.WriteReason(error));
}

// What files of `bytes` in the temporary folder could not take, where no write said so: each
// must stay within the file size limit (EFBIG), and the library keeps two of that size there
// at once, its rows and the part assembled from them (ENOSPC where it has no room for both, now
// that they are gone). 0 when neither tells.
static int LostWriteError(std::uint64_t bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && limit.rlim_cur < bytes + (64 << 10))
        return EFBIG;
    struct statvfs disk
    {
    };
    if (::statvfs(TemporaryFolder().c_str(), &disk) == 0
        && static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < 2 * bytes + (1 << 20))
        return ENOSPC;
    return 0;
}

kavor::Failure SaveFileByName::OwnFilesFailed(int error, std::uint64_t bytes) const
{
    if (error != ENOSPC && error != EDQUOT && error != EFBIG && error != EIO)
        error = LostWriteError(bytes);
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return CannotWrite(m->scratch.target, TemporaryFolderRefusal(error));
    case EFBIG:
    case EIO:
        return CannotWrite(m->scratch.target, FailureReason(error));
    default:
        return CannotWrite(m->scratch.target,
                           "Im temporären Ordner " + TemporaryFolder().string()
                               + " wurden Daten nicht vollständig geschrieben.");
    }
}

// ---- SaveFileSet ----

struct SaveFileSet::Entry : Scratch
{
    InPlace inPlace; // for a target written in place, from the commit on
};

SaveFileSet::SaveFileSet(std::vector<std::filesystem::path> targets,
                         std::vector<std::filesystem::path> dropped)
    : m_dropped(std::move(dropped))
{
    m_entries.reserve(targets.size());
    for (auto& target : targets) {
        if (std::string reason = RefusalReason(target); !reason.empty()) {
            Refuse(CannotWrite(target, reason).text);
            return;
        }
        Entry e;
        e.target = std::move(target);
        e.place = WrittenPlace(e.target);
        m_entries.push_back(std::move(e));
    }
    for (const auto& file : m_dropped) {
        if (std::string reason = DeletionRefusal(file); !reason.empty()) {
            Refuse(CannotDelete(file, reason).text);
            return;
        }
    }
}

SaveFileSet::~SaveFileSet()
{
    for (Entry& e : m_entries)
        e.Remove();
}

Result<void> SaveFileSet::Refuse(std::string failure)
{
    m_failure = std::move(failure);
    return Failure();
}

kavor::Failure SaveFileSet::Failure() const
{
    return kavor::Failure{m_failure};
}

Result<void> SaveFileSet::Write(std::size_t index, std::string_view bytes)
{
    if (!IsOpen())
        return Failure();
    Entry& e = m_entries.at(index);
    e.Remove();
    Descriptor fd;
    if (std::string reason = e.Make(fd); !reason.empty())
        return Refuse(CannotWrite(e.target, reason).text);
    int error = WriteAll(fd.Get(), bytes.data(), bytes.size());
    // Synced as a single file is before it takes its place; a copy in the temporary folder is
    // synced where it lands.
    const int closed = e.beside ? SyncAndClose(fd) : fd.Close();
    if (error == 0)
        error = closed;
    if (error != 0) {
        e.Remove();
        return CannotWrite(e.target, e.WriteReason(error));
    }
    return {};
}

Result<void> SaveFileSet::Commit()
{
    if (!IsOpen())
        return Failure();
    // Everything checked again before the first target changes: a file may have been protected
    // while the set was written.
    for (const Entry& e : m_entries) {
        if (e.file.empty())
            return CannotWrite(e.target, {});
        if (std::string reason = RefusalReason(e.target); !reason.empty())
            return Refuse(CannotWrite(e.target, reason).text);
    }
    for (const auto& file : m_dropped) {
        if (std::string reason = DeletionRefusal(file); !reason.empty())
            return Refuse(CannotDelete(file, reason).text);
    }
    // What is written in place undone, each target as it was; the notes of any that could not
    // be.
    const auto undo = [this] {
        std::string notes;
        for (Entry& e : m_entries)
            notes += e.inPlace.Undo();
        return notes;
    };
    // The space and the older content of every target written in place, before any of them
    // changes.
    for (Entry& e : m_entries) {
        if (e.beside)
            continue;
        if (std::string reason = e.inPlace.Prepare(e.target, FileSize(e.file)); !reason.empty())
            return CannotWrite(e.target, reason + undo());
    }
    std::set<std::filesystem::path> folders;
    for (Entry& e : m_entries) {
        e.Prepare();
        if (e.beside)
            folders.insert(e.folder);
    }
    // Written in place first: one that fails puts back those before it, and no target has been
    // renamed yet.
    for (Entry& e : m_entries) {
        if (e.beside)
            continue;
        std::string reason = e.inPlace.Write(e.file);
        e.Remove();
        if (!reason.empty())
            return CannotWrite(e.target, reason + undo());
    }
    for (Entry& e : m_entries) {
        if (!e.beside)
            continue;
        if (std::string reason = e.Rename(false); !reason.empty())
            return CannotWrite(e.target, reason);
    }
    for (Entry& e : m_entries)
        e.inPlace.Drop();
    for (const auto& folder : folders)
        SyncFolder(folder);
    for (const auto& file : m_dropped) {
        std::error_code ec;
        if (!std::filesystem::remove(file, ec) && ec)
            return CannotDelete(file, FailureReason(ec.value()));
    }
    return {};
}

void IgnoreFileSizeLimitSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace kavor
