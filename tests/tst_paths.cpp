#include "convert/paths.h"
#include "core/failure.h"
#include "environment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/stat.h>

using namespace pelloran;
using pelloran::testing::EnvironmentGuard;

class TestPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void fileName_data();
    void fileName();
    void folder_data();
    void folder();
    void removeExtension_data();
    void removeExtension();
    void normalize_data();
    void normalize();
    void existsAndFolder();
    void deleteQuietly();
    void deleteForcedReportsFailure();
    void writeBytesNeverOverwrites();
    void writeBytesReportsFailure();
    void desktopFolder();

private:
    std::optional<EnvironmentGuard> environment_;
};

// Every test leaves the environment and the working folder as it found them.
void TestPaths::init() {
    environment_.emplace();
}

void TestPaths::cleanup() {
    const QStringList changed = environment_->changes();
    environment_.reset();
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
}

void TestPaths::fileName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full") << "/music/song.mp3"
                          << "song.mp3";
    QTest::newRow("trailing separator") << "/music/"
                                        << "";
    QTest::newRow("no separator") << "song.mp3"
                                  << "song.mp3";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPaths::fileName() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(GetFileNameFromPath(path), expected);
}

void TestPaths::folder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full") << "/music/song.mp3"
                          << "/music/";
    QTest::newRow("root file") << "/song.mp3"
                               << "/";
    QTest::newRow("no separator") << "song.mp3"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPaths::folder() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(GetFolderOfPath(path), expected);
}

void TestPaths::removeExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "song.mp3"
                           << "song";
    QTest::newRow("two dots") << "a.b.mp3"
                              << "a.b";
    QTest::newRow("dot first") << ".mp3"
                               << ".mp3";
    QTest::newRow("no dot") << "song"
                            << "song";
    QTest::newRow("trailing dot") << "song."
                                  << "song";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPaths::removeExtension() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(RemoveExtension(name), expected);
}

void TestPaths::normalize_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("doubled") << "/music//song.m4r"
                             << "/music/song.m4r";
    QTest::newRow("relative doubled") << "music//song.m4r"
                                      << "music/song.m4r";
    QTest::newRow("three become two") << "music///song"
                                      << "music//song";
    QTest::newRow("unc kept") << "//server/share"
                              << "//server/share";
    QTest::newRow("three leading") << "///server//share"
                                   << "//server/share";
    QTest::newRow("absolute kept single") << "/music"
                                          << "/music";
    QTest::newRow("separators only") << "////"
                                     << "//";
    QTest::newRow("one separator") << "/"
                                   << "/";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPaths::normalize() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(NormalizeBackslashes(path), expected);
}

void TestPaths::existsAndFolder() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.mp3"));
    QFile(file).open(QIODevice::WriteOnly);
    QVERIFY(FileExists(file));
    QVERIFY(FileExists(dir.path()));
    QVERIFY(!FileExists(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!FileExists(QString()));
    QCOMPARE(IsFolder(dir.path()), std::optional<bool>(true));
    QCOMPARE(IsFolder(file), std::optional<bool>(false));
    QVERIFY(!IsFolder(dir.filePath(QStringLiteral("missing"))).has_value());
    QVERIFY(IsFolder(dir.filePath(QStringLiteral("missing"))) != true);
    QVERIFY(!IsFolder(file + QStringLiteral("/below")).has_value());
}

void TestPaths::deleteQuietly() {
    QTemporaryDir dir;
    DeleteFileQuietly(dir.filePath(QStringLiteral("missing")));  // no throw

    const QString readOnly = dir.filePath(QStringLiteral("ro.m4r"));
    QFile(readOnly).open(QIODevice::WriteOnly);
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    DeleteFileQuietly(readOnly);
    QVERIFY(!FileExists(readOnly));

    // A folder is not a file: left alone, no throw.
    const QString sub = dir.filePath(QStringLiteral("sub"));
    QDir().mkdir(sub);
    DeleteFileQuietly(sub);
    QVERIFY(IsFolder(sub) == true);
}

void TestPaths::deleteForcedReportsFailure() {
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(Failure, DeleteFileForced(dir.filePath(QStringLiteral("missing"))));
    const QString file = dir.filePath(QStringLiteral("x"));
    QFile(file).open(QIODevice::WriteOnly);
    DeleteFileForced(file);
    QVERIFY(!FileExists(file));
}

void TestPaths::writeBytesNeverOverwrites() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tool"));
    WriteBytesToFile(QByteArray("first"), path);
    WriteBytesToFile(QByteArray("second, longer"), path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("first"));
}

void TestPaths::writeBytesReportsFailure() {
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(
        Failure, WriteBytesToFile("x", dir.filePath(QStringLiteral("no/such/folder/file"))));
}

void TestPaths::desktopFolder() {
    EnvironmentGuard environment;
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    // No Desktop folder: the home folder.
    QCOMPARE(GetDesktopFolder(), home.path() + QLatin1Char('/'));
    // A Desktop folder that exists is the desktop.
    QDir(home.path()).mkdir(QStringLiteral("Desktop"));
    QCOMPARE(GetDesktopFolder(), home.path() + QStringLiteral("/Desktop/"));
    // user-dirs pointing the desktop at home itself: home.
    QDir(home.path()).mkdir(QStringLiteral(".config"));
    QFile dirs(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/\"\n");
    dirs.close();
    QCOMPARE(GetDesktopFolder(), home.path() + QLatin1Char('/'));
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
