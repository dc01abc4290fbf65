// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/inputcheck.h"
#include "convert/results/leftovers.h"
#include "convert/run/batch.h"
#include "convert/tools/bitrate.h"
#include "convert/tools/probe.h"
#include "convert/tools/toolsession.h"
#include "enginerun.h"
#include "environment.h"
#include "faketools.h"
#include "gui/runprogress.h"
#include "mp3fixtures.h"
#include "scopedenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// A bar that remembers every value and caption it was set to.
class RecordingBar : public ProgressSink {
public:
    QString caption() const override { return captions.value(captions.size() - 1); }
    void setCaption(const QString& caption) override { captions << caption; }
    int value() const override { return values.isEmpty() ? 0 : values.last(); }
    void setValue(int value) override {
        values << value;
        if (onValue) {
            onValue(value);
        }
    }
    QList<int> values;
    QStringList captions;
    std::function<void(int)> onValue;
};

}  // namespace

class TestBatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void planning_data();
    void planning();
    void planRunStops_data();
    void planRunStops();
    void probeLines();
    void probeGivesUp_data();
    void probeGivesUp();
    void probedRatesAndNotice();
    void convertsWithRealTools();
    void biggestFirstAndBar_data();
    void biggestFirstAndBar();
    void stopLeavesNothingBehind();
    void stopWhileFinishing_data();
    void stopWhileFinishing();
    void stalledEncoder_data();
    void stalledEncoder();
    void stopEndsWhatTheEncoderStarted();
    void withoutExiftool();
    void skipExisting_data();
    void skipExisting();
};

void TestBatch::planning_data() {
    QTest::addColumn<QStringList>("inputs");  // "@" stands for a prepared folder (see planning)
    QTest::addColumn<int>("save");            // SaveChoice
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("workingFolder");  // "@", "gone", "deep", or "" to keep it
    QTest::addColumn<QStringList>("expected");   // output, or "!" and the reason

    const int folder = static_cast<int>(SaveChoice::Folder);
    const int beside = static_cast<int>(SaveChoice::BesideInput);
    const int neither = static_cast<int>(SaveChoice::Neither);
    QTest::newRow("beside") << QStringList{"/m/a.mp3", "/m/x/b.c.mp3"} << beside << ""
                            << "" << QStringList{"/m/a.m4r", "/m/x/b.c.m4r"};
    QTest::newRow("folder") << QStringList{"/m/a.mp3"} << folder << "/out/"
                            << "" << QStringList{"/out/a.m4r"};
    QTest::newRow("neither") << QStringList{"/m/a.mp3"} << neither << ""
                             << "" << QStringList{"!no save option is selected"};
    QTest::newRow("replaces input")
        << QStringList{"/m/tone.m4r"} << beside << ""
        << "" << QStringList{"!the output would replace the input file"};
    QTest::newRow("one output twice")
        << QStringList{"/x/song.mp3", "/y/song.mp3", "/x/song.mp3"} << folder << "/out"
        << ""
        << QStringList{"/out/song.m4r", "!/out/song.m4r is already the output of /x/song.mp3",
                       "!/out/song.m4r is already the output of /x/song.mp3"};
    QTest::newRow("output is another input")
        << QStringList{"/m/song.mp3", "/m/song.m4r"} << beside << ""
        << ""
        << QStringList{"!its output /m/song.m4r is an input of this run",
                       "!the output would replace the input file"};
    QTest::newRow("uncleaned paths")
        << QStringList{"/m/./a.mp3", "/m//b/../a.mp3"} << beside << ""
        << "" << QStringList{"/m/a.m4r", "!/m/a.m4r is already the output of /m/./a.mp3"};

    // What the paths name counts, not their text: l is a link to the folder d, and
    // d/copy.m4r is a hard link to d/song.mp3.
    QTest::newRow("output is an input through a linked folder")
        << QStringList{"@/d/song.mp3", "@/l/song.m4r"} << beside << ""
        << ""
        << QStringList{"!its output @/d/song.m4r is an input of this run",
                       "!the output would replace the input file"};
    QTest::newRow("one output through a linked folder")
        << QStringList{"@/d/new.mp3", "@/l/new.mp3"} << beside << ""
        << "" << QStringList{"@/d/new.m4r", "!@/l/new.m4r is already the output of @/d/new.mp3"};
    QTest::newRow("output folder linked to the input's")
        << QStringList{"@/d/song.m4r"} << folder << "@/l"
        << "" << QStringList{"!the output would replace the input file"};
    QTest::newRow("output is an input by a hard link")
        << QStringList{"@/d/song.mp3", "@/d/copy.mp3"} << beside << ""
        << "" << QStringList{"@/d/song.m4r", "!its output @/d/copy.m4r is an input of this run"};

    // A relative folder is the working folder's; without one it is nowhere.
    QTest::newRow("relative folder") << QStringList{"/m/a.mp3"} << folder << "d"
                                     << "@" << QStringList{"@/d/a.m4r"};
    QTest::newRow("working folder gone")
        << QStringList{"/m/a.mp3", "/m/b.mp3"} << folder << "."
        << "gone"
        << QStringList{"!its output path cannot be formed: the working folder no longer exists",
                       "!its output path cannot be formed: the working folder no longer exists"};
    QTest::newRow("working folder too deep to name")
        << QStringList{"/m/a.mp3"} << folder << "."
        << "deep"
        << QStringList{
               "!its output path cannot be formed: the working folder's path is longer "
               "than the system allows"};
    QTest::newRow("no folder named") << QStringList{"/m/a.mp3"} << folder << ""
                                     << ""
                                     << QStringList{
                                            "!its output path cannot be formed: no "
                                            "output folder is named"};
}

