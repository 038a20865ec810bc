#include "save_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fstream>
#include <set>
#include <streambuf>
#include <system_error>

namespace kavor {

namespace {

QString ToQt(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// The reason a system call gives for a failed write, in the user's words; empty for a reason
// the user can do nothing about.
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
    default:
        return {};
    }
}

// The reason of a failed step that must not pass for success: the user's words where there
// are any, else the system's number.
std::string FailureReason(int error)
{
    std::string reason = ErrorReason(error);
    if (reason.empty())
        reason = "Das System meldet den Fehler " + std::to_string(error) + ".";
    return reason;
}

// Why a target cannot be written, where the file system says so before anything is tried.
std::string RefusalReason(const std::filesystem::path& target)
{
    const QFileInfo info(ToQt(target));
    if (info.exists() && info.isDir())
        return "Der Name ist ein Ordner.";
    // Opening a pipe to write would wait for a reader; a device is no file to replace.
    if (info.exists() && !info.isFile())
        return "Der Name ist keine gewöhnliche Datei.";
    if (info.exists() && !info.isWritable())
        return "Die Datei ist schreibgeschützt.";
    if (!info.exists()) {
        const QFileInfo folder(info.absolutePath());
        if (!folder.isDir())
            return "Der Ordner fehlt.";
        if (!folder.isWritable())
            return "Im Ordner dürfen keine Dateien angelegt werden.";
    }
    return {};
}

kavor::Failure CannotWrite(const std::filesystem::path& target, const std::string& reason)
{
    std::string text = "Datei kann nicht geschrieben werden: " + target.string();
    if (!reason.empty())
        text += " (" + reason + ")";
    return kavor::Failure{std::move(text)};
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

std::filesystem::path TemporaryFolder()
{
    return QDir::tempPath().toStdString();
}

// The mode a new file gets: read and write for all, less the user's mask.
mode_t NewFileMode()
{
    // Linux tells the mask without changing it; setting it twice would give any file another
    // thread makes meanwhile a mask of 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Umask:"))
            continue;
        const std::size_t digits = line.find_first_of("01234567");
        unsigned mask = 0;
        if (digits != std::string::npos
            && std::from_chars(line.data() + digits, line.data() + line.size(), mask, 8).ec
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

// The target, opened to be written in place (through a link), when it is a plain file.
// `reason` says why not.
Descriptor OpenInPlace(const std::filesystem::path& target, std::string& reason, off_t& size)
{
    // Not waiting: a pipe put in the file's place meanwhile would hold the program here.
    Descriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        reason = ErrorReason(errno);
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

// What reserving changed that a failure later must undo: a file the portable way lengthened.
struct Lengthened
{
    std::filesystem::path file;
    off_t size = 0; // its size before
};

// The space for `size` bytes of new content made sure in the target before its content is
// overwritten: a full disk or a file size limit then refuses the write while the older content
// is whole. The reason when it cannot be made sure; a file lengthened for it goes to `undo`.
std::string Reserve(const std::filesystem::path& target, std::uint64_t size,
                    std::vector<Lengthened>& undo)
{
    std::string reason;
    off_t old = 0;
    const Descriptor fd = OpenInPlace(target, reason, old);
    if (fd.Get() < 0)
        return reason.empty() ? "Die Datei kann nicht geöffnet werden." : reason;
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && size > limit.rlim_cur)
        return ErrorReason(EFBIG);
    if (size == 0)
        return {};
    const auto length = static_cast<off_t>(size);
    int rc = 0;
#ifdef FALLOC_FL_KEEP_SIZE
    // The blocks beyond the older content are reserved without lengthening the file: nothing
    // the user sees changes until the content is written.
    do
        rc = ::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, length) == 0 ? 0 : errno;
    while (rc == EINTR);
    if (rc == 0)
        return {};
    if (rc != EOPNOTSUPP && rc != ENOSYS)
        return ErrorReason(rc).empty() ? "Der Platz für die Datei kann nicht belegt werden."
                                       : ErrorReason(rc);
#endif
    // The portable way lengthens the file to its new size.
    do
        rc = ::posix_fallocate(fd.Get(), 0, length);
    while (rc == EINTR);
    if (rc != 0) {
        if (length > old && ::ftruncate(fd.Get(), old) != 0) {
            // The older content is whole; only zeros may follow it.
        }
        if (!ErrorReason(rc).empty())
            return ErrorReason(rc);
        return "Auf diesem Datenträger lässt sich der Platz für die Datei nicht vorab belegen.";
    }
    if (length > old)
        undo.push_back({target, old});
    return {};
}

void UndoReservations(const std::vector<Lengthened>& undo)
{
    for (const Lengthened& file : undo) {
        std::string reason;
        off_t size = 0;
        const Descriptor fd = OpenInPlace(file.file, reason, size);
        if (fd.Get() >= 0 && ::ftruncate(fd.Get(), file.size) != 0) {
            // Nothing more to do: the older content is whole, zeros follow it.
        }
    }
}

// The complete content of `from` over the target's own, in place: for a folder that takes no
// new file. The space is reserved first; the reason when it cannot be written.
std::string Overwrite(const std::filesystem::path& from, const std::filesystem::path& target)
{
    const Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st
    {
    };
    if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0)
        return "Die Hilfsdatei kann nicht gelesen werden.";
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::vector<Lengthened> undo;
    if (std::string reason = Reserve(target, size, undo); !reason.empty())
        return reason;
    std::string reason;
    off_t old = 0;
    Descriptor out = OpenInPlace(target, reason, old);
    if (out.Get() < 0) {
        UndoReservations(undo);
        return reason.empty() ? "Die Datei kann nicht geöffnet werden." : reason;
    }
    std::array<char, 64 * 1024> chunk{};
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(in.Get(), chunk.data(), chunk.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return "Die Hilfsdatei kann nicht gelesen werden.";
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(out.Get(), chunk.data() + done,
                                         static_cast<std::size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return FailureReason(put < 0 ? errno : EIO);
            done += put;
        }
        at += got;
    }
    if (::ftruncate(out.Get(), static_cast<off_t>(size)) != 0)
        return FailureReason(errno);
    if (const int error = SyncAndClose(out); error != 0)
        return FailureReason(error);
    return {};
}

} // namespace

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
        if (Create(place.parent_path(), fd, error)) {
            beside = true;
            return {};
        }
        // No new file beside it: written in place, where there is a file to take the content.
        if (QFileInfo::exists(ToQt(place)) && Create(TemporaryFolder(), fd, error)) {
            beside = false;
            return {};
        }
        const std::string reason = ErrorReason(error);
        if (error == ENOSPC || error == EDQUOT)
            return reason;
        return "Es kann keine Hilfsdatei angelegt werden.";
    }

    void Remove()
    {
        if (file.empty())
            return;
        std::error_code ec;
        std::filesystem::remove(file, ec);
        file.clear();
    }

    // What putting the file in place needs, found before any file changes: from here on
    // nothing is allocated (a want of memory cannot leave a set half in place).
    void Prepare()
    {
        folder = place.parent_path();
        // The target keeps its mode; a new one gets the mode a new file gets.
        struct stat st
        {
        };
        mode = ::stat(place.c_str(), &st) == 0 ? static_cast<mode_t>(st.st_mode & 07777)
                                               : NewFileMode();
    }

    // The written scratch file in the target's place (SaveFile's rules), once Prepared; the
    // reason when not. The caller syncs the folder of a renamed file (syncFolder false) when it
    // renames many.
    std::string PutInPlace(bool syncFolder = true)
    {
        if (file.empty())
            return {};
        if (!beside) {
            std::string reason = Overwrite(file, target);
            Remove();
            return reason;
        }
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
        if (reason.empty()) {
            Prepare();
            reason = PutInPlace();
        }
        Remove();
        return reason;
    }

