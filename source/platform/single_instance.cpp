#include "single_instance.h"

#include <QDir>
#include <QLockFile>

namespace kavor {

SingleInstance::SingleInstance(const std::string& name, const std::string& folder)
{
    const QString dir = folder.empty() ? QDir::tempPath() : QString::fromStdString(folder);
    m_lock = std::make_unique<QLockFile>(dir + QLatin1Char('/') + QString::fromStdString(name)
                                         + QStringLiteral(".lock"));
    // A mark left by a program that died is taken over (the lock file names its process).
    m_lock->setStaleLockTime(0);
    m_first = m_lock->tryLock(0);
}

SingleInstance::~SingleInstance() = default;

} // namespace kavor
