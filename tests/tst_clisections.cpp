// SPDX-License-Identifier: GPL-3.0-or-later
// pelloran-convert with sections: the options, and runs with the real ffmpeg whose
// results are checked with ffprobe and ffmpeg's own loudness meter.
#include "cli/cliargs.h"
#include "environment.h"
#include "faketools.h"
#include "loudnessmeter.h"
#include "mp3fixtures.h"
#include "songfixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 msAfterSignal = -1;  // how long it ran on after the signal
};

QString program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert");
}

// The moment to send a signal: asked with the running program and what it has
// written on standard output so far.
using Moment = std::function<bool(const QProcess&, const QByteArray&)>;

// Runs pelloran-convert; with `interruptWhen`, sends `signal` once that moment has
// come.
CliRun runCli(const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
              const Moment& interruptWhen = {}, int signal = SIGINT) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program(), args);
    p.waitForStarted();
    QByteArray out;
    QElapsedTimer sinceSignal;
    if (interruptWhen) {
        QDeadlineTimer limit(60000);
        while (p.state() == QProcess::Running && !interruptWhen(p, out) && !limit.hasExpired()) {
            p.waitForReadyRead(20);
            out += p.readAllStandardOutput();
        }
        // Never process 0: that would be the test's own process group.
        if (p.state() == QProcess::Running && p.processId() > 0) {
            signalProcess(p, signal);
            sinceSignal.start();
        } else {
            qWarning("the run never got to the point to interrupt");
        }
    }
    p.waitForFinished(180000);
    out += p.readAllStandardOutput();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, QString::fromUtf8(out),
            QString::fromUtf8(p.readAllStandardError()),
            sinceSignal.isValid() ? sinceSignal.elapsed() : -1};
}

// Whether the running program holds the file open (reads it).
bool holdsOpen(const QProcess& p, const QString& path) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
    const QStringList entries = QDir(fds).entryList(QDir::AllEntries | QDir::System);
    return std::any_of(entries.begin(), entries.end(), [&](const QString& fd) {
        return QFile::symLinkTarget(fds + QLatin1Char('/') + fd) == path;
    });
}

// An environment whose cache of analyses starts empty (in `folder`).
QProcessEnvironment coldCache(const QString& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder);
    return env;
}

// The lines of --analyse as JSON objects.
QList<QJsonObject> analyses(const QString& out) {
    QList<QJsonObject> objects;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        objects << QJsonDocument::fromJson(line.toUtf8()).object();
    }
    return objects;
}

// The song decoded to one channel at 8 kHz, as the mean square per 50 ms.
QVector<double> envelope(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-ac", "1", "-ar",
                                       "8000", "-f", "f32le", "pipe:1"});
    p.waitForFinished(60000);
    const QByteArray data = p.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const float*>(data.constData());
    const qsizetype count = data.size() / qsizetype(sizeof(float));
    QVector<double> out;
    for (qsizetype i = 0; i + 400 <= count; i += 400) {
        double sum = 0;
        for (qsizetype k = i; k < i + 400; ++k) {
            sum += double(samples[k]) * samples[k];
        }
        out << sum / 400;
    }
    return out;
}

// Where in `song` the start of `part` is found (seconds), by the best match of
// their envelopes (in dB) over the part's first eight seconds.
double foundAt(const QVector<double>& song, const QVector<double>& part) {
    const auto db = [](double v) { return 10 * std::log10(v + 1e-10); };
    const qsizetype span = std::min<qsizetype>(160, part.size());
    double best = HUGE_VAL;
    qsizetype at = -1;
    for (qsizetype offset = 0; offset + span <= song.size(); ++offset) {
        double distance = 0;
        for (qsizetype i = 0; i < span; ++i) {
            const double d = db(song[offset + i]) - db(part[i]);
            distance += d * d;
        }
        if (distance < best) {
            best = distance;
            at = offset;
        }
    }
    return double(at) * 0.05;
}

// ffmpeg's own meter on the file as it is, its readings as numbers (NaN: none).
struct Meter {
    double lufs = qQNaN();
    double peak = qQNaN();
};
Meter meter(const QString& path) {
    const MeterReading r = ffmpegMeter(path);
    return {r.lufs.value_or(qQNaN()), r.truePeakDbtp.value_or(qQNaN())};
}

