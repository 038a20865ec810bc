#include "output/part_file.h"

#include <system_error>

namespace kavor::output {

PartFile::PartFile(std::filesystem::path target)
    : m_target(std::move(target))
    , m_part(m_target)
{
    m_part += ".tmp";
    try {
        m_out.open(m_part, std::ios::binary | std::ios::trunc);
    } catch (...) {
        // The stream makes its buffer after the file: without memory for it the file stays
        // behind, and this object, not made, would not remove it.
        std::error_code ec;
        std::filesystem::remove(m_part, ec);
        throw;
    }
}

PartFile::~PartFile()
{
    if (m_committed)
        return;
    m_out.close();
    std::error_code ec;
    std::filesystem::remove(m_part, ec);
}

Failure PartFile::WriteFailure() const
{
    return Failure{"Datei kann nicht geschrieben werden: " + m_target.string()};
}

Result<void> PartFile::Commit()
{
    if (m_out.is_open()) {
        m_out.flush();
        const bool written = m_out.good();
        m_out.close();
        if (!written || m_out.fail())
            return WriteFailure();
    }
    std::error_code ec;
    std::filesystem::rename(m_part, m_target, ec);
    if (ec)
        return WriteFailure();
    m_committed = true;
    return {};
}

} // namespace kavor::output
