// SPDX-License-Identifier: GPL-3.0-or-later
// The best part: the chorus of songs whose structure is known, and a sound answer
// for songs without one.
#include "convert/measure/analysis.h"
#include "convert/measure/bestpart.h"
#include "convert/tools/toollookup.h"
#include "environment.h"
#include "songfixtures.h"

#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Checks that a song analysis picks and suggests ringtone passages at the right places.
// initTestCase writes synthetic songs from section layouts, plus plain tone, noise and silence
// files, into a temporary folder. It analyses each one and keeps every SongAnalysis in songs_
// under its layout or file name, so names must be unique across layouts(), beatLayouts() and the
// plain files. The data-driven tests look a song up by that name, call bestPart or suggestions on
// it, and compare the starts with the chorus starts the layout gives. degenerateInput alone skips
// the files and feeds hand-built SongFeatures to the free bestPart; declaring SongLayout as a
// metatype is what lets it be a QTest data column.
Q_DECLARE_METATYPE(pelloran::testing::SongLayout)

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// Sections follow one another, so each starts where the seconds before it add up to. In "classic"
// the choruses start at 24, 56 and 88 s, the bridge runs from 72 to 88 s, and the song ends at 112
// s.
QList<SongLayout> layouts() {
    using P = Part;
    return {
        {QStringLiteral("classic"),
         {{P::Intro, 8},
          {P::Verse, 16},
          {P::Chorus, 16},
          {P::Verse, 16},
          {P::Chorus, 16},
          {P::Bridge, 16},
          {P::Chorus, 16},
          {P::Outro, 8}}},
        {QStringLiteral("long intro, short chorus"),
         {{P::Intro, 20},
          {P::Verse, 16},
          {P::Chorus, 12},
          {P::Verse, 16},
          {P::Chorus, 12},
          {P::Bridge, 12},
          {P::Chorus, 12},
          {P::Outro, 8}}},
        {QStringLiteral("chorus first"),
         {{P::Chorus, 16},
          {P::Verse, 16},
          {P::Chorus, 16},
          {P::Bridge, 16},
          {P::Chorus, 16},
          {P::Outro, 8}}},
        {QStringLiteral("fast chords"),
         {{P::Intro, 6},
          {P::Verse, 12},
          {P::Chorus, 12},
          {P::Verse, 12},
          {P::Chorus, 12},
          {P::Bridge, 12},
          {P::Chorus, 12},
          {P::Outro, 6}},
         1.5},
        {QStringLiteral("bridge before the last chorus, long outro"),
         {{P::Intro, 8},
          {P::Verse, 16},
          {P::Chorus, 16},
          {P::Verse, 16},
          {P::Chorus, 16},
          {P::Verse, 16},
          {P::Bridge, 16},
          {P::Chorus, 16},
          {P::Outro, 16}}},
    };
}

// Songs with drums, whose sections start on bar lines: the ringtone should start on
// the first downbeat of a chorus.
QList<SongLayout> beatLayouts() {
    using P = Part;
    // At 120 BPM a beat lasts 0.5 s and a four-beat bar 2 s, so the 4-s intro is two bars and
    // every section boundary, the first chorus at 20 s included, falls on a downbeat.
    SongLayout even{QStringLiteral("120 BPM"),
                    {{P::Intro, 4},
                     {P::Verse, 16},
                     {P::Chorus, 16},
                     {P::Verse, 16},
                     {P::Chorus, 16},
                     {P::Bridge, 16},
                     {P::Chorus, 16},
                     {P::Outro, 8}}};
    // The tempo is set apart from the initialiser. startsOnTheBar_data picks its rows by this
    // value, so the three layouts' tempos must stay distinct.
    even.bpm = 120;
    // An intro of a bar and a half: the bars are not counted from the song's start.
    SongLayout odd{QStringLiteral("100 BPM, intro of six beats"),
                   {{P::Intro, 3.6},
                    {P::Verse, 19.2},
                    {P::Chorus, 19.2},
                    {P::Verse, 19.2},
                    {P::Chorus, 19.2},
                    {P::Bridge, 9.6},
                    {P::Chorus, 19.2},
                    {P::Outro, 4.8}}};
    odd.bpm = 100;
    // At 128 BPM a beat is 0.46875 s, so 7.5 s is 16 beats and 15 s is 32. The choruses start at
    // 22.5, 52.5, 82.5 and 97.5 s, and the last two follow each other with nothing in between.
    SongLayout doubled{QStringLiteral("128 BPM, last chorus doubled"),
                       {{P::Intro, 7.5},
                        {P::Verse, 15},
                        {P::Chorus, 15},
                        {P::Verse, 15},
                        {P::Chorus, 15},
                        {P::Bridge, 15},
                        {P::Chorus, 15},
                        {P::Chorus, 15},
                        {P::Outro, 7.5}}};
    doubled.bpm = 128;
    return {even, odd, doubled};
}

}  // namespace

