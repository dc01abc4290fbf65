// SPDX-License-Identifier: GPL-3.0-or-later
// The end-of-run notification: its text, and that it reaches a notification service
// on a real (private) session bus, and quietly goes nowhere without one.
#include "gui/desktopnotifier.h"

#include "environment.h"
#include "scopedenv.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelloran;
using pelloran::testing::ScopedEnvironment;

// Stands in for the desktop's notification daemon.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Each Notify call adds one entry: the application name, icon, summary and body joined with
    // '|'. The test can then compare a whole call, and the number of calls, as a single list.
    QStringList received;

public Q_SLOTS:
    // Exported by ExportAllSlots under the interface named in Q_CLASSINFO. The unnamed parameters
    // are there only so the slot's signature matches the full Notify call. Returning 1 hands the
    // caller a notification id.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        received << QStringList{app, icon, summary, body}.join(QLatin1Char('|'));
        return 1;
    }
};

class TestDesktopNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every test function runs between env_.start() and env_.finish(), so each one is checked on
    // its own.
    void init() { env_.start(); }
    void cleanup() { env_.finish(); }

    // The rows pin down the wording: "file" for exactly one, "No file" when none converted, and
    // the failed count added only when it is above zero.
    void text_data() {
        QTest::addColumn<int>("converted");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("text");
        QTest::newRow("some failed") << 4 << 1 << "4 files converted, 1 failed";
        QTest::newRow("all converted") << 3 << 0 << "3 files converted";
        QTest::newRow("one") << 1 << 0 << "1 file converted";
        QTest::newRow("none") << 0 << 2 << "No file converted, 2 failed";
    }
    void text() {
        QFETCH(int, converted);
        QFETCH(int, failed);
        QFETCH(QString, text);
        QCOMPARE(runNotificationText(converted, failed), text);
    }

    // Needs the dbus-daemon binary. The row is skipped rather than failed when the daemon cannot
    // be started.
    void reachesTheService() {
        QProcess daemon;
        // The daemon gets no standard input, so it cannot read from the test's own.
        daemon.setStandardInputFile(QProcess::nullDevice());
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000)) {
            QSKIP("dbus-daemon is not installed");
        }
        // --print-address=1 makes the daemon write its address as the first line on standard
        // output. An empty line means there is no bus to use.
        QVERIFY(daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        {
            // The connection and the fake service live in this block, so both are gone before the
            // named connections are dropped below.
            QDBusConnection service =
                QDBusConnection::connectToBus(address, QStringLiteral("fake"));
            QVERIFY(service.isConnected());
            FakeNotifications fake;
            QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                           QDBusConnection::ExportAllSlots));
            QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

            // Points the session bus variable at the private daemon only for the rest of this
            // block. The desktop's own bus is never touched.
            ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address);
            QVERIFY(notifyDesktop(QStringLiteral("Pelloran"), QStringLiteral("4 files converted")));
            // Polls and spins the event loop, because the call reaches the fake service through
            // the bus rather than directly.
            QTRY_COMPARE(
                fake.received,
                QStringList{QStringLiteral("Pelloran|pelloran|Pelloran|4 files converted")});
            service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        }
        // Both named connections are dropped before the daemon is killed, so neither stays tied to
        // a bus that no longer exists.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
        QDBusConnection::disconnectFromBus(QStringLiteral("pelloran-notifications"));
        daemon.kill();
        daemon.waitForFinished();
    }

    // With no bus address set and an empty runtime folder, no session bus can be found.
    // sessionBusAddress() then gives an empty string, and notifyDesktop reports false instead of
    // failing loudly.
    void noBusNoNotification() {
        QTemporaryDir runtime;
        ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS");
        bus.unset();
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime.path());
        QCOMPARE(sessionBusAddress(), QString());
        QVERIFY(!notifyDesktop(QStringLiteral("Pelloran"), QStringLiteral("1 file converted")));
    }

private:
    // Started in init() and finished in cleanup() around every test function.
    pelloran::testing::EnvironmentCheck env_;
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
