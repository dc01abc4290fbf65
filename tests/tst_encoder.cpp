#include "convert/bitrate.h"
#include "convert/encoder.h"
#include "convert/paths.h"
#include "convert/process.h"
#include "convert/tools.h"
#include "faketools.h"
#include "mp3fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

namespace {}  // namespace

class TestEncoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void arguments();
    void pathsNeverOptions_data();
    void pathsNeverOptions();
    void refusedTargets_data();
    void refusedTargets();
    void failedEncodeKeepsEarlierResult();
    void convertRealFiles_data();
    void convertRealFiles();
    void brokenInputs_data();
    void brokenInputs();
    void errorLine_data();
    void errorLine();

private:
    QTemporaryDir dir_;
    std::unique_ptr<ToolSession> tools_;
};

void TestEncoder::initTestCase() {
    QString problem;
    tools_ = ToolSession::provision(&problem);
    QVERIFY2(tools_, qPrintable(problem));
}

void TestEncoder::arguments() {
    QCOMPARE(encoderArguments(QStringLiteral("/music/song.mp3"), QStringLiteral("/out/song.m4r"),
                              QStringLiteral("128k"), QStringLiteral("aac")),
             (QStringList{"-nostdin", "-i", "file:/music/song.mp3", "-vn", "-ac", "1", "-ab",
                          "128k", "-f", "mp4", "-acodec", "aac", "-y", "file:/out/song.m4r"}));
}

void TestEncoder::pathsNeverOptions_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("leading dash") << "-y.mp3";
    QTest::newRow("colon") << "http:evil.mp3";
    QTest::newRow("space and quotes") << "my \"best\" 'song'.mp3";
    QTest::newRow("newline") << "two\nlines.mp3";
    QTest::newRow("non-latin") << "Песня 歌.mp3";
}

void TestEncoder::pathsNeverOptions() {
    QFETCH(QString, path);
    const QString arg = encoderPathArgument(path);
    QVERIFY(arg.startsWith(QStringLiteral("file:/")));
    QVERIFY(arg.endsWith(QLatin1Char('/') + path));
}

void TestEncoder::refusedTargets_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("reason");
    QTest::newRow("same path") << "song.m4r"
                               << "song.m4r" << kReplacesInput;
    QTest::newRow("same file other spelling") << "song.m4r"
                                              << "./sub/../song.m4r" << kReplacesInput;
    QTest::newRow("no save option") << "song.mp3"
                                    << "" << kNoSaveOption;
    QTest::newRow("missing folder") << "song.mp3"
                                    << "nowhere/song.m4r"
                                    << "does not exist";
}

void TestEncoder::refusedTargets() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, reason);
    QTemporaryDir d;
    QDir(d.path()).mkdir(QStringLiteral("sub"));
    QFile(d.filePath(QStringLiteral("song.m4r"))).open(QIODevice::WriteOnly);
    const QString in = d.filePath(input);
    const QString out = output.isEmpty() ? QString() : d.filePath(output);
    OutputTarget t = prepareOutput(in, out);
    QVERIFY(!t.ok());
    QVERIFY2(t.failure.contains(reason), qPrintable(t.failure));
    QVERIFY(t.tempPath.isEmpty());
    QCOMPARE(filesIn(d.path()), QStringList{QStringLiteral("song.m4r")});
}

void TestEncoder::failedEncodeKeepsEarlierResult() {
    QTemporaryDir d;
    const QString out = d.filePath(QStringLiteral("song.m4r"));
    QFile f(out);
    f.open(QIODevice::WriteOnly);
    f.write("earlier result");
    f.close();
    OutputTarget t = prepareOutput(d.filePath(QStringLiteral("song.mp3")), out);
    QVERIFY(t.ok());
    QVERIFY(QFileInfo(t.tempPath).fileName().startsWith(QStringLiteral(".song.m4r.")));
    RunResult failed;
    failed.started = true;
    failed.exitCode = 1;
    failed.errorOutput = "file:/x/song.mp3: Invalid data found when processing input\n";
    QCOMPARE(finishOutput(t, failed), QStringLiteral("Invalid data found when processing input"));
    QCOMPARE(fileContents(out), QByteArray("earlier result"));
    QCOMPARE(filesIn(d.path()), QStringList{QStringLiteral("song.m4r")});

    // Exit 0 without any audio written is no success either.
    OutputTarget empty = prepareOutput(d.filePath(QStringLiteral("song.mp3")), out);
    RunResult ok;
    ok.started = true;
    QCOMPARE(finishOutput(empty, ok), QStringLiteral("the encoder wrote no audio"));
    QCOMPARE(fileContents(out), QByteArray("earlier result"));
}

