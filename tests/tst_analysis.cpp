// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis of one song, decoded in this process: loudness and peaks of signals
// whose figures are known, of any section with its fades, against ffmpeg's own
// meter on a real MP3; the gain that evens a section out; the worker, its progress
// and its cancellation; inputs it refuses; the JSON line of pelloran-convert
// --analyse.
#include "cli/analysisjson.h"
#include "convert/measure/analysisjob.h"
#include "convert/measure/loudness.h"
#include "convert/measure/sectionrender.h"
#include "convert/tools/toollookup.h"
#include "environment.h"
#include "faketools.h"
#include "loudnessmeter.h"
#include "mp3fixtures.h"
#include "scopedenv.h"
#include "songfixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A reading of ffmpeg's meter as a number: NaN for none.
double read(const std::optional<double>& v) {
    return v ? *v : kNone;
}

bool close(std::optional<double> value, double expected, double tolerance) {
    if (std::isnan(expected)) {
        return !value.has_value();
    }
    return value && std::abs(*value - expected) <= tolerance;
}

QString shown(std::optional<double> v) {
    return v ? QString::number(*v, 'f', 3) : QStringLiteral("none");
}

// A WAV file of 100,000 16-bit samples on `channels` channels whose header gives
// `rate`.
QByteArray wavWithRate(quint32 rate, quint16 channels = 1) {
    return pcmWav(QByteArray(200000, '\x01'), rate, channels);
}

}  // namespace

class TestAnalysis : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { environment_.start(); }
    void cleanup() { environment_.finish(); }
    void knownSignals_data();
    void knownSignals();
    void sections();
    void againstFfmpegMeter();
    void renderedAsFfmpegMakesIt_data();
    void renderedAsFfmpegMakesIt();
    void gain_data();
    void gain();
    void jobProgressesAndCancels();
    void lyingHeaders_data();
    void lyingHeaders();
    void failures_data();
    void failures();
    void changedWhileRead();
    void json();
    void commandLine();

private:
    QString wav(const QString& name, const QString& source, double seconds);
    SongAnalysis analysed(const QString& path);

    EnvironmentCheck environment_;
    QTemporaryDir folder_;
    QString song_;  // a real MP3 with a known layout
};

void TestAnalysis::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY2(!locateTool(ffmpegTool()).isEmpty(), "ffmpeg is needed");
    song_ = folder_.filePath(QStringLiteral("song.mp3"));
    using P = Part;
    QVERIFY(makeSong(song_, {QStringLiteral("song"),
                             {{P::Intro, 8},
                              {P::Verse, 16},
                              {P::Chorus, 16},
                              {P::Verse, 16},
                              {P::Chorus, 16},
                              {P::Bridge, 16},
                              {P::Chorus, 16},
                              {P::Outro, 8}}}));
}

QString TestAnalysis::wav(const QString& name, const QString& source, double seconds) {
    const QString path = folder_.filePath(name + QStringLiteral(".wav"));
    if (!QFile::exists(path) && !makeWav(path, source, seconds)) {
        return QString();
    }
    return path;
}

SongAnalysis TestAnalysis::analysed(const QString& path) {
    AnalysisOptions options;
    options.useCache = false;
    options.fileFigures = true;
    const AnalysisResult r = analyseFile(path, options);
    if (!r.analysis) {
        qWarning() << path << r.error;
        return {};
    }
    return *r.analysis;
}

