#include "convert/bitrate.h"
#include "faketools.h"
#include "mp3fixtures.h"
#include "scriptedui.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

class TestBitRate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void choices();
    void constantBitRate_data();
    void constantBitRate();
    void parseReport_data();
    void parseReport();
    void realReports_data();
    void realReports();
    void fallbacks_data();
    void fallbacks();

private:
    QTemporaryDir dir_;
    QString exiftool_;
};

void TestBitRate::initTestCase() {
    exiftool_ = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    QVERIFY2(!exiftool_.isEmpty(), "exiftool is needed (libimage-exiftool-perl)");
}

void TestBitRate::choices() {
    const QStringList& rates = bitRateChoices();
    QCOMPARE(rates.size(), 18);
    QCOMPARE(rates.first(), QStringLiteral("320 kbps"));
    QCOMPARE(rates[6], QStringLiteral("128 kbps"));
    QCOMPARE(rates.last(), QStringLiteral("8 kbps"));
}

// A rate text as the list shows it or the user types it; a bare number is kbit/s.
// Texts that are no rate give none: the run refuses them.
void TestBitRate::constantBitRate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: no rate
    QTest::newRow("list entry") << "128 kbps"
                                << "128k";
    QTest::newRow("upper case and spaces") << " 64 KBPS "
                                           << "64k";
    QTest::newRow("bare number") << "128"
                                 << "128k";
    QTest::newRow("no space before unit") << "128kbps"
                                          << "128k";
    QTest::newRow("encoder form") << "96k"
                                  << "96k";
    QTest::newRow("lowest entry") << "8 kbps"
                                  << "8k";
    QTest::newRow("highest") << "320"
                             << "320k";
    QTest::newRow("leading zero") << "096 kbps"
                                  << "96k";
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("above 320") << "321 kbps"
                               << "";
    QTest::newRow("far above") << "128000"
                               << "";
    QTest::newRow("not a number") << "abc"
                                  << "";
    QTest::newRow("encoder option") << "-filter_complex"
                                    << "";
    QTest::newRow("negative") << "-128"
                              << "";
    QTest::newRow("fraction") << "128.5 kbps"
                              << "";
    QTest::newRow("other unit") << "128 mbps"
                                << "";
    QTest::newRow("two numbers") << "128 64"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestBitRate::constantBitRate() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QString> rate = pelloran::constantBitRate(text);
    QCOMPARE(rate.value_or(QString()), expected);
    if (rate) {
        QCOMPARE(pelloran::getBitRate(text), expected);
    }
}

void TestBitRate::parseReport_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("expected");
    QTest::newRow("LF lines") << "File Name                       : a.mp3\n"
                                 "Audio Bitrate                   : 128 kbps\n"
                                 "Sample Rate                     : 44100\n"
                              << "128";
    QTest::newRow("CRLF lines") << "Audio Bitrate                   : 192 kbps\r\nX : y\r\n"
                                << "192";
    QTest::newRow("later line wins") << "Audio Bitrate : 128 kbps\nAudio Bitrate : 320 kbps\n"
                                     << "320";
    QTest::newRow("fraction") << "Audio Bitrate                   : 18.9 kbps\n"
                              << "18.9";
    QTest::newRow("none") << "File Name : notes.txt\nLine Count : 1\n"
                          << "";
    QTest::newRow("case matters") << "audio bitrate : 128 kbps\n"
                                  << "";
    QTest::newRow("no colon") << "Audio Bitrate 128 kbps\n"
                              << "";
    QTest::newRow("failure text") << "Failed to create process, check the path of the command line."
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestBitRate::parseReport() {
    QFETCH(QString, report);
    QFETCH(QString, expected);
    QCOMPARE(parseAudioBitrate(report), expected);
}

void TestBitRate::realReports_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");  // a regular expression for the result
    QTest::newRow("CBR 128 with ID3v2") << int(Mp3Kind::Cbr128) << "^128k$";
    QTest::newRow("ID3v1 96") << int(Mp3Kind::Id3v1) << "^96k$";
    QTest::newRow("cover picture 192") << int(Mp3Kind::Cover) << "^192k$";
    QTest::newRow("mono 64") << int(Mp3Kind::Mono) << "^64k$";
    QTest::newRow("VBR average") << int(Mp3Kind::Vbr) << "^\\d+(\\.\\d+)?k$";
    QTest::newRow("MPEG-2.5 8 kHz") << int(Mp3Kind::LowRate) << "^\\d+k$";
    QTest::newRow("very short") << int(Mp3Kind::VeryShort) << "^128k$";
    QTest::newRow("empty file: fallback") << int(Mp3Kind::Empty) << "^56k$";
    QTest::newRow("not audio: fallback") << int(Mp3Kind::NotAudio) << "^56k$";
}

void TestBitRate::realReports() {
    QFETCH(int, kind);
    QFETCH(QString, expected);
    ScriptedUi ui;
    const QString path = dir_.filePath(QStringLiteral("in %1.mp3").arg(kind));
    QVERIFY(makeMp3(path, Mp3Kind(kind)));
    const QString rate = getAudioBitRate(exiftool_, path, QStringLiteral("56 kbps"));
    QVERIFY2(QRegularExpression(expected).match(rate).hasMatch(), qPrintable(rate));
    QVERIFY(ui.shown.isEmpty());
}

void TestBitRate::fallbacks_data() {
    QTest::addColumn<QString>("probe");  // script body; empty: no such program
    QTest::newRow("probe missing") << "";
    QTest::newRow("probe prints nothing") << "exit 0";
    QTest::newRow("probe fails") << "echo 'Error: File not found' >&2; exit 1";
    QTest::newRow("empty rate") << "echo 'Audio Bitrate : kbps'";
}

void TestBitRate::fallbacks() {
    QFETCH(QString, probe);
    ScriptedUi ui;
    QTemporaryDir tools;
    const QString exiftool = probe.isEmpty()
                                 ? tools.filePath(QStringLiteral("exiftool"))
                                 : writeScript(tools.path(), QStringLiteral("exiftool"), probe);
    QCOMPARE(getAudioBitRate(exiftool, QStringLiteral("/music/a.mp3"), QStringLiteral("96 kbps")),
             QStringLiteral("96k"));
    QVERIFY(ui.shown.isEmpty());
}

QTEST_GUILESS_MAIN(TestBitRate)
#include "tst_bitrate.moc"