void TestEncoder::convertRealFiles_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("cover picture") << int(Mp3Kind::Cover) << "cover art.mp3";
    QTest::newRow("VBR") << int(Mp3Kind::Vbr) << "vbr.mp3";
    QTest::newRow("ID3v1") << int(Mp3Kind::Id3v1) << "-leading dash.mp3";
    QTest::newRow("mono") << int(Mp3Kind::Mono) << "it's \"mono\".mp3";
    QTest::newRow("8 kHz") << int(Mp3Kind::LowRate) << "Низкий: 8k.mp3";
    QTest::newRow("very short") << int(Mp3Kind::VeryShort) << "blip.MP3";
}

void TestEncoder::convertRealFiles() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    const QString in = dir_.filePath(name);
    QVERIFY(makeMp3(in, Mp3Kind(kind), 2.0));
    const QByteArray before = fileContents(in);
    const QString out = NormalizeBackslashes(GetFolderOfPath(in) + QLatin1Char('/') +
                                             RemoveExtension(name) + QStringLiteral(".m4r"));
    const QString rate = getAudioBitRate(tools_->exiftool(), in, QStringLiteral("128 kbps"));
    OutputTarget t = prepareOutput(in, out);
    QVERIFY(t.ok());
    const RunResult run =
        RunAndWait(tools_->ffmpeg(), encoderArguments(in, t.tempPath, rate, tools_->aacEncoder()),
                   nullptr, {}, 0, 1);
    const QString reason = finishOutput(t, run);
    QVERIFY2(reason.isEmpty(), qPrintable(reason + QString::fromLocal8Bit(run.errorOutput)));
    const ProbeInfo probe = ffprobe(out);
    QVERIFY(probe.ok);
    QCOMPARE(probe.audioStreams, 1);
    QCOMPARE(probe.otherStreams, 0);
    QCOMPARE(probe.codec, QStringLiteral("aac"));
    QCOMPARE(probe.channels, 1);
    QVERIFY(probe.format.contains(QStringLiteral("mp4")));
    QCOMPARE(fileContents(in), before);
}

void TestEncoder::brokenInputs_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("empty") << int(Mp3Kind::Empty);
    QTest::newRow("truncated") << int(Mp3Kind::Truncated);
    QTest::newRow("not audio") << int(Mp3Kind::NotAudio);
}

void TestEncoder::brokenInputs() {
    QFETCH(int, kind);
    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("broken.mp3"));
    QVERIFY(makeMp3(in, Mp3Kind(kind)));
    OutputTarget t = prepareOutput(in, d.filePath(QStringLiteral("broken.m4r")));
    const RunResult run =
        RunAndWait(tools_->ffmpeg(),
                   encoderArguments(in, t.tempPath, QStringLiteral("128k"), tools_->aacEncoder()),
                   nullptr, {}, 0, 1);
    QVERIFY(!run.succeeded());
    const QString reason = finishOutput(t, run);
    QVERIFY(!reason.isEmpty());
    QVERIFY(!reason.contains(QLatin1Char('\n')));
    QCOMPARE(filesIn(d.path()), QStringList{QStringLiteral("broken.mp3")});
}

void TestEncoder::errorLine_data() {
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file prefix cut")
        << QByteArray("x\nfile:/a: b.mp3: Invalid argument\n") << "Invalid argument";
    QTest::newRow("skips conversion failed")
        << QByteArray("Unknown encoder 'libvo_aacenc'\nConversion failed!\n")
        << "Unknown encoder 'libvo_aacenc'";
    QTest::newRow("carriage returns") << QByteArray("size=1\rsize=2\rDisk full\r\n") << "Disk full";
    QTest::newRow("nothing") << QByteArray("\n\n") << "";
}

void TestEncoder::errorLine() {
    QFETCH(QByteArray, stderrText);
    QFETCH(QString, expected);
    QCOMPARE(lastErrorLine(stderrText), expected);
}

QTEST_GUILESS_MAIN(TestEncoder)
#include "tst_encoder.moc"
