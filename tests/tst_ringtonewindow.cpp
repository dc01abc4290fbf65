// SPDX-License-Identifier: GPL-3.0-or-later
// The Ringtone group in the window: each entry's song analysed in the background (one
// per processor, drawn as it is decoded, kept while the entry stays) and its section
// kept with the entry, Best Part, Use For All, Play, the two settings, and runs that
// cut every file to its section, measured by ffprobe and ffmpeg's meter.
#include "convert/measure/analysis.h"
#include "convert/run/songtime.h"
#include "convert/tools/phonesend.h"
#include "convert/tools/toolsession.h"
#include "faketools.h"
#include "gui/filelistview.h"
#include "gui/ringtoneeditor.h"
#include "gui/ringtonegroup.h"
#include "gui/sectionplayer.h"
#include "gui/waveformview.h"
#include "loudnessmeter.h"
#include "mp3fixtures.h"
#include "scopedenv.h"
#include "songfixtures.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <cmath>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

constexpr int kWaitMs = 60000;

// A sound output that keeps what it is given, or none at all.
class TestOutput : public AudioOutput {
public:
    TestOutput(bool available, QByteArray* received) : available_(available), received_(received) {}
    bool available() const override { return available_; }
    QString unavailableReason() const override {
        return available_ ? QString() : QStringLiteral("No sound output device was found.");
    }
    QIODevice* start(const QAudioFormat&) override {
        stop();
        received_->clear();
        buffer_.setBuffer(received_);
        buffer_.open(QIODevice::WriteOnly);
        return &buffer_;
    }
    qint64 bytesFree() const override { return 1 << 16; }
    bool drained() const override { return true; }
    void stop() override { buffer_.close(); }

private:
    bool available_;
    QByteArray* received_;
    QBuffer buffer_;
};

// What ffmpeg's own meter reads of a file: integrated loudness (LUFS).
std::optional<double> meteredLoudness(const QString& path) {
    QProcess meter;
    meter.setStandardInputFile(QProcess::nullDevice());
    meter.start(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-i", "file:" + path, "-af",
                                           "ebur128=peak=true", "-f", "null", "-"});
    if (!meter.waitForFinished(60000)) {
        return std::nullopt;
    }
    const QString report = QString::fromUtf8(meter.readAllStandardError());
    const QString summary = report.mid(report.lastIndexOf(QStringLiteral("Summary:")));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(I:\s+(-?[\d.]+) LUFS)")).match(summary);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return m.captured(1).toDouble();
}

// `pcm` (16-bit, one channel, at `rate`) as a WAV file at `path`.
bool writeWav(const QString& path, const QByteArray& pcm, int rate) {
    QFile file(path);
    const QByteArray wav = pcmWav(pcm, quint32(rate));
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

}  // namespace

// Shows the entry (and ends the test when it cannot).
#define SHOW_ENTRY(window, index)         \
    do {                                  \
        showEntry(window, index);         \
        if (QTest::currentTestFailed()) { \
            return;                       \
        }                                 \
    } while (false)

class TestRingtoneWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sectionFollowsEntry();
    void changedSectionTurnsCutOn_data();
    void changedSectionTurnsCutOn();
    void backgroundAnalyses();
    void removalCancels();
    void onePerProcessor();
    void bestPartAndUseForAll();
    void bestPartSteps_data();
    void bestPartSteps();
    void settingsKeys_data();
    void settingsKeys();
    void phoneAndSound_data();
    void phoneAndSound();
    void runMakesTheChosenSound();
    void endBoxSendsToPhone();
    void play();
    void playIsTheResult();
    void runCutsToSections();
    void runEvensOutLoudness();
    void stopDuringCutRun();

private:
    MainWindow& openWith(WindowFixture& f, const QStringList& songs);
    void showEntry(MainWindow& w, int index);
    SongAnalysis analysed(const QString& path);

    EnvironmentCheck environment_;
    QTemporaryDir songs_;
    QString classic_;      // a song with a repeated chorus, 112 s
    QString chorusFirst_;  // 88 s
    QString tone_;         // a plain 50 s tone
    QString long_;         // a 5-minute tone, long enough to be seen while analysed
};

void TestRingtoneWindow::initTestCase() {
    QVERIFY(songs_.isValid());
    using P = Part;
    classic_ = songs_.filePath(QStringLiteral("Classic.mp3"));
    QVERIFY(makeSong(classic_, {QStringLiteral("classic"),
                                {{P::Intro, 8},
                                 {P::Verse, 16},
                                 {P::Chorus, 16},
                                 {P::Verse, 16},
                                 {P::Chorus, 16},
                                 {P::Bridge, 16},
                                 {P::Chorus, 16},
                                 {P::Outro, 8}}}));
    chorusFirst_ = songs_.filePath(QStringLiteral("Chorus First.mp3"));
    QVERIFY(makeSong(chorusFirst_, {QStringLiteral("chorus first"),
                                    {{P::Chorus, 16},
                                     {P::Verse, 16},
                                     {P::Chorus, 16},
                                     {P::Bridge, 16},
                                     {P::Chorus, 16},
                                     {P::Outro, 8}}}));
    tone_ = songs_.filePath(QStringLiteral("Tone.mp3"));
    QVERIFY(makeMp3(tone_, Mp3Kind::Cbr128, 50));
    long_ = songs_.filePath(QStringLiteral("Long.mp3"));
    QVERIFY(makeMp3(long_, Mp3Kind::Cbr128, 300));
}

void TestRingtoneWindow::init() {
    environment_.start();
    setSectionPlayerFactory([](QObject* parent) {
        static QByteArray ignored;
        return new SectionPlayer(std::make_unique<TestOutput>(false, &ignored), parent);
    });
}

void TestRingtoneWindow::cleanup() {
    setSectionPlayerFactory({});
    environment_.finish();
}

MainWindow& TestRingtoneWindow::openWith(WindowFixture& f, const QStringList& songs) {
    MainWindow& w = f.open();
    for (const QString& song : songs) {
        control<FileListView>(w, "Files to convert")->AddEntry(song);
    }
    return w;
}