void TestBatch::planning() {
    QFETCH(QStringList, inputs);
    QFETCH(int, save);
    QFETCH(QString, folder);
    QFETCH(QString, workingFolder);
    QFETCH(QStringList, expected);
    const EnvironmentGuard environment;  // the working folder comes back
    QTemporaryDir scratch;
    const QString at = scratch.path();
    QDir(at).mkpath(QStringLiteral("d"));
    QVERIFY(QFile::link(at + QStringLiteral("/d"), at + QStringLiteral("/l")));
    for (const char* name : {"d/song.mp3", "d/song.m4r"}) {
        QFile f(at + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    QCOMPARE(::link(QFile::encodeName(at + QStringLiteral("/d/song.mp3")).constData(),
                    QFile::encodeName(at + QStringLiteral("/d/copy.m4r")).constData()),
             0);
    const auto place = [&](QStringList list) {
        for (QString& s : list) {
            s.replace(QLatin1Char('@'), at);
        }
        return list;
    };
    if (workingFolder == QLatin1String("@")) {
        QVERIFY(QDir::setCurrent(at));
    } else if (workingFolder == QLatin1String("gone")) {
        QDir(at).mkdir(QStringLiteral("gone"));
        QVERIFY(QDir::setCurrent(at + QStringLiteral("/gone")));
        QVERIFY(QDir(at).rmdir(QStringLiteral("gone")));
    } else if (workingFolder == QLatin1String("deep")) {
        QVERIFY(QDir::setCurrent(at));
        const QByteArray name(200, 'x');
        for (int depth = 0; depth < 25; ++depth) {
            QVERIFY(::mkdir(name.constData(), 0700) == 0 && ::chdir(name.constData()) == 0);
        }
    }
    QList<BatchItem> items = itemsFor(place(inputs));
    BatchSettings settings;
    settings.save = static_cast<SaveChoice>(save);
    settings.folder = place({folder}).first();
    planBatch(items, settings);
    QStringList got;
    for (const BatchItem& item : items) {
        got << (item.state == ItemState::Failed ? QLatin1Char('!') + item.reason : item.output);
    }
    QCOMPARE(got, place(expected));
    if (workingFolder == QLatin1String("deep")) {
        QVERIFY(QDir::setCurrent(at));  // deeper than QDir can remove
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QString(200, 'x')});
    }
}

void TestBatch::planRunStops_data() {
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("left to end") << false;
    QTest::newRow("cancelled") << true;
}

