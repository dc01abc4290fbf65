// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/batch.h"
#include "convert/bitrate.h"
#include "convert/probe.h"
#include "convert/tools.h"
#include "enginerun.h"
#include "faketools.h"
#include "gui/runprogress.h"
#include "mp3fixtures.h"
#include "scopedenv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// A bar that remembers every value it was set to.
class RecordingBar : public ProgressSink {
public:
    QString caption() const override { return caption_; }
    void setCaption(const QString& caption) override { caption_ = caption; }
    int value() const override { return values.isEmpty() ? 0 : values.last(); }
    void setValue(int value) override { values << value; }
    QList<int> values;

private:
    QString caption_;
};

}  // namespace

class TestBatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void planning_data();
    void planning();
    void probeAnswers_data();
    void probeAnswers();
    void probeLines();
    void probeThatFailsOrHangs();
    void convertsWithRealTools();
    void biggestFirstAndBar_data();
    void biggestFirstAndBar();
    void stopLeavesNothingBehind();
    void withoutExiftool();
};

void TestBatch::planning_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<int>("save");  // SaveChoice
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("expected");  // output, or "!" and the reason

    const int folder = static_cast<int>(SaveChoice::Folder);
    const int beside = static_cast<int>(SaveChoice::BesideInput);
    const int neither = static_cast<int>(SaveChoice::Neither);
    QTest::newRow("beside") << QStringList{"/m/a.mp3", "/m/x/b.c.mp3"} << beside << ""
                            << QStringList{"/m/a.m4r", "/m/x/b.c.m4r"};
    QTest::newRow("folder") << QStringList{"/m/a.mp3"} << folder << "/out/"
                            << QStringList{"/out/a.m4r"};
    QTest::newRow("neither") << QStringList{"/m/a.mp3"} << neither << ""
                             << QStringList{"!no save option is selected"};
    QTest::newRow("replaces input") << QStringList{"/m/tone.m4r"} << beside << ""
                                    << QStringList{"!the output would replace the input file"};
    QTest::newRow("one output twice")
        << QStringList{"/x/song.mp3", "/y/song.mp3", "/x/song.mp3"} << folder << "/out"
        << QStringList{"/out/song.m4r", "!/out/song.m4r is already the output of /x/song.mp3",
                       "!/out/song.m4r is already the output of /x/song.mp3"};
    QTest::newRow("output is another input")
        << QStringList{"/m/song.mp3", "/m/song.m4r"} << beside << ""
        << QStringList{"!its output /m/song.m4r is an input of this run",
                       "!the output would replace the input file"};
    QTest::newRow("uncleaned paths") << QStringList{"/m/./a.mp3", "/m//b/../a.mp3"} << beside << ""
                                     << QStringList{"/m/a.m4r",
                                                    "!/m/a.m4r is already the output "
                                                    "of /m/./a.mp3"};
}

void TestBatch::planning() {
    QFETCH(QStringList, inputs);
    QFETCH(int, save);
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);
    QList<BatchItem> items = itemsFor(inputs);
    BatchSettings settings;
    settings.save = static_cast<SaveChoice>(save);
    settings.folder = folder;
    planBatch(items, settings);
    QStringList got;
    for (const BatchItem& item : items) {
        got << (item.state == ItemState::Failed ? QLatin1Char('!') + item.reason : item.output);
    }
    QCOMPARE(got, expected);
}

void TestBatch::probeAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("rate");
    QTest::newRow("constant") << "192 kbps\n"
                              << "192k";
    QTest::newRow("variable") << "131.123 kbps"
                              << "131.123k";
    QTest::newRow("no rate") << ""
                             << "fallback";
    QTest::newRow("no number") << "Audiok"
                               << "fallback";
    QTest::newRow("zero") << "0 kbps"
                          << "fallback";
    QTest::newRow("option-like") << "-filter_complex"
                                 << "fallback";
}

void TestBatch::probeAnswers() {
    QFETCH(QString, answer);
    QFETCH(QString, rate);
    QCOMPARE(bitRateFromProbeValue(answer, QStringLiteral("fallback")), rate);
}

