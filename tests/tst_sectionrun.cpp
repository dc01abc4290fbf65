// SPDX-License-Identifier: GPL-3.0-or-later
// A run whose items ask for sections that only an analysis can make: the analyses
// take encoders' places, and a stop ends them without waiting on the caller's
// thread. A known start with a fade-out needs only the song's length.
#include "convert/run/batch.h"
#include "convert/tools/toolsession.h"
#include "enginerun.h"
#include "environment.h"
#include "faketools.h"
#include "loudnessmeter.h"
#include "mp3fixtures.h"
#include "scopedenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// Which of `files` this process holds open now.
QStringList openedOf(const QStringList& files) {
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (files.contains(target) && !open.contains(target)) {
            open << target;
        }
    }
    open.sort();
    return open;
}

}  // namespace

class TestSectionRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { environment_.start(); }
    void cleanup() { environment_.finish(); }
    void analysesTakeEncoderPlacesAndStop();
    void failedAnalysisFailsItsItem();
    void knownStartTakesTheLength_data();
    void knownStartTakesTheLength();

private:
    EnvironmentCheck environment_;
};

// With two encoders, three items waiting for their analysis: two are analysed at
// once, never three. stop() returns at once; the run finishes once both analyses
// have seen it, and no file is written.
void TestSectionRun::analysesTakeEncoderPlacesAndStop() {
    QTemporaryDir songs;
    const QString first = songs.filePath(QStringLiteral("a.mp3"));
    // An hour: long enough to be analysing when the run is stopped.
    QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "sine=f=330:sample_rate=8000:d=3600", "-ac", "1", "-b:a", "8k", first}),
             0);
    QStringList inputs{first};
    for (const char* name : {"b.mp3", "c.mp3"}) {
        inputs << songs.filePath(QString::fromLatin1(name));
        QVERIFY(QFile::copy(first, inputs.last()));
    }
    QTemporaryDir cache;
    const ScopedEnvironment noCache("XDG_CACHE_HOME", cache.path());
    QList<BatchItem> items = itemsFor(inputs);
    SectionRequest request;
    request.bestStart = true;
    request.length = 10;
    for (BatchItem& item : items) {
        item.request = request;
    }
    BatchSettings settings;
    settings.sameBitRate = false;
    settings.jobs = 2;
    planBatch(items, settings);
    std::unique_ptr<ToolSession> session = provisionTools();
    QVERIFY(session);
    BatchRun run(items, settings, std::move(session));
    QSignalSpy finished(&run, &BatchRun::finished);
    QSignalSpy started(&run, &BatchRun::itemStarted);
    run.start();
    QTRY_COMPARE(started.size(), 2);
    // Both analyses are reading their songs (the first two of the run's order); the
    // third is neither started nor read.
    QTRY_COMPARE(openedOf(inputs).size(), 2);
    QCOMPARE(started.size(), 2);
    const QStringList reading = openedOf(inputs);
    for (const QVariantList& s : started) {
        QVERIFY(reading.contains(items[s[0].toInt()].input));
    }
    QVERIFY(!run.isFinished());

    QElapsedTimer clock;
    clock.start();
    run.stop();
    QVERIFY(clock.elapsed() < 50);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    int stopped = 0;
    for (const BatchItem& item : run.items()) {
        stopped += item.reason == kStopped ? 1 : 0;
        QVERIFY(!item.converted());
    }
    QCOMPARE(stopped, 2);
    QCOMPARE(filesIn(songs.path()), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
    // Nothing was kept of the stopped analyses.
    QVERIFY(QDir(cache.path() + QStringLiteral("/pelloran/analysis"))
                .entryList(QDir::Files | QDir::Hidden)
                .isEmpty());
}

