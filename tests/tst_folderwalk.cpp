// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errorreport.h"
#include "core/eventpump.h"
#include "environment.h"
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

QStringList walk(const QString& folder, const QString& pattern) {
    QStringList found;
    WalkFolderFiles(folder, pattern, [&](const QStringList& p) { found << p; });
    return found;
}

// Removes a folder at one of the walk's yields (the `vanishAt`th).
class VanishingPump : public EventPump {
public:
    void processEvents() override {
        if (++calls == vanishAt) {
            QDir(victim).removeRecursively();
        }
    }
    QString victim;
    int vanishAt = 0;
    int calls = 0;
};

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
QStringList relative(const QString& root, const QList<SearchEntry>& entries) {
    QStringList lines;
    for (const SearchEntry& e : entries) {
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
    void patterns_data();
    void patterns();
    void unlistableFolderIsDropped();
    void vanishingFolder();
    void terminalSearch_data();
    void terminalSearch();
    void terminalSearchReportsUnreadableFolders();
    void symbolicLinkLoops();
    void attributes_data();
    void attributes();
    void unusualCharacters_data();
    void unusualCharacters();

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
    // Writable for whoever runs the walk.
    touch(dir_.filePath(QStringLiteral("top/.hidden.mp3")),
          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    QCOMPARE(::mkfifo(QFile::encodeName(dir_.filePath(QStringLiteral("top/fifo.mp3"))).constData(),
                      0644),
             0);
}

// Dot-files are hidden and skipped, read-only (.ro.mp3) or not (.hidden.mp3); "~"
// names too; odd folder names are not entered.
void TestFolderWalk::breadthFirstWithFilters() {
    AsNobody nobody;
    const QString t = top_ + QLatin1Char('/');
    QCOMPARE(walk(top_, QStringLiteral("*.mp3")),
             (QStringList{t + "a.MP3", t + "B.mp3", t + "old~.mp3", t + ".hiddendir/h.mp3",
                          t + "sub1/c.mp3", t + "Sub2/e.mp3", t + "Ünïcødé/f.mp3",
                          t + "sub1/deep/d.mp3"}));
}

void TestFolderWalk::patterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("topLevel");  // files found directly in top
    QTest::newRow("upper case extension") << "*.MP3" << QStringList{"a.MP3", "B.mp3", "old~.mp3"};
    QTest::newRow("every file") << "*.*"
                                << QStringList{"a.MP3", "B.mp3", "noext", "notes.txt", "old~.mp3"};
    QTest::newRow("pattern covers the whole name") << "o*" << QStringList{"old~.mp3"};
    QTest::newRow("txt") << "*.txt" << QStringList{"notes.txt"};
    QTest::newRow("dot typed too") << "*..mp3" << QStringList{};
}

void TestFolderWalk::patterns() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, topLevel);
    QStringList direct;
    for (const QString& p : walk(top_ + QLatin1Char('/'), pattern)) {
        const QString rest = p.mid(top_.size() + 1);
        if (!rest.contains(QLatin1Char('/'))) {
            direct << rest;
        }
    }
    QCOMPARE(direct, topLevel);
}

void TestFolderWalk::unlistableFolderIsDropped() {
    ScriptedUi ui;
    QTemporaryDir d;
    ::chmod(QFile::encodeName(d.path()).constData(), 0755);
    make(d.path(), {"a/1.mp3", "locked/2.mp3", "locked/inner/3.mp3", "z/4.mp3"});
    ::chmod(QFile::encodeName(d.filePath(QStringLiteral("locked"))).constData(), 0311);
    QStringList found;
    {
        AsNobody nobody;
        found = walk(d.path(), QStringLiteral("*.mp3"));
    }
    ::chmod(QFile::encodeName(d.filePath(QStringLiteral("locked"))).constData(), 0755);
    QCOMPARE(found, (QStringList{d.filePath(QStringLiteral("a/1.mp3")),
                                 d.filePath(QStringLiteral("z/4.mp3"))}));
    QVERIFY(ui.shown.isEmpty());
}

