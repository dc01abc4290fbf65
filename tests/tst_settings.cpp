// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/failure.h"
#include "core/settings.h"
#include "environment.h"
#include "scriptedui.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/stat.h>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// Replaces the file's contents with exactly these bytes. The QFile closes when it leaves scope. A
// failed open fails the test, but QVERIFY returns only from this helper, so the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Goes through the C chmod with the path in the local file-name encoding, so permissions can be
// set that Qt's own permission flags would not express, such as 0 or 0555 on a folder.
void setMode(const QString& path, mode_t mode) {
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

}  // namespace

// Tests the settings store: its typed readers and their defaults, its on-disk layout and where the
// file lives, reading the file once, and how failures behave. SettingsStore::SaveSetting and
// GetSetting throw Failure, while text, saveText, boolValue and friends return defaults or false
// and report through the scripted UI at most once.
class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void defaultsWhenAbsent();
    void roundTrip_data();
    void roundTrip();
    void emptyValueIsNotDefault();
    void fileLayout();
    void defaultLocationFollowsXdg();
    void readOnce();
    void noHomeKeepsNothing();
    void unwritableStoreFails_data();
    void unwritableStoreFails();
    void corruptFileKeepsOtherValues();
    void brokenStoreReportedOnce_data();
    void brokenStoreReportedOnce();
    void reportedAgainAfterASave();
    void readOnlyFileSaysSo();
    void unusableValues_data();
    void unusableValues();
    void booleans_data();
    void booleans();
    void integers_data();
    void integers();

private:
    // Started before and finished after every test function, so a test that changes HOME,
    // XDG_CONFIG_HOME or the working folder is caught.
    EnvironmentCheck environment_;
};

// Every test leaves the environment and the working folder as it found them.
void TestSettings::init() {
    // QtTest calls init before each test function, and for data-driven tests before each row, so
    // every row gets a fresh check.
    environment_.start();
}

void TestSettings::cleanup() {
    environment_.finish();
}

// No file exists at the path, so each reader falls back: text gives the key's default, intValue
// gives 1 and boolValue gives true or false per key.
void TestSettings::defaultsWhenAbsent() {
    // Collects every message the store would show; an empty list means nothing was reported.
    ScriptedUi ui;
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Quorvane.conf")));
    QCOMPARE(store.text(keys::Kbps), QStringLiteral("128 kbps"));
    QCOMPARE(store.text(keys::Extension), QStringLiteral("mp3"));
    QCOMPARE(store.text(keys::Snapshot), QString());
    QCOMPARE(store.text(keys::OutputFolder, QStringLiteral("/desk/")), QStringLiteral("/desk/"));
    QCOMPARE(store.intValue(keys::BitRateOption), 1);
    QCOMPARE(store.boolValue(keys::SaveToFolder), true);
    QCOMPARE(store.boolValue(keys::SaveBesideInput), false);
    // GetSetting ignores the key's own default and returns the caller's fallback. intValue on the
    // same key gives 1, while this gives "absent".
    QCOMPARE(store.GetSetting(keys::BitRateOption, QStringLiteral("absent")),
             QStringLiteral("absent"));
    QVERIFY(!QFile::exists(store.filePath()));  // reading creates nothing
    QVERIFY(ui.shown.isEmpty());
}

// Values an INI-style writer must escape or quote to read them back unchanged: trailing spaces,
// commas, quotes with a semicolon and a hash, non-Latin letters, control and high Latin-1 codes,
// and a newline.
void TestSettings::roundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("rate") << "192 kbps";
    QTest::newRow("boolean word") << "True";
    QTest::newRow("trailing spaces") << "/music/out/  ";
    QTest::newRow("comma") << "/music/a, b,c/";
    QTest::newRow("quotes and semicolon") << "/x/\"q\";y=z#1";
    QTest::newRow("non-latin") << QStringLiteral("/home/ユーザー/Музыка/");
    QTest::newRow("high codes") << QString::fromLatin1("\x01\x7f\xff|\x1f\x9f");
    // A newline followed by a section header and a key line must come back as one value, not start
    // a new section or key.
    QTest::newRow("brackets") << "[Pelloran]\nkbps=1";
}

