// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own small files (its caches): whatever stands in their place (a
// pipe, a device, a link to someone else's file) is neither waited on, nor read
// without end, nor written through.
#include "convert/results/ownfiles.h"

#include "environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelloran;

class TestOwnFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { env_.start(); }
    void cleanup() { env_.finish(); }

    // Only a regular file, or a link to one, within the size limit may be read.
    void readOnlyRegularFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::newRow("regular file") << "file" << true;
        QTest::newRow("link to a regular file") << "link" << true;
        QTest::newRow("named pipe") << "fifo" << false;
        QTest::newRow("link to /dev/zero") << "zero" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("too big") << "big" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    // The target file is written first. Each kind then puts something different at "cache": the
    // target itself (renamed), a link, a pipe, a device link or a folder. "missing" puts nothing
    // there.
    void readOnlyRegularFiles() {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        const QString path = dir.filePath(QStringLiteral("cache"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 2000 bytes is over the 1000-byte limit that readSmallFile is given below; "cached" is 6
        // bytes.
        file.write(kind == QLatin1String("big") ? QByteArray(2000, 'x') : QByteArray("cached"));
        file.close();
        const QByteArray native = QFile::encodeName(path);
        if (kind == QLatin1String("file") || kind == QLatin1String("big")) {
            QVERIFY(QFile::rename(target, path));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(target, path));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        }
        const std::optional<QByteArray> bytes = readSmallFile(path, 1000);
        QCOMPARE(bytes.has_value(), read);
        if (read) {
            QCOMPARE(*bytes, QByteArray("cached"));
        }
    }

    // "cache" starts as a link to another file. After the replace, it must be a regular file with
    // the new bytes, and the linked file must keep its own.
    void replaceNeverWritesThroughALink() {
        QTemporaryDir dir;
        const QString someoneElses = dir.filePath(QStringLiteral("notes.txt"));
        const QString cache = dir.filePath(QStringLiteral("cache"));
        QFile notes(someoneElses);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("my notes");
        notes.close();
        QVERIFY(QFile::link(someoneElses, cache));

        QVERIFY(replaceFile(cache, "new cache"));
        QVERIFY(!QFileInfo(cache).isSymLink());
        QCOMPARE(readSmallFile(cache, 100).value_or(QByteArray()), QByteArray("new cache"));
        QCOMPARE(readSmallFile(someoneElses, 100).value_or(QByteArray()), QByteArray("my notes"));
        // Nothing but the two files: no temporary file is left beside them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    // No parent folder, and a folder standing in the file's place, must both fail.
    void replaceFailsWithoutLeavingAnything() {
        QTemporaryDir dir;
        const QString missingFolder = dir.filePath(QStringLiteral("gone/cache"));
        QVERIFY(!replaceFile(missingFolder, "data"));
        // A folder in the file's place cannot be replaced by a file.
        const QString folder = dir.filePath(QStringLiteral("cache"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(!replaceFile(folder, "data"));
        QVERIFY(QFileInfo(folder).isDir());
        // Folders are not listed, so a count of 0 means no temporary file was left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 0);
    }

private:
    pelloran::testing::EnvironmentCheck env_;
};

QTEST_GUILESS_MAIN(TestOwnFiles)
#include "tst_ownfiles.moc"