double seconds(const QString& path) {
    QString out;
    runTool(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &out);
    return out.trimmed().toDouble();
}

}  // namespace

class TestCliSections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { environment_.start(); }
    void cleanup() { environment_.finish(); }
    void options_data();
    void options();
    void badValuesExit2();
    void startLengthAndFades();
    void bestStartIsAChorus();
    void evenLoudness_data();
    void evenLoudness();
    void sectionFailures();
    void interruptedAnalysis_data();
    void interruptedAnalysis();
    void analyseClosedPipe();
    void analyseNames();
    void analyseFolders();
    void analyseKeepsOrder();
    void analyseMatchesMeter_data();
    void analyseMatchesMeter();

private:
    EnvironmentCheck environment_;
    QTemporaryDir folder_;
    SongLayout layout_;
    QString song_;   // the layout's song, as made
    QString quiet_;  // the same, 20 dB down
    QString loud_;   // the same, 10 dB up
    QString outputs_;
    // Three names (hard links) of one six-minute song: seconds of analysis each.
    QStringList longSongs_;
};

void TestCliSections::initTestCase() {
    environment_.start();
    QVERIFY(folder_.isValid());
    using P = Part;
    layout_ = {QStringLiteral("song"),
               {{P::Intro, 8},
                {P::Verse, 16},
                {P::Chorus, 16},
                {P::Verse, 16},
                {P::Chorus, 16},
                {P::Bridge, 16},
                {P::Chorus, 16},
                {P::Outro, 8}}};
    song_ = folder_.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeSong(song_, layout_));
    quiet_ = folder_.filePath(QStringLiteral("quiet.mp3"));
    loud_ = folder_.filePath(QStringLiteral("loud.mp3"));
    for (const auto& [path, gain] : {std::pair{quiet_, "volume=-20dB"}, {loud_, "volume=10dB"}}) {
        QCOMPARE(runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-i", song_,
                                                    "-af", gain, "-b:a", "128k", path}),
                 0);
    }
    outputs_ = folder_.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(outputs_));
    // Songs whose analyses (seconds each) are still under way when a signal comes.
    const QString longSong = folder_.filePath(QStringLiteral("long-1.mp3"));
    QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      "sine=frequency=220:beep_factor=2:sample_rate=44100:duration=1500", "-b:a",
                      "32k", longSong}),
             0);
    longSongs_ << longSong;
    for (const char* name : {"long-2.mp3", "long-3.mp3"}) {
        longSongs_ << folder_.filePath(QString::fromLatin1(name));
        QCOMPARE(::link(QFile::encodeName(longSong).constData(),
                        QFile::encodeName(longSongs_.last()).constData()),
                 0);
    }
    environment_.finish();
}

