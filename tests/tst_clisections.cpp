// SPDX-License-Identifier: GPL-3.0-or-later
// pelloran-convert with sections: the options, and runs with the real ffmpeg whose
// results are checked with ffprobe and ffmpeg's own loudness meter.
#include "cli/cliargs.h"
#include "environment.h"
#include "faketools.h"
#include "mp3fixtures.h"
#include "songfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <csignal>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

QString program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert");
}

// Runs pelloran-convert; with `interruptWhen`, sends `signal` once that file exists.
CliRun runCli(const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
              const QString& interruptWhen = QString(), int signal = SIGINT) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program(), args);
    p.waitForStarted();
    if (!interruptWhen.isEmpty()) {
        if (!QTest::qWaitFor([&] { return QFile::exists(interruptWhen); }, 30000)) {
            qWarning("the run never got to the point to interrupt");
        }
        ::kill(static_cast<pid_t>(p.processId()), signal);
    }
    p.waitForFinished(180000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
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

struct Meter {
    double lufs = qQNaN();
    double peak = qQNaN();
};

// ffmpeg's own EBU R128 meter, with the true peak, on the file as it is.
Meter ffmpegMeter(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-nostats", "-hide_banner", "-i", path, "-af",
                                       "ebur128=peak=true", "-f", "null", "-"});
    p.waitForFinished(60000);
    const QString text = QString::fromUtf8(p.readAllStandardError());
    const qsizetype summary = text.lastIndexOf(QStringLiteral("Summary:"));
    Meter m;
    static const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    static const QRegularExpression peak(QStringLiteral("Peak:\\s+(-?[0-9.]+) dBFS"));
    if (const auto i = integrated.match(text, summary); i.hasMatch()) {
        m.lufs = i.captured(1).toDouble();
    }
    if (const auto k = peak.match(text, summary); k.hasMatch()) {
        m.peak = k.captured(1).toDouble();
    }
    return m;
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
    void analyseNames();

private:
    EnvironmentCheck environment_;
    QTemporaryDir folder_;
    SongLayout layout_;
    QString song_;   // the layout's song, as made
    QString quiet_;  // the same, 20 dB down
    QString loud_;   // the same, 10 dB up
    QString outputs_;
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
    environment_.finish();
}

void TestCliSections::options_data() {
    QTest::addColumn<QStringList>("args");
    // "start length fadeIn fadeOut loudness" ("best" for the start, "-" for none),
    // "none" for no section, or "error: <part of the message>"
    QTest::addColumn<QString>("expected");
    QTest::newRow("no section") << QStringList{"a"} << "none";
    QTest::newRow("start in seconds: 40 s long")
        << QStringList{"--start", "5", "a"} << "5 40 0 0 -";
    QTest::newRow("start as m:ss")
        << QStringList{"--start=1:15.5", "--length", "10", "a"} << "75.5 10 0 0 -";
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
    const Meter m = ffmpegMeter(result);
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
    QTest::newRow("a run's analysis, Ctrl+C") << false << SIGINT;
}

// A signal while ffmpeg decodes for an analysis ends ffmpeg and what it started,
// says "interrupted" and ends with 128 + the signal, leaving nothing behind.
void TestCliSections::interruptedAnalysis() {
    QFETCH(bool, analyse);
    QFETCH(int, signal);
    QTemporaryDir tools;
    QTemporaryDir dir;
    QTemporaryDir tmp;
    // Sends a little, starts a child that would outlive it, then hangs.
    scriptedEncoder(tools.path(),
                    QStringLiteral("head -c 4000 /dev/zero\nsleep 600 &\necho $! > '%1/child'\n"
                                   "echo $$ > '%1/pid'\nwait")
                        .arg(tools.path()));
    const QString input = dir.filePath(QStringLiteral("a.mp3"));
    QFile f(input);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLORAN_FFMPEG"), tools.filePath(QStringLiteral("ffmpeg")));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    const QStringList args = analyse ? QStringList{"--analyse", input}
                                     : QStringList{"--bitrate", "128k", "--start", "best", input};
    QElapsedTimer clock;
    clock.start();
    const CliRun r = runCli(args, env, tools.filePath(QStringLiteral("pid")), signal);
    QCOMPARE(r.exitCode, 128 + signal);
    QVERIFY(clock.elapsed() < 30000);
    QVERIFY2(r.err.contains(QStringLiteral("pelloran-convert: interrupted")), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    for (const char* name : {"pid", "child"}) {
        const QByteArray pid = fileContents(tools.filePath(QString::fromLatin1(name))).trimmed();
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), 5000);
    }
    QCOMPARE(filesIn(dir.path()), QStringList{"a.mp3"});
    QVERIFY(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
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

    // A missing ffmpeg is said through the same escaping printer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLORAN_FFMPEG"), dir.filePath(QStringLiteral("no\x1b[2Jffmpeg")));
    const CliRun missing = runCli({QStringLiteral("--analyse"), turned}, env);
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains(QStringLiteral("no\\x1b[2Jffmpeg")), qPrintable(missing.err));
    QVERIFY(!missing.err.contains(QLatin1Char('\x1b')));
}

QTEST_GUILESS_MAIN(TestCliSections)
#include "tst_clisections.moc"