// Each step builds a new store on the same path, so every read comes from the file, not from
// memory. Saving a second key rewrites the file and must keep the first.
void TestSettings::roundTrip() {
    QFETCH(QString, value);
    ScriptedUi ui;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quorvane.conf"));
    QVERIFY(SettingsStore(path).saveText(keys::OutputFolder, value));
    QVERIFY(SettingsStore(path).saveText(keys::Kbps, QStringLiteral("96 kbps")));
    QCOMPARE(SettingsStore(path).text(keys::OutputFolder, QStringLiteral("default")), value);
    QCOMPARE(SettingsStore(path).text(keys::Kbps), QStringLiteral("96 kbps"));
    QVERIFY(ui.shown.isEmpty());  // what the program wrote, it reads back without a word
}

// A saved empty string is a value of its own: it reads back empty, not as the key's default "128
// kbps".
void TestSettings::emptyValueIsNotDefault() {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Quorvane.conf")));
    store.saveText(keys::Kbps, QString());
    QCOMPARE(store.text(keys::Kbps), QString());
}

// Shows the file's layout: a bracketed section header, SaveToFolder stored as Option3 with a
// capitalised Boolean word, and BitRateOption stored as Option with plain digits.
void TestSettings::fileLayout() {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Quorvane.conf")));
    store.saveBool(keys::SaveToFolder, false);
    store.saveInt(keys::BitRateOption, 2);
    QFile f(store.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY2(text.contains(QStringLiteral("[Pelloran]")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Option3=False")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Option=2")), qPrintable(text));
}