// The plan a run starts from, as it is made off the GUI thread: every item planned,
// its input checked and sized, and a killed run's partial result gone from the
// output folder. Once cancelled, nothing more of it is done.
void TestBatch::planRunStops() {
    QFETCH(bool, cancelled);
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QFile file(song);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'x'));
    file.close();
    const QString pipe = dir.filePath(QStringLiteral("pipe.mp3"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    const QString leftover = dir.filePath(newTemporaryResultName());
    QFile partial(leftover);
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.close();

    std::atomic<bool> stop(cancelled);
    const RunPlan plan = planRun(itemsFor({song, pipe}), BatchSettings(), &stop);
    QCOMPARE(plan.complete, !cancelled);
    QCOMPARE(plan.items.size(), 2);
    QCOMPARE(QFile::exists(leftover), cancelled);
    if (cancelled) {
        for (const BatchItem& item : plan.items) {
            QVERIFY(item.output.isEmpty());
            QCOMPARE(item.state, ItemState::Waiting);
            QCOMPARE(item.bytes, 0);
        }
        return;
    }
    QCOMPARE(plan.items[0].output, dir.filePath(QStringLiteral("song.m4r")));
    QCOMPARE(plan.items[0].state, ItemState::Waiting);
    QCOMPARE(plan.items[0].bytes, 1000);
    QCOMPARE(plan.items[1].state, ItemState::Failed);
    QCOMPARE(plan.items[1].reason, inputProblem(pipe));
    QVERIFY(!plan.items[1].reason.isEmpty());
}

void TestBatch::probeLines() {
    QCOMPARE(probeArgumentLine(QStringLiteral("/m/a b .mp3")), QByteArray("/m/a b .mp3\n"));
    QCOMPARE(probeArgumentLine(QStringLiteral("/m/two\nlines.mp3")), QByteArray());
    QCOMPARE(probeArgumentLine(QStringLiteral("-relative.mp3")), QByteArray());
    QByteArray buffer("192 kbps\n{ready}\n\n{ready}\n128");
    QCOMPARE(takeProbeAnswers(buffer), (QStringList{"192 kbps\n", "\n"}));
    QCOMPARE(buffer, QByteArray("128"));
}

namespace {

// A stand-in ExifTool that speaks the kept-open protocol and counts its starts in
// the file "starts": no rate for "norate", no answer at all for "hang", ending for
// "dies", the number in the name as its rate ("999.mp3": "999 kbps"), 192 kbps for
// the rest; a process of its own answers 96 kbps.
QString standInExiftool(const QString& folder) {
    return writeScript(
        folder, QStringLiteral("exiftool"),
        QStringLiteral("echo x >> '%1/starts'\n"
                       "case \"$*\" in *-stay_open*) ;; *) echo '96 kbps'; exit 0;; esac\n"
                       "while IFS= read -r line; do\n"
                       "  case $line in\n"
                       "    -execute*) name=$(basename \"$path\" .mp3); case $name in\n"
                       "        *hang*) exec sleep 100;;\n"
                       "        *dies*) exit 3;;\n"
                       "        *norate*) ;;\n"
                       "        [0-9]*) echo \"$name kbps\";;\n"
                       "        *) echo '192 kbps';;\n"
                       "      esac; echo '{ready}';;\n"
                       "    *) path=$line;;\n"
                       "  esac\n"
                       "done\n")
            .arg(folder));
}

}  // namespace

void TestBatch::probeGivesUp_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("problem");  // a regular expression; empty: none
    QTest::addColumn<int>("starts");       // ExifTool processes started
    // A file without a rate is no reason to give up.
    QTest::newRow("no rate") << QStringList{"/m/a.mp3", "/m/norate.mp3", "/m/b.mp3",
                                            "/m/two\nlines.mp3", "/m/c.mp3"}
                             << QStringList{"0 192k", "1 48k", "2 192k", "3 96k", "4 192k"} << ""
                             << 3;
    // After the first hang or crash every later file takes the fallback at once.
    QTest::newRow("hangs") << QStringList{"/m/a.mp3", "/m/hang.mp3", "/m/b.mp3",
                                          "/m/two\nlines.mp3", "/m/c.mp3"}
                           << QStringList{"0 192k", "1 48k", "2 48k", "3 48k", "4 48k"}
                           << "^ExifTool gave no answer within 0.5 seconds$" << 1;
    QTest::newRow("dies") << QStringList{"/m/a.mp3", "/m/dies.mp3", "/m/b.mp3", "/m/c.mp3"}
                          << QStringList{"0 192k", "1 48k", "2 48k", "3 48k"}
                          << "^ExifTool ended unexpectedly \\(exit code 3\\)$" << 1;
    QTest::newRow("cannot be started")
        << QStringList{"/m/a.mp3", "/m/b.mp3"} << QStringList{"0 48k", "1 48k"}
        << "^ExifTool could not be started \\(.+\\)$" << 0;
}