// Selects the entry and waits until its song is shown.
void TestRingtoneWindow::showEntry(MainWindow& w, int index) {
    control<FileListView>(w, "Files to convert")->SelectEntry(index);
    const QString path = control<FileListView>(w, "Files to convert")->EntryText(index);
    QTRY_COMPARE_WITH_TIMEOUT(w.editor()->shownPath(), path, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(control<RingtoneGroup>(w, "Ringtone")->hasWaveform(), kWaitMs);
    QVERIFY(!control<RingtoneGroup>(w, "Ringtone")->isAnalysing());
}

SongAnalysis TestRingtoneWindow::analysed(const QString& path) {
    const AnalysisResult r = analyseFile(path);
    if (!r.analysis) {
        qWarning() << path << r.error;
        return {};
    }
    return *r.analysis;
}

// Typed and dragged sections stay with their entry through selection, reordering,
// removal of other entries; they go with the entry and with Clear List.
void TestRingtoneWindow::sectionFollowsEntry() {
    WindowFixture f;
    MainWindow& w = openWith(f, {classic_, chorusFirst_, tone_});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    RingtoneGroup* g = control<RingtoneGroup>(w, "Ringtone");
    QVERIFY(!g->hasWaveform());
    QVERIFY(!control<QDoubleSpinBox>(*g, "Start")->isEnabled());

    SHOW_ENTRY(w, 1);
    QVERIFY(std::abs(control<WaveformView>(*g, "waveform")->waveform().seconds - 112) < 0.2);
    QVERIFY(!control<WaveformView>(*g, "waveform")->waveform().peaks.isEmpty());

    // Typed: "0:30" in Start.
    control<QDoubleSpinBox>(*g, "Start")->setFocus();
    control<QDoubleSpinBox>(*g, "Start")->selectAll();
    QTest::keyClicks(control<QDoubleSpinBox>(*g, "Start"), QStringLiteral("0:30"));
    QTest::keyClick(control<QDoubleSpinBox>(*g, "Start"), Qt::Key_Return);
    QCOMPARE(g->section().start, 30.0);
    QVERIFY(w.editor()->sectionOf(classic_));
    QCOMPARE(w.editor()->sectionOf(classic_)->start, 30.0);

    // Dragged: the band 60 pixels to the right.
    WaveformView* view = control<WaveformView>(*g, "waveform");
    const QPoint from = view->bandRect().center();
    const QPoint to = from + QPoint(60, 0);
    const double moved = view->secondsAtX(to.x()) - view->secondsAtX(from.x());
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    const SectionRequest dragged = g->section();
    QVERIFY2(std::abs(dragged.start - (30 + moved)) < 0.5,
             qPrintable(QString::number(dragged.start)));
    QVERIFY(std::abs(control<QDoubleSpinBox>(*g, "Start")->value() - dragged.start) <
            0.05);  // shown to 0.1 s
    QCOMPARE(*w.editor()->sectionOf(classic_), dragged);

    // Another entry shows its own section, and coming back shows this one again.
    SHOW_ENTRY(w, 2);
    QVERIFY(!w.editor()->sectionOf(chorusFirst_));
    QVERIFY(g->section() != dragged);
    SHOW_ENTRY(w, 1);
    QCOMPARE(g->section(), dragged);

    // Reordered by the mouse (the first entry dragged onto the second).
    w.listMousePressed(Qt::LeftButton,
                       control<FileListView>(w, "Files to convert")->entryRect(1).center());
    w.listMouseMoved(Qt::LeftButton,
                     control<FileListView>(w, "Files to convert")->entryRect(2).center());
    w.listMouseReleased(Qt::LeftButton,
                        control<FileListView>(w, "Files to convert")->entryRect(2).center());
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryText(2), classic_);
    SHOW_ENTRY(w, 1);
    QVERIFY(g->section() != dragged);
    SHOW_ENTRY(w, 2);
    QCOMPARE(g->section(), dragged);

    // Another entry removed.
    control<FileListView>(w, "Files to convert")->SelectEntry(1);
    w.listKeyPressed(Qt::Key_Delete, Qt::NoModifier);
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryText(1), classic_);
    SHOW_ENTRY(w, 1);
    QCOMPARE(g->section(), dragged);
    QCOMPARE(*w.editor()->sectionOf(classic_), dragged);

    // The entry itself removed, and added again: its section went with it.
    w.listKeyPressed(Qt::Key_Delete, Qt::NoModifier);
    QTRY_VERIFY(!w.editor()->sectionOf(classic_));
    control<FileListView>(w, "Files to convert")->AddEntry(classic_);
    SHOW_ENTRY(w, 2);
    QVERIFY(g->section() != dragged);

    // A file that is no song says so in place of the waveform.
    const QString notAudio = f.path(QStringLiteral("Notes.mp3"));
    QVERIFY(makeMp3(notAudio, Mp3Kind::NotAudio));
    control<FileListView>(w, "Files to convert")->AddEntry(notAudio);
    control<FileListView>(w, "Files to convert")
        ->SelectEntry(control<FileListView>(w, "Files to convert")->EntryCount());
    QTRY_VERIFY_WITH_TIMEOUT(
        view->message().startsWith(QStringLiteral("Cannot analyse this song: ")), kWaitMs);
    QVERIFY(!g->hasWaveform());
    QVERIFY(!control<QDoubleSpinBox>(*g, "Start")->isEnabled());
    QVERIFY(!control<QPushButton>(*g, "Best Part")->isEnabled());

    // Clear List forgets every section and empties the group.
    SHOW_ENTRY(w, 2);
    control<QDoubleSpinBox>(*g, "Start")->setValue(12);
    QVERIFY(w.editor()->sectionOf(classic_));
    control<QPushButton>(w, "Clear List")->click();
    QTRY_VERIFY(!g->hasWaveform());
    QVERIFY(!w.editor()->sectionOf(classic_));
    QVERIFY(!control<QPushButton>(*g, "Use For All")->isEnabled());
}

void TestRingtoneWindow::changedSectionTurnsCutOn_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("dragged band") << QStringLiteral("drag");
    QTest::newRow("typed start") << QStringLiteral("type");
    QTest::newRow("Best Part") << QStringLiteral("best");
    QTest::newRow("Use For All") << QStringLiteral("all");
}

