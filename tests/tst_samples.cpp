// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/paths.h"
#include "core/settings.h"
#include "gui/samples.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelloran;

class TestSamples : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each *_data slot fills a row table, and Qt Test runs the matching slot once per row, with
    // QFETCH reading that row's columns.
    void roundTrip_data();
    void roundTrip();
    void scrambledForm();
    void recording_data();
    void recording();
    void folderWhenRecordStale_data();
    void folderWhenRecordStale();
};

void TestSamples::roundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("paths") << "/usr/lib/pelloran/Samples/a.mp3|/usr/lib/pelloran/Samples/b c.mp3";
    QTest::newRow("non-latin") << "/home/ユーザー/Samples/Мелодия ♫.mp3";
    QString latin;
    // Starts at 1, so the row covers every code from 1 to 255 except 0.
    for (int c = 1; c < 256; ++c) {
        latin += QChar(c);
    }
    QTest::newRow("codes 1 to 255") << latin;
    QTest::newRow("longer than 32767") << QString(40000, QLatin1Char('x'));
    QTest::newRow("empty") << "";
}

void TestSamples::roundTrip() {
    QFETCH(QString, text);
    // The text must come back unchanged both straight from UnscrambleText and after a trip through
    // a real settings file.
    const QString scrambled = ScrambleText(text, snapshotKey());
    QCOMPARE(UnscrambleText(scrambled, snapshotKey()), text);
    // And through the settings file.
    QTemporaryDir dir;
    // The QTemporaryDir is deleted with its contents when the slot returns, so each row writes a
    // fresh settings file.
    SettingsStore store(dir.filePath(QStringLiteral("Quorvane.conf")));
    store.SaveSetting(keys::Snapshot, scrambled);
    QCOMPARE(UnscrambleText(store.GetSetting(keys::Snapshot, QString()), snapshotKey()), text);
}

void TestSamples::scrambledForm() {
    const QString s = ScrambleText(QStringLiteral("aaaaaaaaaa"), QStringLiteral("tarnwick"));
    QCOMPARE(s.size(), 10);
    // The first output char is the sum of text char and key char: 'a' (97) plus 't' (116) gives
    // 213.
    QCOMPARE(s[0].unicode(), ushort('a' + 't'));
    // The key here has eight chars, so the ninth output char reuses the first key char and equals
    // the first output char.
    QCOMPARE(s[8], s[0]);  // the key starts over after 8
    QCOMPARE(s[9], s[1]);
    // Even input chars at 0xFF must scramble to codes 1 to 255, so the sum is kept inside that
    // range.
    for (const QChar c : ScrambleText(QString(300, QChar(0xFF)), snapshotKey())) {
        QVERIFY(c.unicode() >= 1 && c.unicode() <= 255);
    }
    // A value that ScrambleText never produced still unscrambles to one char per input char.
    QCOMPARE(UnscrambleText(QStringLiteral("False"), snapshotKey()).size(), 5);
}

void TestSamples::recording_data() {
    QTest::addColumn<QStringList>("files");
    QTest::newRow("no Samples folder") << QStringList{};
    QTest::newRow("two files, any extension") << QStringList{"b.mp3", "notes.txt", "A.mp3"};
}

void TestSamples::recording() {
    QFETCH(QStringList, files);
    QTemporaryDir program;
    SettingsStore store(program.filePath(QStringLiteral("Quorvane.conf")));
    // The settings store is set globally so RecordSampleFiles writes into this file; it is cleared
    // before returning because store is destroyed then.
    setSettingsStore(&store);
    SetProgramFolder(program.path());
    if (!files.isEmpty()) {
        QDir(program.path()).mkdir(QStringLiteral("Samples"));
        // The subfolder is not in the expected list, so only plain files directly in Samples are
        // recorded.
        QDir(program.path()).mkpath(QStringLiteral("Samples/sub"));
        for (const QString& f : files) {
            // Opening for writing creates an empty file, and the temporary QFile closes it at
            // once.
            QFile(program.filePath(QStringLiteral("Samples/") + f)).open(QIODevice::WriteOnly);
        }
    }
    RecordSampleFiles();
    const QString text =
        UnscrambleText(store.GetSetting(keys::Snapshot, QStringLiteral("absent")), snapshotKey());
    QStringList expected;
    QStringList sorted = files;
    // The expected order is case-insensitive, so "A.mp3" comes before "b.mp3" and "notes.txt".
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    for (const QString& f : sorted) {
        expected << program.path() + QStringLiteral("/Samples/") + f;
    }
    QCOMPARE(recordedSamplePaths(text), expected);
    // Global state is reset so later rows and slots do not see a folder or store that has been
    // deleted.
    SetProgramFolder(QString());
    setSettingsStore(nullptr);
}

// When none of the recorded files exists any more and the Samples folder holds files,
// those are loaded instead; the record stays as it was written.
void TestSamples::folderWhenRecordStale_data() {
    QTest::addColumn<QStringList>("recorded");  // relative to the scratch folder
    QTest::addColumn<QStringList>("samples");   // files in the Samples folder
    QTest::addColumn<QStringList>("loaded");    // relative
    QTest::newRow("program moved")
        << QStringList{"old/Samples/a.mp3", "old/Samples/b.mp3"} << QStringList{"a.mp3", "b.mp3"}
        << QStringList{"program/Samples/a.mp3", "program/Samples/b.mp3"};
    // An empty record counts as stale, so the folder contents are loaded.
    QTest::newRow("empty record") << QStringList{} << QStringList{"a.mp3"}
                                  << QStringList{"program/Samples/a.mp3"};
    // One recorded path exists, so the whole record is kept, including the missing file, and the
    // unrecorded new.mp3 is left out.
    QTest::newRow("one recorded file still there")
        << QStringList{"old/Samples/gone.mp3", "program/Samples/a.mp3"}
        << QStringList{"a.mp3", "new.mp3"}
        << QStringList{"old/Samples/gone.mp3", "program/Samples/a.mp3"};
    // With nothing in Samples, the stale record is still returned.
    QTest::newRow("no samples to record instead")
        << QStringList{"old/Samples/a.mp3"} << QStringList{} << QStringList{"old/Samples/a.mp3"};
}

void TestSamples::folderWhenRecordStale() {
    QFETCH(QStringList, recorded);
    QFETCH(QStringList, samples);
    QFETCH(QStringList, loaded);
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Quorvane.conf")));
    setSettingsStore(&store);
    // The program folder sits under the scratch dir, so the "old/…" paths point outside it.
    SetProgramFolder(dir.filePath(QStringLiteral("program")));
    QDir(dir.path()).mkpath(QStringLiteral("program/Samples"));
    for (const QString& f : samples) {
        QFile(dir.filePath(QStringLiteral("program/Samples/") + f)).open(QIODevice::WriteOnly);
    }
    const auto absolute = [&](const QStringList& paths) {
        QStringList full;
        for (const QString& p : paths) {
            full << dir.filePath(p);
        }
        return full;
    };
    store.SaveSetting(keys::Snapshot,
                      ScrambleText(absolute(recorded).join(QLatin1Char('|')), snapshotKey()));
    QCOMPARE(samplePathsToLoad(), absolute(loaded));
    // Checks that loading left the stored record as it was written.
    QCOMPARE(recordedSamplePaths(
                 UnscrambleText(store.GetSetting(keys::Snapshot, QString()), snapshotKey())),
             absolute(recorded));
    SetProgramFolder(QString());
    setSettingsStore(nullptr);
}

QTEST_GUILESS_MAIN(TestSamples)
#include "tst_samples.moc"