private:
    // A new file "<name>.<six letters>" in the folder; false with the system's error when
    // none can be made there.
    bool Create(const std::filesystem::path& in, Descriptor& fd, int& error)
    {
        static constexpr char Letters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        const std::string stem = (in / place.filename()).string() + ".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = stem;
            for (int i = 0; i < 6; ++i)
                name += Letters[QRandomGenerator::global()->bounded(62)];
            std::filesystem::path candidate = name; // before the file exists: it allocates
            // Made for the user alone from the start: a mode set afterwards leaves a moment in
            // which another user could open the file and read what comes later.
            const int made = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (made >= 0) {
                fd = Descriptor(made);
                file = std::move(candidate);
                return true;
            }
            error = errno;
            if (error != EEXIST)
                return false; // else a file of that name is someone's: another name
        }
        return false;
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
        m->reason = ErrorReason(closed);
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
    return m->reason.empty() ? ErrorReason(m->buffer.Error()) : m->reason;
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
            m->reason = ErrorReason(synced);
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

// ---- SaveFileSet ----

struct SaveFileSet::Entry : Scratch
{
};

SaveFileSet::SaveFileSet(std::vector<std::filesystem::path> targets,
                         std::vector<std::filesystem::path> dropped)
    : m_dropped(std::move(dropped))
{
    m_entries.reserve(targets.size());
    for (auto& target : targets) {
        if (std::string reason = RefusalReason(target); !reason.empty()) {
            Refuse(target, std::move(reason));
            return;
        }
        Entry e;
        e.target = std::move(target);
        e.place = WrittenPlace(e.target);
        m_entries.push_back(std::move(e));
    }
    for (const auto& file : m_dropped) {
        if (std::string reason = RefusalReason(file); !reason.empty()) {
            Refuse(file, std::move(reason));
            return;
        }
    }
}