void TestCliSections::options_data() {
    QTest::addColumn<QStringList>("args");
    // "start length fadeIn fadeOut loudness" ("best" for the start, "-" for none),
    // "none" for no section, or "error: <part of the message>"
    QTest::addColumn<QString>("expected");
    QTest::newRow("no section") << QStringList{"a"} << "none";
    QTest::newRow("start in seconds: 40 s long, the window's fade-out")
        << QStringList{"--start", "5", "a"} << "5 40 0 1 -";
    QTest::newRow("start as m:ss")
        << QStringList{"--start=1:15.5", "--length", "10", "a"} << "75.5 10 0 1 -";
    QTest::newRow("start with no fade-out")
        << QStringList{"--start", "5", "--fade-out", "0", "a"} << "5 40 0 0 -";
    QTest::newRow("start best: the window's fade-out")
        << QStringList{"--start", "best", "a"} << "best 40 0 1 -";
    QTest::newRow("a section of a second: no fade")
        << QStringList{"--start", "5", "--length", "1", "a"} << "5 1 0 0 -";
    QTest::newRow("best part, everything")
        << QStringList{"--start",    "BEST", "--length",   "20",  "--fade-in", "1",
                       "--fade-out", "2.5",  "--loudness", "-14", "a"}
        << "best 20 1 2.5 -14";
    QTest::newRow("loudness alone: the whole song")
        << QStringList{"--loudness", "-14", "a"} << "0 - 0 0 -14";
    QTest::newRow("loudness off") << QStringList{"--loudness", "-14", "--loudness", "off", "a"}
                                  << "0 - 0 0 -";
    QTest::newRow("length alone: from the start")
        << QStringList{"--length", "30", "a"} << "0 30 0 0 -";
    QTest::newRow("max-seconds with loudness: the first seconds, faded out")
        << QStringList{"--max-seconds", "30", "--loudness", "-16", "a"} << "0 30 0 1 -16";
    QTest::newRow("max-seconds alone stays as it is")
        << QStringList{"--max-seconds", "30", "a"} << "none";
    QTest::newRow("analyse takes --length for its suggestion")
        << QStringList{"--analyse", "--length", "30", "a"} << "none";
    QTest::newRow("notification: the best part's first 5 s")
        << QStringList{"--sound", "notification", "a"} << "best 5 0 0.5 -";
    QTest::newRow("alarm: a minute of the best part")
        << QStringList{"--sound=Alarm", "a"} << "best 60 0 1 -";
    QTest::newRow("alarm from a start of one's own")
        << QStringList{"--sound", "alarm", "--start", "10", "a"} << "10 60 0 1 -";
    QTest::newRow("notification of one's own length and fade")
        << QStringList{"--sound", "notification", "--length", "3", "--fade-out", "0", "a"}
        << "best 3 0 0 -";
    QTest::newRow("notification shorter than its fade")
        << QStringList{"--sound", "notification", "--length", "0.4", "a"} << "best 0.4 0 0 -";
    QTest::newRow("notification cut by max-seconds: one's own cut")
        << QStringList{"--sound", "notification", "--max-seconds", "8", "a"} << "none";
    QTest::newRow("ringtone: as without --sound")
        << QStringList{"--sound", "ringtone", "a"} << "none";
    QTest::newRow("unknown sound")
        << QStringList{"--sound", "alert", "a"} << "error: --sound takes";
    QTest::newRow("max-seconds with start")
        << QStringList{"--max-seconds", "30", "--start", "5", "a"} << "error: --max-seconds";
    QTest::newRow("analyse with start")
        << QStringList{"--analyse", "--start", "best", "a"} << "error: --analyse converts nothing";
    QTest::newRow("negative start") << QStringList{"--start", "-5", "a"} << "error: --start takes";
    QTest::newRow("seconds past 59")
        << QStringList{"--start", "1:75", "a"} << "error: --start takes";
    QTest::newRow("start not a time")
        << QStringList{"--start", "soon", "a"} << "error: --start takes";
    QTest::newRow("start empty") << QStringList{"--start=", "a"} << "error: --start takes";
    QTest::newRow("start missing") << QStringList{"a", "--start"} << "error: needs a value";
    QTest::newRow("length 0") << QStringList{"--start", "5", "--length", "0", "a"}
                              << "error: --length takes";
    QTest::newRow("negative length")
        << QStringList{"--length", "-3", "a"} << "error: --length takes";
    QTest::newRow("negative fade")
        << QStringList{"--fade-in", "-1", "a"} << "error: --fade-in takes";
    QTest::newRow("fade not a number")
        << QStringList{"--fade-out", "x", "a"} << "error: --fade-out takes";
    QTest::newRow("loudness above 0")
        << QStringList{"--loudness", "5", "a"} << "error: --loudness takes";
    QTest::newRow("loudness below the gate")
        << QStringList{"--loudness", "-80", "a"} << "error: --loudness takes";
    QTest::newRow("loudness a word")
        << QStringList{"--loudness", "loud", "a"} << "error: --loudness takes";
}

