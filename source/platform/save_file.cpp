#include "save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QString>

#include <array>
#include <fstream>
#include <streambuf>
#include <system_error>

namespace kavor {

namespace {

QString ToQt(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// A stream buffer that hands its bytes to the QSaveFile; a refused write makes the stream bad.
class SaveFileBuffer final : public std::streambuf
{
public:
    explicit SaveFileBuffer(QSaveFile& file)
        : m_file(file)
    {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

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
        if (!Drain())
            return 0;
        return Write(data, count) ? count : 0;
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Write(const char* data, std::streamsize count)
    {
        while (count > 0) {
            const qint64 written = m_file.write(data, count);
            if (written <= 0)
                return false;
            data += written;
            count -= written;
        }
        return true;
    }

    bool Drain()
    {
        const std::streamsize pending = pptr() - pbase();
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return Write(m_buffer.data(), pending);
    }

    QSaveFile& m_file;
    std::array<char, 64 * 1024> m_buffer{};
};

// Why a target cannot be written, where the file system says so before anything is tried.
std::string RefusalReason(const std::filesystem::path& target)
{
    const QFileInfo info(ToQt(target));
    if (info.exists() && info.isDir())
        return "Der Name ist ein Ordner.";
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

} // namespace

struct SaveFile::Impl
{
    explicit Impl(const std::filesystem::path& path)
        : target(path)
        , file(ToQt(path))
        , buffer(file)
        , out(&buffer)
    {
    }

    std::filesystem::path target;
    QSaveFile file;
    SaveFileBuffer buffer;
    std::ostream out;
    std::string reason;
    bool open = false;
    bool committed = false;
};

SaveFile::SaveFile(const std::filesystem::path& target)
    : m(std::make_unique<Impl>(target))
{
    m->reason = RefusalReason(target);
    if (!m->reason.empty()) {
        m->out.setstate(std::ios::badbit);
        return;
    }
    // The fallback writes the target in place where its folder takes no helper file.
    m->file.setDirectWriteFallback(true);
    m->open = m->file.open(QIODevice::WriteOnly);
    if (!m->open) {
        m->reason = RefusalReason(target);
        m->out.setstate(std::ios::badbit);
    }
}

SaveFile::~SaveFile()
{
    Cancel();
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
    if (!m->file.commit()) {
        // A full disk shows at the last write or at the close.
        return Failure();
    }
    m->committed = true;
    return {};
}

void SaveFile::Cancel()
{
    if (!m->open)
        return;
    m->open = false;
    m->file.cancelWriting();
    // Closing without a commit removes the helper.
    m->file.commit();
}

kavor::Failure SaveFile::Failure() const
{
    return CannotWrite(m->target, m->reason);
}

std::string SaveFile::Reason() const
{
    return m->reason;
}

const std::filesystem::path& SaveFile::Target() const
{
    return m->target;
}

Result<void> SaveWholeFile(const std::filesystem::path& target, std::string_view bytes)
{
    SaveFile file(target);
    if (!file.IsOpen())
        return file.Failure();
    file.Out().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.Commit();
}

namespace {

// Where a write to the target lands: the file a link (or a chain of links) leads to, as
// QSaveFile resolves it.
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

// A file of the same name in the system's temporary folder: where a scratch file goes when the
// target's folder takes no new file.
std::filesystem::path InTemporaryFolder(const std::filesystem::path& place)
{
    return std::filesystem::path(QDir::tempPath().toStdString()) / place.filename();
}

enum class Beside { Written, NoNewFile, Failed };

// A new file of a unique name beside `place` ("<name>.<six letters>"), made with the mode a new
// file gets and written whole; `made` is its path. A file that cannot be written whole is gone,
// also when memory runs out on the way.
Beside WriteBeside(const std::filesystem::path& place, std::string_view bytes,
                   std::filesystem::path& made)
{
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QString stem = ToQt(place) + QLatin1Char('.');
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = stem;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(Letters[QRandomGenerator::global()->bounded(62)]);
        std::filesystem::path candidate = name.toStdString(); // before the file exists
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(name))
                continue; // a file of that name is someone's: another name
            return Beside::NoNewFile;
        }
        bool written = false;
        try {
            written = file.write(bytes.data(), static_cast<qint64>(bytes.size()))
                    == static_cast<qint64>(bytes.size())
                && file.flush();
            file.close();
            written = written && file.error() == QFileDevice::NoError;
        } catch (...) {
            std::error_code ec;
            std::filesystem::remove(candidate, ec);
            throw;
        }
        if (!written) {
            std::error_code ec;
            std::filesystem::remove(candidate, ec);
            return Beside::Failed;
        }
        made = std::move(candidate);
        return Beside::Written;
    }
    return Beside::NoNewFile;
}

} // namespace

SaveFileByName::SaveFileByName(const std::filesystem::path& target)
    : m_target(target)
{
    m_reason = RefusalReason(target);
    if (!m_reason.empty())
        return;
    // Beside the target where its folder takes a new file, else in the temporary folder.
    for (const std::filesystem::path& place : {target, InTemporaryFolder(target)}) {
        const Beside made = WriteBeside(place, {}, m_scratch);
        if (made == Beside::Written)
            return;
        if (made == Beside::Failed)
            break;
    }
    m_reason = "Es kann keine Hilfsdatei angelegt werden.";
}

SaveFileByName::~SaveFileByName()
{
    if (m_scratch.empty())
        return;
    std::error_code ec;
    std::filesystem::remove(m_scratch, ec);
}

bool SaveFileByName::IsOpen() const
{
    return !m_scratch.empty();
}

// The scratch file's content put in the target's place by SaveFile's rules.
static Result<void> CopyIntoPlace(const std::filesystem::path& scratch,
                                  const std::filesystem::path& target)
{
    std::ifstream in(scratch, std::ios::binary);
    if (!in)
        return CannotWrite(target, {});
    SaveFile file(target);
    if (!file.IsOpen())
        return file.Failure();
    std::array<char, 64 * 1024> chunk{};
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
        file.Out().write(chunk.data(), in.gcount());
    if (in.bad())
        return file.Failure();
    return file.Commit();
}

Result<void> SaveFileByName::Commit()
{
    if (m_scratch.empty())
        return Failure();
    return CopyIntoPlace(m_scratch, m_target);
}

kavor::Failure SaveFileByName::Failure() const
{
    return CannotWrite(m_target, m_reason);
}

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
        std::filesystem::path place = WrittenPlace(target);
        m_entries.push_back({std::move(target), std::move(place), {}, false});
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
    for (const Entry& e : m_entries) {
        if (!e.scratch.empty()) {
            std::error_code ec;
            std::filesystem::remove(e.scratch, ec);
        }
    }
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
    std::error_code ec;
    if (!e.scratch.empty())
        std::filesystem::remove(e.scratch, ec);
    e.scratch.clear();
    e.beside = false;
    const Beside beside = WriteBeside(e.place, bytes, e.scratch);
    if (beside == Beside::Failed)
        return CannotWrite(e.target, {});
    if (beside == Beside::Written) {
        e.beside = true;
        // The target keeps its mode; a new one has the mode a new file gets.
        const QString place = ToQt(e.place);
        if (QFileInfo::exists(place))
            QFile::setPermissions(ToQt(e.scratch), QFile::permissions(place));
        return {};
    }
    // The folder takes no new file: a scratch file in the temporary folder, copied in at Commit.
    switch (WriteBeside(InTemporaryFolder(e.place), bytes, e.scratch)) {
    case Beside::Written:
        return {};
    case Beside::Failed:
        return CannotWrite(e.target, {});
    case Beside::NoNewFile:
        break;
    }
    return Refuse(e.target, "Es kann keine Hilfsdatei angelegt werden.");
}