void TestAnalysis::knownSignals_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("lufs");  // NaN: none (silence)
    QTest::addColumn<double>("lufsTolerance");
    QTest::addColumn<double>("truePeak");  // dBTP; NaN: none
    QTest::addColumn<double>("truePeakTolerance");
    QTest::addColumn<double>("samplePeak");  // dBFS; NaN: none
    // A one-channel file is measured as the one channel it is: a sine peaking at
    // -23 dBFS reads -26 LUFS (ITU-R BS.1770's 0 dBFS sine in one channel: -3 LUFS).
    QTest::newRow("1 kHz sine at -23 dBFS")
        << "aevalsrc=0.0707946*sin(2*PI*1000*t):s=48000" << -26.0 << 0.1 << -23.0 << 0.1 << -23.0;
    QTest::newRow("silence") << "anullsrc=r=48000:cl=mono" << kNone << 0.0 << kNone << 0.0 << kNone;
    QTest::newRow("over full scale, +6 dBFS")
        << "aevalsrc=2*sin(2*PI*1000*t):s=48000" << 3.0 << 0.1 << 6.0 << 0.1 << 6.0;
    // Clipped to a near square wave: its peaks between samples overshoot full scale.
    QTest::newRow("clipped") << "aevalsrc=clip(4*sin(2*PI*997*t)\\,-1\\,1):s=48000" << -0.1 << 0.2
                             << 0.5 << 0.6 << 0.0;
    QTest::newRow("quieter than the gate, -80 dBFS")
        << "aevalsrc=0.0001*sin(2*PI*1000*t):s=48000" << kNone << 0.0 << -80.0 << 0.2 << -80.0;
    // At the file's own rate, 44.1 kHz.
    QTest::newRow("1 kHz sine at -20 dBFS, 44.1 kHz")
        << "aevalsrc=0.1*sin(2*PI*1000*t):s=44100" << -23.0 << 0.1 << -20.0 << 0.1 << -20.0;
}

// The whole file's loudness and true peak, and the same from the 100 ms blocks.
void TestAnalysis::knownSignals() {
    QFETCH(QString, source);
    QFETCH(double, lufs);
    QFETCH(double, lufsTolerance);
    QFETCH(double, truePeak);
    QFETCH(double, truePeakTolerance);
    QFETCH(double, samplePeak);
    const QString path = wav(QString::fromLatin1(QTest::currentDataTag()), source, 10);
    QVERIFY(!path.isEmpty());
    const SongAnalysis a = analysed(path);
    QVERIFY(a.consistent());
    QCOMPARE(a.seconds(), 10.0);
    QVERIFY2(close(a.whole.lufs, lufs, lufsTolerance), qPrintable(shown(a.whole.lufs)));
    QVERIFY2(close(a.whole.truePeakDbtp, truePeak, truePeakTolerance),
             qPrintable(shown(a.whole.truePeakDbtp)));
    const SectionLoudness all = a.section(0, a.seconds());
    QVERIFY2(close(all.lufs, lufs, lufsTolerance), qPrintable(shown(all.lufs)));
    // (Its DC offset taken out, a square wave's edges overshoot a little.)
    QVERIFY2(close(all.peakDb, samplePeak, 0.2), qPrintable(shown(all.peakDb)));
    QCOMPARE(a.peaks.size(), 200);
    QCOMPARE(a.blockLoudness.size(), 100);
    for (const float v : a.peaks) {
        QVERIFY(std::isfinite(v) && v >= 0);
    }
}

