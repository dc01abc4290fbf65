// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cliargs.h"
#include "cli/runio.h"
#include "environment.h"
#include "filelist/folderscan.h"
#include "filelist/folderwalk.h"
#include "scriptedui.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

void touch(const QString& path, QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ReadGroup | QFile::ReadOther) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    f.close();
    f.setPermissions(perms);
}

// The files a walk takes (what it leaves out apart).
QStringList walk(const QString& folder, const WalkRules& rules,
                 QList<WalkEntry>* leftOut = nullptr) {
    QStringList found;
    for (const WalkEntry& e : WalkFolder(folder, rules)) {
        if (e.leftOut()) {
            if (leftOut) {
                *leftOut << e;
            }
        } else {
            found << e.path;
        }
    }
    return found;
}

WalkRules mp3() {
    return WalkRules{{QStringLiteral("mp3")}, true};
}

// Makes each entry below `root`, given as bytes (names need not be UTF-8): "a/b/" a
// folder, "a/b" a file, "a/b->target" a symbolic link, "a/b|fifo" a named pipe.
void make(const QString& root, const QByteArrayList& entries) {
    for (QByteArray entry : entries) {
        QByteArray target;
        bool fifo = false;
        if (const qsizetype arrow = entry.indexOf("->"); arrow >= 0) {
            target = entry.mid(arrow + 2);
            entry.truncate(arrow);
        } else if (entry.endsWith("|fifo")) {
            fifo = true;
            entry.chop(5);
        }
        const QByteArray path = QFile::encodeName(root) + '/' + entry;
        for (qsizetype slash = path.indexOf('/', 1); slash >= 0;
             slash = path.indexOf('/', slash + 1)) {
            ::mkdir(path.left(slash).constData(), 0755);
        }
        if (entry.endsWith('/')) {
            continue;
        }
        if (!target.isEmpty()) {
            QCOMPARE(::symlink(target.constData(), path.constData()), 0);
        } else if (fifo) {
            QCOMPARE(::mkfifo(path.constData(), 0644), 0);
        } else {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "x", 1), ssize_t(1));
            ::close(fd);
        }
    }
}

