// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/inputcheck.h"
#include "convert/results/paths.h"
#include "core/failure.h"
#include "environment.h"
#include "scopedenv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <optional>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>

using namespace pelloran;
using pelloran::testing::EnvironmentCheck;
using pelloran::testing::EnvironmentGuard;
using pelloran::testing::runRowAsNobody;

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
    void desktopFolder();
    void inputProblems_data();
    void inputProblems();
    void names_data();
    void names();
    void nameFoundInAFolder();

private:
    EnvironmentCheck environment_;
};

// Every test leaves the environment and the working folder as it found them.
void TestPaths::init() {
    environment_.start();
}

void TestPaths::cleanup() {
    environment_.finish();
}

// The name is what follows the last separator; a path ending in a separator has an empty name.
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

// The folder keeps its trailing separator; with no separator there is no folder.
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

// Only the last extension is dropped. A leading dot does not start an extension, and a trailing
// dot alone is dropped.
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

// As the rows show, two separators inside the path become one, while three only lose one. A
// leading run is cut to two, so network-style names keep their double slash.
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
    QCOMPARE(CollapseSlashes(path), expected);
}

// FileExists is true for folders too. IsFolder has no value when the path is missing or goes on
// below a file, and such an empty result never compares equal to true.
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

// The guard restores the environment, and HOME and XDG_CONFIG_HOME are pointed into a temporary
// home. Each expected folder ends with a slash.
void TestPaths::desktopFolder() {
    EnvironmentGuard environment;
    QTemporaryDir home;
    const testing::ScopedEnvironment homeVariable("HOME", home.path());
    const testing::ScopedEnvironment config("XDG_CONFIG_HOME",
                                            home.path() + QStringLiteral("/.config"));
    // No Desktop folder: the home folder.
    QCOMPARE(GetDesktopFolder(), home.path() + QLatin1Char('/'));
    // A Desktop folder that exists is the desktop.
    QDir(home.path()).mkdir(QStringLiteral("Desktop"));
    QCOMPARE(GetDesktopFolder(), home.path() + QStringLiteral("/Desktop/"));
    // user-dirs pointing the desktop at home itself: home.
    QDir(home.path()).mkdir(QStringLiteral(".config"));
    QFile dirs(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // The user-dirs file sets the desktop to the home folder itself, and the result must be home,
    // not a Desktop folder below it.
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/\"\n");
    dirs.close();
    QCOMPARE(GetDesktopFolder(), home.path() + QLatin1Char('/'));
    // Without a home there is no default folder at all, rather than "/".
    qunsetenv("XDG_CONFIG_HOME");
    // An empty HOME and a relative HOME both count as no home.
    for (const char* value : {"", "relative/home"}) {
        qputenv("HOME", value);
        QCOMPARE(GetDesktopFolder(), QString());
    }
    qunsetenv("HOME");
    QCOMPARE(GetDesktopFolder(), QString());
}

// A kind is a setup keyword used by inputProblems; any other kind, such as "/dev/null", is itself
// the path that is checked.
void TestPaths::inputProblems_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("regular file") << "file"
                                  << "";
    QTest::newRow("link to a file") << "link"
                                    << "";
    QTest::newRow("empty path") << "empty"
                                << "the file does not exist";
    QTest::newRow("missing") << "missing"
                             << "the file does not exist";
    QTest::newRow("below a file") << "below"
                                  << "the file does not exist";
    QTest::newRow("dangling link") << "dangling"
                                   << "it is a link to a file that does not exist";
    QTest::newRow("link loop") << "loop"
                               << "it is a link that leads round in a circle";
    QTest::newRow("folder") << "folder"
                            << "it is a folder, not a file";
    QTest::newRow("link to a folder") << "folderlink"
                                      << "it is a link to a folder, not to a file";
    QTest::newRow("named pipe") << "fifo"
                                << "it is a named pipe (FIFO), not a file";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "it is a link to a device, not to a file";
    QTest::newRow("device") << "/dev/null"
                            << "it is a device, not a file";
    QTest::newRow("socket") << "socket"
                            << "it is a socket, not a file";
    QTest::newRow("unreadable") << "unreadable"
                                << "the file cannot be read (permission denied)";
    QTest::newRow("in a closed folder") << "closed"
                                        << "the file cannot be reached (permission denied)";
}