SaveFileSet::~SaveFileSet()
{
    for (Entry& e : m_entries)
        e.Remove();
}

Result<void> SaveFileSet::Refuse(const std::filesystem::path& file, std::string reason)
{
    m_refused = file;
    m_reason = std::move(reason);
    return Failure();
}

kavor::Failure SaveFileSet::Failure() const
{
    return CannotWrite(m_refused, m_reason);
}

Result<void> SaveFileSet::Write(std::size_t index, std::string_view bytes)
{
    if (!IsOpen())
        return Failure();
    Entry& e = m_entries.at(index);
    e.Remove();
    Descriptor fd;
    if (std::string reason = e.Make(fd); !reason.empty())
        return Refuse(e.target, std::move(reason));
    int error = WriteAll(fd.Get(), bytes.data(), bytes.size());
    // Synced as a single file is before it takes its place; a copy in the temporary folder is
    // synced where it lands.
    const int closed = e.beside ? SyncAndClose(fd) : fd.Close();
    if (error == 0)
        error = closed;
    if (error != 0) {
        e.Remove();
        return CannotWrite(e.target, ErrorReason(error));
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
            return Refuse(e.target, std::move(reason));
    }
    for (const auto& file : m_dropped) {
        if (std::string reason = RefusalReason(file); !reason.empty())
            return Refuse(file, std::move(reason));
    }
    // The space of every target written in place, before any of them changes.
    std::vector<Lengthened> undo;
    for (const Entry& e : m_entries) {
        if (e.beside)
            continue;
        if (std::string reason = Reserve(e.target, FileSize(e.file), undo); !reason.empty()) {
            UndoReservations(undo);
            return CannotWrite(e.target, reason);
        }
    }
    std::set<std::filesystem::path> folders;
    for (Entry& e : m_entries) {
        e.Prepare();
        if (e.beside)
            folders.insert(e.folder);
    }
    for (Entry& e : m_entries) {
        if (std::string reason = e.PutInPlace(false); !reason.empty())
            return CannotWrite(e.target, reason);
    }
    for (const auto& folder : folders)
        SyncFolder(folder);
    for (const auto& file : m_dropped) {
        std::error_code ec;
        if (!std::filesystem::remove(file, ec) && ec)
            return kavor::Failure{"Datei kann nicht gelöscht werden: " + file.string()};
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
