// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis of one song: loudness and true peak of signals whose figures are
// known, of any section, against ffmpeg's own meter on a real MP3; the gain that
// evens a section out; the cache; the worker and its cancellation; the JSON line of
// pelloran-convert --analyse.
#include "convert/analysis.h"
#include "convert/analysiscache.h"
#include "convert/loudness.h"
#include "convert/tools.h"
#include "environment.h"
#include "faketools.h"
#include "mp3fixtures.h"
#include "scopedenv.h"
#include "songfixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <cmath>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// ffmpeg's EBU R128 meter (true peak on, a mono file counted as dual mono, as the
// analysis does) over `seconds` from `start` of `path`: integrated loudness and true
// peak from its summary.
struct MeterReading {
    double lufs = kNone;
    double peak = kNone;
};
MeterReading ffmpegMeter(const QString& path, double start = 0, double seconds = 0) {
    QStringList args{"-nostdin", "-nostats", "-hide_banner"};
    if (seconds > 0) {
        args << "-ss" << QString::number(start) << "-t" << QString::number(seconds);
    }
    args << "-i" << path << "-af"
         << "ebur128=peak=true:dualmono=true"
         << "-f"
         << "null"
         << "-";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"), args);
    p.waitForFinished(120000);
    const QString out = QString::fromUtf8(p.readAll());
    const qsizetype summary = out.lastIndexOf(QStringLiteral("Summary:"));
    MeterReading r;
    const QString tail = out.mid(summary);
    const auto number = [&](const QString& pattern) {
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(tail);
        return m.hasMatch() ? m.captured(1).toDouble() : kNone;
    };
    r.lufs = number(QStringLiteral(R"(I:\s+(-?[0-9.]+) LUFS)"));
    r.peak = number(QStringLiteral(R"(Peak:\s+(-?[0-9.]+) dBFS)"));
    return r;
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
    void gain_data();
    void gain();
    void cache();
    void damagedCacheData_data();
    void damagedCacheData();
    void jobFinishesAndCancels();
    void failures_data();
    void failures();
    void json();
    void commandLine();

private:
    QString wav(const QString& name, const QString& source, double seconds);
    SongAnalysis analysed(const QString& path);

    EnvironmentCheck environment_;
    QTemporaryDir folder_;
    QString ffmpeg_;
    QString song_;  // a real MP3 with a known layout
};

void TestAnalysis::initTestCase() {
    QVERIFY(folder_.isValid());
    ffmpeg_ = locateTool(ffmpegTool());
    QVERIFY2(!ffmpeg_.isEmpty(), "ffmpeg is needed");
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
    const AnalysisResult r = analyseFile(ffmpeg_, path, nullptr, false);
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
    QTest::addColumn<double>("peak");  // dBTP; NaN: none
    QTest::addColumn<double>("peakTolerance");
    // -23 dBFS is the sine's peak level; as a mono signal heard from both sides it
    // measures -23 LUFS, as the same sine in both channels of a stereo file does.
    QTest::newRow("1 kHz sine at -23 dBFS")
        << "aevalsrc=0.0707946*sin(2*PI*1000*t):s=48000" << -23.0 << 0.1 << -23.0 << 0.1;
    QTest::newRow("silence") << "anullsrc=r=48000:cl=mono" << kNone << 0.0 << kNone << 0.0;
    QTest::newRow("over full scale, +6 dBFS")
        << "aevalsrc=2*sin(2*PI*1000*t):s=48000" << 6.0 << 0.1 << 6.0 << 0.1;
    // Clipped to a near square wave: its peaks between samples overshoot full scale.
    QTest::newRow("clipped") << "aevalsrc=clip(4*sin(2*PI*997*t)\\,-1\\,1):s=48000" << 2.9 << 0.2
                             << 0.5 << 0.6;
    QTest::newRow("quieter than the gate, -80 dBFS")
        << "aevalsrc=0.0001*sin(2*PI*1000*t):s=48000" << kNone << 0.0 << -80.0 << 0.2;
}

