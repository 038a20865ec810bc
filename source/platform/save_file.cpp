#include "save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>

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

SaveFileByName::SaveFileByName(const std::filesystem::path& target)
    : m_target(target)
{
    m_reason = RefusalReason(target);
    if (!m_reason.empty())
        return;
    const QFileInfo info(ToQt(target));
    // Beside the target where its folder takes a new file, else in the temporary folder.
    for (const QString& folder : {info.absolutePath(), QDir::tempPath()}) {
        QTemporaryFile scratch(folder + QLatin1Char('/') + info.fileName()
                               + QStringLiteral(".XXXXXX"));
        scratch.setAutoRemove(false);
        if (scratch.open()) {
            const QString made = scratch.fileName();
            try {
                m_scratch = made.toStdString();
            } catch (...) {
                // Not made, this object would not remove it.
                QFile::remove(made);
                throw;
            }
            return;
        }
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

Result<void> SaveFileByName::Commit()
{
    if (m_scratch.empty())
        return Failure();
    std::ifstream in(m_scratch, std::ios::binary);
    if (!in)
        return Failure();
    SaveFile file(m_target);
    if (!file.IsOpen())
        return file.Failure();
    std::array<char, 64 * 1024> chunk{};
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
        file.Out().write(chunk.data(), in.gcount());
    if (in.bad())
        return file.Failure();
    return file.Commit();
}

kavor::Failure SaveFileByName::Failure() const
{
    return CannotWrite(m_target, m_reason);
}

} // namespace kavor
