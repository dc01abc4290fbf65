// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/leftovers.h"
#include "convert/tools/process.h"
#include "core/failure.h"
#include "faketools.h"
#include "mp3fixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <vector>

using namespace pelloran;
using pelloran::testing::fileContents;
using pelloran::testing::writeScript;

class TestProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noStandardInput();
    void captureLargeOutput();
    void captureStreams_data();
    void captureStreams();
    void captureMissingProgram();
    void captureNeitherStreamFails();
    void startFailureReasons_data();
    void startFailureReasons();
    void argumentsAreNotParsedByAShell();
    void captureStatus_data();
    void captureStatus();
    void captureTimeLimit();
    void errorOutputKeepsBothEnds();
    void childDiesWithItsParent();

private:
    QTemporaryDir dir_;
};

void TestProcess::noStandardInput() {
    // A child that reads standard input gets end-of-file at once instead of waiting.
    const QString tool = writeScript(dir_.path(), QStringLiteral("reader"),
                                     "read answer; [ -z \"$answer\" ] && exit 3; exit 0");
    CommandStatus status;
    QCOMPARE(GetCommandOutput(tool, {}, true, false, -1, &status), QString());
    QCOMPARE(status.exitCode, 3);
}

void TestProcess::captureLargeOutput() {
    // 5000 numbered lines, far more than one 1024-byte read.
    const QString tool =
        writeScript(dir_.path(), QStringLiteral("talk"),
                    "i=0; while [ $i -lt 5000 ]; do echo \"line $i\"; i=$((i+1)); done");
    const QString out = GetCommandOutput(tool, {}, true, false);
    const QStringList lines = splitLines(out);
    QCOMPARE(lines.size(), 5001);  // last one empty after the final line feed
    QCOMPARE(lines[0], QStringLiteral("line 0"));
    QCOMPARE(lines[4999], QStringLiteral("line 4999"));
}

void TestProcess::captureStreams_data() {
    QTest::addColumn<bool>("out");
    QTest::addColumn<bool>("err");
    QTest::addColumn<QString>("expected");
    QTest::newRow("stdout only") << true << false << "one\nthree\n";
    QTest::newRow("stderr only") << false << true << "two\n";
    QTest::newRow("both in order") << true << true << "one\ntwo\nthree\n";
}

void TestProcess::captureStreams() {
    QFETCH(bool, out);
    QFETCH(bool, err);
    QFETCH(QString, expected);
    const QString tool =
        writeScript(dir_.path(), QStringLiteral("mixed"), "echo one; echo two >&2; echo three");
    QCOMPARE(GetCommandOutput(tool, {}, out, err), expected);
}

void TestProcess::captureMissingProgram() {
    QCOMPARE(GetCommandOutput(dir_.filePath(QStringLiteral("nope")), {}, true, false),
             QStringLiteral("Failed to create process, check the path of the command line."));
}

void TestProcess::captureNeitherStreamFails() {
    QVERIFY_THROWS_EXCEPTION(Failure, GetCommandOutput(QStringLiteral("true"), {}, false, false));
}

void TestProcess::startFailureReasons_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing program") << "missing"
                                     << "no such file or directory";
    QTest::newRow("not executable") << "plain file"
                                    << "permission denied";
    QTest::newRow("out of descriptors") << "descriptors"
                                        << "too many open files";
}

// Why a child could not be started, as the cause is: a program that is not there or
// not executable, or no file descriptor left to start it with (QProcess's own text
// names a missing file for that).
void TestProcess::startFailureReasons() {
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    QString program = dir_.filePath(QStringLiteral("nope"));
    if (cause == QLatin1String("plain file")) {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    } else if (cause == QLatin1String("descriptors")) {
        program = QStringLiteral("/bin/true");
    }
    std::vector<int> held;
    if (cause == QLatin1String("descriptors")) {
        // Every descriptor this process may still open, taken until the start failed.
        for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
            held.push_back(fd);
        }
    }
    QProcess process;
    process.start(program, {});
    const bool started = process.waitForStarted();
    const QString got = started ? QString() : startFailureReason(process);
    for (const int fd : held) {
        ::close(fd);
    }
    if (started) {
        process.waitForFinished();
    }
    QVERIFY(!started);
    QCOMPARE(got, reason);
}

void TestProcess::argumentsAreNotParsedByAShell() {
    const QString tool = writeScript(dir_.path(), QStringLiteral("args"),
                                     "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    const QStringList args = {QStringLiteral("a b"), QStringLiteral("$(touch x)"),
                              QStringLiteral("-x;y"), QStringLiteral("\"q\"")};
    QCOMPARE(GetCommandOutput(tool, args, true, false),
             QStringLiteral("[a b][$(touch x)][-x;y][\"q\"]"));
}

