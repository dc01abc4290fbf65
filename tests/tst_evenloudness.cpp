// SPDX-License-Identifier: GPL-3.0-or-later
// "Even out loudness" on material that is hard to even out, through the terminal
// program and the real ffmpeg: every result is read by ffmpeg's own meter, and
// holds its true peak at or below -1 dBTP and its target within half a unit, or
// says why not.
#include "environment.h"
#include "faketools.h"
#include "loudnessmeter.h"
#include "mp3fixtures.h"
#include "scopedenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace pelloran::testing;

class TestEvenLoudness : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { environment_.start(); }
    void cleanup() { environment_.finish(); }
    void materials_data();
    void materials();
    void everyRate_data();
    void everyRate();
    void hotMasterSection_data();
    void hotMasterSection();
    void failedEncodeAgainKeepsTheFirst();
    void wholeSongOverFullScale_data();
    void wholeSongOverFullScale();

private:
    EnvironmentCheck environment_;
    QTemporaryDir folder_;
};

void TestEvenLoudness::initTestCase() {
    QVERIFY(folder_.isValid());
}

void TestEvenLoudness::materials_data() {
    QTest::addColumn<QString>("source");  // ffmpeg's lavfi source
    QTest::addColumn<QString>("file");    // the input's name: its ending sets its kind
    QTest::addColumn<double>("target");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expect");  // "": the target or the peaks' warning; "target":
                                          // the target itself; else a warning

    const QStringList section{"--start", "0", "--length", "20", "--fade-out", "1"};
    // Hits of noise over a quiet tone: peaks far above the loudness.
    const QString bursts = QStringLiteral(
        "aevalsrc=0.8*(random(0)*2-1)*lt(mod(t\\,0.5)\\,0.03)+0.05*sin(2*PI*220*t):s=44100:d=30");
    // A quiet drum loop: decaying low thumps with sharp clicks.
    const QString drums = QStringLiteral(
        "aevalsrc=0.3*exp(-40*mod(t\\,0.5))*sin(2*PI*60*t)+0.05*(random(0)-0.5)*"
        "exp(-80*mod(t\\,0.25)):s=44100:d=30");
    QTest::newRow("noise-burst chorus, -14") << bursts << "bursts.mp3" << -14.0 << section << "";
    for (const double target : {-16.0, -14.0, -12.0, -10.0}) {
        QTest::addRow("quiet drums, %g", target) << drums << "drums.mp3" << target << section << "";
    }
    QTest::newRow("sine, 0 LUFS") << "sine=f=1000:sample_rate=44100:d=30"
                                  << "sine.mp3" << 0.0 << section << "";
    QTest::newRow("square wave, -14") << "aevalsrc=0.3*(2*lt(mod(t*220\\,1)\\,0.5)-1):s=44100:d=30"
                                      << "square.wav" << -14.0 << section << "";
    // Half the range taken by a DC offset: once it is gone, the target is met.
    QTest::newRow("DC offset, -14") << "aevalsrc=0.5+0.2*sin(2*PI*200*t):s=44100:d=30"
                                    << "offset.wav" << -14.0 << section << "target";
    QTest::newRow("noise at 64k, -14") << "anoisesrc=a=0.3:c=white:r=44100:d=30"
                                       << "noise.mp3" << -14.0
                                       << (QStringList(section) << "--bitrate"
                                                                << "64k")
                                       << "";
    QTest::newRow("silence") << "anullsrc=r=44100:cl=stereo:d=30"
                             << "silence.mp3" << -14.0 << section << "the section is silent";
    QTest::newRow("hiss at -60 LUFS") << "anoisesrc=a=0.0012:c=white:r=44100:d=30"
                                      << "hiss.wav" << -14.0 << section << "hiss may be heard";
    // Fades count in the gain: the section as it sounds meets the target.
    const QString tune = QStringLiteral(
        "aevalsrc=0.2*sin(2*PI*220*t)+0.1*sin(2*PI*330*t)+0.05*sin(2*PI*440*t):s=44100:d=30");
    QTest::newRow("3 s clip with fades")
        << tune << "clip.mp3" << -14.0
        << QStringList{"--start", "2", "--length", "3", "--fade-in", "1", "--fade-out", "1"}
        << "target";
    QTest::newRow("10 s with fades of 2 and 3 s")
        << tune << "faded.mp3" << -14.0
        << QStringList{"--start", "5", "--length", "10", "--fade-in", "2", "--fade-out", "3"}
        << "target";
}