// Each function with a _data twin runs once per row of it. songs_ is filled once before any test
// and only read afterwards, so every row of every test shares the same analyses.
class TestBestPart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // environment_ is started before and finished after each test function run, bracketing the
    // test's own work.
    void init() { environment_.start(); }
    void cleanup() { environment_.finish(); }
    void picksTheChorus_data();
    void picksTheChorus();
    // Reuses the rows of picksTheChorus, so both tests cover the same five layouts at 40, 20 and
    // 10 s.
    void suggestsEachChorus_data() { picksTheChorus_data(); }
    void suggestsEachChorus();
    void startsOnTheBar_data();
    void startsOnTheBar();
    void songsWithoutStructure_data();
    void songsWithoutStructure();
    void degenerateInput_data();
    void degenerateInput();

private:
    EnvironmentCheck environment_;
    // Holds the generated files for the whole test case. They are named song1.mp3 onwards or after
    // the plain sources, never after the layout names.
    QTemporaryDir folder_;
    // Keyed by layout name or plain-file name. The tests reach it with the non-const operator[],
    // which inserts an empty analysis for a name that initTestCase did not store.
    QMap<QString, SongAnalysis> songs_;
    // Used only to check that ffmpeg can be found; the files themselves are made by the fixture
    // functions.
    QString ffmpeg_;
};

void TestBestPart::initTestCase() {
    QVERIFY(folder_.isValid());
    ffmpeg_ = locateTool(ffmpegTool());
    QVERIFY2(!ffmpeg_.isEmpty(), "ffmpeg is needed");
    // A failing QVERIFY inside keep returns from the lambda only, so the failure is recorded and
    // the loop goes on with the next file.
    const auto keep = [&](const QString& name, const QString& path) {
        AnalysisOptions options;
        // With caching off, the analysis is computed from the file just written.
        options.useCache = false;
        const AnalysisResult r = analyseFile(path, options);
        QVERIFY2(r.analysis, qPrintable(name + QStringLiteral(": ") + r.error));
        songs_.insert(name, *r.analysis);
    };
    int n = 0;
    // The two lists are joined, so the beat songs take the numbers after the five plain layouts:
    // song6.mp3 to song8.mp3.
    for (const SongLayout& layout : layouts() + beatLayouts()) {
        const QString path = folder_.filePath(QStringLiteral("song%1.mp3").arg(++n));
        QVERIFY(makeSong(path, layout));
        keep(layout.name, path);
    }
    struct Plain {
        const char* name;
        QString source;
        double seconds;
    };
    // Each source is an ffmpeg lavfi audio source description. The 5-second clip is shorter than
    // the 40 s that songsWithoutStructure asks of it.
    const QList<Plain> plain{
        {"steady tone", QStringLiteral("sine=frequency=440:sample_rate=48000"), 60},
        {"noise", QStringLiteral("anoisesrc=color=pink:amplitude=0.3:sample_rate=48000"), 60},
        {"silence", QStringLiteral("anullsrc=sample_rate=48000:channel_layout=mono"), 60},
        {"5-second clip", QStringLiteral("sine=frequency=330:sample_rate=48000"), 5},
    };
    for (const Plain& p : plain) {
        // The name, spaces included, serves both as the WAV file's name and as the key in songs_.
        const QString path = folder_.filePath(QString::fromLatin1(p.name) + QStringLiteral(".wav"));
        QVERIFY(makeWav(path, p.source, p.seconds));
        keep(QString::fromLatin1(p.name), path);
    }
}

// Fifteen rows, five layouts by three lengths, tagged like "classic, 40 s". Every layout's song is
// at least 84 s long, so each length fits.
void TestBestPart::picksTheChorus_data() {
    QTest::addColumn<SongLayout>("layout");
    QTest::addColumn<double>("length");
    for (const SongLayout& layout : layouts()) {
        for (const double length : {40.0, 20.0, 10.0}) {
            QTest::addRow("%s, %g s", qPrintable(layout.name), length) << layout << length;
        }
    }
}

