// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop notification at the end of a run.
#include "gui/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

namespace pelloran {

namespace {

QString files(int count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

}  // namespace

QString runNotificationText(int converted, int failed) {
    QString text = converted == 0 ? QStringLiteral("No file converted")
                                  : files(converted) + QStringLiteral(" converted");
    if (failed > 0) {
        text += QStringLiteral(", %1 failed").arg(failed);
    }
    return text;
}

QString sessionBusAddress() {
    const QString given = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!given.isEmpty()) {
        return given;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo(socket).exists()) {
        return QStringLiteral("unix:path=") + socket;
    }
    return QString();
}

bool notifyDesktop(const QString& summary, const QString& body) {
    const QString address = sessionBusAddress();
    if (address.isEmpty()) {
        return false;
    }
    // A connection of its own: the address is always an existing bus, so nothing is
    // launched on the way.
    QDBusConnection bus =
        QDBusConnection::connectToBus(address, QStringLiteral("pelloran-notifications"));
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(QStringLiteral("pelloran-notifications"));
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Pelloran") << uint(0) << QStringLiteral("pelloran") << summary << body
         << QStringList() << QVariantMap() << int(-1);
    // Sent without waiting: a desktop without the service answers with an error that
    // nobody needs to read.
    return bus.send(call);
}

}  // namespace pelloran
