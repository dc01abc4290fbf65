// SPDX-License-Identifier: GPL-3.0-or-later
// The "Ringtone" group and its waveform view: the rules that keep a section inside its
// song, times typed as seconds or m:ss, the band dragged with the mouse and the fields
// following it (and the other way round), and the state without song, while analysing
// and without a sound output.
#include "convert/run/songtime.h"
#include "gui/ringtonegroup.h"
#include "gui/sectionplayer.h"
#include "gui/waveformview.h"

#include "environment.h"
#include "windowcontrol.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace pelloran;
using pelloran::testing::control;

namespace {

// Builds a section request with a set length; all four values are in seconds.
SectionRequest makeSection(double start, double length, double fadeIn, double fadeOut) {
    SectionRequest s;
    s.start = start;
    s.length = length;
    s.fadeIn = fadeIn;
    s.fadeOut = fadeOut;
    return s;
}

// A song of `seconds`, 20 peaks a second: a quiet intro, verses, louder choruses
// and beats, with a little (repeatable) unevenness.
SongWaveform makeWaveform(double seconds) {
    SongWaveform w;
    w.seconds = seconds;
    // 20 peaks a second, so a 100 s song gets 2000 peaks.
    const int count = static_cast<int>(seconds * w.peaksPerSecond);
    // A fixed seed makes every call give the same peaks, so pixel and position checks repeat from
    // run to run.
    quint32 noise = 12345;
    for (int i = 0; i < count; ++i) {
        const double t = i / w.peaksPerSecond;
        // The song is laid out in 50 s phrases; the last 20 s of each are the loud chorus.
        const double phrase = std::fmod(t, 50);
        // 0.25 for the first 12 s, 0.85 in a chorus and 0.5 elsewhere.
        const double level = t < 12 ? 0.25 : (phrase > 30 ? 0.85 : 0.5);
        // Scales the level by a factor between 0.65 and 1.0 that pulses with the cosine.
        const double beat = 0.65 + 0.35 * std::abs(std::cos(t * 3.6));
        // A linear congruential step; quint32 arithmetic wraps modulo 2^32, so the sequence stays
        // defined.
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a value in [0, 1), so jitter lies in [0.85, 1.0).
        const double jitter = 0.85 + 0.15 * (noise >> 8) / double(1u << 24);
        w.peaks << static_cast<float>(std::min(1.0, level * beat * jitter));
    }
    return w;
}

// Accepts half a tenth of a second plus a little, since the fields show times to one decimal
// (75.25 is shown as 1:15.3).
bool near(double a, double b, double tolerance = 0.051) {
    return std::abs(a - b) <= tolerance;
}

// A missing length prints as -1, so failure messages still show the other three values.
QString describe(const SectionRequest& s) {
    return QStringLiteral("start %1 length %2 fade in %3 fade out %4")
        .arg(s.start)
        .arg(s.length.value_or(-1))
        .arg(s.fadeIn)
        .arg(s.fadeOut);
}

// Both lengths must be set; a section without a length never matches, not even another one without
// a length.
bool sameSection(const SectionRequest& a, const SectionRequest& b) {
    return near(a.start, b.start) && a.length && b.length && near(*a.length, *b.length) &&
           near(a.fadeIn, b.fadeIn) && near(a.fadeOut, b.fadeOut);
}

// Types `text` into a field and presses Enter, as a user finishes an entry.
void type(QDoubleSpinBox* box, const QString& text) {
    // Selecting everything first makes the typed text replace the old value instead of being
    // inserted into it.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
}

}  // namespace