void TestBatch::probeGivesUp() {
    QFETCH(QStringList, paths);
    QFETCH(QStringList, answers);
    QFETCH(QString, problem);
    QFETCH(int, starts);
    QTemporaryDir dir;
    const QString exiftool =
        starts > 0 ? standInExiftool(dir.path()) : dir.filePath(QStringLiteral("missing/exiftool"));
    BitRateProbe probe(exiftool, QStringLiteral("48k"), 500);
    QStringList got;
    connect(&probe, &BitRateProbe::answered, this,
            [&](int id, const QString& rate) { got << QStringLiteral("%1 %2").arg(id).arg(rate); });
    for (int i = 0; i < paths.size(); ++i) {
        probe.ask(i, paths[i]);
    }
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), paths.size(), 20000);
    QCOMPARE(got, answers);
    if (problem.isEmpty()) {
        QCOMPARE(probe.problem(), QString());
    } else {
        QVERIFY2(QRegularExpression(problem).match(probe.problem()).hasMatch(),
                 qPrintable(probe.problem()));
    }
    probe.close();
    QCOMPARE(fileContents(dir.filePath(QStringLiteral("starts"))).count('\n'), starts);
}

void TestBatch::probedRatesAndNotice() {
    // Rates from damaged headers take the fallback, noted on the item; an ExifTool
    // that dies leaves the rest at the fallback, said once for the run.
    QTemporaryDir tools;
    const ScopedEnvironment exiftool("PELLORAN_EXIFTOOL", standInExiftool(tools.path()));
    const ScopedEnvironment ffmpeg(
        "PELLORAN_FFMPEG", scriptedEncoder(tools.path(), QStringLiteral("cp \"$tiny\" \"$out\"")));
    QTemporaryDir dir;
    QStringList inputs;
    for (const char* name :
         {"192.mp3", "999.mp3", "1.21.mp3", "0.001.mp3", "8.mp3", "dies.mp3", "after.mp3"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        inputs << f.fileName();
    }
    QList<BatchItem> items = itemsFor(inputs);
    BatchSettings settings;
    settings.constantRate = QStringLiteral("48k");
    planBatch(items, settings);
    BatchRun run(items, settings, provisionTools());
    QVERIFY(runToEnd(run));
    QStringList got;
    for (const BatchItem& item : run.items()) {
        QVERIFY2(item.converted(), qPrintable(item.reason));
        got << item.rate + QLatin1Char(' ') + item.warning;
    }
    const QString outside = QStringLiteral(
        "48k its bit rate reads %1 kbps, outside 8 to 320 kbps, so it was "
        "converted at 48k");
    QCOMPARE(got, (QStringList{"192k ", outside.arg("999"), outside.arg("1.21"),
                               outside.arg("0.001"), "8k ", "48k ", "48k "}));
    QCOMPARE(run.warningCount(), 3);
    QCOMPARE(run.notice(),
             QStringLiteral("2 files were given 48k, as their own bit rate could not be read: "
                            "ExifTool ended unexpectedly (exit code 3)"));
}

void TestBatch::convertsWithRealTools() {
    // The input's own rates, through one ExifTool: a title that looks like a rate, a
    // variable rate, a name that cannot be handed over on one line, a broken file,
    // and two inputs with one output name.
    QTemporaryDir dir;
    for (const char* sub : {"x", "y", "out"}) {
        QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    }
    const QList<QPair<QString, Mp3Kind>> files = {
        {QStringLiteral("x/tagged.mp3"), Mp3Kind::TagText},
        {QStringLiteral("x/vbr.mp3"), Mp3Kind::Vbr},
        {QStringLiteral("x/two\nlines.mp3"), Mp3Kind::Mono},
        {QStringLiteral("x/broken.mp3"), Mp3Kind::Truncated},
        {QStringLiteral("x/song.mp3"), Mp3Kind::Cbr128},
        {QStringLiteral("y/song.mp3"), Mp3Kind::Id3v1},
    };
    QStringList inputs;
    QMap<QString, QByteArray> before;
    for (const auto& [name, kind] : files) {
        QVERIFY(makeMp3(dir.filePath(name), kind, 1.0));
        inputs << dir.filePath(name);
        before.insert(name, fileContents(dir.filePath(name)));
    }
    QList<BatchItem> items = itemsFor(inputs);
    BatchSettings settings;
    settings.save = SaveChoice::Folder;
    settings.folder = dir.filePath(QStringLiteral("out"));
    settings.constantRate = QStringLiteral("48k");
    planBatch(items, settings);
    BatchRun run(items, settings, provisionTools());
    QSignalSpy progress(&run, &BatchRun::itemProgress);
    QVERIFY(runToEnd(run));
    const QList<BatchItem>& done = run.items();
    // The three lengths of a converted file: its header's, what the encoder read
    // (reported as it went), what the result holds.
    const BatchItem& song = done[4];
    QVERIFY(song.expectedSeconds && song.resultSeconds);
    QVERIFY2(std::abs(*song.expectedSeconds - ffprobe(song.input).duration) < 0.01,
             qPrintable(QString::number(*song.expectedSeconds)));
    QVERIFY2(std::abs(*song.resultSeconds - ffprobe(song.output).duration) < 0.05,
             qPrintable(QString::number(*song.resultSeconds)));
    QVERIFY2(std::abs(song.doneSeconds - *song.resultSeconds) < 0.3,
             qPrintable(QString::number(song.doneSeconds)));
    QVERIFY(progress.contains(QList<QVariant>{4}));
    QCOMPARE(done[3].doneSeconds, 0.0);
    QCOMPARE(done[0].rate, QStringLiteral("128k"));
    QVERIFY2(done[1].rate.endsWith(QLatin1Char('k')) && done[1].rate != QStringLiteral("48k"),
             qPrintable(done[1].rate));
    QCOMPARE(done[2].rate, QStringLiteral("64k"));
    QVERIFY(done[2].converted());
    QCOMPARE(done[3].state, ItemState::Failed);
    QVERIFY(!done[3].reason.isEmpty());
    QVERIFY(done[4].converted());
    QCOMPARE(done[5].state, ItemState::Failed);
    QVERIFY(done[5].reason.contains(QStringLiteral("already the output of")));
    for (const QString& out : {QStringLiteral("tagged.m4r"), QStringLiteral("vbr.m4r"),
                               QStringLiteral("two\nlines.m4r"), QStringLiteral("song.m4r")}) {
        const ProbeInfo p = ffprobe(dir.filePath(QStringLiteral("out/") + out));
        QVERIFY2(p.ok && p.audioStreams == 1 && p.codec == QStringLiteral("aac") && p.channels == 1,
                 qPrintable(out));
    }
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("out"))).size(), 4);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QCOMPARE(fileContents(dir.filePath(it.key())), it.value());
    }
}