Result<void> SaveFileSet::Commit()
{
    if (!IsOpen())
        return Failure();
    // Everything checked again before the first target changes: a file may have been protected
    // while the set was written.
    for (const Entry& e : m_entries) {
        if (e.scratch.empty())
            return CannotWrite(e.target, {});
        if (std::string reason = RefusalReason(e.target); !reason.empty())
            return Refuse(e.target, std::move(reason));
    }
    for (const auto& file : m_dropped) {
        if (std::string reason = RefusalReason(file); !reason.empty())
            return Refuse(file, std::move(reason));
    }
    for (Entry& e : m_entries) {
        if (e.beside) {
            std::error_code ec;
            std::filesystem::rename(e.scratch, e.place, ec);
            if (ec)
                return CannotWrite(e.target, {});
            e.scratch.clear();
            continue;
        }
        if (auto copied = CopyIntoPlace(e.scratch, e.target); !copied)
            return copied;
        std::error_code ec;
        std::filesystem::remove(e.scratch, ec);
        e.scratch.clear();
    }
    for (const auto& file : m_dropped) {
        std::error_code ec;
        if (!std::filesystem::remove(file, ec) && ec)
            return kavor::Failure{"Datei kann nicht gelöscht werden: " + file.string()};
    }
    return {};
}

} // namespace kavor