// A scratch folder that is removed byte by byte at the end, names that are not UTF-8
// included (QTemporaryDir cannot remove those).
class ScratchFolder {
public:
    ScratchFolder() { dir_.setAutoRemove(false); }
    ~ScratchFolder() {
        ::nftw(
            QFile::encodeName(dir_.path()).constData(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// The entries of a search below `root`, relative, each with ": reason" when left out.
QStringList relative(const QString& root, const QList<WalkEntry>& entries) {
    QStringList lines;
    for (const WalkEntry& e : entries) {
        lines << e.path.mid(root.size() + 1) +
                     (e.reason.isEmpty() ? QString() : QStringLiteral(": ") + e.reason);
    }
    return lines;
}

}  // namespace

class TestFolderWalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void breadthFirstWithFilters();
    void rules_data();
    void rules();
    void extensionLists_data();
    void extensionLists();
    void vanishingFolder();
    void cancelled();
    void scanCancelledAtOnce();
    void bothFaces_data();
    void bothFaces();
    void unreadableFolders();
    void symbolicLinkLoops();

private:
    QTemporaryDir dir_;
    QString top_;
};

void TestFolderWalk::initTestCase() {
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    top_ = dir_.filePath(QStringLiteral("top"));
    QDir d(dir_.path());
    for (const char* sub :
         {"top/sub1/deep", "top/Sub2", "top/Ünïcødé", "top/.hiddendir", "top/dir.mp3"}) {
        QVERIFY(d.mkpath(QString::fromUtf8(sub)));
    }
    QVERIFY(d.mkpath(QStringLiteral("top/bad\x01name")));
    for (const char* f :
         {"top/B.mp3", "top/a.MP3", "top/~old.mp3", "top/old~.mp3", "top/notes.txt", "top/noext",
          "top/.hidden.mp3", "top/sub1/c.mp3", "top/sub1/deep/d.mp3", "top/Sub2/e.mp3",
          "top/Ünïcødé/f.mp3", "top/.hiddendir/h.mp3", "top/bad\x01name/g.mp3"}) {
        touch(dir_.filePath(QString::fromUtf8(f)));
    }
    touch(dir_.filePath(QStringLiteral("top/.ro.mp3")), QFile::ReadOwner | QFile::ReadOther);
    QCOMPARE(::mkfifo(QFile::encodeName(dir_.filePath(QStringLiteral("top/fifo.mp3"))).constData(),
                      0644),
             0);
}

// Dot-files and "~" names are passed over; every folder is entered, whatever its
// name; a pipe named like a song is reported.
void TestFolderWalk::breadthFirstWithFilters() {
    AsNobody nobody;
    const QString t = top_ + QLatin1Char('/');
    QList<WalkEntry> leftOut;
    QCOMPARE(walk(top_, mp3(), &leftOut),
             (QStringList{t + "a.MP3", t + "B.mp3", t + "old~.mp3", t + ".hiddendir/h.mp3",
                          t + "bad\x01name/g.mp3", t + "sub1/c.mp3", t + "Sub2/e.mp3",
                          t + "Ünïcødé/f.mp3", t + "sub1/deep/d.mp3"}));
    QCOMPARE(relative(top_, leftOut), QStringList{"fifo.mp3: it is not a regular file"});
}

void TestFolderWalk::rules_data() {
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<bool>("skipDotFiles");
    QTest::addColumn<QStringList>("topLevel");  // files found directly in top
    QTest::newRow("upper case extension")
        << QStringList{"MP3"} << true << QStringList{"a.MP3", "B.mp3", "old~.mp3"};
    QTest::newRow("every file") << QStringList{} << true
                                << QStringList{"a.MP3", "B.mp3", "noext", "notes.txt", "old~.mp3"};
    QTest::newRow("star") << QStringList{"*"} << true
                          << QStringList{"a.MP3", "B.mp3", "noext", "notes.txt", "old~.mp3"};
    QTest::newRow("two endings") << QStringList{"txt", "mp3"} << true
                                 << QStringList{"a.MP3", "B.mp3", "notes.txt", "old~.mp3"};
    QTest::newRow("wildcard in the ending")
        << QStringList{"mp?"} << true << QStringList{"a.MP3", "B.mp3", "old~.mp3"};
    QTest::newRow("dot-files taken")
        << QStringList{"mp3"} << false
        << QStringList{".hidden.mp3", ".ro.mp3", "a.MP3", "B.mp3", "old~.mp3"};
    QTest::newRow("no such ending") << QStringList{"wav"} << true << QStringList{};
}

void TestFolderWalk::rules() {
    QFETCH(QStringList, extensions);
    QFETCH(bool, skipDotFiles);
    QFETCH(QStringList, topLevel);
    QStringList direct;
    for (const QString& p : walk(top_ + QLatin1Char('/'), WalkRules{extensions, skipDotFiles})) {
        const QString rest = p.mid(top_.size() + 1);
        if (!rest.contains(QLatin1Char('/'))) {
            direct << rest;
        }
    }
    QCOMPARE(direct, topLevel);
}

void TestFolderWalk::extensionLists_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("extensions");
    QTest::newRow("one") << "mp3" << QStringList{"mp3"};
    QTest::newRow("list") << "mp3,flac,m4a" << QStringList{"mp3", "flac", "m4a"};
    QTest::newRow("spaces, dots, stars")
        << " .mp3; *.flac  m4a," << QStringList{"mp3", "flac", "m4a"};
    QTest::newRow("twice") << "mp3,MP3" << QStringList{"mp3"};
    QTest::newRow("every file") << "*" << QStringList{};
    QTest::newRow("every file in a list") << "mp3,*" << QStringList{};
}

void TestFolderWalk::extensionLists() {
    QFETCH(QString, text);
    QFETCH(QStringList, extensions);
    QCOMPARE(parseExtensionList(text), extensions);
}

// A folder that disappears while the walk goes on, at any point of it: the walk
// takes what it already listed there, says that it could not read the rest and goes
// on with the other folders.
void TestFolderWalk::vanishingFolder() {
    const QStringList tree{"a/1.mp3", "locked/2.mp3", "z/4.mp3", "locked/inner/3.mp3"};
    bool vanished = true;
    for (int at = 1; vanished; ++at) {
        QTemporaryDir d;
        make(d.path(), {"a/1.mp3", "locked/2.mp3", "locked/inner/3.mp3", "z/4.mp3"});
        // The walk asks whether it is cancelled between entries: the folder goes at
        // the at-th question.
        int calls = 0;
        QStringList found;
        QList<WalkEntry> leftOut;
        QVERIFY(WalkFolder(
            d.path(), mp3(),
            [&](const QList<WalkEntry>& entries) {
                for (const WalkEntry& e : entries) {
                    if (!e.leftOut()) {
                        found << e.path;
                    } else {
                        leftOut << e;
                    }
                }
            },
            [&] {
                if (++calls == at) {
                    QDir(d.filePath(QStringLiteral("locked"))).removeRecursively();
                }
                return false;
            }));
        vanished = calls >= at;
        QStringList expected;  // walk order; of the vanished folder only what was found
        for (const QString& f : tree) {
            if (!f.startsWith(QStringLiteral("locked/")) || found.contains(d.filePath(f))) {
                expected << d.filePath(f);
            }
        }
        QCOMPARE(found, expected);
        for (const WalkEntry& e : leftOut) {
            QVERIFY2(e.reason.startsWith(QStringLiteral("the folder cannot be read")) ||
                         e.reason.startsWith(QStringLiteral("it cannot be looked at")),
                     qPrintable(e.reason));
        }
    }
}

// Cancelled, the walk ends at once: nothing more is handed over.
void TestFolderWalk::cancelled() {
    QTemporaryDir d;
    QByteArrayList tree;
    for (int i = 0; i < 50; ++i) {
        tree << QByteArray("f") + QByteArray::number(i) + "/a.mp3";
    }
    make(d.path(), tree);
    int batches = 0;
    bool cancel = false;
    QVERIFY(!WalkFolder(
        d.path(), mp3(),
        [&](const QList<WalkEntry>&) {
            ++batches;
            cancel = batches == 3;
        },
        [&] { return cancel; }));
    QCOMPARE(batches, 3);
}

// The window's scan on its worker thread: cancelled on its first batch, it hands
// over nothing more, says so, and its worker has ended well within 0.2 s.
void TestFolderWalk::scanCancelledAtOnce() {
    ScratchFolder d;
    QByteArrayList tree;
    for (int i = 0; i < 400; ++i) {
        tree << QByteArray("f") + QByteArray::number(i) + "/a.mp3"
             << QByteArray("f") + QByteArray::number(i) + "/b.mp3";
    }
    make(d.path(), tree);
    auto* scan = new FolderScan;
    QSignalSpy finished(scan, &FolderScan::finished);
    int batches = 0;
    connect(scan, &FolderScan::found, scan, [&] {
        ++batches;
        scan->cancel();
    });
    QVERIFY(scan->start(ScanRequest{{d.path()}, mp3()}));
    QVERIFY(!scan->start(ScanRequest{{d.path()}, mp3()}));  // one at a time
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(batches, 1);
    QCOMPARE(finished[0][1].toBool(), true);
    QElapsedTimer clock;
    clock.start();
    delete scan;  // waits for the worker
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
}

// One walker for both faces: the window's scan and the terminal program's inputs
// find the same files and leave out the same things, for the same reasons.
void TestFolderWalk::bothFaces_data() {
    QTest::addColumn<QByteArrayList>("tree");
    QTest::addColumn<QStringList>("expected");  // found, or "path: reason"
    const QString notUtf8 = QStringLiteral(": the name is not valid UTF-8 and cannot be handled");
    QTest::newRow("odd folder names")
        << QByteArrayList{"why?/a.mp3", "tab\tname/b.mp3", "c1\xc2\x85/c.mp3", "plain/d.mp3"}
        << QStringList{QStringLiteral("c1\u0085/c.mp3"), "plain/d.mp3", "tab\tname/b.mp3",
                       "why?/a.mp3"};
    const QByteArray level(60, 'L');
    const QByteArray deep = level + '/' + level + '/' + level + '/' + level + '/' + level;
    QTest::newRow("path beyond 300 characters")
        << QByteArrayList{deep + "/deep.mp3", "near.mp3"}
        << QStringList{"near.mp3", QString::fromLatin1(deep + "/deep.mp3")};
    QTest::newRow("names not valid UTF-8")
        << QByteArrayList{"bad\xff/a.mp3", "song\xfe.mp3", "notes\xfe.txt", "ok.mp3"}
        << QStringList{"bad\\xFF" + notUtf8, "ok.mp3", "song\\xFE.mp3" + notUtf8};
    QTest::newRow("link loops and two ways to one folder")
        << QByteArrayList{"music/1.mp3",
                          "music/y/2.mp3",
                          "other/3.mp3",
                          "music/up->..",
                          "music/y/back->..",
                          "music/side->../other",
                          "music/y/again->../../other"}
        << QStringList{"music/1.mp3", "other/3.mp3", "music/y/2.mp3"};
    QTest::newRow("no regular file")
        << QByteArrayList{"a.mp3", "fifo.mp3|fifo", "gone.mp3->nowhere", "gone.txt->nowhere"}
        << QStringList{"a.mp3", "fifo.mp3: it is not a regular file",
                       "gone.mp3: it cannot be looked at (No such file or directory)"};
    QTest::newRow("hidden and ~ names")
        << QByteArrayList{"._w.mp3", "~y.mp3", ".dir/z.mp3", "w.mp3"}
        << QStringList{"w.mp3", ".dir/z.mp3"};
}

void TestFolderWalk::bothFaces() {
    QFETCH(QByteArrayList, tree);
    QFETCH(QStringList, expected);
    ScratchFolder d;
    make(d.path(), tree);
    QCOMPARE(relative(d.path(), WalkFolder(d.path(), mp3())), expected);

    // The window: files in batches, what was left out at the end.
    FolderScan scan;
    QList<WalkEntry> window;
    connect(&scan, &FolderScan::found, &scan, [&](const QStringList& files) {
        for (const QString& f : files) {
            window << WalkEntry{f, QString()};
        }
    });
    QSignalSpy finished(&scan, &FolderScan::finished);
    QVERIFY(scan.start(ScanRequest{{d.path()}, mp3()}));
    QTRY_COMPARE(finished.size(), 1);
    window << finished[0][0].value<QList<WalkEntry>>();
    QStringList expectedFiles;
    QStringList expectedLeftOut;
    for (const QString& line : expected) {
        (line.contains(QStringLiteral(": ")) ? expectedLeftOut : expectedFiles) << line;
    }
    QCOMPARE(relative(d.path(), window), expectedFiles + expectedLeftOut);

    // The terminal program: a failed item for each thing left out, in walk order.
    CliOptions options;
    options.paths = QStringList{d.path()};
    QList<WalkEntry> terminal;
    const std::optional<QList<BatchItem>> items = collectInputs(options);
    QVERIFY(items);
    for (const BatchItem& item : *items) {
        terminal << WalkEntry{item.shown, item.reason};
    }
    QCOMPARE(relative(d.path(), terminal), expected);
}

void TestFolderWalk::unreadableFolders() {
    QTemporaryDir d;
    ::chmod(QFile::encodeName(d.path()).constData(), 0755);
    make(d.path(), {"a/1.mp3", "locked/2.mp3", "z/4.mp3"});
    ::chmod(QFile::encodeName(d.filePath(QStringLiteral("locked"))).constData(), 0);
    QList<WalkEntry> found;
    {
        AsNobody nobody;
        found = WalkFolder(d.path() + QLatin1Char('/'), mp3());
    }
    ::chmod(QFile::encodeName(d.filePath(QStringLiteral("locked"))).constData(), 0755);
    QCOMPARE(relative(d.path(), found),
             (QStringList{"a/1.mp3", "locked: the folder cannot be read (Permission denied)",
                          "z/4.mp3"}));
}

void TestFolderWalk::symbolicLinkLoops() {
    QTemporaryDir d;
    QDir(d.path()).mkpath(QStringLiteral("x/y"));
    QDir(d.path()).mkpath(QStringLiteral("other"));
    touch(d.filePath(QStringLiteral("x/1.mp3")));
    touch(d.filePath(QStringLiteral("x/y/2.mp3")));
    touch(d.filePath(QStringLiteral("other/3.mp3")));
    QFile::link(d.path(), d.filePath(QStringLiteral("x/up")));
    QFile::link(d.filePath(QStringLiteral("x")), d.filePath(QStringLiteral("x/y/back")));
    QFile::link(d.filePath(QStringLiteral("x")), d.filePath(QStringLiteral("x/y/again")));
    QFile::link(d.filePath(QStringLiteral("other")), d.filePath(QStringLiteral("x/sideways")));
    QCOMPARE(walk(d.filePath(QStringLiteral("x")), mp3()),
             (QStringList{d.filePath(QStringLiteral("x/1.mp3")),
                          d.filePath(QStringLiteral("x/sideways/3.mp3")),
                          d.filePath(QStringLiteral("x/y/2.mp3"))}));
}

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