// An input that cannot be analysed fails with the analysis's reason, and the run
// goes on to the next.
void TestSectionRun::failedAnalysisFailsItsItem() {
    QTemporaryDir songs;
    const QString broken = songs.filePath(QStringLiteral("broken.mp3"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("no audio in here");
    f.close();
    const QString song = songs.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(song, Mp3Kind::Mono, 3.0));
    QList<BatchItem> items = itemsFor({broken, song});
    SectionRequest request;
    request.start = 1;
    request.length = 1.5;
    request.loudness = LoudnessTarget{};
    for (BatchItem& item : items) {
        item.request = request;
    }
    BatchSettings settings;
    settings.sameBitRate = false;
    settings.jobs = 1;
    QVERIFY(convertItems(items, settings));
    QCOMPARE(items[0].state, ItemState::Failed);
    QVERIFY2(items[0].reason.startsWith(QStringLiteral("not an audio file ffmpeg can read")),
             qPrintable(items[0].reason));
    QVERIFY2(items[1].converted(), qPrintable(items[1].reason));
    QVERIFY(items[1].section);
    QCOMPARE(items[1].section->start, 1.0);
    QCOMPARE(items[1].resultSeconds.has_value(), true);
    QVERIFY(std::abs(*items[1].resultSeconds - 1.5) < 0.05);
}

void TestSectionRun::knownStartTakesTheLength_data() {
    QTest::addColumn<QString>("song");  // "plain", "overstated", "understated", "no length"
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("length");    // the section asked for
    QTest::addColumn<double>("expected");  // -1: it fails with `reason`
    QTest::addColumn<bool>("analysed");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QString>("reason");
    QTest::newRow("within the song")
        << "plain" << 10.0 << 2.0 << 5.0 << 5.0 << false << false << QString();
    QTest::newRow("past the song's end")
        << "plain" << 6.0 << 2.0 << 10.0 << 4.0 << false << false << QString();
    // The header gives 30 times what the file holds: the song ends before the
    // section its header made, and the section is encoded again to that end.
    QTest::newRow("header claims more")
        << "overstated" << 6.0 << 2.0 << 10.0 << 4.0 << false << true << QString();
    // The header gives a third of what the file holds: the section is not cut at
    // the header's end.
    QTest::newRow("header claims less")
        << "understated" << 9.0 << 2.0 << 5.0 << 5.0 << false << false << QString();
    // A start the header's length allows, past where the song really ends.
    QTest::newRow("start past the end the header hides")
        << "overstated" << 6.0 << 10.0 << 10.0 << -1.0 << false << false
        << "the section starts at 10.0 s, past the end of the song, which holds less than "
           "the 180.0 s its header gives";
    // Without its Xing frame a constant-rate MP3's length is only estimated.
    QTest::newRow("no length in the container")
        << "no length" << 6.0 << 2.0 << 10.0 << 4.0 << true << false << QString();
}

// A section from a known start with a fade-out: the run reads the song's length
// from its container and analyses nothing (the analysis cache stays empty) unless
// the container gives none; the result ends where the song or the section ends,
// faded out there.
void TestSectionRun::knownStartTakesTheLength() {
    QFETCH(QString, song);
    QFETCH(double, seconds);
    QFETCH(double, start);
    QFETCH(double, length);
    QFETCH(double, expected);
    QFETCH(bool, analysed);
    QFETCH(bool, warned);
    QFETCH(QString, reason);
    QTemporaryDir songs;
    QTemporaryDir cache;
    const ScopedEnvironment noCache("XDG_CACHE_HOME", cache.path());
    const QString input = songs.filePath(QStringLiteral("song.mp3"));
    if (song == QLatin1String("no length")) {
        QCOMPARE(runTool(QStringLiteral("ffmpeg"),
                         {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          QStringLiteral("sine=f=440:sample_rate=44100:d=%1").arg(seconds), "-ac",
                          "2", "-b:a", "128k", "-write_xing", "0", input}),
                 0);
    } else {
        QVERIFY(makeMp3(input,
                        song == QLatin1String("plain")         ? Mp3Kind::Cbr128
                        : song == QLatin1String("understated") ? Mp3Kind::Understated
                                                               : Mp3Kind::Overstated,
                        seconds));
    }
    QList<BatchItem> items = itemsFor({input});
    SectionRequest request;
    request.start = start;
    request.length = length;
    request.fadeOut = 1;
    items[0].request = request;
    BatchSettings settings;
    settings.sameBitRate = false;
    QVERIFY(convertItems(items, settings));
    if (expected < 0) {
        QCOMPARE(items[0].state, ItemState::Failed);
        QCOMPARE(items[0].reason, reason);
        QCOMPARE(filesIn(songs.path()), QStringList{QStringLiteral("song.mp3")});
        return;
    }
    QVERIFY2(items[0].converted(), qPrintable(items[0].reason));
    QVERIFY(items[0].resultSeconds);
    QVERIFY2(std::abs(*items[0].resultSeconds - expected) < 0.1,
             qPrintable(QString::number(*items[0].resultSeconds)));
    QCOMPARE(items[0].warning.contains(QStringLiteral("its header gives")), warned);
    const bool cached = !QDir(cache.path() + QStringLiteral("/pelloran/analysis"))
                             .entryList(QDir::Files | QDir::Hidden)
                             .isEmpty();
    QCOMPARE(cached, analysed);
    // Faded out at its very end: its last fifth of a second well under its middle.
    const QString result = items[0].output;
    const MeterReading middle = ffmpegMeter(result, QString(), expected / 2 - 0.5, 1.0);
    const MeterReading end = ffmpegMeter(result, QString(), *items[0].resultSeconds - 0.2, 0.2);
    QVERIFY(middle.ok && end.ok && middle.truePeakDbtp && end.truePeakDbtp);
    QVERIFY2(
        *end.truePeakDbtp < *middle.truePeakDbtp - 10,
        qPrintable(QStringLiteral("%1 / %2").arg(*end.truePeakDbtp).arg(*middle.truePeakDbtp)));
}

QTEST_GUILESS_MAIN(TestSectionRun)
#include "tst_sectionrun.moc"