// The pick starts within 2 seconds of a chorus and never in the bridge, whatever the
// layout and length; it always has the whole length.
void TestBestPart::picksTheChorus() {
    QFETCH(SongLayout, layout);
    QFETCH(double, length);
    const SongAnalysis& song = songs_[layout.name];
    const SongSpan pick = song.bestPart(length);
    // The immediately invoked lambda lists the chorus starts, so a failure message shows the pick
    // beside them.
    const QString where = QStringLiteral("picked %1 s, choruses at %2").arg(pick.start).arg([&] {
        QStringList s;
        for (double t : layout.startsOf(Part::Chorus)) {
            s << QString::number(t);
        }
        return s.join(QLatin1Char(' '));
    }());
    qInfo().noquote() << layout.name << length << "s:" << where;
    // An exact comparison: since every layout is longer than 40 s, the pick must have the very
    // length asked.
    QCOMPARE(pick.length, length);
    // The 1e-6 slack absorbs rounding when the pick ends exactly at the song's end.
    QVERIFY(pick.start >= 0 && pick.start + pick.length <= song.seconds() + 1e-6);
    bool nearChorus = false;
    for (const double t : layout.startsOf(Part::Chorus)) {
        // Any chorus start within 2 s counts; in "classic", a pick at 55 s passes through the
        // chorus at 56 s.
        nearChorus = nearChorus || std::abs(pick.start - t) <= 2.0;
    }
    QVERIFY2(nearChorus, qPrintable(where));
    const QList<double> starts = layout.starts();
    for (int i = 0; i < layout.sections.size(); ++i) {
        if (layout.sections[i].part == Part::Bridge) {
            // The bridge is the half-open span from its start to its start plus its seconds. In
            // "classic", any start from 72 s up to but not including 88 s fails.
            QVERIFY2(pick.start < starts[i] || pick.start >= starts[i] + layout.sections[i].seconds,
                     qPrintable(where));
        }
    }
}

// The suggestions begin with the best part as it is, then the other choruses in the
// song's order, keep inside the song, and offer every chorus that leaves room for
// half the length.
void TestBestPart::suggestsEachChorus() {
    QFETCH(SongLayout, layout);
    QFETCH(double, length);
    const SongAnalysis& song = songs_[layout.name];
    const QVector<SongSuggestion> parts = song.suggestions(length);
    QStringList shown;
    for (const SongSuggestion& p : parts) {
        shown << QStringLiteral("%1 s (%2 s, %3)").arg(p.start).arg(p.length).arg(p.score);
    }
    const QString where = shown.join(QStringLiteral(", "));
    qInfo().noquote() << layout.name << length << "s:" << where;
    // The list must hold at least one suggestion and at most kMostSuggestions.
    QVERIFY(!parts.isEmpty() && parts.size() <= kMostSuggestions);
    const SongSpan best = song.bestPart(length);
    QCOMPARE(parts[0].start, best.start);
    QCOMPARE(parts[0].length, best.length);
    // The first suggestion carries the top score, exactly 1.0.
    QCOMPARE(parts[0].score, 1.0);
    for (int i = 0; i < parts.size(); ++i) {
        const SongSuggestion& p = parts[i];
        QVERIFY2(p.start >= 0 && p.start + p.length <= song.seconds() + 1e-6, qPrintable(where));
        // A suggestion may be shortened to fit the song's end, but never below half the asked
        // length.
        QVERIFY2(p.length <= length && p.length >= length / 2, qPrintable(where));
        QVERIFY2(p.score >= 0 && p.score <= 1, qPrintable(where));
        // Pairwise check: no two suggestions start closer than 0.5 s.
        for (int j = 0; j < i; ++j) {
            QVERIFY2(std::abs(p.start - parts[j].start) >= 0.5, qPrintable(where));
        }
    }
    // The other choruses come first, in the song's order; then other passages.
    const QList<double> chorusStarts = layout.startsOf(Part::Chorus);
    const auto atAChorus = [&](const SongSuggestion& p) {
        return std::any_of(chorusStarts.cbegin(), chorusStarts.cend(),
                           [&](double t) { return std::abs(p.start - t) <= 2.0; });
    };
    // Finds the first suggestion after the best part that is not near a chorus. Every chorus
    // suggestion must come before it.
    const auto firstOther = std::find_if_not(parts.cbegin() + 1, parts.cend(), atAChorus);
    QVERIFY2(std::none_of(firstOther, parts.cend(), atAChorus), qPrintable(where));
    // Only the chorus suggestions after the best part need ascending starts; the best part itself
    // may lie anywhere.
    QVERIFY2(std::is_sorted(parts.cbegin() + 1, firstOther,
                            [](const SongSuggestion& a, const SongSuggestion& b) {
                                return a.start < b.start;
                            }),
             qPrintable(where));
    for (const double chorus : chorusStarts) {
        // A chorus with less than half the length left before the end need not be offered. In
        // "classic" at 40 s, the chorus at 88 s leaves 24 s, more than 20, so it must appear in
        // shortened form.
        if (song.seconds() - chorus < length / 2) {
            continue;
        }
        const bool offered =
            std::any_of(parts.cbegin(), parts.cend(),
                        [&](const SongSuggestion& p) { return std::abs(p.start - chorus) <= 2.0; });
        QVERIFY2(offered, qPrintable(QStringLiteral("chorus at %1 s: %2").arg(chorus).arg(where)));
    }
}

