// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/leftovers.h"
#include "mp3fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// The id of a process that has ended (and been reaped).
qint64 startAndEnd() {
    // The id is taken in the started signal, because once the process has finished processId()
    // returns 0. If the start fails, pid stays 0, which the caller rejects.
    QProcess p;
    p.setProgram(QStringLiteral("true"));
    qint64 pid = 0;
    QObject::connect(&p, &QProcess::started, [&] { pid = p.processId(); });
    p.start();
    // QProcess reaps the child when it finishes, so the returned id names no living process.
    p.waitForFinished(10000);
    return pid;
}

// A failed open records the test failure and returns from this helper only, so the caller carries
// on.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Hidden entries are included, so names starting with a dot are listed. The list is sorted by
// name, to be compared with a sorted expected list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Holds a lock on `path` as a live run would, through a descriptor of its own.
class Holder {
public:
    // A separate open gives a separate open file description. flock then treats this descriptor as
    // a rival to the program's own lock, even within the same process.
    explicit Holder(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~Holder() { ::close(fd_); }
    // LOCK_NB makes the lock attempt fail at once instead of waiting. A failed open also yields
    // false.
    bool lock() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

private:
    int fd_;
};

// The same name with the last letter of its check changed.
QString forged(QString name) {
    // In a ".tmp" name, the check's last character sits just before the suffix, at size minus 5;
    // otherwise it is the last character. For a name "...a0.tmp" of 10 characters, the character
    // at index 5 is the '0'.
    const qsizetype i = name.endsWith(QLatin1String(".tmp")) ? name.size() - 5 : name.size() - 1;
    // A '0' becomes '1' and any other character becomes '0', so the name differs from the one
    // given.
    name[i] = name[i] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    return name;
}

}  // namespace

class TestLeftovers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void owners_data();
    void owners();
    void createdEntriesAreHeld();
    void processLife();
    void temporaryResults();
    void toolFolders();
};

// A value of -1 stands for no owner, since the test compares value_or(-1).
void TestLeftovers::owners_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("result");  // -1: not a temporary result's name
    QTest::addColumn<qint64>("folder");  // -1: not a tool folder's name
    const qint64 me = ::getpid();
    const QString result = newTemporaryResultName();
    const QString folder = newToolFolderName();
    QTest::newRow("temporary result") << result << me << qint64(-1);
    QTest::newRow("tool folder") << folder << qint64(-1) << me;
    QTest::newRow("check altered") << forged(result) << qint64(-1) << qint64(-1);
    QTest::newRow("folder's check altered") << forged(folder) << qint64(-1) << qint64(-1);
    // Dropping the first character and the ".tmp" suffix gives a name shaped like a tool folder's
    // that still carries a result's check.
    QTest::newRow("a result's check on a folder name")
        << result.mid(1, result.size() - 5) << qint64(-1) << qint64(-1);
    QTest::newRow("without a check, as an older version made them")
        << ".pelloran-4242-Ab12Cd.tmp" << qint64(-1) << qint64(-1);
    QTest::newRow("tool folder without a check")
        << "pelloran-4242-Ab12Cd" << qint64(-1) << qint64(-1);
    QTest::newRow("a user's look-alike")
        << ".pelloran-123-abcdefgh-12345678.tmp" << qint64(-1) << qint64(-1);
    QTest::newRow("a user's file") << ".pelloran-notes.tmp" << qint64(-1) << qint64(-1);
    QTest::newRow("more after the suffix")
        << result + QStringLiteral(".m4r") << qint64(-1) << qint64(-1);
    // The result's own pid is swapped for 0 in an otherwise valid name.
    QTest::newRow("pid 0") << QString(result).replace(QStringLiteral("-%1-").arg(me), "-0-")
                           << qint64(-1) << qint64(-1);
}

void TestLeftovers::owners() {
    QFETCH(QString, name);
    QFETCH(qint64, result);
    QFETCH(qint64, folder);
    QCOMPARE(temporaryResultOwner(name).value_or(-1), result);
    QCOMPARE(toolFolderOwner(name).value_or(-1), folder);
}