void TestBatch::biggestFirstAndBar_data() {
    QTest::addColumn<int>("jobs");
    QTest::newRow("one encoder") << 1;
    QTest::newRow("two encoders") << 2;
}

// The biggest files start first; the bar shows the share of the audio done, as the
// encoders report it, and reaches 100 only when the last file has ended.
void TestBatch::biggestFirstAndBar() {
    QFETCH(int, jobs);
    QTemporaryDir dir;
    QTemporaryDir scripts;
    // Gives the input's length (its name: "3s.mp3") in its header, then reports a
    // quarter of it every tenth of a second.
    const ScopedEnvironment ffmpeg(
        "PELLORAN_FFMPEG",
        scriptedEncoder(scripts.path(),
                        QStringLiteral("for a; do case $a in file:*) in=${in:-${a#file:}};; esac; "
                                       "done\n"
                                       "s=$(basename \"$in\" s.mp3)\n"
                                       "echo \"  Duration: 00:00:0$s.00, start: 0.000000\" >&2\n"
                                       "for i in 1 2 3 4; do sleep 0.1; printf "
                                       "'out_time_us=%s\\nprogress=continue\\n' "
                                       "$((s * 250000 * i)); done\n"
                                       "cp \"$tiny\" \"$out\"\n")));
    QStringList inputs;
    for (const int seconds : {1, 3, 2, 4}) {
        QFile f(dir.filePath(QStringLiteral("%1s.mp3").arg(seconds)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(seconds * 100, 'x'));
        inputs << f.fileName();
    }
    QList<BatchItem> items = itemsFor(inputs);
    BatchSettings settings;
    settings.sameBitRate = false;
    settings.jobs = jobs;
    planBatch(items, settings);
    BatchRun run(items, settings, provisionTools());
    // The window's bar follows the run's reports.
    RecordingBar bar;
    RunProgress progress(bar);
    progress.setTimeLeftAfter(0);
    progress.follow(&run);
    bool earlyFull = false;
    bar.onValue = [&](int value) {
        const auto& all = run.items();
        earlyFull |= value == 100 && !std::all_of(all.begin(), all.end(),
                                                  [](const BatchItem& i) { return i.done(); });
    };
    QList<int> started;
    connect(&run, &BatchRun::itemStarted, this, [&](int i) { started << i; });
    QVERIFY(runToEnd(run));
    QCOMPARE(started, (QList<int>{3, 1, 2, 0}));
    QCOMPARE(run.convertedCount(), 4);
    QVERIFY(!earlyFull);
    QCOMPARE(bar.values.last(), 100);
    QVERIFY2(std::is_sorted(bar.values.begin(), bar.values.end()),
             qPrintable(QDebug::toString(bar.values)));
    // The bar moves within files, not only from one to the next.
    QVERIFY2(bar.values.size() > 8, qPrintable(QDebug::toString(bar.values)));
    QVERIFY(bar.captions.contains(QStringLiteral("Processing: 4s.mp3")));
    const QRegularExpression withTimeLeft(
        QStringLiteral("^Processing: \\ds\\.mp3 \\(about \\d+ s left\\)$"));
    QVERIFY2(std::any_of(bar.captions.begin(), bar.captions.end(),
                         [&](const QString& c) { return withTimeLeft.match(c).hasMatch(); }),
             qPrintable(bar.captions.join(QLatin1Char('|'))));
}

void TestBatch::stopLeavesNothingBehind() {
    QTemporaryDir dir;
    QTemporaryDir scripts;
    QTemporaryDir tmp;
    const ScopedEnvironment ffmpeg("PELLORAN_FFMPEG", standInEncoder(scripts.path()));
    const ScopedEnvironment tmpdir("TMPDIR", tmp.path());
    QStringList inputs;
    for (const char* name : {"0s.mp3", "30s.mp3", "31s.mp3", "32s.mp3"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        inputs << f.fileName();
    }
    QFile earlier(dir.filePath(QStringLiteral("30s.m4r")));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier result");
    earlier.close();
    QList<BatchItem> items = itemsFor(inputs);
    BatchSettings settings;
    settings.sameBitRate = false;
    settings.jobs = 2;
    planBatch(items, settings);
    BatchRun run(items, settings, provisionTools());
    QSignalSpy finished(&run, &BatchRun::finished);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(scripts.filePath(QStringLiteral("30s.running"))) &&
                                 run.items()[0].converted(),
                             20000);
    QElapsedTimer t;
    t.start();
    run.stop();
    QVERIFY(t.elapsed() < 5000);
    QCOMPARE(finished.size(), 1);
    QVERIFY(run.wasStopped());
    QCOMPARE(run.items()[1].state, ItemState::Stopped);
    QCOMPARE(run.items()[1].reason, kStopped);
    QCOMPARE(run.items()[3].state, ItemState::Waiting);
    // The partial files go once their encoders are collected.
    QTRY_COMPARE(filesIn(dir.path()),
                 (QStringList{"0s.m4r", "0s.mp3", "30s.m4r", "30s.mp3", "31s.mp3", "32s.mp3"}));
    QCOMPARE(fileContents(dir.filePath(QStringLiteral("30s.m4r"))), QByteArray("earlier result"));
    QTRY_VERIFY(QDir(tmp.path()).isEmpty());
    QTRY_VERIFY(!standInEncoderRunning(scripts.path()));
}

void TestBatch::stopWhileFinishing_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("finished") << false;
    QTest::newRow("stopped while finishing") << true;
}

