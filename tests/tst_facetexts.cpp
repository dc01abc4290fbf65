// SPDX-License-Identifier: GPL-3.0-or-later
// Bit rates and times into a song typed in the window and given to pelloran-convert:
// each text is taken, or refused, alike by both, and taken as the same value.
#include "cli/cliargs.h"
#include "faketools.h"
#include "gui/ringtonegroup.h"
#include "mp3fixtures.h"
#include "scopedenv.h"
#include "windowfixture.h"

#include <QAbstractSpinBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

class TestFaceTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void bitRates_data();
    void bitRates();
    void fallbackRateOnlyWhereNeeded();
    void songTimes_data();
    void songTimes();

private:
    // The folder lives for the whole test case, so song_ stays valid for every row of bitRates,
    // and fallbackRateOnlyWhereNeeded also writes its WAV file into it.
    QTemporaryDir songs_;
    QString song_;
};

void TestFaceTexts::initTestCase() {
    QVERIFY(songs_.isValid());
    // The song is made once here and shared by every row and test that converts, rather than being
    // rebuilt for each data row.
    song_ = songs_.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(song_, Mp3Kind::Cbr128, 2.0));
}

void TestFaceTexts::bitRates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rate");  // what the encoder is given; empty: refused
    // Each accepted text is turned into a bare number followed by "k": the unit is dropped, case
    // and spaces do not matter, and a leading zero goes ("048 kbps" becomes "48k").
    QTest::newRow("list entry") << "128 kbps"
                                << "128k";
    QTest::newRow("encoder form") << "320k"
                                  << "320k";
    QTest::newRow("bare number") << "96"
                                 << "96k";
    QTest::newRow("letter case and spaces") << " 64 KBPS "
                                            << "64k";
    QTest::newRow("no space before the unit") << "8kbps"
                                              << "8k";
    QTest::newRow("leading zero") << "048 kbps"
                                  << "48k";
    // A well-formed rate that the list does not offer is refused, so the check compares against
    // the list and not only against the text's form.
    QTest::newRow("a rate the list does not offer") << "100k"
                                                    << "";
    QTest::newRow("not offered, bare") << "100"
                                       << "";
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("above the list") << "321 kbps"
                                    << "";
    QTest::newRow("fraction") << "128.5 kbps"
                              << "";
    // A text shaped like an encoder option must be refused, so that it never reaches the encoder's
    // argument list.
    QTest::newRow("an encoder option") << "-filter_complex"
                                       << "";
    QTest::newRow("other unit") << "128 mbps"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestFaceTexts::bitRates() {
    QFETCH(QString, text);
    QFETCH(QString, rate);

    // pelloran-convert --bitrate TEXT
    QString error;
    const std::optional<CliOptions> options =
        parseCliArguments({QStringLiteral("--bitrate"), text, QStringLiteral("a")}, &error);
    if (rate.isEmpty()) {
        QVERIFY(!options);
        // The refusal quotes the text exactly as it was given, with its spaces and letter case.
        QCOMPARE(error, QStringLiteral("unknown bit rate \"%1\"").arg(text));
    } else {
        QVERIFY2(options, qPrintable(error));
        // Giving an explicit rate chooses a constant rate rather than the input file's own rate.
        QVERIFY(!options->sameBitRate);
        QCOMPARE(options->bitRate, rate);
    }

    // The window: the text in the bit-rate box, "Use this constant bit rate" chosen,
    // Start Converting pressed; the encoder notes what it is given.
    RunFolders r;
    QTemporaryDir tools;
    const QString noted = tools.filePath(QStringLiteral("arguments"));
    // For this scope the window's encoder is a script that writes each argument on its own line
    // into the "arguments" file and then copies $tiny to $out, so the run succeeds and its
    // arguments can be read back.
    const ScopedEnvironment ffmpeg(
        "PELLORAN_FFMPEG",
        scriptedEncoder(tools.path(), QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n"
                                                     "cp \"$tiny\" \"$out\"")
                                          .arg(noted)));
    // The settings are saved before open(), so the window starts with the constant-rate option
    // chosen and the text already in the bit-rate box.
    r.f.store.SaveSetting(keys::BitRateOption, QStringLiteral("2"));
    r.f.store.SaveSetting(keys::Kbps, text);
    MainWindow& w = r.f.open();
    w.addPaths({song_});
    QVERIFY(r.f.convert());
    const QStringList shown = r.f.ui.messages();
    // A message is expected whether the text is taken or refused, so an empty list means convert()
    // reported nothing at all.
    QVERIFY(!shown.isEmpty());
    const QString refusal = QStringLiteral(
                                "The bit rate \"%1\" cannot be used: it must be one of the rates "
                                "in the list, for example \"128 kbps\".")
                                .arg(text);
    if (rate.isEmpty()) {
        // When the text is refused, the refusal is the only message and no arguments file exists,
        // which shows that the encoder never ran.
        QCOMPARE(shown, QStringList{refusal});
        QVERIFY(!QFile::exists(noted));
        return;
    }
    QVERIFY2(!shown.contains(refusal), qPrintable(shown.join(QLatin1Char('|'))));
    QFile arguments(noted);
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    // Splitting on newlines leaves an empty last entry after the final line; that does not matter,
    // because only the entry after "-ab" is read.
    const QStringList given = QString::fromUtf8(arguments.readAll()).split(QLatin1Char('\n'));
    const qsizetype at = given.indexOf(QStringLiteral("-ab"));
    // This guard comes before given[at + 1] is indexed, so a missing "-ab", or one at the very
    // end, fails the check instead of reading past the list.
    QVERIFY2(at >= 0 && at + 1 < given.size(), qPrintable(given.join(QLatin1Char(' '))));
    QCOMPARE(given[at + 1], rate);
}