// With "Cut to 40 seconds" off the band is drawn inactive and the group says that
// whole songs will be converted; any change of a section by the user ticks the box
// (and keeps it), so the run makes the part shown. Selecting songs changes nothing.
void TestRingtoneWindow::changedSectionTurnsCutOn() {
    QFETCH(QString, change);
    WindowFixture f;
    MainWindow& w = openWith(f, {chorusFirst_, tone_});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    RingtoneGroup* g = control<RingtoneGroup>(w, "Ringtone");
    WaveformView* view = control<WaveformView>(*g, "waveform");
    QVERIFY(!control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")->isChecked());
    SHOW_ENTRY(w, 2);
    SHOW_ENTRY(w, 1);
    QVERIFY(!control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")->isChecked());
    QVERIFY(!view->isBandActive());
    QVERIFY(control<QLabel>(*g, "Whole songs will be converted")->isVisible());
    QCOMPARE(control<QLabel>(*g, "Whole songs will be converted")->text(),
             QStringLiteral("Whole songs will be converted"));

    if (change == QLatin1String("drag")) {
        // Towards the side with room for it.
        const QPoint from = view->bandRect().center();
        const bool left = from.x() > view->width() / 2;
        const QPoint to = from + QPoint(left ? -40 : 40, 0);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    } else if (change == QLatin1String("type")) {
        control<QDoubleSpinBox>(*g, "Start")->setFocus();
        control<QDoubleSpinBox>(*g, "Start")->selectAll();
        QTest::keyClicks(control<QDoubleSpinBox>(*g, "Start"), QStringLiteral("5"));
        QTest::keyClick(control<QDoubleSpinBox>(*g, "Start"), Qt::Key_Return);
    } else if (change == QLatin1String("best")) {
        QTest::mouseClick(control<QPushButton>(*g, "Best Part"), Qt::LeftButton);
    } else {
        QTest::mouseClick(control<QPushButton>(*g, "Use For All"), Qt::LeftButton);
    }
    QVERIFY(control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")->isChecked());
    QCOMPARE(f.store.GetSetting(keys::CutTo40Seconds, QString()), QStringLiteral("True"));
    QVERIFY(view->isBandActive());
    QVERIFY(!control<QLabel>(*g, "Whole songs will be converted")->isVisible());

    // Turned off by hand: the band is inactive again, and stays off while songs are
    // selected.
    QTest::mouseClick(control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)"),
                      Qt::LeftButton);
    QVERIFY(!control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")->isChecked());
    QVERIFY(!view->isBandActive());
    QVERIFY(control<QLabel>(*g, "Whole songs will be converted")->isVisible());
    SHOW_ENTRY(w, 2);
    QVERIFY(!control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")->isChecked());
}

// The selected song is drawn as it is decoded, and its analysis goes on when another
// entry is selected; coming back shows it at once, without a new analysis.
void TestRingtoneWindow::backgroundAnalyses() {
    WindowFixture f;
    const ScopedEnvironment cache("XDG_CACHE_HOME", f.path(QStringLiteral("cache")));
    MainWindow& w = openWith(f, {long_, tone_});
    const AnalysisScheduler& analyses = w.editor()->analyses();
    RingtoneGroup* g = control<RingtoneGroup>(w, "Ringtone");
    WaveformView* view = control<WaveformView>(*g, "waveform");
    QSignalSpy started(&analyses, &AnalysisScheduler::started);
    QSignalSpy finished(&analyses, &AnalysisScheduler::finished);

    // Before the end: the peaks so far over their share of the song's width (by the
    // header's length), and how far it is.
    control<FileListView>(w, "Files to convert")->SelectEntry(1);
    QTRY_VERIFY_WITH_TIMEOUT(!view->peaksSoFar().isEmpty(), kWaitMs);
    QVERIFY(analyses.isRunning(long_));
    QVERIFY(!g->hasWaveform());
    QVERIFY(!control<QDoubleSpinBox>(*g, "Start")->isEnabled());
    QVERIFY(view->analysedFraction());
    const double fraction = *view->analysedFraction();
    QVERIFY2(fraction > 0 && fraction < 1, qPrintable(QString::number(fraction)));
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral(R"(^Analysing\.\.\. (\d+) %$)")).match(view->message());
    QVERIFY2(shown.hasMatch(), qPrintable(view->message()));
    QCOMPARE(shown.captured(1).toInt(), static_cast<int>(std::floor(fraction * 100)));
    // The decoded part is the peaks so far and at most one step more.
    const auto peaks = static_cast<double>(view->peaksSoFar().size());
    const double shortest = peaks / double(kPeaksPerSecond) / fraction;
    const double longest = (peaks + 1) / double(kPeaksPerSecond) / fraction;
    QVERIFY2(shortest - 1 < 300 && 300 < longest + 1,
             qPrintable(QStringLiteral("%1 to %2 s").arg(shortest).arg(longest)));

    // Another entry: the first analysis goes on beside (or before) its own.
    SHOW_ENTRY(w, 2);
    QVERIFY(analyses.isRunning(long_) || analyses.result(long_));
    QTRY_VERIFY_WITH_TIMEOUT(analyses.result(long_), kWaitMs);
    QVERIFY(analyses.result(long_)->analysis);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(started.count(), 2);

    // Coming back shows each song at once, and neither is analysed again.
    control<FileListView>(w, "Files to convert")->SelectEntry(1);
    QTRY_COMPARE(w.editor()->shownPath(), long_);
    QVERIFY(g->hasWaveform());
    QVERIFY(std::abs(view->waveform().seconds - 300) < 0.2);
    QVERIFY(control<QDoubleSpinBox>(*g, "Start")->isEnabled());
    control<FileListView>(w, "Files to convert")->SelectEntry(2);
    QTRY_COMPARE(w.editor()->shownPath(), tone_);
    QVERIFY(g->hasWaveform());
    QVERIFY(std::abs(view->waveform().seconds - 50) < 0.2);
    QCOMPARE(started.count(), 2);
    QVERIFY(!w.editor()->isAnalysing());
}

// Removing an entry cancels its analysis (which then leaves nothing in the cache),
// and Clear List cancels every one.
void TestRingtoneWindow::removalCancels() {
    WindowFixture f;
    const QString cacheHome = f.path(QStringLiteral("cache"));
    const ScopedEnvironment cache("XDG_CACHE_HOME", cacheHome);
    const QString copy = f.path(QStringLiteral("Long Copy.mp3"));
    QVERIFY(QFile::copy(long_, copy));
    MainWindow& w = openWith(f, {long_, copy});
    const AnalysisScheduler& analyses = w.editor()->analyses();
    QSignalSpy finished(&analyses, &AnalysisScheduler::finished);
    control<FileListView>(w, "Files to convert")->SelectEntry(1);
    QTRY_VERIFY_WITH_TIMEOUT(!control<WaveformView>(w, "waveform")->peaksSoFar().isEmpty(),
                             kWaitMs);
    QVERIFY(analyses.isRunning(long_));

    w.listKeyPressed(Qt::Key_Delete, Qt::NoModifier);
    QTRY_VERIFY(!analyses.isRunning(long_));
    QVERIFY(!analyses.result(long_));
    // The copy, analysed from its start now, ends after the first would have.
    SHOW_ENTRY(w, 1);
    QCOMPARE(w.editor()->shownPath(), copy);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), copy);
    QCOMPARE(filesIn(cacheHome + QStringLiteral("/pelloran/analysis")).size(), 1);

    control<FileListView>(w, "Files to convert")->AddEntry(long_);
    control<FileListView>(w, "Files to convert")->SelectEntry(2);
    QTRY_VERIFY(analyses.isRunning(long_));
    control<QPushButton>(w, "Clear List")->click();
    QTRY_VERIFY(analyses.isEmpty());
    QVERIFY(!w.editor()->isAnalysing());
    QVERIFY(!control<RingtoneGroup>(w, "Ringtone")->hasWaveform());
    QCOMPARE(finished.count(), 1);
}

// At most one analysis per processor runs at once; the others wait in the list's
// order (Use For All), and the selected entry goes ahead of them.
void TestRingtoneWindow::onePerProcessor() {
    WindowFixture f;
    const ScopedEnvironment cache("XDG_CACHE_HOME", f.path(QStringLiteral("cache")));
    const int most = AnalysisScheduler::mostAtOnce();
    QCOMPARE(most, std::max(1, QThread::idealThreadCount()));
    QStringList songs;
    for (int i = 1; i <= most + 2; ++i) {
        songs << f.path(QStringLiteral("Song %1.mp3").arg(i));
        QVERIFY(QFile::copy(tone_, songs.last()));
    }
    MainWindow& w = openWith(f, songs);
    const AnalysisScheduler& analyses = w.editor()->analyses();
    QStringList order;
    int mostRunning = 0;
    QObject watch;
    connect(&analyses, &AnalysisScheduler::started, &watch, [&](const QString& path) {
        order << path;
        mostRunning = std::max(mostRunning, analyses.runningCount());
    });

    QTRY_VERIFY(control<QPushButton>(w, "Use For All")->isEnabled());
    control<QPushButton>(w, "Use For All")->click();
    QCOMPARE(analyses.runningCount(), most);
    QVERIFY(analyses.isWaiting(songs[most]));
    QVERIFY(analyses.isWaiting(songs[most + 1]));
    control<FileListView>(w, "Files to convert")->SelectEntry(most + 2);
    QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isAnalysing(), kWaitMs);
    QCOMPARE(mostRunning, most);
    const QStringList expected = songs.mid(0, most) << songs[most + 1] << songs[most];
    QCOMPARE(order, expected);
    for (const QString& song : songs) {
        const std::optional<SectionRequest> own = w.editor()->sectionOf(song);
        QVERIFY2(own && !own->bestStart, qPrintable(song));
    }
}