// The whole file's loudness and true peak, and the same from the 100 ms blocks.
void TestAnalysis::knownSignals() {
    QFETCH(QString, source);
    QFETCH(double, lufs);
    QFETCH(double, lufsTolerance);
    QFETCH(double, peak);
    QFETCH(double, peakTolerance);
    const QString path = wav(QString::fromLatin1(QTest::currentDataTag()), source, 10);
    QVERIFY(!path.isEmpty());
    const SongAnalysis a = analysed(path);
    QVERIFY(a.consistent());
    QCOMPARE(a.seconds(), 10.0);
    QVERIFY2(close(a.whole.lufs, lufs, lufsTolerance), qPrintable(shown(a.whole.lufs)));
    QVERIFY2(close(a.whole.truePeakDbtp, peak, peakTolerance),
             qPrintable(shown(a.whole.truePeakDbtp)));
    const SectionLoudness all = a.section(0, a.seconds());
    QVERIFY2(close(all.lufs, lufs, lufsTolerance), qPrintable(shown(all.lufs)));
    QVERIFY2(close(all.truePeakDbtp, peak, peakTolerance), qPrintable(shown(all.truePeakDbtp)));
    QCOMPARE(a.peaks.size(), 200);
    QCOMPARE(a.momentary.size(), 100);
    for (const float v : a.peaks) {
        QVERIFY(std::isfinite(v) && v >= 0);
    }
}

// Any section from the kept blocks: a song 10 s at -30 dBFS, then 10 s at -20.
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
        {0, 10, -30, -30},           {10, 10, -20, -20},     {2.5, 5, -30, -30},
        {12.35, 3.3, -20, -20},      {15, 100, -20, -20},     // past the end: what there is
        {0, 20, *a.whole.lufs, -20}, {9.9, 0.3, kNone, -20},  // shorter than a block
        {25, 5, kNone, kNone},                                // after the end
    };
    for (const Case& c : cases) {
        const SectionLoudness s = a.section(c.start, c.length);
        const QString what = QStringLiteral("%1 s from %2: %3 LUFS, %4 dBTP")
                                 .arg(c.length)
                                 .arg(c.start)
                                 .arg(shown(s.lufs), shown(s.truePeakDbtp));
        QVERIFY2(close(s.lufs, c.lufs, 0.1), qPrintable(what));
        QVERIFY2(close(s.truePeakDbtp, c.peak, 0.1), qPrintable(what));
    }
    // The whole song from its blocks as libebur128 measured it in one go.
    QVERIFY(std::abs(*a.section(0, a.seconds()).lufs - *a.whole.lufs) < 0.01);
}

// A real MP3, decoded to one channel as the encoder writes it, against ffmpeg's
// meter on the same decode: the whole song and a section.
void TestAnalysis::againstFfmpegMeter() {
    const SongAnalysis a = analysed(song_);
    QVERIFY(a.consistent());
    const QString mono = folder_.filePath(QStringLiteral("song-mono.wav"));
    QCOMPARE(runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-i", song_, "-ac",
                                                "1", "-ar", "48000", "-c:a", "pcm_f32le", mono}),
             0);
    const MeterReading whole = ffmpegMeter(mono);
    qInfo() << "whole song: analysis" << shown(a.whole.lufs) << "LUFS"
            << shown(a.whole.truePeakDbtp) << "dBTP; ffmpeg" << whole.lufs << whole.peak;
    QVERIFY(close(a.whole.lufs, whole.lufs, 0.3));
    QVERIFY(close(a.whole.truePeakDbtp, whole.peak, 0.3));
    // The bridge (72 to 88 s) and the second chorus (56 to 72 s).
    for (const double start : {72.0, 56.0}) {
        const SectionLoudness s = a.section(start, 16);
        const MeterReading m = ffmpegMeter(mono, start, 16);
        qInfo() << "from" << start << "s: analysis" << shown(s.lufs) << shown(s.truePeakDbtp)
                << "ffmpeg" << m.lufs << m.peak;
        QVERIFY(close(s.lufs, m.lufs, 0.3));
        QVERIFY(close(s.truePeakDbtp, m.peak, 0.3));
    }
    QCOMPARE(a.seconds(), 112.0);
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