// A result is finished off the caller's thread: held there just before it takes its
// place, a stop drops it with its temporary file and leaves the earlier result as
// it was; without one it replaces the earlier result. Either way its item ends
// before the run does.
void TestBatch::stopWhileFinishing() {
    QFETCH(bool, stop);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(input, Mp3Kind::Mono, 2.0));
    const QString output = dir.filePath(QStringLiteral("song.m4r"));
    QFile earlier(output);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier result");
    earlier.close();
    QSemaphore held;
    QSemaphore go;
    QString heldFile;
    setBeforeResultMovedHook([&](const QString& temp) {
        heldFile = temp;
        held.release();
        go.acquire();
    });
    // Whatever happens below, nothing stays held.
    const auto release = qScopeGuard([&] {
        setBeforeResultMovedHook({});
        go.release(100);
    });
    QList<BatchItem> items = itemsFor({input});
    BatchSettings settings;
    settings.sameBitRate = false;
    planBatch(items, settings);
    std::unique_ptr<ToolSession> tools = provisionTools();
    QVERIFY(tools);
    BatchRun run(items, settings, std::move(tools));
    QStringList order;
    connect(&run, &BatchRun::itemFinished, &run, [&] { order << QStringLiteral("item"); });
    connect(&run, &BatchRun::finished, &run, [&] { order << QStringLiteral("run"); });
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(held.available() > 0, 20000);
    // The result waits, sound and whole, beside the earlier one.
    QVERIFY(QFile::exists(heldFile));
    QCOMPARE(ffprobe(heldFile).codec, QStringLiteral("aac"));
    QCOMPARE(run.items()[0].state, ItemState::Running);
    if (stop) {
        run.stop();
        QVERIFY(!run.isFinished());  // until the result's finishing has seen the stop
    }
    go.release();
    QTRY_VERIFY(run.isFinished());
    setBeforeResultMovedHook({});
    QCOMPARE(order, (QStringList{"item", "run"}));
    QCOMPARE(filesIn(dir.path()), (QStringList{"song.m4r", "song.mp3"}));
    if (stop) {
        QCOMPARE(run.items()[0].state, ItemState::Stopped);
        QCOMPARE(run.items()[0].reason, kStopped);
        QCOMPARE(fileContents(output), QByteArray("earlier result"));
    } else {
        QVERIFY2(run.items()[0].converted(), qPrintable(run.items()[0].reason));
        QVERIFY(run.items()[0].replacedEarlier);
        QCOMPARE(ffprobe(output).codec, QStringLiteral("aac"));
    }
}