// Any section from the kept blocks: a song 10 s at -30 dBFS, then 10 s at -20; and
// sections with fades against ffmpeg's meter on the same section faded by ffmpeg.
void TestAnalysis::sections() {
    const QString path = wav(QStringLiteral("steps"),
                             QStringLiteral("aevalsrc=if(lt(t\\,10)\\,0.0316228\\,0.1)*"
                                            "sin(2*PI*1000*t):s=48000"),
                             20);
    QVERIFY(!path.isEmpty());
    const SongAnalysis a = analysed(path);
    struct Case {
        double start, length, lufs, peak;
    };
    const QList<Case> cases{
        {0, 10, -33, -30},           {10, 10, -23, -20},     {2.5, 5, -33, -30},
        {12.35, 3.3, -23, -20},      {15, 100, -23, -20},     // past the end: what there is
        {0, 20, *a.whole.lufs, -20}, {9.9, 0.3, kNone, -20},  // shorter than a block
        {25, 5, kNone, kNone},                                // after the end
    };
    for (const Case& c : cases) {
        const SectionLoudness s = a.section(c.start, c.length);
        const QString what = QStringLiteral("%1 s from %2: %3 LUFS, %4 dBFS")
                                 .arg(c.length)
                                 .arg(c.start)
                                 .arg(shown(s.lufs), shown(s.peakDb));
        QVERIFY2(close(s.lufs, c.lufs, 0.1), qPrintable(what));
        QVERIFY2(close(s.peakDb, c.peak, 0.1), qPrintable(what));
    }
    // The whole song from its blocks as in one go.
    QVERIFY(std::abs(*a.section(0, a.seconds()).lufs - *a.whole.lufs) < 0.01);

    // Fades as ffmpeg's afade makes them: within a tenth of a unit of its meter.
    struct Faded {
        double start, length, fadeIn, fadeOut;
    };
    const SongAnalysis song = analysed(song_);
    for (const Faded& f : {Faded{24, 3, 1, 2}, Faded{40, 10, 2, 3}, Faded{56, 16, 0, 1}}) {
        const SectionLoudness s = song.section(f.start, f.length, f.fadeIn, f.fadeOut);
        // (afade takes a duration of 0 for its default of a second.)
        QString chain = QStringLiteral("aformat=sample_fmts=fltp:channel_layouts=mono");
        if (f.fadeIn > 0) {
            chain += QStringLiteral(",afade=t=in:st=0:d=%1").arg(f.fadeIn);
        }
        chain += QStringLiteral(",afade=t=out:st=%1:d=%2").arg(f.length - f.fadeOut).arg(f.fadeOut);
        const MeterReading m = ffmpegMeter(song_, chain, f.start, f.length);
        const QString what = QStringLiteral("%1 s from %2 with fades of %3 and %4 s: %5, ffmpeg %6")
                                 .arg(f.length)
                                 .arg(f.start)
                                 .arg(f.fadeIn)
                                 .arg(f.fadeOut)
                                 .arg(shown(s.lufs))
                                 .arg(read(m.lufs));
        QVERIFY2(close(s.lufs, read(m.lufs), 0.2), qPrintable(what));
    }
}

// A real stereo MP3: the whole file as ffmpeg's meter reads the file itself, and
// sections as it reads the one channel the result is made of.
void TestAnalysis::againstFfmpegMeter() {
    const SongAnalysis a = analysed(song_);
    QVERIFY(a.consistent());
    QCOMPARE(a.sampleRate, 44100);
    const MeterReading whole = ffmpegMeter(song_);
    qInfo() << "whole song: analysis" << shown(a.whole.lufs) << "LUFS"
            << shown(a.whole.truePeakDbtp) << "dBTP; ffmpeg" << shown(whole.lufs)
            << shown(whole.truePeakDbtp);
    QVERIFY(close(a.whole.lufs, read(whole.lufs), 0.2));
    QVERIFY(close(a.whole.truePeakDbtp, read(whole.truePeakDbtp), 0.3));
    // The bridge (72 to 88 s) and the second chorus (56 to 72 s).
    const QString oneChannel = QStringLiteral("aformat=sample_fmts=fltp:channel_layouts=mono");
    for (const double start : {72.0, 56.0}) {
        const SectionLoudness s = a.section(start, 16);
        const MeterReading m = ffmpegMeter(song_, oneChannel, start, 16);
        qInfo() << "from" << start << "s: analysis" << shown(s.lufs) << "ffmpeg" << shown(m.lufs);
        QVERIFY(close(s.lufs, read(m.lufs), 0.2));
    }
    QVERIFY(std::abs(a.seconds() - 112.0) < 0.1);
}

void TestAnalysis::renderedAsFfmpegMakesIt_data() {
    QTest::addColumn<QString>("input");  // "": the song
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("length");  // 0: to the end
    QTest::addColumn<QString>("chain");
    const QString section = QStringLiteral(
        "aformat=sample_fmts=fltp:channel_layouts=mono,highpass=f=5:p=1,volume=9.000dB,"
        "alimiter=limit=0.841:level=false:latency=true,afade=t=out:st=9.000:d=1.000");
    QTest::newRow("MP3, from the middle: gain, limiter, fade")
        << QString() << 56.3 << 10.0 << section;
    QTest::newRow("MP3, whole, as decoded") << QString() << 0.0 << 0.0 << QString();
    QTest::newRow("22.05 kHz WAV, a quiet start")
        << QStringLiteral("aevalsrc=0.1*sin(2*PI*3000*t)|0.3*sin(2*PI*200*t):s=22050") << 0.0 << 5.0
        << QStringLiteral("aformat=sample_fmts=fltp:channel_layouts=mono,volume=6.000dB");
}