// An absolute XDG_CONFIG_HOME holds the file directly. When it is unset, the file goes in
// ~/.config.
void TestSettings::defaultLocationFollowsXdg() {
    EnvironmentGuard environment;
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QCOMPARE(SettingsStore::defaultFilePath(), dir.path() + QStringLiteral("/Quorvane.conf"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(SettingsStore::defaultFilePath(),
             QDir::homePath() + QStringLiteral("/.config/Quorvane.conf"));
    // A relative XDG_CONFIG_HOME is ignored as if unset, as the XDG Base Directory rules require.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(SettingsStore::defaultFilePath(),
             QDir::homePath() + QStringLiteral("/.config/Quorvane.conf"));
}

// The file is read once, at the first use: what happens to it later changes no
// value read, and nothing is reported.
void TestSettings::readOnce() {
    ScriptedUi ui;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quorvane.conf"));
    writeFile(path, "[Pelloran]\nkbps=64 kbps\nExtension=flac\n");
    SettingsStore store(path);
    // This first read loads the whole file; later reads never open it again.
    QCOMPARE(store.text(keys::Kbps), QStringLiteral("64 kbps"));
    // Overwrites the file with bytes that are not settings. A second read of the file would fail
    // and be reported.
    writeFile(path, "\xff\xfe not settings");
    QCOMPARE(store.text(keys::Extension), QStringLiteral("flac"));
    QCOMPARE(store.text(keys::Kbps), QStringLiteral("64 kbps"));
    QVERIFY(ui.shown.isEmpty());
}

// Without a home folder and without XDG_CONFIG_HOME nothing is written anywhere:
// every key has its default, and the first use says once that settings cannot be
// kept.
void TestSettings::noHomeKeepsNothing() {
    // Tries three HOME values that give no usable folder: unset, the root folder, and a relative
    // path.
    EnvironmentGuard environment;
    ScriptedUi ui;
    qunsetenv("XDG_CONFIG_HOME");
    for (const QByteArray& home : {QByteArray(), QByteArray("/"), QByteArray("relative")}) {
        // Cleared for each HOME value, so the single-message check counts only this pass.
        ui.shown.clear();
        if (home.isEmpty()) {
            qunsetenv("HOME");
        } else {
            qputenv("HOME", home);
        }
        // No absolute config home and no usable home folder give an empty path, not a path under
        // the working folder.
        QCOMPARE(SettingsStore::defaultFilePath(), QString());
        SettingsStore store;
        QCOMPARE(store.text(keys::Kbps), QStringLiteral("128 kbps"));
        // Both saves fail, and the value read stays the default, so a failed save changes nothing
        // in memory.
        QVERIFY(!store.saveText(keys::Kbps, QStringLiteral("64 kbps")));
        QVERIFY(!store.saveBool(keys::SaveToFolder, false));
        QCOMPARE(store.boolValue(keys::SaveToFolder), true);
        // One message for the whole pass, though one read and two saves each failed.
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY2(ui.messages()[0].startsWith(QStringLiteral("Settings cannot be kept")),
                 qPrintable(ui.messages()[0]));
    }
}

// Two ways a save that worked once can later fail: a folder now stands at the file's path, or the
// folder and file lose their write permission.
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
    // This first save succeeds and creates the cfg folder and the file. Both branches depend on
    // that: one replaces the file, the other changes its folder's mode.
    store.SaveSetting(keys::Kbps, QStringLiteral("64 kbps"));
    if (directoryInPlace) {
        QFile::remove(path);
        QDir().mkpath(path);
        // SaveSetting throws Failure where saveText would return false and report.
        QVERIFY_THROWS_EXCEPTION(Failure, store.SaveSetting(keys::Kbps, QStringLiteral("8 kbps")));
        // What was read stays in memory; the next start cannot read the file.
        QCOMPARE(store.GetSetting(keys::Kbps, QString()), QStringLiteral("64 kbps"));
        // A new store has not read anything yet, so its first read meets the folder and throws.
        QVERIFY_THROWS_EXCEPTION(Failure, SettingsStore(path).GetSetting(keys::Kbps, QString()));
        return;
    }
    // The outer folder stays searchable, while cfg and the file lose every write bit.
    setMode(dir.path(), 0755);
    setMode(dir.filePath(QStringLiteral("cfg")), 0555);
    setMode(path, 0444);
    {
        // A run as root ignores file modes, so the save is tried inside AsNobody's scope, as the
        // permissions column below also does.
        AsNobody nobody;
        QVERIFY_THROWS_EXCEPTION(Failure, store.SaveSetting(keys::Kbps, QStringLiteral("8 kbps")));
    }
    // Gives cfg its write bit back so the temporary folder and the file inside it can be deleted.
    setMode(dir.filePath(QStringLiteral("cfg")), 0755);
}

void TestSettings::corruptFileKeepsOtherValues() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quorvane.conf"));
    // The explicit length keeps the bytes after the embedded NUL; without it the array would end
    // at the first NUL.
    const QByteArray garbage("[Pelloran]\nkbps=64 kbps\n[broken\n\x00\x01garbage=\n", 42);
    writeFile(path, garbage);
    SettingsStore store(path);
    // A file the store cannot parse makes a save throw, rather than writing out the part that
    // could be parsed.
    QVERIFY_THROWS_EXCEPTION(Failure, store.SaveSetting(keys::BitRateOption, QStringLiteral("2")));
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), garbage);  // never replaced with what could be made of it
}