// Six rows, three beat layouts by two lengths; a missed chorus is named for only two of the 20-s
// rows.
void TestBestPart::startsOnTheBar_data() {
    QTest::addColumn<SongLayout>("layout");
    QTest::addColumn<double>("length");
    // A chorus not offered yet (-1: none): the last of three after a louder bridge,
    // and the second half of a chorus played twice, which has no opening to hear.
    QTest::addColumn<double>("missed");
    for (const SongLayout& layout : beatLayouts()) {
        for (const double length : {30.0, 20.0}) {
            double missed = -1;
            // Rows are told apart by tempo. 100 BPM is the six-beat-intro layout, whose third
            // chorus starts at 90 s; 128 BPM is the doubled one, whose second chorus of the pair
            // starts at 97.5 s.
            if (length == 20.0 && layout.bpm == 100) {
                missed = 90;
            } else if (length == 20.0 && layout.bpm == 128) {
                missed = 97.5;
            }
            QTest::addRow("%s, %g s", qPrintable(layout.name), length)
                << layout << length << missed;
        }
    }
}

// With a beat, the best part starts on the first downbeat of a chorus, its tempo is
// the song's, and the suggestions offer each chorus from its first downbeat.
void TestBestPart::startsOnTheBar() {
    QFETCH(SongLayout, layout);
    QFETCH(double, length);
    QFETCH(double, missed);
    const SongAnalysis& song = songs_[layout.name];
    const QVector<SongSuggestion> parts = song.suggestions(length);
    QStringList shown;
    for (const SongSuggestion& p : parts) {
        shown << QString::number(p.start);
    }
    QStringList choruses;
    for (const double t : layout.startsOf(Part::Chorus)) {
        choruses << QString::number(t);
    }
    const QString where = QStringLiteral("%1 BPM; suggested %2; choruses at %3")
                              .arg(song.bpm)
                              .arg(shown.join(QLatin1Char(' ')), choruses.join(QLatin1Char(' ')));
    qInfo().noquote() << layout.name << length << "s:" << where;
    // The measured tempo may be off by up to 2 BPM.
    QVERIFY2(std::abs(song.bpm - layout.bpm) <= 2, qPrintable(where));
    QVERIFY(!parts.isEmpty());
    const QList<double> chorusStarts = layout.startsOf(Part::Chorus);
    const auto onAChorus = [&](double start, double within) {
        return std::any_of(chorusStarts.cbegin(), chorusStarts.cend(),
                           [&](double t) { return std::abs(start - t) <= within; });
    };
    // With a beat, the first suggestion must be within 0.1 s of a chorus start, against 2 s in the
    // tests without one.
    QVERIFY2(onAChorus(parts[0].start, 0.1), qPrintable(where));
    for (const double chorus : chorusStarts) {
        // In "120 BPM" the song ends at 108 s, so the chorus at 84 s is skipped at 30 s but
        // required at 20 s.
        if (chorus + length > song.seconds() + 1e-6) {
            continue;  // offered shortened, from wherever leaves half the length
        }
        const bool offered =
            std::any_of(parts.cbegin(), parts.cend(),
                        [&](const SongSuggestion& p) { return std::abs(p.start - chorus) <= 0.2; });
        if (chorus == missed) {
            // The empty tag applies the expected failure to the current row, and Continue goes on
            // with the next chorus. Should the chorus be offered after all, QtTest reports an
            // unexpected pass, which fails the row.
            QEXPECT_FAIL("", "not yet told apart from the middle of a chorus", Continue);
        }
        QVERIFY2(offered, qPrintable(QStringLiteral("chorus at %1 s: %2").arg(chorus).arg(where)));
    }
}