// A second look at an unchanged file comes from the cache; a changed file and a
// damaged entry are analysed again.
void TestAnalysis::cache() {
    QTemporaryDir cacheHome;
    ScopedEnvironment xdg("XDG_CACHE_HOME", cacheHome.path());
    const QString folder = analysisCacheFolder();
    QCOMPARE(folder, cacheHome.filePath(QStringLiteral("pelloran/analysis")));
    const QString input = folder_.filePath(QStringLiteral("cached.wav"));
    QVERIFY(makeWav(input, QStringLiteral("aevalsrc=0.1*sin(2*PI*440*t):s=48000"), 3));

    const AnalysisResult first = analyseFile(ffmpeg_, input);
    QVERIFY(first.analysis && !first.fromCache);
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(entries.size(), 1);
    const QString entry = folder + QLatin1Char('/') + entries.first();

    // Instant, and without ffmpeg at all.
    const AnalysisResult second = analyseFile(QString(), input);
    QVERIFY(second.analysis && second.fromCache);
    QCOMPARE(second.analysis->peaks, first.analysis->peaks);
    QCOMPARE(second.analysis->momentary, first.analysis->momentary);
    QCOMPARE(second.analysis->chroma, first.analysis->chroma);
    QCOMPARE(*second.analysis->whole.lufs, *first.analysis->whole.lufs);
    // The same file by another name is the same entry.
    QVERIFY(analyseFile(QString(), folder_.path() + QStringLiteral("/./cached.wav")).fromCache);

    // Damaged: one byte changed.
    QByteArray bytes = fileContents(entry);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
    {
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    AnalysisResult again = analyseFile(ffmpeg_, input);
    QVERIFY(again.analysis && !again.fromCache);
    QVERIFY(analyseFile(ffmpeg_, input).fromCache);

    // Changed: the same size, a new modification time.
    QFile file(input);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                             QFileDevice::FileModificationTime));
    file.close();
    again = analyseFile(ffmpeg_, input);
    QVERIFY(again.analysis && !again.fromCache);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestAnalysis::damagedCacheData_data() {
    QTest::addColumn<int>("damage");
    QTest::newRow("intact") << 0;
    QTest::newRow("empty") << 1;
    QTest::newRow("cut short") << 2;
    QTest::newRow("one byte changed") << 3;
    QTest::newRow("another file's") << 4;
    QTest::newRow("the file was changed since") << 5;
    QTest::newRow("another version") << 6;
    QTest::newRow("lengths that do not fit") << 7;
}

void TestAnalysis::damagedCacheData() {
    QFETCH(int, damage);
    SongAnalysis a;
    a.frames = 48000;
    a.whole = {-20.0, -3.0};
    a.peaks.fill(0.5f, 20);
    a.energy.fill(0.1f, 20);
    a.momentary.fill(-20.0f, 10);
    a.momentary[0] = -std::numeric_limits<float>::infinity();
    a.truePeaks.fill(0.7f, 10);
    a.chroma.fill(quint8(9), 10 * kChromaBins);
    AnalysisKey key{QStringLiteral("/music/song.mp3"), 1234, 1700000000123456789};
    QVERIFY(a.consistent());
    QByteArray data = serializeAnalysis(key, a);
    switch (damage) {
        case 1:
            data.clear();
            break;
        case 2:
            data.chop(30);
            break;
        case 3:
            data[40] = char(data[40] ^ 1);
            break;
        case 4:
            key.path = QStringLiteral("/music/other.mp3");
            break;
        case 5:
            key.modifiedNs += 1;
            break;
        case 6: {
            // Version 2 with a correct checksum.
            QByteArray payload = data.left(data.size() - 20);
            payload[7] = 2;
            data = payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
            break;
        }
        case 7: {
            SongAnalysis wrong = a;
            wrong.frames = 96000;
            data = serializeAnalysis(key, wrong);
            break;
        }
        default:
            break;
    }
    const std::optional<SongAnalysis> back = parseAnalysis(data, key);
    QCOMPARE(back.has_value(), damage == 0);
    if (back) {
        QCOMPARE(back->momentary, a.momentary);
        QCOMPARE(*back->whole.lufs, -20.0);
        QCOMPARE(back->chroma, a.chroma);
    }
}