// A store that cannot be read or written is reported once, naming the file and what
// is wrong; the program goes on with the defaults and every later failure is quiet.
void TestSettings::brokenStoreReportedOnce_data() {
    // Each row breaks the file or its folder in one way. The report must name the file's path and
    // contain the row's reason.
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("reason");    // part of the report
    QTest::addColumn<bool>("permissions");  // used as nobody when run as root
    QTest::newRow("random bytes") << "random"
                                  << "is not a valid settings file" << false;
    QTest::newRow("unclosed section") << "section"
                                      << "is not a valid settings file" << false;
    QTest::newRow("folder in its place") << "folder"
                                         << "is a folder, not a file" << false;
    QTest::newRow("unreadable file") << "unreadable"
                                     << "cannot be opened (Permission denied)" << true;
    QTest::newRow("read-only config folder") << "read-only"
                                             << "is read-only" << true;
    QTest::newRow("a file in place of the config folder") << "file-folder"
                                                          << "cannot be created" << false;
    // Never read: reading would never end or never begin.
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "is not a regular file" << false;
    QTest::newRow("named pipe") << "fifo"
                                << "is not a regular file" << false;
    // About 200,000 lines of 13 bytes each, some 2.6 MB, are refused for size before they are
    // read.
    QTest::newRow("far too big") << "big"
                                 << "too big" << false;
}

void TestSettings::brokenStoreReportedOnce() {
    QFETCH(QString, breakage);
    QFETCH(QString, reason);
    QFETCH(bool, permissions);
    ScriptedUi ui;
    QTemporaryDir dir;
    // The temporary folder must be searchable by nobody, or every permission row would fail on the
    // outer folder instead.
    setMode(dir.path(), 0755);
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString path = config + QStringLiteral("/Quorvane.conf");
    QDir().mkpath(config);
    QByteArray contents;  // of a file that must stay as it is
    if (breakage == QLatin1String("random")) {
        // A fixed seed gives the same 4096 bytes on every run, so a failure can be reproduced.
        QRandomGenerator bytes(11);
        contents = QByteArray(4096, '\0');
        for (char& c : contents) {
            c = static_cast<char>(bytes.bounded(256));
        }
        writeFile(path, contents);
    } else if (breakage == QLatin1String("section")) {
        contents = "[Pelloran]\nkbps=64 kbps\n[broken\n";
        writeFile(path, contents);
    } else if (breakage == QLatin1String("folder")) {
        QDir().mkpath(path);
    } else if (breakage == QLatin1String("unreadable")) {
        writeFile(path, "[Pelloran]\nkbps=64 kbps\n");
        // Mode 0 makes the file unreadable to anyone but root; the AsNobody scope covers root
        // runs.
        setMode(path, 0);
    } else if (breakage == QLatin1String("read-only")) {
        // The folder can be listed but not written, so no settings file can be created in it.
        setMode(config, 0555);
    } else if (breakage == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (breakage == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (breakage == QLatin1String("big")) {
        contents = "[Pelloran]\n" + QByteArray("kbps=64 kbps\n").repeated(200000);
        writeFile(path, contents);
    } else {
        // A plain file in the config folder's place means the folder cannot be created for the
        // first save.
        QDir(config).removeRecursively();
        writeFile(config, "not a folder");
    }
    SettingsStore store(path);
    {
        // AsNobody is made only for the rows that depend on permissions. Its scope ends before the
        // file is reread as the owner below.
        std::optional<AsNobody> nobody;
        if (permissions) {
            nobody.emplace();
        }
        // The failure shows up as defaults, not as an error, whatever the kind of breakage.
        QCOMPARE(store.text(keys::Kbps), QStringLiteral("128 kbps"));
        QCOMPARE(store.intValue(keys::BitRateOption), 1);
        // Repeated failed saves, then more reads and a Boolean save, must all stay quiet after the
        // first report.
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!store.saveText(keys::OutputFolder, QStringLiteral("/out/%1").arg(i)));
        }
        QVERIFY(!store.saveBool(keys::SaveToFolder, true));
        store.text(keys::Extension);
        store.boolValue(keys::SaveBesideInput);
    }
    // Restores the folder's write bit so the temporary folder can be removed.
    if (breakage == QLatin1String("read-only")) {
        setMode(config, 0755);
    }
    // Only the rows that wrote contents check them; the folder, link, pipe and missing-folder rows
    // have none.
    if (!contents.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);  // never replaced with what could be read of it
    }
    // Exactly one warning for the whole sequence, with the program's name as caption.
    QCOMPARE(ui.shown.size(), 1);
    QCOMPARE(ui.shown[0].caption, QStringLiteral("Pelloran"));
    QCOMPARE(ui.shown[0].icon, MessageIcon::Warning);
    QVERIFY2(ui.shown[0].text.contains(path), qPrintable(ui.shown[0].text));
    QVERIFY2(ui.shown[0].text.contains(reason), qPrintable(ui.shown[0].text));
}