// A folder that disappears while the walk goes on, at any point of it: the walk
// takes what it already listed there, passes over the rest silently and goes on with
// the other folders.
void TestFolderWalk::vanishingFolder() {
    ScriptedUi ui;
    const QStringList tree{"a/1.mp3", "locked/2.mp3", "z/4.mp3", "locked/inner/3.mp3"};
    bool vanished = true;
    for (int at = 1; vanished; ++at) {
        QTemporaryDir d;
        make(d.path(), {"a/1.mp3", "locked/2.mp3", "locked/inner/3.mp3", "z/4.mp3"});
        VanishingPump pump;
        pump.victim = d.filePath(QStringLiteral("locked"));
        pump.vanishAt = at;
        setEventPump(&pump);
        const QStringList found = walk(d.path(), QStringLiteral("*.mp3"));
        setEventPump(nullptr);
        vanished = pump.calls >= at;
        QStringList expected;  // walk order; of the vanished folder only what was found
        for (const QString& f : tree) {
            if (!f.startsWith(QStringLiteral("locked/")) || found.contains(d.filePath(f))) {
                expected << d.filePath(f);
            }
        }
        QCOMPARE(found, expected);
    }
    QVERIFY(ui.shown.isEmpty());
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
    const QStringList found = walk(d.filePath(QStringLiteral("x")), QStringLiteral("*.mp3"));
    QCOMPARE(found, (QStringList{d.filePath(QStringLiteral("x/1.mp3")),
                                 d.filePath(QStringLiteral("x/sideways/3.mp3")),
                                 d.filePath(QStringLiteral("x/y/2.mp3"))}));
}

// The terminal program's search enters every folder it can read and reports what it
// must leave out; the window's walk keeps its own rules on the same tree.
void TestFolderWalk::terminalSearch_data() {
    QTest::addColumn<QByteArrayList>("tree");
    QTest::addColumn<QStringList>("terminal");  // found, or "path: reason"
    QTest::addColumn<QStringList>("window");
    const QString notUtf8 = QStringLiteral(": the name is not valid UTF-8 and cannot be handled");
    QTest::newRow("odd folder names")
        << QByteArrayList{"why?/a.mp3", "tab\tname/b.mp3", "c1\xc2\x85/c.mp3", "plain/d.mp3"}
        << QStringList{QStringLiteral("c1\u0085/c.mp3"), "plain/d.mp3", "tab\tname/b.mp3",
                       "why?/a.mp3"}
        << QStringList{"plain/d.mp3"};
    const QByteArray level(60, 'L');
    const QByteArray deep = level + '/' + level + '/' + level + '/' + level + '/' + level;
    QTest::newRow("path beyond 260 characters")
        << QByteArrayList{deep + "/deep.mp3", "near.mp3"}
        << QStringList{"near.mp3", QString::fromLatin1(deep + "/deep.mp3")}
        << QStringList{"near.mp3"};
    QTest::newRow("names not valid UTF-8")
        << QByteArrayList{"bad\xff/a.mp3", "song\xfe.mp3", "notes\xfe.txt", "ok.mp3"}
        << QStringList{"bad\\xFF" + notUtf8, "ok.mp3", "song\\xFE.mp3" + notUtf8}
        << QStringList{"ok.mp3"};
    QTest::newRow("link loops and two ways to one folder")
        << QByteArrayList{"music/1.mp3",
                          "music/y/2.mp3",
                          "other/3.mp3",
                          "music/up->..",
                          "music/y/back->..",
                          "music/side->../other",
                          "music/y/again->../../other"}
        << QStringList{"music/1.mp3", "other/3.mp3", "music/y/2.mp3"}
        << QStringList{"music/1.mp3", "other/3.mp3", "music/side/3.mp3", "music/y/2.mp3",
                       "music/y/again/3.mp3"};
    QTest::newRow("no regular file")
        << QByteArrayList{"a.mp3", "fifo.mp3|fifo", "gone.mp3->nowhere", "gone.txt->nowhere"}
        << QStringList{"a.mp3", "fifo.mp3: it is not a regular file",
                       "gone.mp3: it cannot be looked at (No such file or directory)"}
        << QStringList{"a.mp3"};
    QTest::newRow("hidden and ~ names")
        << QByteArrayList{"._w.mp3", "~y.mp3", ".dir/z.mp3", "w.mp3"}
        << QStringList{"w.mp3", ".dir/z.mp3"} << QStringList{"w.mp3", ".dir/z.mp3"};
}