// The worker: a result on a real file; cancelled within moments while ffmpeg still
// works; deleted while running without waiting at all: its thread ends ffmpeg
// within moments on its own.
void TestAnalysis::jobFinishesAndCancels() {
    const QString input =
        wav(QStringLiteral("job"), QStringLiteral("aevalsrc=0.2*sin(2*PI*440*t):s=48000"), 4);
    {
        AnalysisJob job(ffmpeg_, input);
        QSignalSpy done(&job, &AnalysisJob::finished);
        job.start();
        QVERIFY(job.isRunning());
        QVERIFY(done.wait(60000));
        QVERIFY(!job.isRunning());
        QVERIFY(job.result().analysis);
        QCOMPARE(job.result().analysis->seconds(), 4.0);
    }
    QTemporaryDir tools;
    // An ffmpeg that sends a little and then nothing for ten minutes.
    const QString hanging =
        writeScript(tools.path(), QStringLiteral("ffmpeg"),
                    QStringLiteral("head -c 4000 /dev/zero\necho $$ > '%1/pid'\nexec sleep 600")
                        .arg(tools.path()));
    // Inputs never analysed before: the cache has no answer for them.
    const QString unheard = tools.filePath(QStringLiteral("unheard.mp3"));
    const QString unseen = tools.filePath(QStringLiteral("unseen.mp3"));
    for (const QString& name : {unheard, unseen}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
    }
    {
        AnalysisJob job(hanging, unheard);
        QSignalSpy done(&job, &AnalysisJob::finished);
        QElapsedTimer clock;
        clock.start();
        job.start();
        QTRY_VERIFY(QFile::exists(tools.filePath(QStringLiteral("pid"))));
        job.cancel();
        QVERIFY(done.wait(10000));
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(job.result().cancelled);
        QVERIFY(!job.result().analysis);
        const QByteArray pid = fileContents(tools.filePath(QStringLiteral("pid"))).trimmed();
        QVERIFY(!QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
    }
    QFile::remove(tools.filePath(QStringLiteral("pid")));
    QElapsedTimer clock;
    clock.start();
    {
        AnalysisJob job(hanging, unseen);
        job.start();
        QTRY_VERIFY(QFile::exists(tools.filePath(QStringLiteral("pid"))));
        clock.start();
    }
    QVERIFY(clock.elapsed() < 50);
    const QByteArray pid = fileContents(tools.filePath(QStringLiteral("pid"))).trimmed();
    QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), 5000);

    // A wrapper around ffmpeg: what it started goes with it.
    QFile::remove(tools.filePath(QStringLiteral("pid")));
    const QString wrapper =
        writeScript(tools.path(), QStringLiteral("wrapper"),
                    QStringLiteral("head -c 4000 /dev/zero\nsleep 600 &\necho $! > '%1/pid'\nwait")
                        .arg(tools.path()));
    {
        AnalysisJob job(wrapper, unheard);
        QSignalSpy done(&job, &AnalysisJob::finished);
        job.start();
        QTRY_VERIFY(QFile::exists(tools.filePath(QStringLiteral("pid"))));
        job.cancel();
        QVERIFY(done.wait(10000));
        QVERIFY(job.result().cancelled);
    }
    const QByteArray grandchild = fileContents(tools.filePath(QStringLiteral("pid"))).trimmed();
    QTRY_VERIFY_WITH_TIMEOUT(!processRunning(grandchild), 5000);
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
}

// Whatever cannot be analysed says why, and never hangs.
void TestAnalysis::failures() {
    QFETCH(QString, input);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = input.isEmpty() ? dir.path() : dir.filePath(input);
    if (input == QLatin1String("notes.mp3")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some text, no sound\n");
    } else if (input == QLatin1String("empty.mp3")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (input == QLatin1String("pipe.mp3")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    const AnalysisResult r = analyseFile(ffmpeg_, path, nullptr, false);
    QVERIFY(!r.analysis);
    QVERIFY(!r.cancelled);
    QVERIFY2(!r.error.isEmpty() && r.error.contains(reason), qPrintable(r.error));
}

// One JSON object per file, the numbers as numbers, null for the loudness of silence.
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
    QVERIFY(std::abs(o.value(QStringLiteral("loudness_lufs")).toDouble() + 23) < 0.1);
    QVERIFY(o.value(QStringLiteral("true_peak_dbtp")).isDouble());
    QVERIFY(o.value(QStringLiteral("best_start")).isDouble());
    QCOMPARE(o.value(QStringLiteral("best_length")).toDouble(), 4.0);
    QCOMPARE(o.size(), 6);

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
    const QJsonObject bad = QJsonDocument::fromJson(lines[1]).object();
    QVERIFY(
        bad.value(QStringLiteral("error")).toString().contains(QLatin1String("does not exist")));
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