void TestSettings::readOnlyFileSaysSo() {
    // A file that can be read but not written is read as usual, and a save says that
    // the file is read-only, not that it cannot be read.
    ScriptedUi ui;
    QTemporaryDir dir;
    setMode(dir.path(), 0777);  // the folder may be written, also by nobody
    const QString path = dir.filePath(QStringLiteral("Quorvane.conf"));
    writeFile(path, "[Pelloran]\nkbps=64 kbps\n");
    // Readable by everyone and writable by no one, so nobody can read it though it belongs to the
    // test's user.
    setMode(path, 0444);
    SettingsStore store(path);
    {
        AsNobody nobody;
        QCOMPARE(store.text(keys::Kbps), QStringLiteral("64 kbps"));
        // Two failed saves produce one message. The value in memory keeps the file's, so a failed
        // save does not update it.
        QVERIFY(!store.saveText(keys::Kbps, QStringLiteral("96 kbps")));
        QVERIFY(!store.saveText(keys::Kbps, QStringLiteral("80 kbps")));
        QCOMPARE(store.text(keys::Kbps), QStringLiteral("64 kbps"));
    }
    QCOMPARE(ui.shown.size(), 1);
    QVERIFY2(ui.shown[0].text.contains(QStringLiteral("the file is read-only")),
             qPrintable(ui.shown[0].text));
}

void TestSettings::reportedAgainAfterASave() {
    ScriptedUi ui;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quorvane.conf"));
    SettingsStore store(path);
    // The folder is made after the store exists but before its first read, so that read fails.
    QDir().mkpath(path);
    store.text(keys::Kbps);
    QVERIFY(!store.saveText(keys::Kbps, QStringLiteral("96 kbps")));
    QCOMPARE(ui.shown.size(), 1);
    // Put right: the save goes through, and the next failure is news again.
    QDir().rmdir(path);
    // This successful save re-arms the report, so the next failure counts as news.
    QVERIFY(store.saveText(keys::Kbps, QStringLiteral("96 kbps")));
    QCOMPARE(store.text(keys::Kbps), QStringLiteral("96 kbps"));
    QFile::remove(path);
    QDir().mkpath(path);
    QCOMPARE(store.text(keys::Kbps), QStringLiteral("96 kbps"));  // kept in memory
    QVERIFY(!store.saveText(keys::Kbps, QStringLiteral("64 kbps")));
    QVERIFY(!store.saveText(keys::Kbps, QStringLiteral("32 kbps")));
    // One report before the successful save and one after it, never one for each failed save.
    QCOMPARE(ui.shown.size(), 2);
}