void TestProcess::captureStatus_data() {
    QTest::addColumn<QString>("body");  // empty: no such program
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("success") << "echo fine" << true << false << 0;
    QTest::newRow("failure") << "exit 3" << true << false << 3;
    QTest::newRow("killed") << "kill -9 $$" << true << true << 9;
    QTest::newRow("no such program") << "" << false << false << 0;
}

void TestProcess::captureStatus() {
    QFETCH(QString, body);
    QFETCH(bool, started);
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    const QString tool = body.isEmpty() ? dir_.filePath(QStringLiteral("absent"))
                                        : writeScript(dir_.path(), QStringLiteral("st"), body);
    CommandStatus status;
    status.timedOut = true;  // whatever the caller had there is replaced
    const QString out = GetCommandOutput(tool, {}, true, false, 10000, &status);
    QCOMPARE(status.started, started);
    QCOMPARE(status.crashed, crashed);
    QCOMPARE(status.exitCode, exitCode);
    QVERIFY(!status.timedOut);
    QCOMPARE(status.startError.isEmpty(), started);
    QCOMPARE(out == kCreateProcessFailed, !started);
}

void TestProcess::captureTimeLimit() {
    // A tool that never answers is killed at the limit; what it said so far is kept.
    const QString pidFile = dir_.filePath(QStringLiteral("hang.pid"));
    const QString tool =
        writeScript(dir_.path(), QStringLiteral("hang"),
                    QStringLiteral("echo $$ > '%1'; echo partial; exec sleep 60").arg(pidFile));
    CommandStatus status;
    QCOMPARE(GetCommandOutput(tool, {}, true, false, 300, &status), QStringLiteral("partial\n"));
    QVERIFY(status.started);
    QVERIFY(status.timedOut);
    QVERIFY(status.crashed);
    QVERIFY(!status.succeeded());
    const qint64 pid = QString::fromLatin1(fileContents(pidFile)).trimmed().toLongLong();
    QVERIFY(pid > 0);
    QVERIFY(processIsGone(pid));
}

void TestProcess::errorOutputKeepsBothEnds() {
    // ffmpeg names the input's length at the start and its reason at the end; a
    // chatty run in between must not push either out. Fed in any chunk sizes, the
    // same rule holds; short outputs stay whole.
    for (const int chunk : {7, 100, 4096, 70000}) {
        QByteArray kept;
        QByteArray all = "HEAD\n";
        for (int i = 0; all.size() < 200000; ++i) {
            all += "line " + QByteArray::number(i) + "\n";
        }
        all += "TAIL\n";
        for (qsizetype at = 0; at < all.size(); at += chunk) {
            keepErrorOutput(kept, all.mid(at, chunk));
        }
        QCOMPARE(kept.size(), qsizetype(64 * 1024));
        QVERIFY(kept.startsWith(all.left(16 * 1024)));
        QVERIFY(kept.endsWith(all.right(1000)));
        QCOMPARE(kept.count("\n[...]\n"), 1);
    }
    QByteArray small;
    keepErrorOutput(small, "one\n");
    keepErrorOutput(small, "two\n");
    QCOMPARE(small, QByteArray("one\ntwo\n"));
}

void TestProcess::childDiesWithItsParent() {
    // A helper (this program in another role) starts a child the way every child is
    // started; killing the helper outright takes the child with it.
    QTemporaryDir d;
    const QString pidFile = d.filePath(QStringLiteral("child.pid"));
    const QString child = writeScript(
        d.path(), QStringLiteral("child"),
        QStringLiteral("echo $$ > '%1.part'; mv '%1.part' '%1'; exec sleep 60").arg(pidFile));
    QProcess helper;
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run-child"), child});
    QVERIFY(helper.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 20000);
    const qint64 pid = QString::fromLatin1(fileContents(pidFile)).trimmed().toLongLong();
    QVERIFY(pid > 0);
    QVERIFY(!processIsGone(pid));
    ::kill(pid_t(helper.processId()), SIGKILL);
    QVERIFY(helper.waitForFinished(10000));
    // Gone, or a zombie waiting for whoever adopted it: either way no longer running.
    const auto ended = [pid] {
        const QByteArray stat = fileContents(QStringLiteral("/proc/%1/stat").arg(pid));
        return processIsGone(pid) || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--run-child") == 0) {
        QProcess child;
        prepareChildProcess(child);
        child.start(QString::fromLocal8Bit(argv[2]), {});
        child.waitForFinished(-1);
        return 0;
    }
    TestProcess test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_process.moc"