void TestEvenLoudness::materials() {
    QFETCH(QString, source);
    QFETCH(QString, file);
    QFETCH(double, target);
    QFETCH(QStringList, options);
    QFETCH(QString, expect);
    const QString input = folder_.filePath(file);
    if (!QFile::exists(input)) {
        QStringList make{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
        if (file.endsWith(QLatin1String(".mp3"))) {
            make << "-ac"
                 << "2"
                 << "-b:a"
                 << "192k";
        } else {
            make << "-ac"
                 << "1";
        }
        QCOMPARE(runTool(QStringLiteral("ffmpeg"), make << input), 0);
    }
    QTemporaryDir out;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"),
            QStringList{"--output-folder", out.path(), "--loudness", QString::number(target)}
                << options << input);
    QVERIFY(p.waitForFinished(180000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    const QString errors = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 0, qPrintable(said + errors));
    const QString result = out.filePath(QFileInfo(file).completeBaseName() + ".m4r");
    const MeterReading m = ffmpegMeter(result);
    QVERIFY(m.ok);
    qInfo().noquote() << said << "| ffmpeg reads" << (m.lufs ? *m.lufs : -HUGE_VAL) << "LUFS,"
                      << (m.truePeakDbtp ? *m.truePeakDbtp : -HUGE_VAL) << "dBTP";
    // The peak holds whatever else happens.
    QVERIFY2(!m.truePeakDbtp || *m.truePeakDbtp <= -1.0, qPrintable(said));
    static const QRegularExpression evened(
        QStringLiteral("evened out to (-?[0-9.]+) LUFS: the peaks allow no more"));
    const QRegularExpressionMatch short_ = evened.match(said);
    if (!expect.isEmpty() && expect != QLatin1String("target")) {
        QVERIFY2(said.contains(expect), qPrintable(said));
        // Warned of on standard error too, and the run still succeeds.
        QVERIFY2(errors.contains(expect), qPrintable(errors));
        return;
    }
    QVERIFY(m.lufs);
    if (short_.hasMatch()) {
        QVERIFY2(expect.isEmpty(), qPrintable(said));
        // The figure said is the one a meter reads, and it is short by more than half
        // a unit.
        QVERIFY2(std::abs(short_.captured(1).toDouble() - *m.lufs) <= 0.3, qPrintable(said));
        QVERIFY2(*m.lufs < target - 0.5 + 0.1, qPrintable(said));
    } else {
        QVERIFY2(std::abs(*m.lufs - target) <= 0.5, qPrintable(said));
        QVERIFY2(!said.contains(QLatin1String("warning")), qPrintable(said));
    }
}

void TestEvenLoudness::everyRate_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("even");
    for (const auto& [format, codec] :
         {std::pair<const char*, const char*>{"m4r", "aac"}, {"ogg", "vorbis"}, {"mp3", "mp3"}}) {
        QTest::addRow("%s, even loudness", format) << format << codec << true;
        QTest::addRow("%s, as it is", format) << format << codec << false;
    }
}