void TestRingtoneWindow::bestPartAndUseForAll() {
    const SongAnalysis classic = analysed(classic_);
    const SongAnalysis chorusFirst = analysed(chorusFirst_);
    const SongAnalysis tone = analysed(tone_);
    QVERIFY(classic.frames > 0 && chorusFirst.frames > 0 && tone.frames > 0);
    WindowFixture f;
    MainWindow& w = openWith(f, {classic_, chorusFirst_, tone_});
    RingtoneGroup* g = control<RingtoneGroup>(w, "Ringtone");
    SHOW_ENTRY(w, 1);
    control<QDoubleSpinBox>(*g, "Start")->setValue(0);
    control<QDoubleSpinBox>(*g, "Length")->setValue(20);
    control<QDoubleSpinBox>(*g, "Fade in")->setValue(0.5);
    control<QPushButton>(*g, "Best Part")->click();
    QCOMPARE(g->section().start, classic.bestPart(20).start);
    QCOMPARE(g->section().length, 20.0);
    QCOMPARE(*w.editor()->sectionOf(classic_), g->section());

    // Every entry its own best part of 20 s, with the same fades.
    control<QPushButton>(*g, "Use For All")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isAnalysing(), kWaitMs);
    const QList<std::pair<QString, const SongAnalysis*>> all = {
        {classic_, &classic}, {chorusFirst_, &chorusFirst}, {tone_, &tone}};
    for (const auto& [path, analysis] : all) {
        const std::optional<SectionRequest> own = w.editor()->sectionOf(path);
        QVERIFY2(own, qPrintable(path));
        QVERIFY(!own->bestStart);
        QCOMPARE(own->start, analysis->bestPart(20).start);
        QCOMPARE(own->length, 20.0);
        QCOMPARE(own->fadeIn, 0.5);
    }
    SHOW_ENTRY(w, 2);
    QCOMPARE(g->section(), *w.editor()->sectionOf(chorusFirst_));
}

void TestRingtoneWindow::bestPartSteps_data() {
    QTest::addColumn<double>("length");
    QTest::newRow("40 s") << 40.0;
    QTest::newRow("20 s") << 20.0;
}

