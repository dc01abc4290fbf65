// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/leftovers.h"
#include "mp3fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// The id of a process that has ended (and been reaped).
qint64 startAndEnd() {
    QProcess p;
    p.setProgram(QStringLiteral("true"));
    qint64 pid = 0;
    QObject::connect(&p, &QProcess::started, [&] { pid = p.processId(); });
    p.start();
    p.waitForFinished(10000);
    return pid;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class TestLeftovers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void owners_data();
    void owners();
    void templatesAreRecognised();
    void processLife();
    void temporaryResults();
    void toolFolders();
};

void TestLeftovers::owners_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("result");  // -1: not a temporary result's name
    QTest::addColumn<qint64>("folder");  // -1: not a tool folder's name
    QTest::newRow("temporary result") << ".pelloran-4242-Ab12Cd.tmp" << qint64(4242) << qint64(-1);
    QTest::newRow("tool folder") << "pelloran-4242-Ab12Cd" << qint64(-1) << qint64(4242);
    QTest::newRow("tool folder of an older version")
        << "pelloran-Ab12Cd" << qint64(-1) << qint64(-1);
    QTest::newRow("temporary name of an older version")
        << ".song.m4r.Ab12Cd" << qint64(-1) << qint64(-1);
    QTest::newRow("five random letters") << ".pelloran-4242-Ab12C.tmp" << qint64(-1) << qint64(-1);
    QTest::newRow("pid 0") << ".pelloran-0-Ab12Cd.tmp" << qint64(-1) << qint64(-1);
    QTest::newRow("no pid") << ".pelloran--Ab12Cd.tmp" << qint64(-1) << qint64(-1);
    QTest::newRow("a user's file") << ".pelloran-notes.tmp" << qint64(-1) << qint64(-1);
    QTest::newRow("more after the suffix")
        << ".pelloran-4242-Ab12Cd.tmp.m4r" << qint64(-1) << qint64(-1);
    QTest::newRow("absurd pid") << ".pelloran-99999999999-Ab12Cd.tmp" << qint64(-1) << qint64(-1);
}

void TestLeftovers::owners() {
    QFETCH(QString, name);
    QFETCH(qint64, result);
    QFETCH(qint64, folder);
    QCOMPARE(temporaryResultOwner(name).value_or(-1), result);
    QCOMPARE(toolFolderOwner(name).value_or(-1), folder);
}

void TestLeftovers::templatesAreRecognised() {
    QTemporaryDir dir;
    QByteArray file = QFile::encodeName(dir.path()) + '/' + temporaryResultTemplate();
    const int fd = ::mkstemps(file.data(), kTemporaryResultSuffix);
    QVERIFY(fd >= 0);
    ::close(fd);
    QByteArray folder = QFile::encodeName(dir.path()) + '/' + toolFolderTemplate();
    QVERIFY(::mkdtemp(folder.data()));
    QCOMPARE(temporaryResultOwner(QFileInfo(QFile::decodeName(file)).fileName()),
             qint64(::getpid()));
    QCOMPARE(toolFolderOwner(QFileInfo(QFile::decodeName(folder)).fileName()), qint64(::getpid()));
}

void TestLeftovers::processLife() {
    QVERIFY(!processIsGone(::getpid()));
    QVERIFY(!processIsGone(1));
    const qint64 pid = startAndEnd();
    QVERIFY(pid > 0);
    QVERIFY(processIsGone(pid));
}

void TestLeftovers::temporaryResults() {
    const qint64 dead = startAndEnd();
    QVERIFY(processIsGone(dead));
    const QString d = QStringLiteral(".pelloran-%1-Ab12Cd.tmp").arg(dead);
    const QString mine = QStringLiteral(".pelloran-%1-Ab12Cd.tmp").arg(::getpid());
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("precious.m4r"));
    write(precious, "a good result");
    write(dir.filePath(d), "partial");
    write(dir.filePath(mine), "still being written");
    write(dir.filePath(QStringLiteral(".pelloran-1-Ab12Cd.tmp")), "init's, so alive");
    write(dir.filePath(QStringLiteral(".pelloran-notes.tmp")), "the user's");
    write(dir.filePath(QStringLiteral(".song.m4r.Ab12Cd")), "unknown owner");
    write(dir.filePath(QStringLiteral("song.m4r")), "earlier result");
    QDir(dir.path()).mkdir(QStringLiteral(".pelloran-%1-Folder.tmp").arg(dead));
    QVERIFY(
        QFile::link(precious, dir.filePath(QStringLiteral(".pelloran-%1-LinkTo.tmp").arg(dead))));
    const bool root = ::geteuid() == 0;
    const QString foreign = QStringLiteral(".pelloran-%1-Others.tmp").arg(dead);
    if (root) {
        write(dir.filePath(foreign), "another user's");
        QCOMPARE(::chown(QFile::encodeName(dir.filePath(foreign)).constData(), 65534, 65534), 0);
    }

    removeLeftovers(dir.path());

    QStringList expected{
        ".pelloran-%1-Folder.tmp", ".pelloran-%1-LinkTo.tmp", mine,      ".pelloran-1-Ab12Cd.tmp",
        ".pelloran-notes.tmp",     ".song.m4r.Ab12Cd",        "song.m4r"};
    for (QString& e : expected) {
        e = e.arg(dead);
    }
    if (root) {
        expected << foreign;
    }
    expected.sort();
    QCOMPARE(entries(dir.path()), expected);
    QCOMPARE(fileContents(precious), QByteArray("a good result"));
    QCOMPARE(fileContents(dir.filePath(mine)), QByteArray("still being written"));

    removeLeftovers(dir.filePath(QStringLiteral("missing")));  // nothing to do, no harm
}

void TestLeftovers::toolFolders() {
    const qint64 dead = startAndEnd();
    QVERIFY(processIsGone(dead));
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    write(elsewhere.filePath(QStringLiteral("keep")), "kept");
    const QString d = QStringLiteral("pelloran-%1-Ab12Cd").arg(dead);
    const QString mine = QStringLiteral("pelloran-%1-Ab12Cd").arg(::getpid());
    QDir(tmp.path()).mkpath(d + QStringLiteral("/sub"));
    write(tmp.filePath(d + QStringLiteral("/ffmpeg")), "tool");
    write(tmp.filePath(d + QStringLiteral("/sub/x")), "x");
    QDir(tmp.path()).mkdir(mine);
    QDir(tmp.path()).mkdir(QStringLiteral("pelloran-Ab12Cd"));
    write(tmp.filePath(QStringLiteral("pelloran-%1-AFile1").arg(dead)), "a file, not a folder");
    QVERIFY(QFile::link(elsewhere.path(),
                        tmp.filePath(QStringLiteral("pelloran-%1-ALink1").arg(dead))));

    removeLeftoverToolFolders(tmp.path());

    QStringList expected{mine, QStringLiteral("pelloran-Ab12Cd"),
                         QStringLiteral("pelloran-%1-AFile1").arg(dead),
                         QStringLiteral("pelloran-%1-ALink1").arg(dead)};
    expected.sort();
    QCOMPARE(entries(tmp.path()), expected);
    QCOMPARE(fileContents(elsewhere.filePath(QStringLiteral("keep"))), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