void TestBatch::probeLines() {
    QCOMPARE(probeArgumentLine(QStringLiteral("/m/a b .mp3")), QByteArray("/m/a b .mp3\n"));
    QCOMPARE(probeArgumentLine(QStringLiteral("/m/two\nlines.mp3")), QByteArray());
    QCOMPARE(probeArgumentLine(QStringLiteral("-relative.mp3")), QByteArray());
    QByteArray buffer("192 kbps\n{ready}\n\n{ready}\n128");
    QCOMPARE(takeProbeAnswers(buffer), (QStringList{"192 kbps\n", "\n"}));
    QCOMPARE(buffer, QByteArray("128"));
}

void TestBatch::probeThatFailsOrHangs() {
    // A stand-in ExifTool that speaks the kept-open protocol: no rate for "norate",
    // no answer at all for "hang", ending for "dies"; every file still gets an
    // answer, in order, the fallback where the tool gave none.
    QTemporaryDir dir;
    const QString exiftool = writeScript(
        dir.path(), QStringLiteral("exiftool"),
        QStringLiteral("case \"$*\" in *-stay_open*) ;; *) echo '96 kbps'; exit 0;; esac\n"
                       "while IFS= read -r line; do\n"
                       "  case $line in\n"
                       "    -execute*) case $path in\n"
                       "        *hang*) exec sleep 100;;\n"
                       "        *dies*) exit 3;;\n"
                       "        *norate*) ;;\n"
                       "        *) echo '192 kbps';;\n"
                       "      esac; echo '{ready}';;\n"
                       "    *) path=$line;;\n"
                       "  esac\n"
                       "done\n"));
    BitRateProbe probe(exiftool, QStringLiteral("48k"), 500);
    QStringList answers;
    connect(&probe, &BitRateProbe::answered, this, [&](int id, const QString& rate) {
        answers << QStringLiteral("%1 %2").arg(id).arg(rate);
    });
    const QStringList paths{"/m/a.mp3",    "/m/norate.mp3", "/m/hang.mp3",      "/m/b.mp3",
                            "/m/dies.mp3", "/m/c.mp3",      "/m/two\nlines.mp3"};
    for (int i = 0; i < paths.size(); ++i) {
        probe.ask(i, paths[i]);
    }
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), paths.size(), 20000);
    QCOMPARE(answers,
             (QStringList{"0 192k", "1 48k", "2 48k", "3 192k", "4 48k", "5 192k", "6 96k"}));
    probe.close();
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
    QVERIFY(runToEnd(run));
    const QList<BatchItem>& done = run.items();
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
    QTest::addColumn<QList<int>>("values");
    QTest::newRow("one encoder") << 1 << QList<int>{25, 50, 75, 100};
    QTest::newRow("two encoders") << 2 << QList<int>{25, 50, 75, 100};
}

void TestBatch::biggestFirstAndBar() {
    QFETCH(int, jobs);
    QFETCH(QList<int>, values);
    QTemporaryDir dir;
    QTemporaryDir scripts;
    const ScopedEnvironment ffmpeg("PELLORAN_FFMPEG", standInEncoder(scripts.path()));
    QStringList inputs;
    int size = 1;
    for (const char* name : {"0.1s.mp3", "0.2s.mp3", "0s.mp3", "0.3s.mp3"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size++ * 100, 'x'));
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
    progress.follow(&run);
    QList<int> started;
    connect(&run, &BatchRun::itemStarted, this, [&](int i) { started << i; });
    QVERIFY(runToEnd(run));
    QCOMPARE(started, (QList<int>{3, 2, 1, 0}));
    QCOMPARE(bar.values, values);
    QCOMPARE(bar.caption(), QStringLiteral("Processing: 0.1s.mp3"));
    QCOMPARE(run.convertedCount(), 4);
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
    QCOMPARE(filesIn(dir.path()),
             (QStringList{"0s.m4r", "0s.mp3", "30s.m4r", "30s.mp3", "31s.mp3", "32s.mp3"}));
    QCOMPARE(fileContents(dir.filePath(QStringLiteral("30s.m4r"))), QByteArray("earlier result"));
    QVERIFY(QDir(tmp.path()).isEmpty());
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