// Best Part pressed again steps through the suggestions (marked on the waveform, the
// current one said by the button's tool tip and the status line) and back to the
// best part; an edit, or Use For All, starts again from the best part.
void TestRingtoneWindow::bestPartSteps() {
    QFETCH(double, length);
    const auto startsOf = [](const QVector<SongSuggestion>& parts) {
        QVector<double> at;
        for (const SongSuggestion& p : parts) {
            at << p.start;
        }
        return at;
    };
    const QVector<SongSuggestion> expected = analysed(classic_).suggestions(length);
    QVERIFY(expected.size() >= 3);
    const QVector<double> starts = startsOf(expected);
    WindowFixture f;
    MainWindow& w = openWith(f, {classic_});
    RingtoneGroup* g = control<RingtoneGroup>(w, "Ringtone");
    SHOW_ENTRY(w, 1);
    // Marked as soon as the song is shown, for the length it is shown with.
    WaveformView* view = control<WaveformView>(*g, "waveform");
    QCOMPARE(view->suggestions(), startsOf(analysed(classic_).suggestions(40)));
    QCOMPARE(view->currentSuggestion(), -1);
    control<QDoubleSpinBox>(*g, "Length")->setValue(length);
    const QString firstTip = control<QPushButton>(*g, "Best Part")->toolTip();
    const int count = int(expected.size());
    for (int press = 0; press <= count; ++press) {
        const int i = press % count;
        control<QPushButton>(*g, "Best Part")->click();
        QCOMPARE(view->suggestions(), starts);
        QCOMPARE(g->section().start, expected[i].start);
        QCOMPARE(g->section().length, expected[i].length);
        QCOMPARE(*w.editor()->sectionOf(classic_), g->section());
        QCOMPARE(control<QPushButton>(*g, "Best Part")->toolTip(),
                 QStringLiteral("Suggestion %1 of %2").arg(i + 1).arg(count));
        QCOMPARE(view->currentSuggestion(), i);
        const QString span = QStringLiteral("%1 to %2")
                                 .arg(formatSongTime(g->section().start),
                                      formatSongTime(g->section().start + *g->section().length));
        QCOMPARE(control<QLabel>(*g, "statusLine")->text().split(QLatin1Char('\n')).first(),
                 i == 0
                     ? QStringLiteral("Best part: ") + span
                     : QStringLiteral("Suggestion %1 of %2: %3").arg(i + 1).arg(count).arg(span));
    }
    // An edit: the tool tip no longer names a suggestion, and a press gives the best
    // part again. Use For All says what it did instead.
    control<QPushButton>(*g, "Best Part")->click();
    control<QDoubleSpinBox>(*g, "Start")->setValue(g->section().start + 1);
    QCOMPARE(control<QPushButton>(*g, "Best Part")->toolTip(), firstTip);
    QCOMPARE(view->currentSuggestion(), -1);
    control<QPushButton>(*g, "Best Part")->click();
    QCOMPARE(g->section().start, expected[0].start);
    // Use For All after a few presses gives the best part, not the next one.
    control<QPushButton>(*g, "Best Part")->click();
    control<QPushButton>(*g, "Use For All")->click();
    QCOMPARE(g->section().start, expected[0].start);
    QCOMPARE(view->currentSuggestion(), 0);
    QCOMPARE(control<QPushButton>(*g, "Best Part")->toolTip(), QString());
}

void TestRingtoneWindow::settingsKeys_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("even");
    QTest::addColumn<bool>("fromStart");    // an unedited song is shown from its start
    QTest::addColumn<QString>("reported");  // the one box, if any
    QTest::newRow("defaults") << QStringList{} << false << false << QString();
    QTest::newRow("even, from the start")
        << QStringList{"Even Out Loudness=True", "Cut From=Start"} << true << true << QString();
    QTest::newRow("best part") << QStringList{"Even Out Loudness=False", "Cut From=Best Part"}
                               << false << false << QString();
    QTest::newRow("unknown place")
        << QStringList{"Cut From=start"} << false << false
        << QStringLiteral(
               "The setting \"Cut From\" holds \"start\", which is not \"Best Part\" or "
               "\"Start\".\n\nThe default, Best Part, is used instead.");
}

void TestRingtoneWindow::settingsKeys() {
    QFETCH(QStringList, stored);
    QFETCH(bool, even);
    QFETCH(bool, fromStart);
    QFETCH(QString, reported);
    QCOMPARE(settingSpec(keys::CutFrom).defaultText, QStringLiteral("Best Part"));
    QCOMPARE(settingSpec(keys::EvenOutLoudness).defaultText, QStringLiteral("False"));
    WindowFixture f;
    for (const QString& pair : stored) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        f.store.SaveSetting(pair.left(eq), pair.mid(eq + 1));
    }
    MainWindow& w = openWith(f, {classic_});
    QCOMPARE(control<QCheckBox>(w, "Even out loudness")->isChecked(), even);
    QCOMPARE(f.ui.messages(), reported.isEmpty() ? QStringList() : QStringList{reported});
    SHOW_ENTRY(w, 1);
    const double best = analysed(classic_).bestPart(40).start;
    QVERIFY(best > 0);
    QCOMPARE(control<RingtoneGroup>(w, "Ringtone")->section().start, fromStart ? 0.0 : best);
    QCOMPARE(control<RingtoneGroup>(w, "Ringtone")->section().length, 40.0);

    // Each click is saved at once, and the next start restores it.
    control<QCheckBox>(w, "Even out loudness")->click();
    QCOMPARE(f.store.GetSetting(keys::EvenOutLoudness, QString()),
             even ? QStringLiteral("False") : QStringLiteral("True"));
    f.close();
    QCOMPARE(control<QCheckBox>(f.open(), "Even out loudness")->isChecked(), !even);
}

void TestRingtoneWindow::phoneAndSound_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("phone");      // the index "Phone:" shows
    QTest::addColumn<int>("sound");      // the index "Sound:" shows
    QTest::addColumn<double>("length");  // the unedited song's section
    QTest::addColumn<QString>("reported");
    QTest::newRow("defaults") << QStringList{} << 0 << 0 << 40.0 << QString();
    QTest::newRow("Android notification")
        << QStringList{"Output Format=ogg", "Sound Kind=Notification"} << 1 << 1 << 5.0
        << QString();
    QTest::newRow("MP3 alarm") << QStringList{"Output Format=mp3", "Sound Kind=Alarm"} << 2 << 2
                               << 60.0 << QString();
    QTest::newRow("unknown phone")
        << QStringList{"Output Format=wav"} << 0 << 0 << 40.0
        << QStringLiteral(
               "The setting \"Output Format\" holds \"wav\", which is not \"m4r\", \"ogg\" or "
               "\"mp3\".\n\nThe default, m4r, is used instead.");
}