namespace {

// True when the process is gone (or a zombie that nobody collects).
bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    const qsizetype paren = text.lastIndexOf(')');
    return paren > 0 && text.mid(paren + 2, 1) == "Z";
}

// A stand-in encoder that starts a child of its own (its pid in "child"), runs
// `before` and waits for the child.
QString encoderWithChild(const QString& folder, const QString& before) {
    return scriptedEncoder(
        folder,
        QStringLiteral("sleep 1000 &\necho $! > '%1/child'\n").arg(folder) + before + "\nwait\n");
}

}  // namespace

void TestBatch::stalledEncoder_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("stalls");
    QTest::newRow("no report at all") << "" << true;
    QTest::newRow("report stops") << "echo out_time_us=100000; echo progress=continue" << true;
    QTest::newRow("same time again and again")
        << "for i in 1 2 3 4 5 6 7 8; do echo out_time_us=100000; sleep 0.2; done" << true;
    QTest::newRow("slow but steady")
        << "for i in 1 2 3 4 5 6 7 8; do echo out_time_us=${i}00000; sleep 0.2; done\n"
           "kill $!; cp \"$tiny\" \"$out\"; exit 0"
        << false;
}

void TestBatch::stalledEncoder() {
    QFETCH(QString, body);
    QFETCH(bool, stalls);
    QTemporaryDir tools;
    const ScopedEnvironment ffmpeg("PELLORAN_FFMPEG", encoderWithChild(tools.path(), body));
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(in, Mp3Kind::Mono, 0.2));
    QList<BatchItem> items = itemsFor({in});
    BatchSettings settings;
    settings.sameBitRate = false;
    settings.stallMs = 1000;
    planBatch(items, settings);
    BatchRun run(items, settings, provisionTools());
    QVERIFY(runToEnd(run, 30000));
    const BatchItem& item = run.items()[0];
    if (stalls) {
        QCOMPARE(item.state, ItemState::Failed);
        QCOMPARE(item.reason, QStringLiteral("the encoder stopped making progress"));
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("song.mp3")});
        // The encoder went, and what it started with it.
        const qint64 child =
            fileContents(tools.filePath(QStringLiteral("child"))).trimmed().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY(processGone(child));
        QTRY_VERIFY(!standInEncoderRunning(tools.path()));
    } else {
        QVERIFY2(item.converted(), qPrintable(item.reason));
        QCOMPARE(item.doneSeconds, 0.8);
    }
}

void TestBatch::stopEndsWhatTheEncoderStarted() {
    // The encoder is a wrapper whose own child would outlive a kill of the wrapper.
    // Stop waits for neither: they are killed, and collected by the event loop.
    QTemporaryDir tools;
    const ScopedEnvironment ffmpeg(
        "PELLORAN_FFMPEG", encoderWithChild(tools.path(), QStringLiteral("echo $$ > '%1/encoder'\n"
                                                                         "printf part > \"$out\"")
                                                              .arg(tools.path())));
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(in, Mp3Kind::Mono, 0.2));
    QList<BatchItem> items = itemsFor({in});
    BatchSettings settings;
    settings.sameBitRate = false;
    planBatch(items, settings);
    BatchRun run(items, settings, provisionTools());
    run.start();
    const QString childFile = tools.filePath(QStringLiteral("child"));
    QTRY_VERIFY_WITH_TIMEOUT(!fileContents(childFile).trimmed().isEmpty(), 20000);
    const qint64 child = fileContents(childFile).trimmed().toLongLong();
    const QString encoderFile = tools.filePath(QStringLiteral("encoder"));
    QTRY_VERIFY(!fileContents(encoderFile).trimmed().isEmpty());
    const QString encoder =
        QStringLiteral("/proc/%1").arg(fileContents(encoderFile).trimmed().toLongLong());
    QVERIFY(!processGone(child));
    QTRY_COMPARE(filesIn(dir.path()).size(), 2);  // the partial result
    run.stop();
    QVERIFY(run.isFinished());
    QCOMPARE(run.items()[0].reason, kStopped);
    // Not waited for: the killed encoder is still to be collected.
    QVERIFY(QFile::exists(encoder));
    QTRY_VERIFY(!QFile::exists(encoder));
    QTRY_VERIFY(processGone(child));
    QTRY_COMPARE(filesIn(dir.path()), QStringList{QStringLiteral("song.mp3")});
}