// Every format from inputs at every common rate, with a limiter at work (sharp
// hits over a quiet tone): each one written, holding the ceiling by ffmpeg's meter
// (whose true peak looks at 192 kHz, where a song at 8 kHz hides its peaks from a
// meter at its own rate), and its target or the figure it says.
void TestEvenLoudness::everyRate() {
    QFETCH(QString, format);
    QFETCH(QString, codec);
    QFETCH(bool, even);
    const QList<int> rates{8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    QStringList inputs;
    for (const int rate : rates) {
        const QString input = folder_.filePath(QStringLiteral("rate %1.wav").arg(rate));
        if (!QFile::exists(input)) {
            QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                             {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                              QStringLiteral("aevalsrc=0.05*sin(2*PI*440*t)+0.9*lt(mod(t\\,1)"
                                             "\\,0.01)*sin(2*PI*1500*t):s=%1:d=12")
                                  .arg(rate),
                              "-ac", "2", input}),
                     0);
        }
        inputs << input;
    }
    QTemporaryDir out;
    QStringList args{"--format", format, "--start",         "1",
                     "--length", "8",    "--output-folder", out.path()};
    if (even) {
        args << "--loudness"
             << "-14";
    }
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"),
            args << inputs);
    QVERIFY(p.waitForFinished(180000));
    const QStringList said =
        QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(p.exitCode() == 0, qPrintable(said.join('\n') + p.readAllStandardError()));
    static const QRegularExpression evened(
        QStringLiteral("evened out to (-?[0-9.]+) LUFS: the peaks allow no more"));
    for (const int rate : rates) {
        const QString result = out.filePath(QStringLiteral("rate %1.%2").arg(rate).arg(format));
        const QString line = said.filter(QStringLiteral("rate %1.wav").arg(rate)).value(0);
        const ProbeInfo probe = ffprobe(result);
        QVERIFY2(probe.ok && probe.codec == codec && probe.channels == 1, qPrintable(line));
        // An MP3's header counts the encoder's padding: three frames at 8 kHz.
        QVERIFY2(std::abs(probe.duration - 8) < 0.25, qPrintable(line));
        if (!even) {
            continue;
        }
        const MeterReading m = ffmpegMeter(result);
        QVERIFY(m.ok && m.lufs && m.truePeakDbtp);
        QVERIFY2(*m.truePeakDbtp <= -1.0,
                 qPrintable(line + QStringLiteral(" | %1 dBTP").arg(*m.truePeakDbtp)));
        const QRegularExpressionMatch short_ = evened.match(line);
        const double expected = short_.hasMatch() ? short_.captured(1).toDouble() : -14.0;
        QVERIFY2(std::abs(*m.lufs - expected) <= (short_.hasMatch() ? 0.3 : 0.5),
                 qPrintable(line + QStringLiteral(" | %1 LUFS").arg(*m.lufs)));
    }
}

void TestEvenLoudness::hotMasterSection_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("m4r") << "m4r";
    QTest::newRow("ogg") << "ogg";
    QTest::newRow("mp3") << "mp3";
}

// A loud master's section without "Even out loudness": its two channels alike at
// -0.2 dBFS fold down to one channel over full scale. The result is turned down as
// far as its peaks need, and says so; the song as a whole is left as it is.
void TestEvenLoudness::hotMasterSection() {
    QFETCH(QString, format);
    const QString input = folder_.filePath(QStringLiteral("hot master.wav"));
    if (!QFile::exists(input)) {
        QCOMPARE(
            runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                               "aevalsrc=0.98*sin(2*PI*220*t):s=44100:d=12", "-ac",
                                               "2", "-c:a", "pcm_f32le", input}),
            0);
    }
    QTemporaryDir out;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"),
            {"--format", format, "--start", "1", "--length", "5", "--output-folder", out.path(),
             input});
    QVERIFY(p.waitForFinished(180000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    QVERIFY2(p.exitCode() == 0, qPrintable(said + p.readAllStandardError()));
    QVERIFY2(said.contains(QStringLiteral("to keep its true peak under -1 dBTP")),
             qPrintable(said));
    const MeterReading m = ffmpegMeter(out.filePath(QStringLiteral("hot master.") + format));
    QVERIFY(m.ok && m.truePeakDbtp);
    QVERIFY2(*m.truePeakDbtp <= -1.0,
             qPrintable(said + QStringLiteral(" | %1 dBTP").arg(*m.truePeakDbtp)));
}

QTEST_GUILESS_MAIN(TestEvenLoudness)
void TestEvenLoudness::wholeSongOverFullScale_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("level");  // of the input's two channels, dBFS
    for (const char* format : {"m4r", "mp3", "ogg"}) {
        QTest::addRow("%s, hot", format) << format << -0.2;
        QTest::addRow("%s, with room", format) << format << -6.0;
    }
}