// "Phone:" and "Sound:" in the Ringtone group: what they offer, what they restore,
// each choice stored at once, and the kind's length for a song nobody edited.
void TestRingtoneWindow::phoneAndSound() {
    QFETCH(QStringList, stored);
    QFETCH(int, phone);
    QFETCH(int, sound);
    QFETCH(double, length);
    QFETCH(QString, reported);
    QCOMPARE(settingSpec(keys::OutputFormat).defaultText, QStringLiteral("m4r"));
    QCOMPARE(settingSpec(keys::SoundKind).defaultText, QStringLiteral("Ringtone"));
    WindowFixture f;
    for (const QString& pair : stored) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        f.store.SaveSetting(pair.left(eq), pair.mid(eq + 1));
    }
    MainWindow& w = openWith(f, {classic_});
    QComboBox* phoneBox = control<QComboBox>(w, "Phone");
    QComboBox* soundBox = control<QComboBox>(w, "Sound");
    const auto entries = [](QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
        }
        return texts;
    };
    QCOMPARE(entries(phoneBox), (QStringList{"iPhone (.m4r)", "Android (.ogg)", "MP3 (.mp3)"}));
    QCOMPARE(entries(soundBox), (QStringList{"Ringtone", "Notification", "Alarm"}));
    QCOMPARE(phoneBox->currentIndex(), phone);
    QCOMPARE(soundBox->currentIndex(), sound);
    QCOMPARE(f.ui.messages(), reported.isEmpty() ? QStringList() : QStringList{reported});
    SHOW_ENTRY(w, 1);
    QCOMPARE(control<RingtoneGroup>(w, "Ringtone")->section().length, length);
    QCOMPARE(control<RingtoneGroup>(w, "Ringtone")->section().fadeOut, sound == 1 ? 0.5 : 1.0);

    // Each choice is stored at once; another kind shows its own length at once.
    const int otherPhone = (phone + 1) % 3;
    const int otherSound = (sound + 1) % 3;
    phoneBox->setCurrentIndex(otherPhone);
    Q_EMIT phoneBox->activated(otherPhone);
    soundBox->setCurrentIndex(otherSound);
    Q_EMIT soundBox->activated(otherSound);
    const QStringList formats{"m4r", "ogg", "mp3"};
    const QStringList kinds{"Ringtone", "Notification", "Alarm"};
    QCOMPARE(f.store.GetSetting(keys::OutputFormat, QString()), formats[otherPhone]);
    QCOMPARE(f.store.GetSetting(keys::SoundKind, QString()), kinds[otherSound]);
    const double lengths[] = {40.0, 5.0, 60.0};
    QCOMPARE(control<RingtoneGroup>(w, "Ringtone")->section().length, lengths[otherSound]);
    f.close();
    MainWindow& again = f.open();
    QCOMPARE(control<QComboBox>(again, "Phone")->currentIndex(), otherPhone);
    QCOMPARE(control<QComboBox>(again, "Sound")->currentIndex(), otherSound);
}

// An Android notification from the window: the best part's first 5 seconds of each
// song as Ogg Vorbis, the cut box left off; a section typed for a song still wins.
void TestRingtoneWindow::runMakesTheChosenSound() {
    WindowFixture f;
    f.store.SaveSetting(keys::OutputFormat, QStringLiteral("ogg"));
    f.store.SaveSetting(keys::SoundKind, QStringLiteral("Notification"));
    MainWindow& w = openWith(f, {classic_, tone_});
    QVERIFY(!control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")->isChecked());
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("out"))));
    control<QLineEdit>(w, "Output folder")->setText(f.path(QStringLiteral("out")));
    SHOW_ENTRY(w, 2);
    control<QDoubleSpinBox>(w, "Length")->setValue(2);
    QVERIFY(f.convert());
    const QString box = f.ui.messages().value(0);
    QVERIFY2(box.startsWith(QStringLiteral("Done.")) && !box.contains(QStringLiteral("could not")),
             qPrintable(box));
    const ProbeInfo notification =
        ffprobe(f.path(QStringLiteral("out/Classic (Notification).ogg")));
    QCOMPARE(notification.codec, QStringLiteral("vorbis"));
    QCOMPARE(notification.channels, 1);
    QVERIFY2(std::abs(notification.duration - 5) < 0.1,
             qPrintable(QString::number(notification.duration)));
    const ProbeInfo own = ffprobe(f.path(QStringLiteral("out/Tone (Notification).ogg")));
    QVERIFY2(std::abs(own.duration - 2) < 0.1, qPrintable(QString::number(own.duration)));
}