// The best part's start must not exceed latestStart, a bound set per sound.
void TestBestPart::songsWithoutStructure_data() {
    QTest::addColumn<QString>("song");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("latestStart");  // where a start may be at most
    QTest::addColumn<double>("expectedLength");
    QTest::newRow("steady tone") << "steady tone" << 40.0 << 1.0 << 40.0;
    // Noise has no steady part to prefer, so its start may be anywhere up to 20 s.
    QTest::newRow("noise") << "noise" << 40.0 << 20.0 << 40.0;
    QTest::newRow("silence") << "silence" << 40.0 << 0.0 << 40.0;
    // Asked for more than the clip holds, the length falls to the 5 s there is and the start stays
    // at 0.
    QTest::newRow("5-second clip, 40 s wanted") << "5-second clip" << 40.0 << 0.0 << 5.0;
    QTest::newRow("5-second clip, all of it") << "5-second clip" << 5.0 << 0.0 << 5.0;
    QTest::newRow("5-second clip, 3 s") << "5-second clip" << 3.0 << 1.0 << 3.0;
}

// No structure, no crash: the start is 0 or near it for a steady sound, the
// length is what is asked or what there is.
void TestBestPart::songsWithoutStructure() {
    QFETCH(QString, song);
    QFETCH(double, length);
    QFETCH(double, latestStart);
    QFETCH(double, expectedLength);
    const SongAnalysis& a = songs_[song];
    const SongSpan pick = a.bestPart(length);
    // Every row, silence included, must give a finite start and length.
    QVERIFY(std::isfinite(pick.start) && std::isfinite(pick.length));
    const QVector<SongSuggestion> parts = a.suggestions(length);
    QVERIFY(!parts.isEmpty());
    // The suggestions begin at the best part here too, with no chorus to anchor them.
    QCOMPARE(parts[0].start, pick.start);
    for (const SongSuggestion& p : parts) {
        QVERIFY(p.start >= 0 && p.start + p.length <= a.seconds() + 1e-6);
    }
    QCOMPARE(pick.length, expectedLength);
    QVERIFY2(pick.start >= 0 && pick.start <= latestStart, qPrintable(QString::number(pick.start)));
    QVERIFY(pick.start + pick.length <= a.seconds() + 1e-6);
}

// Each row gives the song's seconds, the number of feature frames, the asked length, and the
// length the pick must have.
void TestBestPart::degenerateInput_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("frames");  // 100 ms feature frames present
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("expectedLength");
    // With 0 seconds of song nothing can be picked, so asking for 40 s gives length 0.
    QTest::newRow("nothing") << 0.0 << 0 << 40.0 << 0.0;
    // Lengths of zero, below zero, NaN or infinity all give length 0 on a 30-s song with full
    // features.
    QTest::newRow("no length") << 30.0 << 300 << 0.0 << 0.0;
    QTest::newRow("negative length") << 30.0 << 300 << -5.0 << 0.0;
    QTest::newRow("length not a number") << 30.0 << 300 << qQNaN() << 0.0;
    QTest::newRow("length infinite") << 30.0 << 300 << qInf() << 0.0;
    // With no frames at all but 30 s of song, the asked 10 s is still granted.
    QTest::newRow("features missing") << 30.0 << 0 << 10.0 << 10.0;
    // A NaN song length gives length 0, whatever is asked.
    QTest::newRow("length not a number of seconds") << qQNaN() << 300 << 10.0 << 0.0;
}

// Features as a damaged or empty analysis could give them.
void TestBestPart::degenerateInput() {
    QFETCH(double, seconds);
    QFETCH(int, frames);
    QFETCH(double, length);
    QFETCH(double, expectedLength);
    SongFeatures f;
    f.seconds = seconds;
    // Energy holds two values per frame and chroma kChromaBins bytes per frame. 300 frames of 100
    // ms give 600 energy values and match the 30 s.
    f.energy.fill(0.01f, frames * 2);
    f.chroma.fill(quint8(100), frames * kChromaBins);
    // The free bestPart works on features alone, without a SongAnalysis.
    const SongSpan pick = bestPart(f, length);
    QCOMPARE(pick.length, expectedLength);
    // Whatever the length, the start must be a finite number no lower than 0.
    QVERIFY(std::isfinite(pick.start) && pick.start >= 0);
}

QTEST_GUILESS_MAIN(TestBestPart)
#include "tst_bestpart.moc"
