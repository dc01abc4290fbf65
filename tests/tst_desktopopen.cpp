// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a folder on the desktop: whether it opened is what xdg-open says, not that
// it was started; nothing is told to a window that has gone.
#include "gui/desktopopen.h"

#include "faketools.h"
#include "scopedenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

#include <csignal>

using namespace pelloran;
using pelloran::testing::ScopedEnvironment;
using pelloran::testing::writeScript;

class TestDesktopOpen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answer_data();
    void answer();
    void contextGone();
};

void TestDesktopOpen::answer_data() {
    QTest::addColumn<QString>("xdgOpen");  // the stand-in's body; empty: none on PATH
    QTest::addColumn<bool>("opened");
    QTest::newRow("opened") << "echo \"$1\" >\"$(dirname \"$0\")/asked\"; exit 0" << true;
    QTest::newRow("no method available (no file manager)")
        << "echo \"$1\" >\"$(dirname \"$0\")/asked\"; echo 'no method available' >&2; exit 3"
        << false;
    QTest::newRow("not installed") << QString() << false;
    QTest::newRow("killed") << "echo \"$1\" >\"$(dirname \"$0\")/asked\"; kill -9 $$" << false;
    // A handler that stays in front (xdg-open waits for it) has opened the folder.
    QTest::newRow("still running") << "echo \"$1\" >\"$(dirname \"$0\")/asked\"; echo $$ "
                                      ">\"$(dirname \"$0\")/pid\"; exec sleep 30"
                                   << true;
}

void TestDesktopOpen::answer() {
    QFETCH(QString, xdgOpen);
    QFETCH(bool, opened);
    QTemporaryDir bin;
    QTemporaryDir folder;
    const QString place = folder.filePath(QStringLiteral("a folder, with spaces"));
    QVERIFY(QDir().mkpath(place));
    if (!xdgOpen.isEmpty()) {
        writeScript(bin.path(), QStringLiteral("xdg-open"), xdgOpen);
    }
    ScopedEnvironment path("PATH", bin.path() + QStringLiteral(":/usr/bin:/bin"));

    QObject context;
    std::optional<bool> answered;
    int answers = 0;
    openOnDesktop(QUrl::fromLocalFile(place), &context, [&](bool result) {
        answered = result;
        ++answers;
    });
    QVERIFY(!answered);  // the answer comes through the event loop
    QTRY_VERIFY_WITH_TIMEOUT(answered.has_value(), 15000);
    QCOMPARE(*answered, opened);
    if (!xdgOpen.isEmpty()) {
        QFile asked(bin.filePath(QStringLiteral("asked")));
        QVERIFY(asked.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(asked.readAll()).trimmed(), place);
    }
    QTest::qWait(100);
    QCOMPARE(answers, 1);
    // The handler that stayed in front is the test's to end.
    QFile pid(bin.filePath(QStringLiteral("pid")));
    if (pid.open(QIODevice::ReadOnly)) {
        ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
    }
}

void TestDesktopOpen::contextGone() {
    QTemporaryDir bin;
    writeScript(bin.path(), QStringLiteral("xdg-open"), QStringLiteral("sleep 0.3; exit 3"));
    ScopedEnvironment path("PATH", bin.path() + QStringLiteral(":/usr/bin:/bin"));
    auto context = std::make_unique<QObject>();
    bool told = false;
    openOnDesktop(QUrl::fromLocalFile(bin.path()), context.get(), [&](bool) { told = true; });
    context.reset();
    QTest::qWait(1000);
    QVERIFY(!told);
}

QTEST_GUILESS_MAIN(TestDesktopOpen)
#include "tst_desktopopen.moc"