// "Send to Phone" beside "Open Folder" when a phone is within reach: through a
// stand-in kdeconnect-cli first on PATH, then a stand-in MTP mount; iPhone results
// get the plain sentence instead.
void TestRingtoneWindow::endBoxSendsToPhone() {
    QTemporaryDir scratch;
    const QString bin = scratch.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    writeScript(bin, QStringLiteral("kdeconnect-cli"),
                QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1/calls.txt'; done\n"
                               "[ -e '%1/none' ] && exit 0\n"
                               "[ \"$1\" = --list-available ] && echo 'a1b2c3 Pixel 7'\n"
                               "exit 0\n")
                    .arg(scratch.path()));
    const ScopedEnvironment path("PATH", bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", scratch.filePath(QStringLiteral("run")));
    WindowFixture f;
    f.store.SaveSetting(keys::OutputFormat, QStringLiteral("ogg"));
    f.store.SaveSetting(keys::SoundKind, QStringLiteral("Notification"));
    MainWindow& w = openWith(f, {tone_});
    const QString out = f.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    control<QLineEdit>(w, "Output folder")->setText(out);
    f.ui.choices.enqueue(1);  // "Send to Phone"
    QVERIFY(f.convert());
    QTRY_COMPARE_WITH_TIMEOUT(f.ui.messages().size(), 2, kWaitMs);
    QCOMPARE(f.ui.shown[0].extra, QStringLiteral("Open Folder, Send to Phone, Share by QR Code"));
    QVERIFY2(f.ui.messages()[0].endsWith(
                 QStringLiteral("\"Send to Phone\" sends them to Pixel 7 (KDE Connect).")),
             qPrintable(f.ui.messages()[0]));
    const Phone kde{PhoneLink::KdeConnect, QStringLiteral("a1b2c3"), QStringLiteral("Pixel 7")};
    QCOMPARE(f.ui.messages()[1], QStringLiteral("1 file was sent to Pixel 7 (KDE Connect).\n\n") +
                                     arrivalText(kde, SoundKind::Notification));
    QFile calls(scratch.filePath(QStringLiteral("calls.txt")));
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"--list-available", "--id-name-only", "--share",
                          out + "/Tone (Notification).ogg", "--device", "a1b2c3"}));

    // KDE Connect reaches nothing now; the phone mounted over USB takes them.
    QFile none(scratch.filePath(QStringLiteral("none")));
    QVERIFY(none.open(QIODevice::WriteOnly));
    none.close();
    const QString storage =
        scratch.filePath(QStringLiteral("run/gvfs/mtp:host=Pixel_7/Internal shared storage"));
    QVERIFY(QDir().mkpath(storage));
    f.ui.shown.clear();
    f.ui.choices.enqueue(1);
    QVERIFY(f.convert());
    QTRY_COMPARE_WITH_TIMEOUT(f.ui.messages().size(), 2, kWaitMs);
    QVERIFY2(f.ui.messages()[1].startsWith(QStringLiteral("1 file was sent to Pixel 7 (USB).")),
             qPrintable(f.ui.messages()[1]));
    QCOMPARE(fileContents(storage + QStringLiteral("/Notifications/Tone (Notification).ogg")),
             fileContents(out + QStringLiteral("/Tone (Notification).ogg")));

    // No phone within reach at all: the box says how to reach one, in the terminal
    // program's words.
    QVERIFY(QDir(scratch.filePath(QStringLiteral("run"))).removeRecursively());
    f.ui.shown.clear();
    QVERIFY(f.convert());
    QTRY_COMPARE_WITH_TIMEOUT(f.ui.messages().size(), 1, kWaitMs);
    QCOMPARE(f.ui.shown[0].extra, QStringLiteral("Open Folder, Share by QR Code"));
    QVERIFY2(f.ui.messages()[0].endsWith(
                 QStringLiteral("\n\nNo phone is within reach: KDE Connect reaches no paired "
                                "phone: is the phone on the same network, with KDE Connect "
                                "open?; no phone is mounted over USB (MTP): connect it, choose "
                                "\"File transfer\" on it and open it once in the file manager.")),
             qPrintable(f.ui.messages()[0]));

    // An iPhone's results: no sending, and the steps that do work.
    control<QComboBox>(w, "Phone")->setCurrentIndex(0);
    Q_EMIT control<QComboBox>(w, "Phone")->activated(0);
    f.ui.shown.clear();
    QVERIFY(f.convert());
    QCOMPARE(f.ui.messages().size(), 1);
    QCOMPARE(f.ui.shown[0].extra, QStringLiteral("Open Folder, Share by QR Code"));
    QVERIFY2(f.ui.messages()[0].endsWith(QStringLiteral("\n\n") + iphoneStepsText()),
             qPrintable(f.ui.messages()[0]));
}

// Without a sound output Play is disabled and says why; with one, it plays the
// section (start, length) as ffmpeg makes it.
void TestRingtoneWindow::play() {
    {
        WindowFixture f;
        MainWindow& w = openWith(f, {tone_});
        SHOW_ENTRY(w, 1);
        QVERIFY(!control<QPushButton>(w, "playButton")->isEnabled());
        QCOMPARE(control<QPushButton>(w, "playButton")->toolTip(),
                 QStringLiteral("No sound output device was found."));
        QVERIFY(control<QPushButton>(w, "Best Part")->isEnabled());
    }
    QByteArray received;
    setSectionPlayerFactory([&received](QObject* parent) {
        return new SectionPlayer(std::make_unique<TestOutput>(true, &received), parent);
    });
    WindowFixture f;
    f.store.SaveSetting(keys::EvenOutLoudness, QStringLiteral("True"));
    MainWindow& w = openWith(f, {tone_});
    SHOW_ENTRY(w, 1);
    control<QDoubleSpinBox>(w, "Start")->setValue(45);
    control<QDoubleSpinBox>(w, "Length")->setValue(3);
    QVERIFY(control<QPushButton>(w, "playButton")->isEnabled());
    QSignalSpy done(w.player(), &SectionPlayer::finished);
    control<QPushButton>(w, "playButton")->click();
    QVERIFY(done.wait(kWaitMs));
    // 3 s of 16-bit mono at 44.1 kHz (the song ends at 50 s, after the section).
    const double seconds =
        static_cast<double>(received.size()) / 2.0 / SectionPlayer::kDefaultSampleRate;
    QVERIFY2(std::abs(seconds - 3) < 0.05, qPrintable(QString::number(seconds)));
    QVERIFY(f.ui.messages().isEmpty());

    // A click in the waveform beside the band plays the song from there to its end,
    // and the band stays.
    WaveformView* view = control<WaveformView>(w, "waveform");
    const SectionRequest section = control<RingtoneGroup>(w, "Ringtone")->section();
    const int x = view->xForSeconds(20);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(x, view->bandRect().center().y()));
    QVERIFY(done.wait(kWaitMs));
    const double rest =
        static_cast<double>(received.size()) / 2.0 / SectionPlayer::kDefaultSampleRate;
    const double expected = 50 - view->secondsAtX(x);
    QVERIFY2(std::abs(rest - expected) < 0.1, qPrintable(QString::number(rest)));
    QCOMPARE(control<RingtoneGroup>(w, "Ringtone")->section(), section);
    QVERIFY(f.ui.messages().isEmpty());
}

