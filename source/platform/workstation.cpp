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
    // The address of an adapter that is up comes first: it needs no name service, which on a
    // machine without one would hold the start-up for seconds. The host's own entry follows.
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        if (!(nic.flags() & QNetworkInterface::IsUp) || (nic.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                out.ipAddress = entry.ip().toString().toStdString();
                return out;
            }
    }
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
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