// A section made here measures as ffmpeg makes and meters it: the same samples,
// from the same place in the song.
void TestAnalysis::renderedAsFfmpegMakesIt() {
    QFETCH(QString, input);
    QFETCH(double, start);
    QFETCH(double, length);
    QFETCH(QString, chain);
    const QString path = input.isEmpty() ? song_ : wav(QStringLiteral("rendered"), input, 8);
    QVERIFY(!path.isEmpty());
    const RenderedLoudness ours = measureRendered(
        path, start, length > 0 ? std::optional<double>(length) : std::nullopt, chain);
    QVERIFY2(ours.error.isEmpty(), qPrintable(ours.error));
    const MeterReading theirs = ffmpegMeter(path, chain, start, length);
    QVERIFY(theirs.ok);
    qInfo() << "made here" << shown(ours.loudness.lufs) << "LUFS"
            << shown(ours.loudness.truePeakDbtp) << "dBTP; ffmpeg" << shown(theirs.lufs)
            << shown(theirs.truePeakDbtp);
    QVERIFY(close(ours.loudness.lufs, read(theirs.lufs), 0.1));
    QVERIFY(close(ours.loudness.truePeakDbtp, read(theirs.truePeakDbtp), 0.3));
}

void TestAnalysis::gain_data() {
    QTest::addColumn<double>("lufs");  // NaN: none
    QTest::addColumn<double>("peak");
    QTest::addColumn<double>("gain");
    QTest::addColumn<bool>("limiter");
    QTest::newRow("quiet, room to spare") << -20.0 << -8.0 << 6.0 << false;
    QTest::newRow("quiet, peaks would pass the ceiling") << -20.0 << -3.0 << 6.0 << true;
    QTest::newRow("peaks land on the ceiling") << -20.0 << -7.0 << 6.0 << false;
    QTest::newRow("loud: turned down") << -8.0 << 0.5 << -6.0 << false;
    QTest::newRow("already at the target, peak over the ceiling") << -14.0 << -0.5 << 0.0 << true;
    QTest::newRow("silence") << kNone << kNone << 0.0 << false;
    QTest::newRow("no loudness but a peak (too short)") << kNone << -3.0 << 0.0 << false;
    QTest::newRow("infinite loudness") << -qInf() << -3.0 << 0.0 << false;
}

// To -14 LUFS with peaks at most -1 dBTP.
void TestAnalysis::gain() {
    QFETCH(double, lufs);
    QFETCH(double, peak);
    QFETCH(double, gain);
    QFETCH(bool, limiter);
    const auto given = [](double v) { return std::isnan(v) ? std::nullopt : std::optional(v); };
    const GainPlan plan = planGain(given(lufs), given(peak), {-14.0, -1.0});
    QVERIFY(std::isfinite(plan.gainDb));
    QCOMPARE(plan.gainDb, gain);
    QCOMPARE(plan.needsLimiter, limiter);
}