// With "Even out loudness", Play plays what the run writes, also for a section
// whose peaks hold its gain back (hits of noise over a quiet tone).
void TestRingtoneWindow::playIsTheResult() {
    const QString bursts = songs_.filePath(QStringLiteral("Bursts.wav"));
    QVERIFY(QFile::exists(bursts) ||
            makeWav(bursts,
                    QStringLiteral("aevalsrc=0.8*(random(0)*2-1)*lt(mod(t\\,0.5)\\,0.03)+"
                                   "0.05*sin(2*PI*220*t):s=44100"),
                    30));
    QByteArray received;
    setSectionPlayerFactory([&received](QObject* parent) {
        return new SectionPlayer(std::make_unique<TestOutput>(true, &received), parent);
    });
    WindowFixture f;
    f.store.SaveSetting(keys::EvenOutLoudness, QStringLiteral("True"));
    f.store.SaveSetting(keys::CutTo40Seconds, QStringLiteral("True"));
    MainWindow& w = openWith(f, {bursts});
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("out"))));
    control<QLineEdit>(w, "Output folder")->setText(f.path(QStringLiteral("out")));
    SHOW_ENTRY(w, 1);
    control<QDoubleSpinBox>(w, "Start")->setValue(2.5);
    control<QDoubleSpinBox>(w, "Length")->setValue(20);
    QSignalSpy done(w.player(), &SectionPlayer::finished);
    control<QPushButton>(w, "playButton")->click();
    QVERIFY(done.wait(kWaitMs));
    const QString played = f.path(QStringLiteral("played.wav"));
    QVERIFY(writeWav(played, received, SectionPlayer::kDefaultSampleRate));
    QVERIFY(f.convert());
    QVERIFY2(f.ui.messages().value(0).startsWith(QStringLiteral("Done.")),
             qPrintable(f.ui.messages().join('\n')));
    const MeterReading heard = ffmpegMeter(played);
    const MeterReading written = ffmpegMeter(f.path(QStringLiteral("out/Bursts.m4r")));
    QVERIFY(heard.ok && heard.lufs && heard.truePeakDbtp);
    QVERIFY(written.ok && written.lufs && written.truePeakDbtp);
    const QString figures = QStringLiteral("played %1 LUFS %2 dBTP, written %3 LUFS %4 dBTP")
                                .arg(*heard.lufs)
                                .arg(*heard.truePeakDbtp)
                                .arg(*written.lufs)
                                .arg(*written.truePeakDbtp);
    qInfo() << figures;
    QVERIFY2(std::abs(*heard.lufs - *written.lufs) <= 0.5, qPrintable(figures));
    QVERIFY2(std::abs(*heard.truePeakDbtp - *written.truePeakDbtp) <= 0.5, qPrintable(figures));
    QVERIFY2(*written.truePeakDbtp <= -1.0, qPrintable(figures));
}

// The cut box cuts each file to its section: the one typed for it, and where "Cut
// From" says for the others.
void TestRingtoneWindow::runCutsToSections() {
    WindowFixture f;
    f.store.SaveSetting(keys::CutTo40Seconds, QStringLiteral("True"));
    f.store.SaveSetting(keys::CutFrom, QStringLiteral("Start"));
    MainWindow& w = openWith(f, {classic_, tone_});
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("out"))));
    control<QLineEdit>(w, "Output folder")->setText(f.path(QStringLiteral("out")));
    SHOW_ENTRY(w, 1);
    control<QDoubleSpinBox>(w, "Start")->setValue(100);
    control<QDoubleSpinBox>(w, "Length")->setValue(12);  // ends at 112, the song's end
    QVERIFY(f.convert());
    QVERIFY2(f.ui.messages().value(0).startsWith(QStringLiteral("Done.")),
             qPrintable(f.ui.messages().join('\n')));
    QVERIFY2(!f.ui.messages().value(0).contains(QStringLiteral("could not")),
             qPrintable(f.ui.messages().value(0)));
    const ProbeInfo cut = ffprobe(f.path(QStringLiteral("out/Classic.m4r")));
    QVERIFY(cut.ok);
    QVERIFY2(std::abs(cut.duration - 12) < 0.1, qPrintable(QString::number(cut.duration)));
    const ProbeInfo first = ffprobe(f.path(QStringLiteral("out/Tone.m4r")));
    QVERIFY(first.ok);
    QVERIFY2(std::abs(first.duration - 40) < 0.1, qPrintable(QString::number(first.duration)));

    // With the box off the files convert whole.
    control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")->click();
    QVERIFY(QDir(f.path(QStringLiteral("out"))).removeRecursively());
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("out"))));
    QVERIFY(f.convert());
    QVERIFY(std::abs(ffprobe(f.path(QStringLiteral("out/Classic.m4r"))).duration - 112) < 0.2);
}

void TestRingtoneWindow::runEvensOutLoudness() {
    WindowFixture f;
    f.store.SaveSetting(keys::CutTo40Seconds, QStringLiteral("True"));
    f.store.SaveSetting(keys::EvenOutLoudness, QStringLiteral("True"));
    MainWindow& w = openWith(f, {chorusFirst_, tone_});
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("out"))));
    control<QLineEdit>(w, "Output folder")->setText(f.path(QStringLiteral("out")));
    QVERIFY(f.convert());
    QVERIFY2(!f.ui.messages().value(0).contains(QStringLiteral("could not")),
             qPrintable(f.ui.messages().value(0)));
    for (const QString& name : {QStringLiteral("Tone"), QStringLiteral("Chorus First")}) {
        const QString out = f.path(QStringLiteral("out/%1.m4r").arg(name));
        QVERIFY(std::abs(ffprobe(out).duration - 40) < 0.1);
        const std::optional<double> lufs = meteredLoudness(out);
        QVERIFY2(lufs, qPrintable(name));
        QVERIFY2(std::abs(*lufs + 14) <= 0.5, qPrintable(name + ": " + QString::number(*lufs)));
    }
}

// Stop during a cut run (songs analysed, then encoded) leaves whole results only.
void TestRingtoneWindow::stopDuringCutRun() {
    WindowFixture f;
    f.store.SaveSetting(keys::CutTo40Seconds, QStringLiteral("True"));
    f.store.SaveSetting(keys::EvenOutLoudness, QStringLiteral("True"));
    MainWindow& w = openWith(f, {classic_, chorusFirst_, tone_});
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("out"))));
    control<QLineEdit>(w, "Output folder")->setText(f.path(QStringLiteral("out")));
    w.setEncoderCount(1);
    control<QPushButton>(w, "startButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(control<QPushButton>(w, "startButton")->text(),
                              QStringLiteral("Stop Converting"), kWaitMs);
    w.stopConverting();
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting(), kWaitMs);
    QVERIFY2(f.ui.messages().value(0).startsWith(QStringLiteral("Stopped.")),
             qPrintable(f.ui.messages().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(filesIn(f.path(QStringLiteral("out"))).size() <= 3, kWaitMs);
    for (const QString& name : filesIn(f.path(QStringLiteral("out")))) {
        QVERIFY2(name.endsWith(QStringLiteral(".m4r")) && !name.startsWith(QLatin1Char('.')),
                 qPrintable(name));
        QVERIFY(std::abs(ffprobe(f.path(QStringLiteral("out/") + name)).duration - 40) < 0.1);
    }
}

QTEST_MAIN(TestRingtoneWindow)
#include "tst_ringtonewindow.moc"