class TestRingtoneGroup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs init and cleanup around every test slot, so each one is bracketed by env_'s start
    // and finish.
    void init() { env_.start(); }
    void cleanup() { env_.finish(); }

    // Each row gives a song length, a maximum section length, a request and the section
    // clampSection() must make of it.
    void clamping_data() {
        QTest::addColumn<double>("song");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<SectionRequest>("given");
        QTest::addColumn<SectionRequest>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("inside") << 180.0 << 40.0 << makeSection(10, 30, 1, 2)
                                << makeSection(10, 30, 1, 2);
        // 80 + 40 runs past a 100 s song, so the length becomes the 20 s that remain.
        QTest::newRow("length past the end")
            << 100.0 << 40.0 << makeSection(80, 40, 0, 1) << makeSection(80, 20, 0, 1);
        QTest::newRow("longer than the maximum")
            << 180.0 << 40.0 << makeSection(0, 60, 0, 1) << makeSection(0, 40, 0, 1);
        QTest::newRow("other maximum")
            << 180.0 << 30.0 << makeSection(5, 40, 0, 1) << makeSection(5, 30, 0, 1);
        // A start at or past the end moves back so that a 1 s section is still left: 99 s with a
        // length of 1.
        QTest::newRow("start past the end")
            << 100.0 << 40.0 << makeSection(150, 40, 0, 1) << makeSection(99, 1, 0, 1);
        QTest::newRow("start at the end")
            << 100.0 << 40.0 << makeSection(100, 40, 0, 1) << makeSection(99, 1, 0, 1);
        QTest::newRow("negative start")
            << 100.0 << 40.0 << makeSection(-5, 20, 0, 1) << makeSection(0, 20, 0, 1);
        // 90 s on a 100 s song leaves a 10 s section, and each fade, 30 and 25, is cut to that 10
        // s.
        QTest::newRow("fades longer than the section")
            << 100.0 << 40.0 << makeSection(90, 40, 30, 25) << makeSection(90, 10, 10, 10);
        QTest::newRow("negative fades")
            << 100.0 << 40.0 << makeSection(0, 20, -1, -2) << makeSection(0, 20, 0, 0);
        // A length of zero or below becomes the 1 s minimum.
        QTest::newRow("length zero")
            << 100.0 << 40.0 << makeSection(10, 0, 0, 1) << makeSection(10, 1, 0, 1);
        QTest::newRow("negative length")
            << 100.0 << 40.0 << makeSection(10, -3, 0, 1) << makeSection(10, 1, 0, 1);
        QTest::newRow("song shorter than the maximum")
            << 12.0 << 40.0 << makeSection(0, 40, 0, 1) << makeSection(0, 12, 0, 1);
        // In a 0.5 s song the 1 s minimum gives way: the whole song is the section, and the fade
        // out shrinks to 0.5 s.
        QTest::newRow("song shorter than a second")
            << 0.5 << 40.0 << makeSection(3, 40, 0, 1) << makeSection(0, 0.5, 0, 0.5);
        // A song length of 0 means it is not known: the start stays at 500 and only the 40 s
        // maximum applies.
        QTest::newRow("song length unknown")
            << 0.0 << 40.0 << makeSection(500, 60, 0, 1) << makeSection(500, 40, 0, 1);
        // NaN values fall back to a start of 0, the maximum length and no fades.
        QTest::newRow("not numbers")
            << 100.0 << 40.0 << makeSection(nan, nan, nan, nan) << makeSection(0, 40, 0, 0);
        // With no length the section runs to the end of the song, within the maximum: 100 − 70 =
        // 30 s.
        SectionRequest toTheEnd = makeSection(70, 0, 0, 1);
        toTheEnd.length.reset();
        QTest::newRow("no length: as long as it may be")
            << 100.0 << 40.0 << toTheEnd << makeSection(70, 30, 0, 1);
    }
    void clamping() {
        QFETCH(double, song);
        QFETCH(double, maximum);
        QFETCH(SectionRequest, given);
        QFETCH(SectionRequest, expected);
        // Compared with a tolerance; on failure the clamped section is printed.
        const SectionRequest got = clampSection(given, song, maximum);
        QVERIFY2(sameSection(got, expected), qPrintable(describe(got)));
    }

    // Times may be plain seconds or colon-separated fields; -1 in the seconds column marks a text
    // that must be rejected.
    void songTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");  // -1: not a time
        QTest::newRow("seconds") << "75" << 75.0;
        QTest::newRow("fraction") << "75.5" << 75.5;
        QTest::newRow("m:ss") << "1:15" << 75.0;
        QTest::newRow("m:ss.s") << "1:15.5" << 75.5;
        // 1 h + 2 min + 3 s = 3600 + 120 + 3 = 3723.
        QTest::newRow("h:mm:ss") << "1:02:03" << 3723.0;
        QTest::newRow("spaces") << " 0:07 " << 7.0;
        // A plain "75" is accepted, but once minutes are given the seconds field must stay below
        // 60, as must minutes after hours.
        QTest::newRow("seconds 60 after minutes") << "1:60" << -1.0;
        QTest::newRow("minutes 60 after hours") << "1:60:00" << -1.0;
        QTest::newRow("negative") << "-5" << -1.0;
        QTest::newRow("letters") << "1m5s" << -1.0;
        QTest::newRow("empty") << "" << -1.0;
        QTest::newRow("colon only") << "1:" << -1.0;
    }
    void songTime() {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        const std::optional<double> parsed = parseSongTime(text);
        if (seconds < 0) {
            // On a wrong parse the value that was accepted is printed.
            QVERIFY2(!parsed, qPrintable(QString::number(parsed.value_or(0))));
        } else {
            QVERIFY(parsed);
            QCOMPARE(*parsed, seconds);
            // What is shown reads back as the same time.
            QCOMPARE(*parseSongTime(formatSongTime(seconds)), seconds);
        }
    }

    void songTimeShown() {
        // The display always has one decimal, and minutes without leading zeros.
        QCOMPARE(formatSongTime(0), QStringLiteral("0:00.0"));
        QCOMPARE(formatSongTime(75.25), QStringLiteral("1:15.3"));
        // 59.96 rounds to 60.0 and carries into the minutes, so it reads 1:00.0 rather than
        // 0:60.0.
        QCOMPARE(formatSongTime(59.96), QStringLiteral("1:00.0"));
        QCOMPARE(formatSongTime(3723), QStringLiteral("1:02:03.0"));
    }

    // Without a song nothing can be edited, while analysing the view says so, and a
    // waveform makes the group usable.
    void states() {
        RingtoneGroup group;
        group.show();  // a spin box fills its text again as it is shown
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        // With playback available, the play button depends only on the song and analysis state
        // here.
        group.setPlaybackAvailable(true);
        QCOMPARE(group.title(), QStringLiteral("Ringtone"));
        QCOMPARE(control<WaveformView>(group, "waveform")->message(),
                 QStringLiteral("No song selected"));
        // The group counts as usable only when all four fields and both song buttons are enabled.
        const auto usable = [&] {
            return control<QDoubleSpinBox>(group, "Start")->isEnabled() &&
                   control<QDoubleSpinBox>(group, "Length")->isEnabled() &&
                   control<QDoubleSpinBox>(group, "Fade in")->isEnabled() &&
                   control<QDoubleSpinBox>(group, "Fade out")->isEnabled() &&
                   control<QPushButton>(group, "Best Part")->isEnabled() &&
                   control<QPushButton>(group, "playButton")->isEnabled();
        };
        QVERIFY(!control<QDoubleSpinBox>(group, "Start")->isEnabled());
        QVERIFY(!control<QPushButton>(group, "playButton")->isEnabled());
        QVERIFY(!control<QPushButton>(group, "Best Part")->isEnabled());
        // Without a song the length field shows no text at all, not a zero.
        QVERIFY(control<QDoubleSpinBox>(group, "Length")->text().trimmed().isEmpty());

        group.setAnalysing(true);
        QCOMPARE(control<WaveformView>(group, "waveform")->message(),
                 QStringLiteral("Analysing..."));
        QVERIFY(!control<QPushButton>(group, "Best Part")->isEnabled());
        // Use For All stays enabled while analysing, though Best Part does not.
        QVERIFY(control<QPushButton>(group, "Use For All")->isEnabled());

        // A waveform ends the analysis, clears the view's message and enables the controls.
        group.setWaveform(makeWaveform(100));
        QVERIFY(!group.isAnalysing());
        QVERIFY(control<WaveformView>(group, "waveform")->message().isEmpty());
        QVERIFY(usable());

        // A new analysis of the same song keeps the waveform but not the buttons.
        group.setAnalysing(true);
        QVERIFY(!control<QPushButton>(group, "Best Part")->isEnabled());
        QVERIFY(!control<QPushButton>(group, "playButton")->isEnabled());
        group.setAnalysing(false);
        QVERIFY(usable());

        // Another, longer song with its own section: not cut to the song before.
        group.setWaveform(makeWaveform(30));
        // The 200 s song comes with its own section, which is checked against that song; against
        // the 30 s song before it, 150 + 40 would have been cut.
        group.setWaveform(makeWaveform(200), makeSection(150, 40, 1, 2));
        QVERIFY(sameSection(group.section(), makeSection(150, 40, 1, 2)));
        QCOMPARE(control<QDoubleSpinBox>(group, "Start")->value(), 150.0);
        QCOMPARE(control<QDoubleSpinBox>(group, "Length")->value(), 40.0);
        // Without a song the section is kept inside the maximum only.
        group.clear();
        // 35 s is within the 40 s maximum, and with no song there is nothing else to cut it to.
        group.setSection(makeSection(170, 35, 1, 2));
        QVERIFY(sameSection(group.section(), makeSection(170, 35, 1, 2)));
        group.setAnalysing(true);
        QCOMPARE(control<WaveformView>(group, "waveform")->message(),
                 QStringLiteral("Analysing..."));
        group.setWaveform(makeWaveform(180));
        // Now the 180 s song applies: 170 + 35 runs past it, so the length becomes 10.
        QVERIFY(sameSection(group.section(), makeSection(170, 10, 1, 2)));

        group.clear();
        QCOMPARE(control<WaveformView>(group, "waveform")->message(),
                 QStringLiteral("No song selected"));
        QVERIFY(!group.hasWaveform());
        QVERIFY(!control<QDoubleSpinBox>(group, "Start")->isEnabled());
        // The greyed fields show nothing of the song before; the section is kept, and
        // the next song shows its figures again.
        for (const char* field : {"Start", "Length", "Fade in", "Fade out"}) {
            QVERIFY2(control<QDoubleSpinBox>(group, field)->text().trimmed().isEmpty(), field);
        }
        QVERIFY(sameSection(group.section(), makeSection(170, 10, 1, 2)));
        group.setWaveform(makeWaveform(180));
        // The start of 170 s is shown again in m:ss form, as 2:50.0.
        QCOMPARE(control<QDoubleSpinBox>(group, "Start")->text(), QStringLiteral("2:50.0"));
    }

    // While a song is analysed the peaks so far are drawn over their share of the
    // width (the rest blank), or over all of it when the share is not known, and
    // the text says how far it is; the whole waveform then takes their place.
    void progressDrawn_data() {
        // Each row gives the share of the song analysed so far, the message expected, and how much
        // of the view's width should hold peaks.
        QTest::addColumn<double>("fraction");  // negative: not known
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("drawn");  // the share of the width drawn
        QTest::newRow("a quarter") << 0.25 << QStringLiteral("Analysing... 25 %") << 0.25;
        QTest::newRow("length not known") << -1.0 << QStringLiteral("Analysing...") << 1.0;
        // The percentage is floored, so 0.4 % shows 0 % and 99.96 % shows 99 %, never 100 before
        // the whole waveform arrives.
        QTest::newRow("just begun") << 0.004 << QStringLiteral("Analysing... 0 %") << 0.004;
        QTest::newRow("nearly done") << 0.9996 << QStringLiteral("Analysing... 99 %") << 1.0;
    }
    void progressDrawn() {
        QFETCH(double, fraction);
        QFETCH(QString, text);
        QFETCH(double, drawn);
        // The group is not shown; grab() still renders it at the size given below.
        RingtoneGroup group;
        group.setPlaybackAvailable(true);
        group.resize(500, 260);
        WaveformView* view = control<WaveformView>(group, "waveform");
        const QVector<float> peaks = makeWaveform(10).peaks;
        // A negative share in the row stands for not known, and is passed as nullopt.
        group.setAnalysisProgress(peaks,
                                  fraction < 0 ? std::nullopt : std::optional<double>(fraction));
        QVERIFY(group.isAnalysing());
        QVERIFY(!group.hasWaveform());
        QVERIFY(!control<QDoubleSpinBox>(group, "Start")->isEnabled());
        QVERIFY(!control<QPushButton>(group, "Best Part")->isEnabled());
        QCOMPARE(view->message(), text);
        QCOMPARE(view->peaksSoFar(), peaks);

        // The middle row: drawn on the left, blank beyond the share drawn (the text
        // stands in the middle).
        const QImage image = view->grab().toImage();
        // The middle row is where peaks are drawn; the blank colour is taken 3 px from the top in
        // the middle of the view, above the peaks.
        const int middle = view->height() / 2;
        const QColor blank = image.pixelColor(view->width() / 2, 3);
        const auto drawnAt = [&](double share) {
            return image.pixelColor(static_cast<int>(share * view->width()), middle) != blank;
        };
        // With a quarter drawn, x at 10 % has peaks and x at 95 % does not; with the length
        // unknown both have peaks, and at 0.4 % neither does.
        QCOMPARE(drawnAt(0.1), drawn > 0.1);
        QCOMPARE(drawnAt(0.95), drawn > 0.95);

        // The whole song: the waveform so far goes.
        group.setWaveform(makeWaveform(40));
        QVERIFY(view->message().isEmpty());
        QVERIFY(view->peaksSoFar().isEmpty());
        QVERIFY(control<QDoubleSpinBox>(group, "Start")->isEnabled());
        // A later look at it leaves the whole waveform as it is.
        group.setAnalysisProgress(peaks, 0.5);
        QVERIFY(view->peaksSoFar().isEmpty());
        QVERIFY(!group.isAnalysing());
        group.clear();
        // After clear(), progress that arrives and an end of analysing leave no partial peaks and
        // bring back the no-song message.
        group.setAnalysisProgress(peaks, 0.5);
        group.setAnalysing(false);
        QVERIFY(view->peaksSoFar().isEmpty());
        QCOMPARE(view->message(), QStringLiteral("No song selected"));
    }

    // Dragging the band moves it with its length, the fields follow while it moves,
    // and it stops at the ends of the song; its end edge changes the length up to the
    // maximum.
    void dragBand() {
        RingtoneGroup group;
        group.resize(640, 300);
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        group.setWaveform(makeWaveform(100));
        // A 100 s song with a band from 10 to 30 s.
        group.setSection(makeSection(10, 20, 0, 1));
        WaveformView* view = control<WaveformView>(group, "waveform");
        // Records each sectionEdited signal; the last one must carry the section the group ends up
        // with.
        QSignalSpy edited(&group, &RingtoneGroup::sectionEdited);

        const int y = view->height() / 2;
        // The press lands in the middle of the band, so the whole band is moved rather than one
        // edge.
        const int from = view->bandRect().center().x();
        const int to = view->xForSeconds(50);
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(from, y));
        QTest::mouseMove(view, QPoint((from + to) / 2, y));
        QVERIFY(control<QDoubleSpinBox>(group, "Start")->value() > 10);  // follows during the drag
        QTest::mouseMove(view, QPoint(to, y));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(to, y));
        // The expected start is the old 10 s plus the seconds between the press and release
        // points; 0.5 s allows for pixel rounding.
        const double moved = 10 + view->secondsAtX(to) - view->secondsAtX(from);
        QVERIFY2(near(control<QDoubleSpinBox>(group, "Start")->value(), moved, 0.5),
                 qPrintable(QString::number(control<QDoubleSpinBox>(group, "Start")->value())));
        QCOMPARE(control<QDoubleSpinBox>(group, "Length")->value(), 20.0);
        QVERIFY(!edited.isEmpty());
        const auto last = edited.last().at(0).value<SectionRequest>();
        QVERIFY(sameSection(last, group.section()));
        QVERIFY(near(control<QDoubleSpinBox>(group, "Start")->value(), group.section().start));
        // The band's left pixel must match the start in the field, so view and fields agree after
        // the drag.
        QCOMPARE(view->bandRect().left(), view->xForSeconds(group.section().start));

        // Far past the end: the band stops there, still 20 s long.
        const int inside = view->bandRect().center().x();
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(inside, y));
        // Dragging far past the right edge of the view stops the band at 100 − 20 = 80 s.
        QTest::mouseMove(view, QPoint(view->width() + 300, y));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(view->width() + 300, y));
        QVERIFY(sameSection(group.section(), makeSection(80, 20, 0, 1)));
        QCOMPARE(control<QDoubleSpinBox>(group, "Start")->value(), 80.0);

        // The end edge, dragged to the end of the song: at most 40 s...
        group.setSection(makeSection(10, 20, 0, 1));
        // QRect::right() is the last pixel inside the band, so right() + 1 is its end edge.
        const int edge = view->bandRect().right() + 1;
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(edge, y));
        QTest::mouseMove(view, QPoint(view->xForSeconds(95), y));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(view->xForSeconds(95), y));
        QCOMPARE(control<QDoubleSpinBox>(group, "Start")->value(), 10.0);
        // Dragging that edge to 95 s would give 85 s, but the length stops at the 40 s maximum.
        QCOMPARE(control<QDoubleSpinBox>(group, "Length")->value(), 40.0);

        // ...and the start edge moves the start, keeping the end.
        const int startEdge = view->bandRect().left();
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(startEdge, y));
        // The release alone decides where the band ends up; with the end held at 10 + 40 = 50 s,
        // the start moves to 30 and the length becomes 20.
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(view->xForSeconds(30), y));
        QVERIFY(near(control<QDoubleSpinBox>(group, "Start")->value(), 30, 0.5));
        QVERIFY(near(control<QDoubleSpinBox>(group, "Start")->value() +
                         control<QDoubleSpinBox>(group, "Length")->value(),
                     50, 0.3));

        // A click beside the band plays from there and leaves the band; dragged from
        // beside it, the band comes there, centred.
        group.setPlaybackAvailable(true);
        QSignalSpy playFrom(&group, &RingtoneGroup::playFromRequested);
        const SectionRequest before = group.section();
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->xForSeconds(5), y));
        QCOMPARE(playFrom.count(), 1);
        QVERIFY(near(playFrom.last().at(0).toDouble(), 5, 0.5));
        QVERIFY(sameSection(group.section(), before));
        // 80 s is outside the 30–50 s band; dragging from there brings the band over so that its
        // middle lands on 70 s.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(view->xForSeconds(80), y));
        QTest::mouseMove(view, QPoint(view->xForSeconds(70), y));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(view->xForSeconds(70), y));
        QVERIFY(near(control<QDoubleSpinBox>(group, "Start")->value() +
                         control<QDoubleSpinBox>(group, "Length")->value() / 2,
                     70, 0.5));
        // The drag from beside the band did not also ask to play.
        QCOMPARE(playFrom.count(), 1);
    }

    // A start typed in (seconds or m:ss) moves the band; a late start shortens the
    // section and an earlier one gives the length back.
    void typeStart() {
        RingtoneGroup group;
        group.resize(640, 300);
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        group.setWaveform(makeWaveform(100));
        group.setSection(makeSection(10, 20, 0, 1));
        QSignalSpy edited(&group, &RingtoneGroup::sectionEdited);

        // "1:05" is read as 65 s and shown back in m:ss form with one decimal.
        type(control<QDoubleSpinBox>(group, "Start"), QStringLiteral("1:05"));
        QCOMPARE(group.section().start, 65.0);
        QCOMPARE(control<QDoubleSpinBox>(group, "Start")->text(), QStringLiteral("1:05.0"));
        QCOMPARE(control<WaveformView>(group, "waveform")->bandRect().left(),
                 control<WaveformView>(group, "waveform")->xForSeconds(65));
        // One typed entry emits exactly one sectionEdited.
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.last().at(0).value<SectionRequest>().start, 65.0);

        // 90 + 20 runs past the 100 s song, so the length drops to 10.
        type(control<QDoubleSpinBox>(group, "Start"), QStringLiteral("90"));
        QVERIFY(sameSection(group.section(), makeSection(90, 10, 0, 1)));
        QCOMPARE(control<QDoubleSpinBox>(group, "Length")->value(), 10.0);
        // An earlier start restores the 20 s length asked for before, not the 10 s it had been cut
        // to.
        type(control<QDoubleSpinBox>(group, "Start"), QStringLiteral("30"));
        QVERIFY(sameSection(group.section(), makeSection(30, 20, 0, 1)));

        // The length field stops at the maximum, which may be set lower.
        QCOMPARE(control<QDoubleSpinBox>(group, "Length")->maximum(), 40.0);
        group.setSection(makeSection(30, 60, 0, 1));
        QCOMPARE(control<QDoubleSpinBox>(group, "Length")->value(), 40.0);
        // A lower maximum cuts the current 40 s section to 30, so it now ends at 60 s, where the
        // band's end edge follows.
        group.setMaximumLength(30);
        QCOMPARE(control<QDoubleSpinBox>(group, "Length")->maximum(), 30.0);
        QVERIFY(sameSection(group.section(), makeSection(30, 30, 0, 1)));
        QCOMPARE(control<WaveformView>(group, "waveform")->bandRect().right() + 1,
                 control<WaveformView>(group, "waveform")->xForSeconds(60));
    }

    // Values typed into the fields end up inside the song and the maximum length.
    void fieldClamping_data() {
        // An empty text means that field is left as it is; the rest are typed in the order of the
        // list.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("fadeIn");
        QTest::addColumn<QString>("fadeOut");
        QTest::addColumn<SectionRequest>("expected");
        // 500 s is past the 100 s song, giving a 1 s section at 99 s.
        QTest::newRow("start past the end") << "500"
                                            << ""
                                            << ""
                                            << "" << makeSection(99, 1, 0, 1);
        // A start of 70 s leaves 30 s of song, so a typed length of 40 becomes 30.
        QTest::newRow("length past the end") << "70"
                                             << "40"
                                             << ""
                                             << "" << makeSection(70, 30, 0, 1);
        // At 95 s the 20 s length shrinks to 5, and the fades of 30 s shrink to that 5.
        QTest::newRow("fades longer than the section") << "95"
                                                       << ""
                                                       << "30"
                                                       << "30" << makeSection(95, 5, 5, 5);
        // A typed length of 0 becomes the 1 s minimum.
        QTest::newRow("length zero") << ""
                                     << "0"
                                     << ""
                                     << "" << makeSection(10, 1, 0, 1);
    }
    void fieldClamping() {
        QFETCH(QString, start);
        QFETCH(QString, length);
        QFETCH(QString, fadeIn);
        QFETCH(QString, fadeOut);
        QFETCH(SectionRequest, expected);
        RingtoneGroup group;
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        group.setWaveform(makeWaveform(100));
        group.setSection(makeSection(10, 20, 0, 1));
        const QList<QPair<QDoubleSpinBox*, QString>> entries = {
            {control<QDoubleSpinBox>(group, "Start"), start},
            {control<QDoubleSpinBox>(group, "Length"), length},
            {control<QDoubleSpinBox>(group, "Fade in"), fadeIn},
            {control<QDoubleSpinBox>(group, "Fade out"), fadeOut}};
        // The order matters: each entry is clamped against the values already in place, so a later
        // field sees the earlier result.
        for (const auto& [box, text] : entries) {
            if (!text.isEmpty()) {
                type(box, text);
            }
        }
        QVERIFY2(sameSection(group.section(), expected), qPrintable(describe(group.section())));
        // Both the group's section and the values shown in the fields must come out the same.
        const SectionRequest shown =
            makeSection(control<QDoubleSpinBox>(group, "Start")->value(),
                        control<QDoubleSpinBox>(group, "Length")->value(),
                        control<QDoubleSpinBox>(group, "Fade in")->value(),
                        control<QDoubleSpinBox>(group, "Fade out")->value());
        QVERIFY2(sameSection(shown, expected), qPrintable(describe(shown)));
    }

    void buttons() {
        RingtoneGroup group;
        // Without playback available the play button would be disabled and clicks on it would emit
        // nothing.
        group.setPlaybackAvailable(true);
        group.setWaveform(makeWaveform(100));
        group.setSection(makeSection(12, 30, 1, 2));
        QSignalSpy best(&group, &RingtoneGroup::bestPartRequested);
        QSignalSpy all(&group, &RingtoneGroup::useForAllRequested);
        QSignalSpy play(&group, &RingtoneGroup::playRequested);
        QSignalSpy stop(&group, &RingtoneGroup::stopRequested);
        QTest::mouseClick(control<QPushButton>(group, "Best Part"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(group, "Use For All"), Qt::LeftButton);
        QCOMPARE(best.count(), 1);
        QCOMPARE(all.count(), 1);

        // The button's text follows setPlaying(), not the click itself.
        QCOMPARE(control<QPushButton>(group, "playButton")->text(), QStringLiteral("Play"));
        QTest::mouseClick(control<QPushButton>(group, "playButton"), Qt::LeftButton);
        QCOMPARE(play.count(), 1);
        QVERIFY(sameSection(play.last().at(0).value<SectionRequest>(), makeSection(12, 30, 1, 2)));
        group.setPlaying(true);
        QCOMPARE(control<QPushButton>(group, "playButton")->text(), QStringLiteral("Stop"));
        // While playing, the same button asks to stop and does not ask to play again.
        QTest::mouseClick(control<QPushButton>(group, "playButton"), Qt::LeftButton);
        QCOMPARE(stop.count(), 1);
        QCOMPARE(play.count(), 1);
        group.setPlaying(false);
        QCOMPARE(control<QPushButton>(group, "playButton")->text(), QStringLiteral("Play"));
    }

    // The real sound output on a machine without one (as CI): "Play" is disabled and
    // says why; everything else works.
    void playWithoutSoundDevice() {
        // The real player, so whether a sound output exists decides the outcome.
        SectionPlayer player;
        if (player.available()) {
            QSKIP("this machine has a sound output");
        }
        RingtoneGroup group;
        // With a player set, the play button's state comes from that player's availability.
        group.setPlayer(&player);
        group.setWaveform(makeWaveform(100));
        QVERIFY(!control<QPushButton>(group, "playButton")->isEnabled());
        QCOMPARE(control<QPushButton>(group, "playButton")->toolTip(),
                 QStringLiteral("No sound output device was found."));
        QVERIFY(control<QPushButton>(group, "Best Part")->isEnabled());
        QVERIFY(control<QPushButton>(group, "Use For All")->isEnabled());
        QVERIFY(control<QDoubleSpinBox>(group, "Start")->isEnabled());
        QSignalSpy failed(&player, &SectionPlayer::failed);
        player.play(QStringLiteral("ffmpeg"), {QStringLiteral("-version")});
        // Checked straight after the call with no wait, so the failure is signalled during play()
        // itself.
        QCOMPARE(failed.count(), 1);
        QVERIFY(!player.isPlaying());
    }

    // The group as it looks, drawn offscreen; saved as a picture when
    // PELLORAN_RINGTONE_PICTURE names a file.
    void picture() {
        QWidget window;
        // A fixed font and size keep the saved picture the same from machine to machine.
        window.setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
        auto* group = new RingtoneGroup(&window);
        group->setGeometry(8, 8, 460, 260);
        window.resize(476, 276);
        group->setPlaybackAvailable(true);
        group->setWaveform(makeWaveform(200));
        group->setSection(makeSection(80, 20, 1, 2));
        window.setFocusPolicy(Qt::StrongFocus);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setFocus();
        const QImage image = window.grab().toImage();
        QVERIFY(!image.isNull());
        // The band is drawn in the highlight colour inside the view.
        const QRect band = control<WaveformView>(*group, "waveform")->bandRect();
        // The window is what was grabbed, so the band's centre is mapped from view coordinates
        // into window coordinates.
        const QPoint inBand =
            control<WaveformView>(*group, "waveform")->mapTo(&window, band.center());
        // The pixel compared is 20 px left of the band and 3 px from the top, where no band is
        // drawn.
        QVERIFY(image.pixelColor(inBand) !=
                image.pixelColor(control<WaveformView>(*group, "waveform")
                                     ->mapTo(&window, QPoint(band.left() - 20, 3))));
        // The picture is written only when the variable is set; otherwise the checks above are all
        // this slot does.
        const QString path = qEnvironmentVariable("PELLORAN_RINGTONE_PICTURE");
        if (!path.isEmpty()) {
            QVERIFY(image.save(path));
        }
    }

private:
    // Started in init() and finished in cleanup() for each test slot.
    testing::EnvironmentCheck env_;
};

// QTEST_MAIN creates an application object that can show widgets, which these tests need.
QTEST_MAIN(TestRingtoneGroup)
#include "tst_ringtonegroup.moc"