// The worker: a result on a real file with its waveform growing on the way; a
// long song cancelled within moments; deleted while running without waiting at
// all.
void TestAnalysis::jobProgressesAndCancels() {
    const QString input =
        wav(QStringLiteral("job"), QStringLiteral("aevalsrc=0.2*sin(2*PI*440*t):s=48000"), 4);
    {
        AnalysisJob job(input);
        QSignalSpy done(&job, &AnalysisJob::finished);
        job.start();
        QVERIFY(job.isRunning());
        QVERIFY(done.wait(60000));
        QVERIFY(!job.isRunning());
        QVERIFY(job.result().analysis);
        QCOMPARE(job.result().analysis->seconds(), 4.0);
    }
    // An hour of sound: long enough to be seen on the way and stopped.
    const QString hour = folder_.filePath(QStringLiteral("hour.mp3"));
    QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "sine=f=330:sample_rate=22050:d=3600", "-ac", "1", "-b:a", "32k", hour}),
             0);
    {
        AnalysisJob job(hour);
        QSignalSpy progressed(&job, &AnalysisJob::progressed);
        QSignalSpy done(&job, &AnalysisJob::finished);
        job.start();
        QVERIFY(progressed.wait(30000));
        const AnalysisProgress p = job.progress();
        QVERIFY(!p.peaks.isEmpty());
        QVERIFY(p.fraction && *p.fraction > 0 && *p.fraction < 1);
        // Stopped long before the hour is decoded (the whole takes minutes).
        job.cancel();
        QVERIFY(done.wait(10000));
        QVERIFY(job.result().cancelled);
        QVERIFY(!job.result().analysis);
    }
    // A running job that goes away stops its analysis rather than waiting for it.
    QElapsedTimer clock;
    {
        AnalysisJob job(hour);
        QSignalSpy progressed(&job, &AnalysisJob::progressed);
        job.start();
        QVERIFY(progressed.wait(30000));
        clock.start();
    }
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void TestAnalysis::lyingHeaders_data() {
    QTest::addColumn<int>("at");  // the byte of the header changed
    QTest::addColumn<int>("size");
    QTest::addColumn<quint32>("value");
    QTest::newRow("bytes a second: 1") << 28 << 4 << quint32(1);
    QTest::newRow("block alignment: 0") << 32 << 2 << quint32(0);
    QTest::newRow("block alignment: 65535") << 32 << 2 << quint32(65535);
    QTest::newRow("a data chunk of 4 GB") << 40 << 4 << quint32(0xfffffff0);
}