// Created files must be mode 0600 and folders 0700. While held, a second lock fails; after the
// lock is reset, it succeeds.
void TestLeftovers::createdEntriesAreHeld() {
    // What the program makes carries its name and its lock until the run lets go.
    QTemporaryDir dir;
    HeldEntry file = createTemporaryResult(dir.path());
    HeldEntry folder = createToolFolder(dir.path());
    QVERIFY(file.ok() && folder.ok());
    QCOMPARE(QFileInfo(file.path).absolutePath(), dir.path());
    QCOMPARE(temporaryResultOwner(QFileInfo(file.path).fileName()), qint64(::getpid()));
    QCOMPARE(toolFolderOwner(QFileInfo(folder.path).fileName()), qint64(::getpid()));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(file.path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(folder.path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0700u);
    QVERIFY(!Holder(file.path).lock());
    QVERIFY(!Holder(folder.path).lock());
    file.lock.reset();
    folder.lock.reset();
    QVERIFY(Holder(file.path).lock());
    QVERIFY(Holder(folder.path).lock());

    // When the parent folder does not exist, creation fails and reports ENOENT.
    const HeldEntry nowhere = createTemporaryResult(dir.filePath(QStringLiteral("missing")));
    QVERIFY(!nowhere.ok());
    QCOMPARE(nowhere.error, ENOENT);
}

void TestLeftovers::processLife() {
    // The test's own process and pid 1 are both alive.
    QVERIFY(!processIsGone(::getpid()));
    QVERIFY(!processIsGone(1));
    const qint64 pid = startAndEnd();
    QVERIFY(pid > 0);
    QVERIFY(processIsGone(pid));
}

// Of everything made here, only the unheld result `killed` is expected to be removed.
void TestLeftovers::temporaryResults() {
    // Whether the process in the name is alive here says nothing (a run in another
    // PID namespace has an id of its own): a run's file is kept because it is held.
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("precious.m4r"));
    write(precious, "a good result");
    const QString killed = newTemporaryResultName();
    const QString live = newTemporaryResultName();
    const QString folder = newTemporaryResultName();
    const QString link = newTemporaryResultName();
    write(dir.filePath(killed), "partial");
    write(dir.filePath(live), "still being written");
    Holder liveRun(dir.filePath(live));
    QVERIFY(liveRun.lock());
    const QString lookAlike = forged(newTemporaryResultName());
    write(dir.filePath(lookAlike), "the user's");
    write(dir.filePath(QStringLiteral(".pelloran-123-abc.tmp")), "the user's notes");
    write(dir.filePath(QStringLiteral(".pelloran-4242-Ab12Cd.tmp")), "unknown owner");
    write(dir.filePath(QStringLiteral("song.m4r")), "earlier result");
    QDir(dir.path()).mkdir(folder);
    // A symbolic link named like a result must stay, and the file it points to must keep its
    // contents.
    QVERIFY(QFile::link(precious, dir.filePath(link)));
    const bool root = ::geteuid() == 0;
    const QString foreign = newTemporaryResultName();
    // Only as root can a result be given to another owner; that file must be kept.
    if (root) {
        write(dir.filePath(foreign), "another user's");
        QCOMPARE(::chown(QFile::encodeName(dir.filePath(foreign)).constData(), 65534, 65534), 0);
    }

    // Run once over the prepared folder; the expected list below is what must remain.
    removeLeftovers(dir.path());

    QStringList expected{live,
                         lookAlike,
                         QStringLiteral(".pelloran-123-abc.tmp"),
                         QStringLiteral(".pelloran-4242-Ab12Cd.tmp"),
                         QStringLiteral("song.m4r"),
                         folder,
                         link};
    if (root) {
        expected << foreign;
    }
    expected.sort();
    QCOMPARE(entries(dir.path()), expected);
    QCOMPARE(fileContents(precious), QByteArray("a good result"));
    QCOMPARE(fileContents(dir.filePath(live)), QByteArray("still being written"));
    QCOMPARE(fileContents(dir.filePath(QStringLiteral(".pelloran-123-abc.tmp"))),
             QByteArray("the user's notes"));

    // A folder that does not exist is passed to check that the call returns without error.
    removeLeftovers(dir.filePath(QStringLiteral("missing")));  // nothing to do, no harm
}

// Only the unheld tool folder `killed` goes, along with its nested files. The held folder, the
// forged name, the name without a check, a plain file and a link named like a folder all stay, and
// the link's target keeps its contents.
void TestLeftovers::toolFolders() {
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    write(elsewhere.filePath(QStringLiteral("keep")), "kept");
    const QString killed = newToolFolderName();
    QDir(tmp.path()).mkpath(killed + QStringLiteral("/sub"));
    write(tmp.filePath(killed + QStringLiteral("/ffmpeg")), "tool");
    write(tmp.filePath(killed + QStringLiteral("/sub/x")), "x");
    const HeldEntry live = createToolFolder(tmp.path());
    QVERIFY(live.ok());
    const QString lookAlike = forged(newToolFolderName());
    QDir(tmp.path()).mkdir(lookAlike);
    QDir(tmp.path()).mkdir(QStringLiteral("pelloran-Ab12Cd"));
    const QString file = newToolFolderName();
    write(tmp.filePath(file), "a file, not a folder");
    const QString link = newToolFolderName();
    QVERIFY(QFile::link(elsewhere.path(), tmp.filePath(link)));

    removeLeftoverToolFolders(tmp.path());

    QStringList expected{QFileInfo(live.path).fileName(), lookAlike,
                         QStringLiteral("pelloran-Ab12Cd"), file, link};
    expected.sort();
    QCOMPARE(entries(tmp.path()), expected);
    QCOMPARE(fileContents(elsewhere.filePath(QStringLiteral("keep"))), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