void TestFolderWalk::terminalSearch() {
    QFETCH(QByteArrayList, tree);
    QFETCH(QStringList, terminal);
    QFETCH(QStringList, window);
    ScratchFolder d;
    make(d.path(), tree);
    QCOMPARE(relative(d.path(), SearchEveryFolder(d.path(), QStringLiteral("*.mp3"))), terminal);
    QStringList walked;
    for (const QString& p : walk(d.path(), QStringLiteral("*.mp3"))) {
        walked << p.mid(d.path().size() + 1);
    }
    QCOMPARE(walked, window);
}

void TestFolderWalk::terminalSearchReportsUnreadableFolders() {
    QTemporaryDir d;
    ::chmod(QFile::encodeName(d.path()).constData(), 0755);
    make(d.path(), {"a/1.mp3", "locked/2.mp3", "z/4.mp3"});
    ::chmod(QFile::encodeName(d.filePath(QStringLiteral("locked"))).constData(), 0);
    QList<SearchEntry> found;
    {
        AsNobody nobody;
        found = SearchEveryFolder(d.path() + QLatin1Char('/'), QStringLiteral("*.mp3"));
    }
    ::chmod(QFile::encodeName(d.filePath(QStringLiteral("locked"))).constData(), 0755);
    QCOMPARE(relative(d.path(), found),
             (QStringList{"a/1.mp3", "locked: the folder cannot be read (Permission denied)",
                          "z/4.mp3"}));
}

void TestFolderWalk::attributes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("expected");
    QTest::newRow("folder") << "top/sub1" << 16;
    QTest::newRow("hidden folder") << "top/.hiddendir" << 18;
    QTest::newRow("file") << "top/B.mp3" << 32;
    QTest::newRow("hidden file") << "top/.hidden.mp3" << 34;
    QTest::newRow("missing") << "top/nothing" << -1;
}

void TestFolderWalk::attributes() {
    QFETCH(QString, path);
    QFETCH(int, expected);
    QCOMPARE(FileAttributes(dir_.filePath(path)), expected);
    {
        AsNobody nobody;
        QCOMPARE(FileAttributes(dir_.filePath(QStringLiteral("top/.ro.mp3"))), 35);
    }
    QVERIFY(!IsExistingFile(dir_.filePath(QStringLiteral("top/fifo.mp3"))));
    QVERIFY(!IsExistingFile(dir_.filePath(QStringLiteral("top/dir.mp3"))));
    QVERIFY(IsExistingFile(dir_.filePath(QStringLiteral("top/B.mp3"))));
}

void TestFolderWalk::unusualCharacters_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unusual");
    QTest::newRow("plain") << "Music" << false;
    QTest::newRow("accents and scripts") << "Ünïcødé Музыка 音楽" << false;
    QTest::newRow("control") << "a\tb" << true;
    QTest::newRow("DEL") << "a\x7f" << true;
    QTest::newRow("C1") << QString(QChar(0x85)) << true;
    QTest::newRow("question mark") << "why?" << true;
    QTest::newRow("empty") << "" << false;
}

void TestFolderWalk::unusualCharacters() {
    QFETCH(QString, name);
    QFETCH(bool, unusual);
    QCOMPARE(HasUnusualCharacters(name), unusual);
}

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