void TestCliSections::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QString error;
    const auto o = parseCliArguments(args, &error);
    if (expected.startsWith(QStringLiteral("error: "))) {
        QVERIFY(!o);
        QVERIFY2(error.contains(expected.mid(7)), qPrintable(error));
        return;
    }
    QVERIFY2(o, qPrintable(error));
    if (!o->section) {
        QCOMPARE(QStringLiteral("none"), expected);
        return;
    }
    const SectionRequest& s = *o->section;
    const QString got =
        QStringLiteral("%1 %2 %3 %4 %5")
            .arg(s.bestStart ? QStringLiteral("best") : QString::number(s.start),
                 s.length ? QString::number(*s.length) : QStringLiteral("-"),
                 QString::number(s.fadeIn), QString::number(s.fadeOut),
                 s.loudness ? QString::number(s.loudness->lufs) : QStringLiteral("-"));
    QCOMPARE(got, expected);
    if (s.loudness) {
        QCOMPARE(s.loudness->peakCeilingDbtp, -1.0);
    }
}

void TestCliSections::badValuesExit2() {
    const CliRun r = runCli({QStringLiteral("--start"), QStringLiteral("1:75"), song_});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("--start takes")), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void TestCliSections::startLengthAndFades() {
    const CliRun r = runCli({"--output-folder", outputs_, "--bitrate", "128k", "--start", "5",
                             "--length", "10", "--fade-in", "1", "--fade-out", "2", song_});
    QCOMPARE(r.exitCode, 0);
    const QString result = outputs_ + QStringLiteral("/song.m4r");
    QCOMPARE(r.out, QStringLiteral("converted %1 -> %2 (128k)\n").arg(song_, result));
    QVERIFY2(std::abs(seconds(result) - 10.0) < 0.05, qPrintable(QString::number(seconds(result))));
    // Faded in and out: quiet at both ends, not in the middle.
    const QVector<double> e = envelope(result);
    QVERIFY(e.size() >= 190);
    QVERIFY(e[0] < e[100] / 100);
    QVERIFY(e[e.size() - 1] < e[100] / 100);
    QFile::remove(result);
}

// The best part starts within two seconds of a chorus, never on the bridge.
void TestCliSections::bestStartIsAChorus() {
    const CliRun r = runCli({"--output-folder", outputs_, "--bitrate", "128k", "--start", "best",
                             "--length", "10", song_});
    QCOMPARE(r.exitCode, 0);
    const QString result = outputs_ + QStringLiteral("/song.m4r");
    QVERIFY2(std::abs(seconds(result) - 10.0) < 0.05, qPrintable(QString::number(seconds(result))));
    const double at = foundAt(envelope(song_), envelope(result));
    bool nearChorus = false;
    for (const double chorus : layout_.startsOf(Part::Chorus)) {
        nearChorus = nearChorus || std::abs(at - chorus) <= 2.0;
    }
    QVERIFY2(nearChorus, qPrintable(QStringLiteral("the result starts at %1 s").arg(at)));
    QFile::remove(result);
}

void TestCliSections::evenLoudness_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("quiet input") << QStringLiteral("quiet");
    QTest::newRow("loud input") << QStringLiteral("loud");
}

// -14 LUFS within half a unit and the true peak at or below -1 dBTP, as ffmpeg's
// own meter reads the result.
void TestCliSections::evenLoudness() {
    QFETCH(QString, which);
    const QString input = which == QLatin1String("quiet") ? quiet_ : loud_;
    const CliRun r = runCli({"--output-folder", outputs_, "--bitrate", "128k", "--start", "50",
                             "--length", "30", "--loudness", "-14", input});
    QCOMPARE(r.exitCode, 0);
    const QString result = outputs_ + QLatin1Char('/') + which + QStringLiteral(".m4r");
    const Meter m = meter(result);
    qInfo() << which << "input: the result reads" << m.lufs << "LUFS," << m.peak << "dBTP";
    QVERIFY2(std::abs(m.lufs + 14) <= 0.5, qPrintable(QString::number(m.lufs)));
    QVERIFY2(m.peak <= -1.0, qPrintable(QString::number(m.peak)));
    QFile::remove(result);
}