void TestBatch::skipExisting_data() {
    // The result's age against the input's, in seconds (none: no result).
    QTest::addColumn<std::optional<int>>("resultAge");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("skipped");
    QTest::newRow("newer result") << std::optional<int>(60) << true << true;
    QTest::newRow("newer by a nanosecond") << std::optional<int>(0) << true << true;
    QTest::newRow("as old as the input") << std::optional<int>() << true << false;
    QTest::newRow("older result") << std::optional<int>(-60) << true << false;
    QTest::newRow("not asked") << std::optional<int>(60) << false << false;
}

void TestBatch::skipExisting() {
    // Planned and run with the real tools: a skipped input's result is left as it
    // was, and it counts as skipped, not converted or failed; any other is converted
    // over its earlier result. A missing result is converted too.
    QFETCH(std::optional<int>, resultAge);
    QFETCH(bool, skip);
    QFETCH(bool, skipped);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("song.mp3"));
    const QString fresh = dir.filePath(QStringLiteral("fresh.mp3"));
    QVERIFY(makeMp3(input, Mp3Kind::Cbr128, 1.0));
    QVERIFY(makeMp3(fresh, Mp3Kind::Cbr128, 1.0));
    const QString result = dir.filePath(QStringLiteral("song.m4r"));
    {
        QFile earlier(result);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    // The input at a whole second; the result that many seconds later (0: one
    // nanosecond later; none: at the same time).
    const timespec base{1700000000, 0};
    const timespec inputTimes[2] = {base, base};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(input).constData(), inputTimes, 0), 0);
    timespec at = base;
    if (resultAge) {
        at.tv_sec += *resultAge;
        at.tv_nsec = *resultAge == 0 ? 1 : 0;
    }
    const timespec resultTimes[2] = {at, at};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(result).constData(), resultTimes, 0), 0);
    QCOMPARE(resultIsNewer(input, result), resultAge && *resultAge >= 0);

    QList<BatchItem> items = itemsFor({input, fresh});
    BatchSettings settings;
    settings.skipExisting = skip;
    planBatch(items, settings);
    QCOMPARE(items[0].state, skipped ? ItemState::Skipped : ItemState::Waiting);
    QCOMPARE(items[1].state, ItemState::Waiting);
    BatchRun run(items, settings, provisionTools());
    QVERIFY(runToEnd(run));
    const BatchItem& song = run.items()[0];
    QVERIFY(run.items()[1].converted());
    QCOMPARE(run.skippedCount(), skipped ? 1 : 0);
    QCOMPARE(run.convertedCount(), skipped ? 1 : 2);
    if (skipped) {
        QCOMPARE(song.state, ItemState::Skipped);
        QCOMPARE(song.reason, kUpToDate.arg(result));
        QCOMPARE(fileContents(result), QByteArray("earlier"));
    } else {
        QVERIFY2(song.converted(), qPrintable(song.reason));
        QVERIFY(song.replacedEarlier);
        QVERIFY(ffprobe(result).duration > 0.9);
    }
}

void TestBatch::withoutExiftool() {
    // No ExifTool: "same bit rate" falls back to the constant rate for every file.
    const ScopedEnvironment exiftool("PELLORAN_EXIFTOOL", QStringLiteral("/nonexistent/exiftool"));
    QTemporaryDir dir;
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("song.mp3")), Mp3Kind::Cbr128, 0.5));
    QList<BatchItem> items = itemsFor({dir.filePath(QStringLiteral("song.mp3"))});
    BatchSettings settings;
    settings.constantRate = QStringLiteral("48k");
    planBatch(items, settings);
    auto session = provisionTools();
    QVERIFY(session && !session->hasExiftool());
    BatchRun run(items, settings, std::move(session));
    QVERIFY(runToEnd(run));
    QVERIFY2(run.items()[0].converted(), qPrintable(run.items()[0].reason));
    QCOMPARE(run.items()[0].rate, QStringLiteral("48k"));
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
