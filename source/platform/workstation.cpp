#include "workstation.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace kavor {

HostAndIP GetHostAndIP()
{
    HostAndIP out;
    const QString host = QHostInfo::localHostName();
    out.hostName = host.toStdString();
    // The host's own entry first (as the original looked up the local host), then any
    // address of an adapter that is up.
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            out.ipAddress = a.toString().toStdString();
            return out;
        }
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
            out.ipAddress = a.toString().toStdString();
            return out;
        }
    return out;
}

std::string GetMacAddress()
{
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const QString hw = nic.hardwareAddress();
        if (hw.size() != 17 || hw == QStringLiteral("00:00:00:00:00:00"))
            continue;
        QString text = hw.toUpper();
        text.replace(QLatin1Char(':'), QLatin1Char('-'));
        return text.toStdString();
    }
    return MacNotFound;
}

} // namespace kavor
