#include "core/errorreport.h"
#include "core/eventpump.h"
#include "filelist/folderwalk.h"
#include "scriptedui.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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

// Permissions do not stop root: the cases that need them run as "nobody".
class AsNobody {
public:
    AsNobody() : active_(::geteuid() == 0) {
        if (active_) {
            QVERIFY(::setegid(65534) == 0);
            QVERIFY(::seteuid(65534) == 0);
        }
    }
    ~AsNobody() {
        if (active_) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }

private:
    bool active_;
};

QStringList walk(const QString& folder, const QString& pattern) {
    QStringList found;
    WalkFolderFiles(folder, pattern, [&](const QStringList& p) { found << p; });
    return found;
}

// Removes a folder at the walk's 7th yield: after the folder was collected and
// found to be a folder, just before its subfolders are listed (the yields come
// once per folder and once per subfolder: top, a, locked, z, then a, inner, locked).
class VanishingPump : public EventPump {
public:
    void processEvents() override {
        if (++calls >= 7 && !victim.isEmpty() && QDir(victim).exists()) {
            QDir(victim).removeRecursively();
        }
    }
    QString victim;
    int calls = 0;
};

}  // namespace

class TestFolderWalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void breadthFirstWithFilters();
    void patterns_data();
    void patterns();
    void unlistableFolderIsDropped_data();
    void unlistableFolderIsDropped();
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

void TestFolderWalk::breadthFirstWithFilters() {
    AsNobody nobody;
    const QString t = top_ + QLatin1Char('/');
    QCOMPARE(walk(top_, QStringLiteral("*.mp3")),
             (QStringList{t + ".ro.mp3", t + "a.MP3", t + "B.mp3", t + "old~.mp3",
                          t + ".hiddendir/h.mp3", t + "sub1/c.mp3", t + "Sub2/e.mp3",
                          t + "Ünïcødé/f.mp3", t + "sub1/deep/d.mp3"}));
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

void TestFolderWalk::unlistableFolderIsDropped_data() {
    QTest::addColumn<bool>("vanish");
    QTest::newRow("permission denied") << false;
    QTest::newRow("path gone") << true;
}

void TestFolderWalk::unlistableFolderIsDropped() {
    QFETCH(bool, vanish);
    ScriptedUi ui;
    QTemporaryDir d;
    ::chmod(QFile::encodeName(d.path()).constData(), 0755);
    QDir(d.path()).mkpath(QStringLiteral("a/inner"));
    QDir(d.path()).mkpath(QStringLiteral("locked/inner"));
    QDir(d.path()).mkpath(QStringLiteral("z"));
    touch(d.filePath(QStringLiteral("a/1.mp3")));
    touch(d.filePath(QStringLiteral("locked/2.mp3")));
    touch(d.filePath(QStringLiteral("locked/inner/3.mp3")));
    touch(d.filePath(QStringLiteral("z/4.mp3")));
    VanishingPump pump;
    if (vanish) {
        pump.victim = d.filePath(QStringLiteral("locked"));
        setEventPump(&pump);
    } else {
        ::chmod(QFile::encodeName(d.filePath(QStringLiteral("locked"))).constData(), 0311);
    }
    QStringList found;
    if (vanish) {
        found = walk(d.path(), QStringLiteral("*.mp3"));
        QVERIFY(pump.calls >= 7);
    } else {
        AsNobody nobody;
        found = walk(d.path(), QStringLiteral("*.mp3"));
    }
    setEventPump(nullptr);
    ::chmod(QFile::encodeName(d.filePath(QStringLiteral("locked"))).constData(), 0755);
    QCOMPARE(found, (QStringList{d.filePath(QStringLiteral("a/1.mp3")),
                                 d.filePath(QStringLiteral("z/4.mp3"))}));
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