// Under "Use same bit rate as input file" the rate in the greyed-out box is only
// the fallback of files whose own rate cannot be read: one that is no rate stops
// none of the others, and fails only the files that would need it, saying why.
void TestFaceTexts::fallbackRateOnlyWhereNeeded() {
    RunFolders r;
    QTemporaryDir tools;
    const ScopedEnvironment ffmpeg(
        "PELLORAN_FFMPEG", scriptedEncoder(tools.path(), QStringLiteral("cp \"$tiny\" \"$out\"")));
    // A WAV file has no bit rate ExifTool can read.
    const QString wav = songs_.filePath(QStringLiteral("plain.wav"));
    // This WAV is made with the system ffmpeg, not the scripted one. Its input is the null device
    // so that it cannot wait for keys, and it is allowed up to 60 seconds.
    QProcess make;
    make.setStandardInputFile(QProcess::nullDevice());
    make.start(QStringLiteral("ffmpeg"),
               {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=1", wav});
    QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
    // Option "1" takes each file's own rate. "100 kbps" is a text that bitRates refuses, so it is
    // only a fallback that cannot be used.
    r.f.store.SaveSetting(keys::BitRateOption, QStringLiteral("1"));
    r.f.store.SaveSetting(keys::Kbps, QStringLiteral("100 kbps"));
    MainWindow& w = r.f.open();
    w.addPaths({song_, wav});
    QVERIFY(r.f.convert());
    const QString shown = r.f.ui.messages().join(QLatin1Char('|'));
    QVERIFY2(!shown.contains(QStringLiteral("cannot be used: it must be one of the rates in the "
                                            "list, for example \"128 kbps\".")),
             qPrintable(shown));
    // The MP3 has a readable rate, so it converts despite the unusable fallback, while the WAV has
    // none and is the only file that fails.
    QVERIFY2(QFile::exists(r.out(QStringLiteral("song.m4r"))), qPrintable(shown));
    QVERIFY2(!QFile::exists(r.out(QStringLiteral("plain.m4r"))), qPrintable(shown));
    // The reason names the fallback in its normalised form, "100k", not as the text was typed.
    QVERIFY2(shown.contains(QStringLiteral("its own bit rate could not be read, and the bit rate "
                                           "\"100k\" given for such files cannot be used")),
             qPrintable(shown));
}

void TestFaceTexts::songTimes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");  // -1: refused
    QTest::newRow("seconds") << "75" << 75.0;
    QTest::newRow("fraction") << "75.5" << 75.5;
    QTest::newRow("a fraction alone") << ".5" << 0.5;
    QTest::newRow("point without tenths") << "12." << 12.0;
    // Each colon-separated part is multiplied up: "1:15" is 1 × 60 + 15 = 75 seconds.
    QTest::newRow("m:ss") << "1:15" << 75.0;
    QTest::newRow("m:ss.s") << "1:15.5" << 75.5;
    // A single-digit seconds part is accepted: 2 × 60 + 5 = 125.
    QTest::newRow("m:s") << "2:5" << 125.0;
    // 1 × 3600 + 2 × 60 + 3 = 3723.
    QTest::newRow("h:mm:ss") << "1:02:03" << 3723.0;
    QTest::newRow("spaces around") << " 0:07 " << 7.0;
    QTest::newRow("negative") << "-5" << -1.0;
    // The part after the last colon must stay at 59 or below, and so must the minutes once hours
    // are given.
    QTest::newRow("seconds past 59") << "1:75" << -1.0;
    QTest::newRow("minutes past 59 after hours") << "1:60:00" << -1.0;
    QTest::newRow("a word") << "soon" << -1.0;
    QTest::newRow("units") << "1m5s" << -1.0;
    QTest::newRow("colon only after") << "1:" << -1.0;
    QTest::newRow("empty") << "" << -1.0;
    // Four hundred nines are all digits, but the row expects them to be refused rather than to
    // wrap or become infinite.
    QTest::newRow("beyond what a number holds") << QString(400, QLatin1Char('9')) << -1.0;
}

void TestFaceTexts::songTimes() {
    QFETCH(QString, text);
    QFETCH(double, seconds);

    // pelloran-convert --start TEXT
    QString error;
    const std::optional<CliOptions> options =
        parseCliArguments({QStringLiteral("--start"), text, QStringLiteral("a")}, &error);
    if (seconds < 0) {
        QVERIFY(!options);
        // Only the start of the message is fixed, so the rest of its wording can change without
        // failing this check.
        QVERIFY2(error.startsWith(QStringLiteral("--start takes \"best\" or a time")),
                 qPrintable(error));
    } else {
        QVERIFY2(options && options->section, qPrintable(error));
        QVERIFY(!options->section->bestStart);
        QCOMPARE(options->section->start, seconds);
    }

    // The window's Start field, on a song of two hours: the text put in and Enter
    // pressed.
    RingtoneGroup group;
    SongWaveform song;
    // At two hours, the song is longer than every accepted value in the table (at most 3723 s), so
    // a start is never refused for lying past the song's end.
    song.seconds = 7200;
    // One peak for each step of peaksPerSecond across the whole song, so the waveform covers all
    // 7200 seconds.
    song.peaks.fill(0.5f, int(song.seconds * song.peaksPerSecond));
    group.setWaveform(song);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));
    auto* field = group.findChild<QAbstractSpinBox*>(QStringLiteral("startBox"));
    QVERIFY(field);
    QLineEdit* edit = field->findChild<QLineEdit*>();
    QVERIFY(edit);
    const double before = group.section().start;
    // The earlier start must differ from the expected value, so that an accepted text shows up as
    // a change; for refused rows the value is -1, which the start cannot be.
    QVERIFY(before != seconds);
    field->setFocus();
    edit->setText(text);
    // Return on the spin box commits the text. A refused text leaves the start as it was before,
    // as the comparison below expects.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(group.section().start, seconds < 0 ? before : seconds);
}

QTEST_MAIN(TestFaceTexts)
#include "tst_facetexts.moc"