// A section that cannot be made fails its file with the reason; the others convert.
void TestCliSections::sectionFailures() {
    QTemporaryDir dir;
    const QString notAudio = dir.filePath(QStringLiteral("notes.mp3"));
    QFile f(notAudio);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a song");
    f.close();
    const CliRun past = runCli({"--output-folder", dir.path(), "--bitrate", "128k", "--start",
                                "2:00", "--fade-out", "1", song_});
    QCOMPARE(past.exitCode, 1);
    QCOMPARE(past.out, QStringLiteral("failed %1: the section starts at 120.0 s, past the end of "
                                      "the song (112.0 s)\n")
                           .arg(song_));
    // Without an analysis (no fade-out) too: the song's length is named.
    const CliRun plainPast = runCli({"--output-folder", dir.path(), "--bitrate", "128k", "--start",
                                     "2:00", "--fade-out", "0", song_});
    QCOMPARE(plainPast.out, past.out);
    // A section too short to hold one frame of audio says so, with or without an
    // analysis.
    for (const char* fade : {"0", "1"}) {
        const CliRun tiny = runCli({"--output-folder", dir.path(), "--bitrate", "128k", "--start",
                                    "10", "--length", "0.0001", "--fade-out", fade, song_});
        QCOMPARE(tiny.exitCode, 1);
        QCOMPARE(
            tiny.out,
            QStringLiteral("failed %1: the section is shorter than one audio frame\n").arg(song_));
    }
    const CliRun r = runCli({"--output-folder", dir.path(), "--bitrate", "128k", "--start", "best",
                             "--length", "5", notAudio, song_});
    QCOMPARE(r.exitCode, 1);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("failed %1: not an audio file").arg(notAudio)),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("converted %1").arg(song_)), qPrintable(lines[1]));
    QCOMPARE(filesIn(dir.path()), (QStringList{"notes.mp3", "song.m4r"}));
}

void TestCliSections::interruptedAnalysis_data() {
    QTest::addColumn<bool>("analyse");
    QTest::addColumn<int>("signal");
    QTest::newRow("--analyse, Ctrl+C") << true << SIGINT;
    QTest::newRow("--analyse, terminated") << true << SIGTERM;
    QTest::newRow("--analyse, hang-up") << true << SIGHUP;
    QTest::newRow("a run's analysis, Ctrl+C") << false << SIGINT;
}

// A signal while songs are analysed cancels the analyses, says "interrupted" (and
// nothing else) and ends with 128 + the signal, soon: under --analyse the lines
// already written stay and no other follows; a run writes nothing and leaves
// nothing behind.
void TestCliSections::interruptedAnalysis() {
    QFETCH(bool, analyse);
    QFETCH(int, signal);
    QTemporaryDir cache;
    QTemporaryDir dir;
    QTemporaryDir tmp;
    QProcessEnvironment env = coldCache(cache.path());
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    QStringList args;
    Moment moment;
    if (analyse) {
        // Once the first song's line is out, the long ones are being analysed.
        args = QStringList{QStringLiteral("--analyse"), song_} + longSongs_;
        moment = [](const QProcess&, const QByteArray& out) { return out.contains('\n'); };
    } else {
        args = QStringList{"--output-folder", dir.path(), "--bitrate",  "128k",
                           "--start",         "best",     longSongs_[0]};
        moment = [this](const QProcess& p, const QByteArray&) {
            return holdsOpen(p, longSongs_[0]);
        };
    }
    const CliRun r = runCli(args, env, moment, signal);
    QCOMPARE(r.exitCode, 128 + signal);
    QCOMPARE(r.err, QStringLiteral("pelloran-convert: interrupted\n"));
    QVERIFY2(r.msAfterSignal >= 0 && r.msAfterSignal < 20000,
             qPrintable(QString::number(r.msAfterSignal)));
    // Only an analysis that ended is kept in the cache: the cancelled ones are not.
    const QString kept = cache.filePath(QStringLiteral("pelloran/analysis"));
    if (analyse) {
        const QList<QJsonObject> lines = analyses(r.out);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].value(QStringLiteral("path")).toString(), song_);
        QCOMPARE(filesIn(kept).size(), 1);
    } else {
        QCOMPARE(r.out, QString());
        QCOMPARE(filesIn(dir.path()), QStringList());
        QCOMPARE(filesIn(kept), QStringList());
    }
    QVERIFY(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A reader that goes away (`| head -1`) ends --analyse quietly with 141, as
// SIGPIPE would, the analyses still running cancelled.
void TestCliSections::analyseClosedPipe() {
    QTemporaryDir cache;
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.wav"));
    const QString second = dir.filePath(QStringLiteral("second.wav"));
    QVERIFY(makeWav(first, QStringLiteral("sine=frequency=440:sample_rate=16000"), 0.5));
    QVERIFY(makeWav(second, QStringLiteral("sine=frequency=440:sample_rate=16000"), 0.7));
    QProcess analyse;
    QProcess head;
    analyse.setProcessEnvironment(coldCache(cache.path()));
    analyse.setStandardInputFile(QProcess::nullDevice());
    analyse.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("1")});
    analyse.start(program(), QStringList{QStringLiteral("--analyse"), first, second} + longSongs_);
    QVERIFY(analyse.waitForFinished(120000));
    QVERIFY(head.state() == QProcess::NotRunning || head.waitForFinished(10000));
    QCOMPARE(analyse.exitStatus(), QProcess::NormalExit);
    QCOMPARE(analyse.exitCode(), 128 + SIGPIPE);
    QCOMPARE(analyse.readAllStandardError(), QByteArray());
    const QList<QJsonObject> lines = analyses(QString::fromUtf8(head.readAllStandardOutput()));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].value(QStringLiteral("path")).toString(), first);
}

