// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/shareaddress.h"

#include <QFile>
#include <QNetworkInterface>
#include <QTcpServer>

#include <limits>

namespace pelloran {

namespace {

// The lookup that localNetworkAddress hands its question to when set. It is empty until
// setLocalNetworkLookup stores one, so by default the /proc/net/route path runs.
LocalNetworkLookup g_lookup;

// The "up" bit of a route's Flags column, which /proc/net/route writes in hexadecimal.
constexpr unsigned kRouteUp = 0x1;  // RTF_UP

}  // namespace

// "web" gives a wish with a null address, and "web:ADDRESS" gives that address. Anything else
// gives none, as does an address QHostAddress cannot read or one with a scope id such as
// "fe80::1%eth0".
std::optional<ShareWish> parseShareWish(const QString& text) {
    if (text == QLatin1String("web")) {
        return ShareWish{};
    }
    if (!text.startsWith(QLatin1String("web:"))) {
        return std::nullopt;
    }
    const QHostAddress address(text.mid(4));
    if (address.isNull() || !address.scopeId().isEmpty()) {
        return std::nullopt;
    }
    return ShareWish{address};
}

QString defaultRouteInterface(const QByteArray& procNetRoute) {
    // "Iface Destination Gateway Flags RefCnt Use Metric Mask ...", after a heading.
    QString best;
    qulonglong bestMetric = std::numeric_limits<qulonglong>::max();
    const QList<QByteArray> lines = procNetRoute.split('\n');
    // Starts at 1 to skip the heading. A trailing newline leaves an empty last line, which fails
    // the field count below.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified() folds the tabs and runs of spaces between columns into single spaces, so
        // split(' ') gives one field per column.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8) {
            continue;
        }
        bool flagsOk = false;
        bool metricOk = false;
        const unsigned flags = fields[3].toUInt(&flagsOk, 16);
        const qulonglong metric = fields[6].toULongLong(&metricOk);
        // A default route has destination and mask both zero. Among the up ones, only a strictly
        // lower metric replaces the best, so on a tie the first listed stays. For example, eth0 at
        // metric 100 and wlan0 at 600 give eth0.
        if (fields[1] == "00000000" && fields[7] == "00000000" && flagsOk && metricOk &&
            (flags & kRouteUp) != 0 && metric < bestMetric) {
            best = QString::fromLocal8Bit(fields[0]);
            bestMetric = metric;
        }
    }
    return best;
}

std::optional<QHostAddress> localNetworkAddress(QString* why) {
    // A lookup set by setLocalNetworkLookup answers instead, and fills why itself.
    if (g_lookup) {
        return g_lookup(why);
    }
    const QString noNetwork = QStringLiteral(
        "this computer is not on a local network (it has no default route): connect it "
        "to the Wi-Fi or network the phone is on, and try again.");
    QFile routes(QStringLiteral("/proc/net/route"));
    // A route file that cannot be opened counts the same as having no default route.
    const QString name =
        routes.open(QIODevice::ReadOnly) ? defaultRouteInterface(routes.readAll()) : QString();
    if (name.isEmpty()) {
        *why = noNetwork;
        return std::nullopt;
    }
    const QNetworkInterface iface = QNetworkInterface::interfaceFromName(name);
    // The first non-loopback IPv4 address of the interface wins. An unknown or down interface, or
    // one with only IPv6, falls through to the message below.
    if (iface.isValid() && iface.flags().testFlag(QNetworkInterface::IsUp)) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback()) {
                return ip;
            }
        }
    }
    *why = QStringLiteral(
               "the network interface %1 of the default route has no IPv4 address: connect "
               "this computer to the Wi-Fi or network the phone is on, and try again.")
               .arg(name);
    return std::nullopt;
}

QString listenProblem(const QHostAddress& address, const QString& error) {
    return QStringLiteral("nothing can listen on %1: %2").arg(address.toString(), error);
}

void setLocalNetworkLookup(LocalNetworkLookup lookup) {
    g_lookup = std::move(lookup);
}

namespace {

// Whether anything can listen on the address (it is one of this computer's): a
// port is taken and given back at once.
QString cannotListen(const QHostAddress& address) {
    QTcpServer probe;
    if (probe.listen(address, 0)) {
        return {};
    }
    return listenProblem(address, probe.errorString());
}

// A specific address is used as is for both listening and the link. A null one takes the local
// network's address, or only a why when there is none. A wildcard listens on the wildcard, and the
// link names the local address or else the loopback of the same family.
ShareAddress resolved(const ShareWish& wish) {
    ShareAddress result;
    if (!wish.address.isNull() && wish.address != QHostAddress::AnyIPv4 &&
        wish.address != QHostAddress::AnyIPv6) {
        result.listen = wish.address;
        result.shown = wish.address;
        return result;
    }
    QString why;
    const std::optional<QHostAddress> local = localNetworkAddress(&why);
    if (wish.address.isNull()) {
        if (!local) {
            result.why = why;
            return result;
        }
        result.listen = *local;
        result.shown = *local;
        return result;
    }
    // Every interface, as the user asked.
    result.listen = wish.address;
    result.shown =
        local ? *local
              : (wish.address == QHostAddress::AnyIPv6 ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                       : QHostAddress(QHostAddress::LocalHost));
    return result;
}

}  // namespace

ShareAddress shareAddress(const ShareWish& wish) {
    ShareAddress result = resolved(wish);
    // The listen probe runs only when resolving succeeded, so a why from the lookup is kept rather
    // than overwritten.
    if (result.why.isEmpty()) {
        result.why = cannotListen(result.listen);
    }
    return result;
}

}  // namespace pelloran
