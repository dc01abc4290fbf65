// SPDX-License-Identifier: GPL-3.0-or-later
#include "environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace pelloran::testing {

namespace {

// Copies the whole process environment into a name-to-value map, so that two snapshots can be
// compared key by key.
QMap<QString, QString> currentVariables() {
    QMap<QString, QString> variables;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        variables.insert(name, environment.value(name));
    }
    return variables;
}

}  // namespace

EnvironmentGuard::EnvironmentGuard()
    : variables_(currentVariables()), workingFolder_(QDir::currentPath()) {}

// Compares against a fresh snapshot rather than tracking calls, so any change made after
// construction is undone, whoever made it.
EnvironmentGuard::~EnvironmentGuard() {
    const QMap<QString, QString> now = currentVariables();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A variable that exists now but did not exist at construction is removed.
        if (!variables_.contains(it.key())) {
            qunsetenv(it.key().toLocal8Bit().constData());
        }
    }
    for (auto it = variables_.cbegin(); it != variables_.cend(); ++it) {
        // The contains test is needed for a variable that was set but empty: value() of a missing
        // key is also empty, so an "A=" later unset would compare equal and stay unset.
        if (now.value(it.key()) != it.value() || !now.contains(it.key())) {
            qputenv(it.key().toLocal8Bit().constData(), it.value().toLocal8Bit());
        }
    }
    // The working folder is put back after the variables, whether or not it changed.
    QDir::setCurrent(workingFolder_);
}

QStringList EnvironmentGuard::changes() const {
    QStringList lines;
    const QMap<QString, QString> now = currentVariables();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Lines read like "HOME set to /tmp/x", "TMPDIR changed from /a to /b" and, below, "LANG
        // unset (was C)".
        if (!variables_.contains(it.key())) {
            lines << QStringLiteral("%1 set to %2").arg(it.key(), it.value());
        } else if (variables_.value(it.key()) != it.value()) {
            lines << QStringLiteral("%1 changed from %2 to %3")
                         .arg(it.key(), variables_.value(it.key()), it.value());
        }
    }
    for (auto it = variables_.cbegin(); it != variables_.cend(); ++it) {
        if (!now.contains(it.key())) {
            lines << QStringLiteral("%1 unset (was %2)").arg(it.key(), it.value());
        }
    }
    // The working folder is compared as a path string, with no resolving of links.
    if (QDir::currentPath() != workingFolder_) {
        lines << QStringLiteral("working folder changed from %1 to %2")
                     .arg(workingFolder_, QDir::currentPath());
    }
    return lines;
}

// Only root switches user. The group goes first, because once the effective uid is no longer root,
// setegid(65534) would be refused.
AsNobody::AsNobody() : active_(::geteuid() == 0) {
    if (active_ && (::setegid(65534) != 0 || ::seteuid(65534) != 0)) {
        qFatal("cannot act as nobody");
    }
}

AsNobody::~AsNobody() {
    if (active_) {
        // This is the reverse order: the effective uid must be root again before the gid can go
        // back to 0. seteuid(0) can succeed because only the effective ids were changed.
        if (::seteuid(0) != 0 || ::setegid(0) != 0) {
            qFatal("cannot act as root again");
        }
    }
}

namespace {

// lchown changes the entry itself and does not follow a symbolic link.
bool giveToNobody(const QString& path) {
    return ::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}

}  // namespace

void runRowAsNobody() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString self = QCoreApplication::applicationFilePath();
    // The program is copied into a folder of its own, since its own location may not be reachable
    // by nobody. Others get read and execute so that nobody can run the copy.
    const QString program = dir.filePath(QFileInfo(self).fileName());
    QVERIFY(QFile::copy(self, program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther));
    // The folder is given to nobody so the child can create files in it and in the TMPDIR, HOME
    // and XDG_CACHE_HOME folders made below (for example dir/tmpdir).
    QVERIFY(giveToNobody(dir.path()));
    QVERIFY(giveToNobody(program));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"TMPDIR", "HOME", "XDG_CACHE_HOME"}) {
        const QString folder = dir.filePath(QString::fromLatin1(name).toLower());
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(giveToNobody(folder));
        environment.insert(QString::fromLatin1(name), folder);
    }
    // "function:tag" is QtTest's command-line form for running one data row, for example
    // "testOpen:unreadable file".
    const QString row =
        QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                    QString::fromUtf8(QTest::currentDataTag()));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setWorkingDirectory(dir.path());
    run.setStandardInputFile(QProcess::nullDevice());
    // stderr is merged in so that a failure message shows everything the child printed.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
               QStringLiteral("--clear-groups"), QStringLiteral("--"), program, row});
    QVERIFY2(run.waitForStarted(), qPrintable(run.errorString()));
    QVERIFY(run.waitForFinished(240000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    // Exit code 0 alone is not enough. A row that was skipped as nobody checked nothing, so a SKIP
    // fails it, and a PASS line must appear.
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
                 output.contains(QStringLiteral("PASS   : ")) &&
                 !output.contains(QStringLiteral("SKIP   : ")),
             qPrintable(QStringLiteral("as nobody:\n") + output));
}

void EnvironmentCheck::finish() {
    const QStringList changed = guard_ ? guard_->changes() : QStringList();
    // The guard is reset before the check, so the environment is restored even when QVERIFY2 fails
    // and returns. The next start() then begins from the restored state. Without a start(), there
    // is nothing to report.
    guard_.reset();
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
}

}  // namespace pelloran::testing