// Under --analyse a name that is not valid UTF-8 gets the reason converting gives
// it, a mark that turns text around is written as \uXXXX, and a message on
// standard error is escaped.
void TestCliSections::analyseNames() {
    QTemporaryDir dir;
    const QString turned = dir.filePath(QStringLiteral("a\u202Eb.mp3"));
    QVERIFY(QFile::copy(song_, turned));
    const QByteArray bad = QFile::encodeName(dir.path()) + "/caf\xe9.mp3";
    QVERIFY(QFile::copy(song_, dir.filePath(QStringLiteral("copy.mp3"))));
    QVERIFY(::rename(QFile::encodeName(dir.filePath(QStringLiteral("copy.mp3"))).constData(),
                     bad.constData()) == 0);
    const QByteArray exe = QFile::encodeName(program());
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("out.txt")));
    const QByteArray good = QFile::encodeName(turned);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        const char* argv[] = {exe.constData(), "--analyse",      "--length", "10",
                              bad.constData(), good.constData(), nullptr};
        ::execv(exe.constData(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 1);
    const QStringList lines = QString::fromUtf8(fileContents(QFile::decodeName(out)))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].endsWith(QStringLiteral("\"error\":\"the name is not valid UTF-8 and cannot "
                                              "be handled (in %1)\"}")
                                   .arg(dir.path())),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(
                 QStringLiteral("{\"path\":\"%1/a\\u202eb.mp3\",\"seconds\":112,").arg(dir.path())),
             qPrintable(lines[1]));
    // Numbers carry no more decimals than they are given with.
    static const QRegularExpression number(QStringLiteral(":(-?[0-9.]+)[,}]"));
    for (auto it = number.globalMatch(lines[1]); it.hasNext();) {
        const QString n = it.next().captured(1);
        QVERIFY2(n.section(QLatin1Char('.'), 1).size() <= 3, qPrintable(lines[1]));
    }
    ::unlink(bad.constData());

    // A message on standard error goes through the same escaping printer.
    const QString odd = dir.filePath(QStringLiteral("no\x1b[2Jsongs"));
    QVERIFY(QDir().mkpath(odd));
    const CliRun none = runCli({QStringLiteral("--analyse"), odd});
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(none.out, QString());
    QCOMPARE(none.err,
             QStringLiteral("pelloran-convert: nothing to analyse: no files ending in .mp3 in "
                            "%1/no\\x1b[2Jsongs\n")
                 .arg(dir.path()));
}

