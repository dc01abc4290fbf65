#include "core/failure.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace pelloran;

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsWhenAbsent_data();
    void defaultsWhenAbsent();
    void roundTrip_data();
    void roundTrip();
    void emptyValueIsNotDefault();
    void fileLayout();
    void defaultLocationFollowsXdg();
    void unwritableStoreFails_data();
    void unwritableStoreFails();
    void corruptFileKeepsOtherValues();
};

void TestSettings::defaultsWhenAbsent_data() {
    QTest::addColumn<int>("kind");  // 0 text, 1 int, 2 bool
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << 0 << "128 kbps";
    QTest::newRow("integer 1") << 1 << "1";
    QTest::newRow("boolean false") << 2 << "False";
}

void TestSettings::defaultsWhenAbsent() {
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Quorvane.conf")));
    QString got;
    if (kind == 0) {
        got = store.GetSetting(keys::Kbps, defaults::Kbps);
    } else if (kind == 1) {
        got = store.GetSetting(keys::BitRateOption, defaults::BitRateOption);
    } else {
        got = store.GetSetting(keys::Snapshot, defaults::SnapshotInSampleLoader);
    }
    QCOMPARE(got, expected);
    QVERIFY(!QFile::exists(store.filePath()));  // reading creates nothing
}

void TestSettings::roundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("rate") << "192 kbps";
    QTest::newRow("boolean word") << "True";
    QTest::newRow("trailing spaces") << "/music/out/  ";
    QTest::newRow("comma") << "/music/a, b,c/";
    QTest::newRow("quotes and semicolon") << "/x/\"q\";y=z#1";
    QTest::newRow("non-latin") << QStringLiteral("/home/ユーザー/Музыка/");
    QTest::newRow("high codes") << QString::fromLatin1("\x01\x7f\xff|\x1f\x9f");
    QTest::newRow("brackets") << "[Pelloran]\nkbps=1";
}

void TestSettings::roundTrip() {
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quorvane.conf"));
    SettingsStore(path).SaveSetting(keys::OutputFolder, value);
    SettingsStore(path).SaveSetting(keys::Kbps, QStringLiteral("96 kbps"));
    QCOMPARE(SettingsStore(path).GetSetting(keys::OutputFolder, QStringLiteral("default")), value);
    QCOMPARE(SettingsStore(path).GetSetting(keys::Kbps, defaults::Kbps), QStringLiteral("96 kbps"));
}

void TestSettings::emptyValueIsNotDefault() {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Quorvane.conf")));
    store.SaveSetting(keys::Kbps, QString());
    QCOMPARE(store.GetSetting(keys::Kbps, defaults::Kbps), QString());
}

void TestSettings::fileLayout() {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Quorvane.conf")));
    store.SaveSetting(keys::SaveToFolder, QStringLiteral("False"));
    QFile f(store.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY2(text.contains(QStringLiteral("[Pelloran]")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Option3=False")), qPrintable(text));
}

void TestSettings::defaultLocationFollowsXdg() {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QCOMPARE(SettingsStore::defaultFilePath(), dir.path() + QStringLiteral("/Quorvane.conf"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(SettingsStore::defaultFilePath(),
             QDir::homePath() + QStringLiteral("/.config/Quorvane.conf"));
}

void TestSettings::unwritableStoreFails_data() {
    QTest::addColumn<bool>("directoryInPlace");
    QTest::newRow("directory in the file's place") << true;
    QTest::newRow("read-only folder") << false;
}

void TestSettings::unwritableStoreFails() {
    QFETCH(bool, directoryInPlace);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cfg/Quorvane.conf"));
    SettingsStore store(path);
    store.SaveSetting(keys::Kbps, QStringLiteral("64 kbps"));
    if (directoryInPlace) {
        QFile::remove(path);
        QDir().mkpath(path);
        QVERIFY_THROWS_EXCEPTION(Failure, store.SaveSetting(keys::Kbps, QStringLiteral("8 kbps")));
        QVERIFY_THROWS_EXCEPTION(Failure, store.GetSetting(keys::Kbps, defaults::Kbps));
        return;
    }
    if (::geteuid() == 0) {
        // Permissions do not stop root; a file in place of the folder does.
        QDir(dir.filePath(QStringLiteral("cfg"))).removeRecursively();
        QFile(dir.filePath(QStringLiteral("cfg"))).open(QIODevice::WriteOnly);
    } else {
        QFile::setPermissions(dir.filePath(QStringLiteral("cfg")),
                              QFile::ReadOwner | QFile::ExeOwner);
        QFile::setPermissions(path, QFile::ReadOwner);
    }
    QVERIFY_THROWS_EXCEPTION(Failure, store.SaveSetting(keys::Kbps, QStringLiteral("8 kbps")));
    QFile::setPermissions(dir.filePath(QStringLiteral("cfg")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestSettings::corruptFileKeepsOtherValues() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quorvane.conf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray garbage("[Pelloran]\nkbps=64 kbps\n[broken\n\x00\x01garbage=\n", 42);
    f.write(garbage);
    f.close();
    SettingsStore store(path);
    bool failed = false;
    try {
        store.SaveSetting(keys::BitRateOption, QStringLiteral("2"));
    } catch (const Failure&) {
        failed = true;
    }
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    const QByteArray after = again.readAll();
    // Either the save is refused and the file is untouched, or the value it held survives.
    if (failed) {
        QCOMPARE(after, garbage);
    } else {
        QCOMPARE(store.GetSetting(keys::Kbps, defaults::Kbps), QStringLiteral("64 kbps"));
    }
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