// A header that lies about its frames, packets or length: the analysis ends at
// once, holding what the file holds, with no length taken from the header.
void TestAnalysis::lyingHeaders() {
    QFETCH(int, at);
    QFETCH(int, size);
    QFETCH(quint32, value);
    QByteArray samples;
    for (int i = 0; i < 3 * 44100; ++i) {
        const auto v = qint16(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        samples.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    QByteArray bytes = pcmWav(samples, 44100, 1);
    for (int b = 0; b < size; ++b) {
        bytes[at + b] = char((value >> (8 * b)) & 0xff);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lying.wav"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    AnalysisOptions options;
    options.useCache = false;
    options.fileFigures = true;
    QElapsedTimer clock;
    clock.start();
    const AnalysisResult r = analyseFile(path, options);
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    if (r.analysis) {
        QVERIFY2(r.analysis->seconds() <= 3.5, qPrintable(QString::number(r.analysis->seconds())));
    } else {
        QVERIFY(!r.error.isEmpty());
    }
}

void TestAnalysis::failures_data() {
    QTest::addColumn<QString>("input");  // in the test's folder; "" for the folder itself
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.mp3"
                             << "does not exist";
    QTest::newRow("a folder") << ""
                              << "folder";
    QTest::newRow("not audio") << "notes.mp3"
                               << "not an audio file";
    QTest::newRow("empty") << "empty.mp3"
                           << "";
    QTest::newRow("a pipe") << "pipe.mp3"
                            << "";
    QTest::newRow("a header giving 1 Hz")
        << "1.wav"
        << "its header gives a sample rate of 1 Hz, which no sound file has";
    QTest::newRow("255 channels") << "255ch.wav"
                                  << "255 channels: more than the 64 ffmpeg can convert";
    QTest::newRow("a header giving 2 MHz") << "2000000.wav"
                                           << "its header gives a sample rate of 2000000 Hz";
    QTest::newRow("a device") << "/dev/zero"
                              << "";
    // A playlist naming another file: only the file named is ever read.
    QTest::newRow("a playlist") << "list.mp3"
                                << "";
    QTest::newRow("a picture") << "picture.mp3"
                               << "not an audio file";
}

// Whatever cannot be analysed says why, and never hangs.
void TestAnalysis::failures() {
    QFETCH(QString, input);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = input.isEmpty()         ? dir.path()
                         : input.startsWith('/') ? input
                                                 : dir.filePath(input);
    const auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    if (input == QLatin1String("notes.mp3")) {
        write("just some text, no sound\n");
    } else if (input == QLatin1String("empty.mp3")) {
        write({});
    } else if (input == QLatin1String("pipe.mp3")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (input == QLatin1String("255ch.wav")) {
        write(wavWithRate(8000, 255));
    } else if (input.endsWith(QLatin1String(".wav"))) {
        write(wavWithRate(input.chopped(4).toUInt()));
    } else if (input == QLatin1String("list.mp3")) {
        const QString other = wav(QStringLiteral("listed"),
                                  QStringLiteral("aevalsrc=0.2*sin(2*PI*440*t):s=48000"), 2);
        write(QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n%1\n#EXT-X-ENDLIST\n")
                  .arg(other)
                  .toUtf8());
    } else if (input == QLatin1String("picture.mp3")) {
        QCOMPARE(runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                                    "-i", "color=c=red:s=16x16:d=1", "-frames:v",
                                                    "1", "-f", "image2", "-c:v", "png", path}),
                 0);
    }
    AnalysisOptions options;
    options.useCache = false;
    QElapsedTimer clock;
    clock.start();
    const AnalysisResult r = analyseFile(path, options);
    QVERIFY(clock.elapsed() < 30000);
    QVERIFY(!r.analysis);
    QVERIFY(!r.cancelled);
    QVERIFY2(!r.error.isEmpty() && r.error.contains(reason), qPrintable(r.error));
}

// One JSON object per file, the numbers as numbers, null for the loudness of silence.
// A file cut short while it is analysed gives no figures (they would belong to
// neither version) and leaves nothing in the cache: the next look measures it anew.
void TestAnalysis::changedWhileRead() {
    const QString path = wav(QStringLiteral("cut while read"),
                             QStringLiteral("aevalsrc=0.2*sin(2*PI*440*t):s=44100"), 600);
    QVERIFY(!path.isEmpty());
    const qint64 size = QFileInfo(path).size();
    bool cut = false;
    AnalysisOptions options;
    options.progress = [&](const AnalysisProgress&) {
        if (!cut) {
            cut = ::truncate(QFile::encodeName(path).constData(), size / 3) == 0;
        }
    };
    const AnalysisResult r = analyseFile(path, options);
    QVERIFY(cut);
    QVERIFY(!r.analysis);
    QCOMPARE(r.error, QStringLiteral("the file changed while it was read"));
    const AnalysisResult again = analyseFile(path);
    QVERIFY2(again.analysis, qPrintable(again.error));
    QVERIFY2(std::abs(again.analysis->seconds() - 200) < 1,
             qPrintable(QString::number(again.analysis->seconds())));
}

void TestAnalysis::json() {
    AnalysisResult r;
    r.analysis = analysed(wav(QStringLiteral("1 kHz sine at -23 dBFS"),
                              QStringLiteral("aevalsrc=0.0707946*sin(2*PI*1000*t):s=48000"), 10));
    const QString odd = QStringLiteral("/music/\"quoted\" \\ and ünïcode\n.mp3");
    QByteArray line = analysisJson(odd, r, 4);
    QVERIFY(!line.contains('\n'));
    QVERIFY(line.startsWith("{\"path\":"));
    QJsonObject o = QJsonDocument::fromJson(line).object();
    QCOMPARE(o.value(QStringLiteral("path")).toString(), odd);
    QCOMPARE(o.value(QStringLiteral("seconds")).toDouble(), 10.0);
    QVERIFY(std::abs(o.value(QStringLiteral("loudness_lufs")).toDouble() + 26) < 0.1);
    QVERIFY(o.value(QStringLiteral("true_peak_dbtp")).isDouble());
    QVERIFY(o.value(QStringLiteral("best_start")).isDouble());
    QCOMPARE(o.value(QStringLiteral("best_length")).toDouble(), 4.0);
    QVERIFY(o.contains(QStringLiteral("tempo_bpm")));  // null: no steady beat
    QCOMPARE(o.size(), 8);
    QVERIFY(line.contains(",\"suggestions\":[{\"start\":"));
    const QJsonArray parts = o.value(QStringLiteral("suggestions")).toArray();
    QVERIFY(!parts.isEmpty());
    QCOMPARE(parts[0].toObject(),
             (QJsonObject{{QStringLiteral("start"), o.value(QStringLiteral("best_start"))},
                          {QStringLiteral("length"), 4.0},
                          {QStringLiteral("score"), 1.0}}));

    r.analysis =
        analysed(wav(QStringLiteral("silence"), QStringLiteral("anullsrc=r=48000:cl=mono"), 10));
    o = QJsonDocument::fromJson(analysisJson(QStringLiteral("s.wav"), r, 40)).object();
    QVERIFY(o.value(QStringLiteral("loudness_lufs")).isNull());
    QVERIFY(o.value(QStringLiteral("true_peak_dbtp")).isNull());
    QCOMPARE(o.value(QStringLiteral("best_length")).toDouble(), 10.0);

    AnalysisResult failed;
    failed.error = QStringLiteral("the file does not exist");
    o = QJsonDocument::fromJson(analysisJson(QStringLiteral("x.mp3"), failed, 40)).object();
    QCOMPARE(o.size(), 2);
    QCOMPARE(o.value(QStringLiteral("error")).toString(), failed.error);
}

// pelloran-convert --analyse: a line per file in order, status 1 when one failed.
void TestAnalysis::commandLine() {
    const QString program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert");
    QVERIFY(QFile::exists(program));
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, {QStringLiteral("--analyse"), QStringLiteral("--length"), QStringLiteral("30"),
                      song_, folder_.filePath(QStringLiteral("missing.mp3"))});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 1);
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[2].isEmpty());
    const QJsonObject good = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(good.value(QStringLiteral("path")).toString(), song_);
    QCOMPARE(good.value(QStringLiteral("seconds")).toDouble(), 112.0);
    QCOMPARE(good.value(QStringLiteral("best_length")).toDouble(), 30.0);
    QVERIFY(std::abs(good.value(QStringLiteral("best_start")).toDouble() - 24) <= 2);
    // Every chorus (24, 56 and 88 s) is suggested, best first, the best part first.
    const QJsonArray parts = good.value(QStringLiteral("suggestions")).toArray();
    QVERIFY(parts.size() >= 3 && parts.size() <= 5);
    QCOMPARE(parts[0].toObject().value(QStringLiteral("start")),
             good.value(QStringLiteral("best_start")));
    for (const double chorus : {24.0, 56.0, 88.0}) {
        const bool offered = std::any_of(parts.begin(), parts.end(), [&](const QJsonValue& v) {
            return std::abs(v.toObject().value(QStringLiteral("start")).toDouble() - chorus) <= 2;
        });
        QVERIFY2(offered, lines[0].constData());
    }
    for (int i = 1; i < parts.size(); ++i) {
        const QJsonObject part = parts[i].toObject();
        QVERIFY(part.value(QStringLiteral("score")).toDouble() <=
                parts[i - 1].toObject().value(QStringLiteral("score")).toDouble());
        QVERIFY(part.value(QStringLiteral("start")).toDouble() +
                    part.value(QStringLiteral("length")).toDouble() <=
                112.0);
    }
    const QJsonObject bad = QJsonDocument::fromJson(lines[1]).object();
    QVERIFY(bad.value(QStringLiteral("error")).toString().contains(QLatin1String("no such file")));
    // A length that is no length is bad usage, before any file is looked at.
    for (const char* length : {"0", "-5", "abc", "nan"}) {
        p.start(program, {QStringLiteral("--analyse"), QStringLiteral("--length"),
                          QString::fromLatin1(length), song_});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestAnalysis)
#include "tst_analysis.moc"