// The empty song.mp3 is the regular file. Most kinds put their object at x.mp3, which is then the
// path that is asked about.
void TestPaths::inputProblems() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("song.mp3"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString path = dir.filePath(QStringLiteral("x.mp3"));
    QString asked = path;
    // Permission rows are handed to runRowAsNobody under root, because these permissions do not
    // stop root.
    const bool root = ::geteuid() == 0;
    if (kind == QLatin1String("file")) {
        asked = file;
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(file, path));
    } else if (kind == QLatin1String("empty")) {
        asked.clear();
    } else if (kind == QLatin1String("below")) {
        asked = file + QStringLiteral("/x.mp3");
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
    } else if (kind == QLatin1String("loop")) {
        // A link that points at itself makes the loop.
        QVERIFY(QFile::link(path, path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.mp3")));
    } else if (kind == QLatin1String("folderlink")) {
        QVERIFY(QFile::link(dir.path(), path));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("socket")) {
        // Binding creates the socket file at the path, and it stays there after the descriptor is
        // closed.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // The address is zero-filled, so a path shorter than sun_path is still terminated after
        // the copy.
        QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    } else if (kind == QLatin1String("unreadable")) {
        if (root) {
            runRowAsNobody();  // root reads every file
            return;
        }
        asked = file;
        // Write-only for its owner: the file exists but cannot be read.
        QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
    } else if (kind == QLatin1String("closed")) {
        if (root) {
            runRowAsNobody();  // root enters every folder
            return;
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("closed")));
        asked = dir.filePath(QStringLiteral("closed/x.mp3"));
        // Read-only without execute permission: the folder can be listed, but x.mp3 inside it
        // cannot be reached.
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("closed")), QFile::ReadOwner));
    } else {
        asked = kind;
    }
    QCOMPARE(inputProblem(asked), problem);
    // Restores the closed folder's permissions so the temporary folder can be removed; on other
    // rows no such folder exists.
    QFile::setPermissions(dir.filePath(QStringLiteral("closed")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The reason names the folder that holds the first part of the path that is not valid UTF-8; for a
// relative path, that is the current folder.
void TestPaths::names_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("reason");  // empty: the name can be handled
    const QString cannot =
        QStringLiteral("the name is not valid UTF-8 and cannot be handled (in %1)");
    QTest::newRow("ASCII") << QByteArray("/music/song.mp3") << "";
    QTest::newRow("UTF-8") << QString::fromUtf8("/music/Песня 歌.mp3").toUtf8() << "";
    QTest::newRow("Latin-1 file name") << QByteArray("/music/caf\xe9.mp3") << cannot.arg("/music");
    QTest::newRow("Latin-1 folder name")
        << QByteArray("/music/caf\xe9/song.mp3") << cannot.arg("/music");
    QTest::newRow("deeper") << QByteArray("/music/a/b/\xff\xfe.mp3") << cannot.arg("/music/a/b");
    QTest::newRow("at the root") << QByteArray("/\xe9.mp3") << cannot.arg("/");
    QTest::newRow("overlong slash") << QByteArray("/music/\xc0\xaf.mp3") << cannot.arg("/music");
    QTest::newRow("relative") << QByteArray("caf\xe9.mp3") << cannot.arg(QDir::currentPath());
}

// A reason is only asked for a name that cannot be handled.
void TestPaths::names() {
    QFETCH(QByteArray, path);
    QFETCH(QString, reason);
    QCOMPARE(nameCanBeHandled(path), reason.isEmpty());
    if (!reason.isEmpty()) {
        QCOMPARE(unhandledNameReason(path), reason);
    }
}

void TestPaths::nameFoundInAFolder() {
    // A name that a folder search reads from the disk, but that the program cannot
    // open again once it is text.
    QTemporaryDir dir;
    // The name is built from raw bytes and created with open() itself, because it has no text form
    // that leads back to these bytes; O_EXCL refuses a file that is already there.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9.mp3";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // Qt cannot remove it by name either: the test does.
    const auto remove = qScopeGuard([&] { ::unlink(raw.constData()); });
    // The decoded name names a different file, so Qt reports none.
    QVERIFY(!QFile::exists(QFile::decodeName(raw)));
    QVERIFY(!nameCanBeHandled(raw));
    QCOMPARE(unhandledNameReason(raw),
             QStringLiteral("the name is not valid UTF-8 and cannot be handled (in %1)")
                 .arg(dir.path()));
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