// A folder named to --analyse is walked as a conversion walks it: the files of it
// and of its subfolders in walk order (breadth first, names in order whatever
// their letter case), in the folder's place among the paths; what the walk leaves
// out is an error line with the walk's reason, and counts in the exit status.
void TestCliSections::analyseFolders() {
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString lib = dir.filePath(QStringLiteral("lib"));
    QVERIFY(QDir().mkpath(lib + QStringLiteral("/sub/deeper")));
    QVERIFY(QDir().mkpath(lib + QStringLiteral("/Other")));
    // The names and their lengths in seconds (-1: an error line).
    const QList<std::pair<QString, double>> expected{
        {dir.filePath(QStringLiteral("before.wav")), 0.5},
        {lib + QStringLiteral("/A.MP3"), 1},
        {lib + QStringLiteral("/b.mp3"), 2},
        {lib + QStringLiteral("/pipe.mp3"), -1},
        {lib + QStringLiteral("/Other/e.mp3"), 5},
        {lib + QStringLiteral("/sub/c.mp3"), 3},
        {lib + QStringLiteral("/sub/deeper/d.mp3"), 4},
        {dir.filePath(QStringLiteral("after.wav")), 0.7},
    };
    for (const auto& [path, seconds] : expected) {
        if (path.endsWith(QLatin1String(".wav"))) {
            QVERIFY(makeWav(path, QStringLiteral("sine=frequency=440:sample_rate=16000"), seconds));
        } else if (seconds > 0) {
            QVERIFY(makeMp3(path, Mp3Kind::Cbr128, seconds));
        }
    }
    QCOMPARE(::mkfifo(QFile::encodeName(lib + QStringLiteral("/pipe.mp3")).constData(), 0644), 0);
    // Passed over: not an MP3, a hidden file.
    QVERIFY(makeMp3(lib + QStringLiteral("/sub/notes.txt"), Mp3Kind::NotAudio));
    QVERIFY(makeMp3(lib + QStringLiteral("/.hidden.mp3"), Mp3Kind::Mono));

    const CliRun r =
        runCli({QStringLiteral("--analyse"), expected.first().first, lib, expected.last().first},
               coldCache(cache.path()));
    QCOMPARE(r.exitCode, 1);
    const QList<QJsonObject> lines = analyses(r.out);
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto& [path, seconds] = expected[i];
        QCOMPARE(lines[i].value(QStringLiteral("path")).toString(), path);
        if (seconds < 0) {
            QCOMPARE(lines[i].value(QStringLiteral("error")).toString(),
                     QStringLiteral("it is not a regular file"));
        } else {
            QVERIFY2(std::abs(lines[i].value(QStringLiteral("seconds")).toDouble() - seconds) < 0.1,
                     qPrintable(r.out));
        }
    }
}

// --analyse analyses several files at once and still writes its lines in the order
// of the paths, each with the figures of its own file; a file that cannot be
// analysed has its error line in its place.
void TestCliSections::analyseKeepsOrder() {
    QTemporaryDir dir;
    QTemporaryDir cache;
    // Seconds of each file, the longest first so that those after it are done
    // before it; -1: missing, -2: not audio.
    const QList<double> lengths{1500, 1, 30, -1, 0.5, 12, 2, -2, 0.3, 5, 20, 0.7};
    QStringList args{QStringLiteral("--analyse")};
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.wav").arg(i));
        if (lengths[i] == 1500) {
            args << longSongs_[0];
        } else if (lengths[i] == -1) {
            args << path;
        } else if (lengths[i] == -2) {
            QVERIFY(makeMp3(path, Mp3Kind::NotAudio));
            args << path;
        } else {
            QVERIFY(makeWav(path,
                            QStringLiteral("sine=frequency=%1:sample_rate=16000").arg(200 + 50 * i),
                            lengths[i]));
            args << path;
        }
    }
    const CliRun r = runCli(args, coldCache(cache.path()));
    QCOMPARE(r.exitCode, 1);
    const QList<QJsonObject> lines = analyses(r.out);
    QCOMPARE(lines.size(), lengths.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i].value(QStringLiteral("path")).toString(), args[i + 1]);
        if (lengths[i] == -1) {
            QCOMPARE(lines[i].value(QStringLiteral("error")).toString(),
                     QStringLiteral("no such file or folder"));
        } else if (lengths[i] == -2) {
            QVERIFY2(lines[i]
                         .value(QStringLiteral("error"))
                         .toString()
                         .startsWith(QLatin1String("not an audio file")),
                     qPrintable(r.out));
        } else {
            QVERIFY2(
                std::abs(lines[i].value(QStringLiteral("seconds")).toDouble() - lengths[i]) < 0.05,
                qPrintable(r.out));
        }
    }
}