// A whole song converted as the encoder makes it keeps its level; one whose true
// peak passes full scale says so, with the figure the file measures (the formats'
// downmixes differ: a float encoder's sums the channels).
void TestEvenLoudness::wholeSongOverFullScale() {
    QFETCH(QString, format);
    QFETCH(double, level);
    const QString input = folder_.filePath(QStringLiteral("whole %1.wav").arg(level));
    if (!QFile::exists(input)) {
        QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                         {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          QStringLiteral("aevalsrc=%1*sin(2*PI*220*t):s=44100:d=8")
                              .arg(std::pow(10.0, level / 20)),
                          "-ac", "2", "-c:a", "pcm_f32le", input}),
                 0);
    }
    QTemporaryDir out;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"),
            {"--format", format, "--output-folder", out.path(), input});
    QVERIFY(p.waitForFinished(180000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    QVERIFY2(p.exitCode() == 0, qPrintable(said + p.readAllStandardError()));
    const MeterReading m =
        ffmpegMeter(out.filePath(QFileInfo(input).completeBaseName() + '.' + format));
    QVERIFY(m.ok && m.truePeakDbtp);
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral(R"(its true peak is \+([\d.]+) dBTP, over 0 dBTP)"))
            .match(said);
    const QString figures = said + QStringLiteral(" | %1 dBTP").arg(*m.truePeakDbtp);
    if (std::abs(*m.truePeakDbtp) > 0.1) {
        QVERIFY2(named.hasMatch() == (*m.truePeakDbtp > 0), qPrintable(figures));
    }
    if (named.hasMatch()) {
        QVERIFY2(said.contains(QStringLiteral("\"Even out loudness\"")), qPrintable(said));
        QVERIFY2(std::abs(named.captured(1).toDouble() - *m.truePeakDbtp) <= 0.3,
                 qPrintable(figures));
    }
    if (format == QLatin1String("m4r") && level > -1) {
        QVERIFY2(named.hasMatch(), qPrintable(figures));  // AAC's float downmix sums them
    }
}

// An encode whose peaks pass the ceiling is encoded again; when that one fails, the
// first result is written, and said to be what it is and why.
void TestEvenLoudness::failedEncodeAgainKeepsTheFirst() {
    const QString input = folder_.filePath(QStringLiteral("steady.wav"));
    QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "aevalsrc=0.1*sin(2*PI*330*t)+0.05*sin(2*PI*440*t):s=44100:d=12", input}),
             0);
    // The real encoder the first time, its result then turned up by 10 dB (peaks
    // over the ceiling); a failure the second time.
    QTemporaryDir tools;
    const QString marker = tools.filePath(QStringLiteral("encoded once"));
    const ScopedEnvironment ffmpeg(
        "PELLORAN_FFMPEG",
        scriptedEncoder(
            tools.path(),
            QStringLiteral("if [ -e '%1' ]; then echo 'Conversion failed!' >&2; exit 1; fi\n"
                           ": > '%1'\n"
                           "/usr/bin/ffmpeg \"$@\" >/dev/null 2>&1 || exit 1\n"
                           "/usr/bin/ffmpeg -nostdin -v error -i \"file:$out\" -af "
                           "volume=10dB -c:a aac -f ipod -y \"file:$out.loud\" &&\n"
                           "mv \"$out.loud\" \"$out\"\n"
                           "read_us=5000000\n")
                .arg(marker)));
    QTemporaryDir out;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"),
            {"--start", "1", "--length", "5", "--loudness", "-14", "--output-folder", out.path(),
             input});
    QVERIFY(p.waitForFinished(180000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(p.exitCode() == 0, qPrintable(said));
    QVERIFY2(QFile::exists(marker), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("encoding it again to put that right failed")),
             qPrintable(said));
    const MeterReading m = ffmpegMeter(out.filePath(QStringLiteral("steady.m4r")));
    QVERIFY(m.ok && m.lufs);
    // The figure named is the one the file measures.
    QVERIFY(m.truePeakDbtp);
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral(R"(its true peak is (-?[\d.]+) dBTP)")).match(said);
    QVERIFY2(named.hasMatch(), qPrintable(said));
    QVERIFY2(std::abs(named.captured(1).toDouble() - *m.truePeakDbtp) <= 0.3,
             qPrintable(said + QStringLiteral(" | %1 dBTP").arg(*m.truePeakDbtp)));
    QVERIFY(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size() == 1);
}

#include "tst_evenloudness.moc"