// A stored value the reader cannot use is reported once, naming the key, the value
// and the default that is used instead.
void TestSettings::unusableValues_data() {
    // Rows with an empty fallback are values the reader accepts, so no report is expected for
    // them.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");      // what the typed reader gives, as text
    QTest::addColumn<QString>("fallback");  // named in the report; empty: no report
    QTest::newRow("Option=abc") << "Option"
                                << "abc"
                                << "1"
                                << "1";
    // 40000 is past 32767, the largest signed 16-bit value, so the reader falls back to 1.
    QTest::newRow("Option beyond 16 bits") << "Option"
                                           << "40000"
                                           << "1"
                                           << "1";
    QTest::newRow("Option empty") << "Option"
                                  << ""
                                  << "1"
                                  << "1";
    QTest::newRow("Option3=maybe") << "Option3"
                                   << "maybe"
                                   << "True"
                                   << "True";
    QTest::newRow("Option4=maybe") << "Option4"
                                   << "maybe"
                                   << "False"
                                   << "False";
    // 2.5 rounds half to even, to 2, and is accepted without a report.
    QTest::newRow("Option half to even") << "Option"
                                         << "2.5"
                                         << "2"
                                         << "";
    QTest::newRow("Option negative") << "Option"
                                     << "-1"
                                     << "-1"
                                     << "";
    // A number is accepted for a Boolean key: 1 reads as True.
    QTest::newRow("Option4 as a number") << "Option4"
                                         << "1"
                                         << "True"
                                         << "";
    QTest::newRow("Option3 as a word") << "Option3"
                                       << "false"
                                       << "False"
                                       << "";
}

void TestSettings::unusableValues() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, read);
    QFETCH(QString, fallback);
    ScriptedUi ui;
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Quorvane.conf")));
    // SaveSetting stores the raw text without checking it against the key's type, so an unusable
    // value can be put in the file.
    store.SaveSetting(key, stored);
    // Three reads give the same fallback each time, but only the first of them may report.
    for (int i = 0; i < 3; ++i) {
        // Chooses the typed reader from the key's spec, so Option goes through intValue and
        // Option3 and Option4 through boolValue.
        const QString got = settingSpec(key).type == SettingType::Integer
                                ? QString::number(store.intValue(key))
                                : booleanText(store.boolValue(key));
        QCOMPARE(got, read);
    }
    if (fallback.isEmpty()) {
        QVERIFY(ui.shown.isEmpty());
        return;
    }
    QCOMPARE(ui.shown.size(), 1);
    const QString text = ui.shown[0].text;
    // The report quotes the key and the stored text, and names the default in the form "default,
    // X,".
    QVERIFY2(text.contains(QLatin1Char('"') + key + QLatin1Char('"')), qPrintable(text));
    QVERIFY2(text.contains(QLatin1Char('"') + stored + QLatin1Char('"')), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("default, %1,").arg(fallback)), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Application Error")));
}

// An expected value of -1 marks text that parseBoolean rejects with an empty optional.
void TestSettings::booleans_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");  // -1: not a Boolean
    QTest::newRow("True") << "True" << 1;
    QTest::newRow("False") << "False" << 0;
    QTest::newRow("lower case") << "true" << 1;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("0") << "0" << 0;
    // -1 counts as true, like 1. Word matching ignores case, but only True and False are accepted
    // as words, so Yes fails.
    QTest::newRow("-1") << "-1" << 1;
    QTest::newRow("word") << "Yes" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestSettings::booleans() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    const std::optional<bool> value = parseBoolean(text);
    QCOMPARE(value.has_value(), expected >= 0);
    if (value) {
        QCOMPARE(*value, expected == 1);
    }
}

// parseInteger16 trims spaces and rounds halves to even: 2.5 gives 2 and 1.5 gives 2. Text that is
// not a number, or a value outside 16 bits such as 40000, gives no value.
void TestSettings::integers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("fails");
    QTest::newRow("1") << "1" << 1 << false;
    QTest::newRow("spaces") << " 2 " << 2 << false;
    QTest::newRow("half to even") << "2.5" << 2 << false;
    QTest::newRow("1.5") << "1.5" << 2 << false;
    QTest::newRow("negative") << "-1" << -1 << false;
    QTest::newRow("not a number") << "abc" << 0 << true;
    QTest::newRow("too big") << "40000" << 0 << true;
}

void TestSettings::integers() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(bool, fails);
    // When parsing fails the expected column is not checked; rows that fail carry 0 there.
    const std::optional<int> value = parseInteger16(text);
    QCOMPARE(!value.has_value(), fails);
    if (value) {
        QCOMPARE(*value, expected);
    }
}

// Runs every slot with only a core application object, no GUI.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