void TestCliSections::analyseMatchesMeter_data() {
    QTest::addColumn<QStringList>("make");  // ffmpeg's arguments before the output file
    QTest::addColumn<QString>("name");
    const auto source = [](const QString& lavfi) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           lavfi};
    };
    const auto sine = [&](double amplitude, int hz) {
        return source(
            QStringLiteral("aevalsrc=%1*sin(2*PI*%2*t):s=48000:d=10").arg(amplitude).arg(hz));
    };
    const auto pink = [&](double amplitude, int rate) {
        return source(QStringLiteral("anoisesrc=color=pink:amplitude=%1:sample_rate=%2:duration=10")
                          .arg(amplitude)
                          .arg(rate));
    };
    QTest::newRow("mono") << source(QStringLiteral(
                                 "aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.1*"
                                 "sin(2*PI*3000*t):s=44100:d=10")) +
                                 QStringList{"-b:a", "128k"}
                          << "mono.mp3";
    QTest::newRow("stereo, the same in both channels")
        << source(QStringLiteral("aevalsrc=0.3*sin(2*PI*330*t):s=44100:d=10")) + pink(0.2, 44100) +
               QStringList{"-filter_complex",
                           "[0][1]amix=inputs=2:normalize=0,pan=stereo|c0=c0|c1=c0", "-b:a", "192k"}
        << "same.mp3";
    QTest::newRow("stereo, different channels")
        << sine(0.5, 440) + pink(0.1, 48000) +
               QStringList{"-filter_complex",
                           "[0][1]amerge=inputs=2,channelmap=channel_layout=stereo", "-c:a",
                           "pcm_s16le"}
        << "different.wav";
    QTest::newRow("5.1, the low-frequency channel loudest")
        << sine(0.2, 440) + sine(0.3, 554) + pink(0.25, 48000) + sine(0.9, 60) + sine(0.25, 660) +
               pink(0.15, 48000) +
               QStringList{"-filter_complex", "amerge=inputs=6,channelmap=channel_layout=5.1"}
        << "back.flac";
    QTest::newRow("5.1, a side channel loudest")
        << sine(0.1, 440) + sine(0.1, 554) + pink(0.05, 48000) + sine(0.1, 60) + sine(0.6, 880) +
               pink(0.3, 48000) +
               QStringList{"-filter_complex", "amerge=inputs=6,channelmap=channel_layout=5.1(side)",
                           "-c:a", "pcm_f32le"}
        << "side.wav";
}

// --analyse reads each file as it is, on its own channels, as ffmpeg's EBU R128
// meter does (ITU-R BS.1770: surround channels weighted, the low-frequency one
// left out of the loudness but not out of the peaks).
void TestCliSections::analyseMatchesMeter() {
    QFETCH(QStringList, make);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                     QStringList{"-nostdin", "-v", "error"} + make + QStringList{path}),
             0);
    const CliRun r = runCli({QStringLiteral("--analyse"), path});
    QCOMPARE(r.exitCode, 0);
    const QList<QJsonObject> lines = analyses(r.out);
    QCOMPARE(lines.size(), 1);
    const double lufs = lines[0].value(QStringLiteral("loudness_lufs")).toDouble(qQNaN());
    const double peak = lines[0].value(QStringLiteral("true_peak_dbtp")).toDouble(qQNaN());
    const Meter m = meter(path);
    qInfo() << name << ": --analyse reads" << lufs << "LUFS," << peak << "dBTP; ffmpeg" << m.lufs
            << "LUFS," << m.peak << "dBTP";
    QVERIFY2(std::abs(lufs - m.lufs) <= 0.2, qPrintable(r.out));
    QVERIFY2(std::abs(peak - m.peak) <= 0.3, qPrintable(r.out));
}

QTEST_GUILESS_MAIN(TestCliSections)
#include "tst_clisections.moc"
