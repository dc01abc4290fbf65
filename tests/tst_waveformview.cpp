// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform view as an editor: its ruler at several zooms, zooming and following
// the band, the marks of the suggestions, the band moved and resized with keys, the
// playhead driven by the sound output's clock while a real ffmpeg plays, and an
// analysis error wrapped whole.
#include "convert/run/songtime.h"
#include "gui/ringtonegroup.h"
#include "gui/sectionplayer.h"
#include "gui/waveformview.h"
#include "windowcontrol.h"

#include <QAccessible>
#include <QBuffer>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace pelloran;
using pelloran::testing::control;

namespace {

SongWaveform song(double seconds) {
    SongWaveform waveform;
    waveform.seconds = seconds;
    const auto count = static_cast<qsizetype>(seconds * waveform.peaksPerSecond);
    for (qsizetype i = 0; i < count; ++i) {
        waveform.peaks.append(0.9f);
        waveform.rms.append(0.2f + 0.3f * float(i % 40) / 40.0f);
    }
    return waveform;
}

bool near(double a, double b, double within = 1e-6) {
    return std::abs(a - b) <= within;
}

// A sound output that takes everything and plays by a clock the test sets.
class ClockOutput : public AudioOutput {
public:
    explicit ClockOutput(std::shared_ptr<qint64> clock) : clock_(std::move(clock)) {}
    bool available() const override { return true; }
    QString unavailableReason() const override { return {}; }
    QIODevice* start(const QAudioFormat&) override {
        stop();
        data_.clear();
        buffer_.setBuffer(&data_);
        buffer_.open(QIODevice::WriteOnly);
        return &buffer_;
    }
    qint64 bytesFree() const override { return 1 << 20; }
    bool drained() const override { return false; }
    void stop() override { buffer_.close(); }
    qint64 playedMicroseconds() const override { return *clock_; }

private:
    std::shared_ptr<qint64> clock_;
    QByteArray data_;
    QBuffer buffer_;
};

}  // namespace

class TestWaveformView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The labels read m:ss at steps that leave room for them, wherever the view is.
    void rulerLabels_data() {
        QTest::addColumn<double>("songSeconds");
        QTest::addColumn<double>("secondsPerPixel");  // 0: fit
        QTest::addColumn<double>("scrollTo");
        QTest::addColumn<double>("viewStart");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("whole song") << 182.0 << 0.0 << 50.0 << 0.0
                                    << QStringList{"0:00", "0:30", "1:00", "1:30", "2:00", "2:30"};
        QTest::newRow("a fifth of a second a pixel")
            << 182.0 << 0.2 << 33.5 << 33.5
            << QStringList{"0:45", "1:00", "1:15", "1:30", "1:45", "2:00", "2:15"};
        QTest::newRow("50 ms a pixel")
            << 182.0 << 0.05 << 33.5 << 33.5
            << QStringList{"0:35", "0:40", "0:45", "0:50", "0:55", "1:00"};
        QTest::newRow("10 ms a pixel")
            << 182.0 << 0.01 << 33.5 << 33.5
            << QStringList{"0:34", "0:35", "0:36", "0:37", "0:38", "0:39"};
        QTest::newRow("finer than 10 ms stops there")
            << 182.0 << 0.001 << 33.5 << 33.5
            << QStringList{"0:34", "0:35", "0:36", "0:37", "0:38", "0:39"};
        QTest::newRow("scrolled past the end")
            << 182.0 << 0.05 << 170.0 << 182.0 - 29.9
            << QStringList{"2:35", "2:40", "2:45", "2:50", "2:55", "3:00"};
        QTest::newRow("past an hour") << 5000.0 << 2.0 << 3000.0 << 3000.0
                                      << QStringList{"50:00", "55:00", "1:00:00", "1:05:00"};
    }
    void rulerLabels() {
        QFETCH(double, songSeconds);
        QFETCH(double, secondsPerPixel);
        QFETCH(double, scrollTo);
        QFETCH(double, viewStart);
        QFETCH(QStringList, labels);
        WaveformView view;
        view.resize(600, 140);
        view.setWaveform(song(songSeconds), SectionRequest{false, 33.5, 40, 0, 1, {}});
        if (secondsPerPixel > 0) {
            view.setSecondsPerPixel(secondsPerPixel);
        }
        view.scrollTo(scrollTo);
        QCOMPARE(view.isFit(), secondsPerPixel == 0);
        QVERIFY2(near(view.viewStart(), viewStart, 0.2),
                 qPrintable(QString::number(view.viewStart())));
        const QVector<WaveformView::RulerLabel> drawn = view.rulerLabels();
        QStringList texts;
        for (const WaveformView::RulerLabel& label : drawn) {
            texts << label.text;
            // Each stands at the second it reads.
            QCOMPARE(label.x, view.xForSeconds(parseSongTime(label.text).value_or(-1)));
        }
        QCOMPARE(texts, labels);
        // The ruler is drawn under the waveform: the band ends above it.
        QVERIFY(view.bandRect().bottom() < view.height() - view.fontMetrics().height());
    }

    // Zoom keys and Ctrl+wheel down to 10 ms a pixel and back to the whole song; the
    // wheel keeps the second under the pointer; a band moved out of sight brings the
    // view with it.
    void zoomAndFollow() {
        WaveformView view;
        view.resize(600, 140);
        view.setWaveform(song(182), SectionRequest{false, 33.5, 40, 0, 1, {}});
        QVERIFY(view.isFit());
        QTest::keyClick(&view, Qt::Key_Plus);
        QVERIFY(!view.isFit());
        QVERIFY(near(view.secondsPerPixel(), 182.0 / 598 / 2));
        // The band's middle stays in sight as it zooms in.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(&view, Qt::Key_Plus);
        }
        QCOMPARE(view.secondsPerPixel(), WaveformView::kFinestZoom);
        QVERIFY(view.viewStart() <= 53.5 && 53.5 <= view.viewStart() + view.visibleSeconds());
        QTest::keyClick(&view, Qt::Key_Minus);
        QVERIFY(near(view.secondsPerPixel(), 0.02));
        QTest::keyClick(&view, Qt::Key_0);
        QVERIFY(view.isFit());

        const int x = 300;
        const double under = view.secondsAtX(x);
        QWheelEvent wheel(QPointF(x, 40), view.mapToGlobal(QPointF(x, 40)), QPoint(),
                          QPoint(0, 240), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&view, &wheel);
        QVERIFY(near(view.secondsPerPixel(), 182.0 / 598 / 2.25, 1e-3));
        QVERIFY(near(view.secondsAtX(x), under, view.secondsPerPixel()));

        // Zoomed to 10 ms, the band put far off: the view goes there.
        view.setSecondsPerPixel(0.01);
        view.scrollTo(0);
        view.setSection(SectionRequest{false, 150, 4, 0, 1, {}});
        QVERIFY(view.viewStart() <= 150 && 154 <= view.viewStart() + view.visibleSeconds());
        view.scrollTo(0);
        QTest::keyClick(&view, Qt::Key_Left);
        QVERIFY(view.viewStart() <= 149.9 && 153.9 <= view.viewStart() + view.visibleSeconds());
        QVERIFY(!view.isFit());
        // Made longer past the view's edge: the end it grows at stays in sight.
        view.setSection(SectionRequest{false, 100, 4, 0, 1, {}});
        view.scrollTo(96);
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier | Qt::AltModifier);
        }
        QVERIFY(near(*view.section().length, 10));
        QVERIFY(view.viewStart() <= 110 && 110 <= view.viewStart() + view.visibleSeconds());
    }

    // The suggestions' marks hang from the top of the waveform at their starts, those
    // in sight only, numbered best first, in amber that stands apart from the band.
    void suggestionMarks_data() {
        QTest::addColumn<double>("secondsPerPixel");  // 0: fit
        QTest::addColumn<double>("scrollTo");
        QTest::addColumn<QList<int>>("numbers");  // left to right
        QTest::newRow("whole song") << 0.0 << 0.0 << QList<int>{4, 1, 2, 3};
        QTest::newRow("zoomed on the best") << 0.05 << 30.0 << QList<int>{1};
        QTest::newRow("zoomed between") << 0.05 << 100.0 << QList<int>{};
        QTest::newRow("zoomed to the last") << 0.01 << 149.0 << QList<int>{3};
    }
    void suggestionMarks() {
        QFETCH(double, secondsPerPixel);
        QFETCH(double, scrollTo);
        QFETCH(QList<int>, numbers);
        const QVector<double> starts{33.5, 95, 150, 12};
        WaveformView view;
        view.resize(600, 140);
        view.setWaveform(song(182), SectionRequest{false, 33.5, 40, 0, 1, {}});
        view.setSuggestions(starts, 0);
        if (secondsPerPixel > 0) {
            view.setSecondsPerPixel(secondsPerPixel);
        }
        view.scrollTo(scrollTo);
        const QVector<WaveformView::SuggestionMark> marks = view.suggestionMarks();
        QList<int> shown;
        const QImage drawn = view.grab().toImage();
        const QRect band = view.bandRect();
        for (const WaveformView::SuggestionMark& mark : marks) {
            shown << mark.number;
            QCOMPARE(mark.rect.left(), view.xForSeconds(starts[mark.number - 1]));
            QCOMPARE(mark.rect.top(), band.top());
            QVERIFY(mark.rect.height() < band.height() / 2);
            const QColor colour = drawn.pixelColor(mark.rect.left() + 2, mark.rect.top() + 2);
            QVERIFY2(colour.red() > 200 && colour.blue() < 150, qPrintable(colour.name()));
        }
        QCOMPARE(shown, numbers);
        // A new song has marks of its own (none until it is given them).
        view.setWaveform(song(60));
        QVERIFY(view.suggestions().isEmpty());
        QVERIFY(view.suggestionMarks().isEmpty());
    }

    // Keys move the band by a tenth (Shift: a second) and Shift+Alt changes its length,
    // inside the song and the maximum; each step is told as a drag is, and the fields
    // and the spoken name follow.
    void keyboardMoves_data() {
        QTest::addColumn<SectionRequest>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("presses");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("length");
        const SectionRequest middle{false, 33.5, 40, 0, 1, {}};
        const int shift = Qt::ShiftModifier;
        const int shiftAlt = Qt::ShiftModifier | Qt::AltModifier;
        QTest::newRow("left") << middle << int(Qt::Key_Left) << 0 << 1 << 33.4 << 40.0;
        QTest::newRow("right, thirty times")
            << middle << int(Qt::Key_Right) << 0 << 30 << 36.5 << 40.0;
        QTest::newRow("shift right") << middle << int(Qt::Key_Right) << shift << 2 << 35.5 << 40.0;
        QTest::newRow("shift left to the start")
            << middle << int(Qt::Key_Left) << shift << 40 << 0.0 << 40.0;
        QTest::newRow("right at the end") << SectionRequest{false, 142, 40, 0, 1, {}}
                                          << int(Qt::Key_Right) << 0 << 3 << 142.0 << 40.0;
        QTest::newRow("shorter") << middle << int(Qt::Key_Left) << shiftAlt << 5 << 33.5 << 39.5;
        QTest::newRow("no longer than the maximum")
            << middle << int(Qt::Key_Right) << shiftAlt << 3 << 33.5 << 40.0;
        QTest::newRow("longer, to the song's end")
            << SectionRequest{false, 170, 11.5, 0, 1, {}} << int(Qt::Key_Right) << shiftAlt << 8
            << 170.0 << 12.0;
        QTest::newRow("no shorter than a second")
            << SectionRequest{false, 10, 1.3, 0, 1, {}} << int(Qt::Key_Left) << shiftAlt << 9
            << 10.0 << 1.0;
    }
    void keyboardMoves() {
        QFETCH(SectionRequest, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, presses);
        QFETCH(double, start);
        QFETCH(double, length);
        RingtoneGroup group;
        group.resize(640, 320);
        group.setWaveform(song(182), from);
        WaveformView* view = control<WaveformView>(group, "waveform");
        QSignalSpy moved(view, &WaveformView::sectionChanged);
        QSignalSpy edited(&group, &RingtoneGroup::sectionEdited);
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        QVERIFY2(
            near(group.section().start, start) && near(*group.section().length, length),
            qPrintable(
                QStringLiteral("%1 %2").arg(group.section().start).arg(*group.section().length)));
        QCOMPARE(edited.count(), moved.count());
        QCOMPARE(moved.isEmpty(), near(start, from.start) && near(length, *from.length));
        QVERIFY(near(control<QDoubleSpinBox>(group, "Start")->value(), start));
        QVERIFY(near(control<QDoubleSpinBox>(group, "Length")->value(), length));
        QCOMPARE(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Name),
                 QStringLiteral("Section %1 to %2 of 3:02")
                     .arg(formatSongTime(start), formatSongTime(start + length)));
    }

    // While a real ffmpeg plays, the playhead stands where the output's clock says,
    // counted from where in the song the sound begins; it goes when playing stops.
    void playheadFollowsTheClock() {
        auto clock = std::make_shared<qint64>(0);
        SectionPlayer player(std::make_unique<ClockOutput>(clock));
        RingtoneGroup group;
        group.resize(640, 320);
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        group.setWaveform(song(182), SectionRequest{false, 33.5, 40, 0, 1, {}});
        group.setPlayer(&player);
        WaveformView* view = control<WaveformView>(group, "waveform");
        QVERIFY(!view->playhead());
        player.play(
            QStringLiteral("ffmpeg"),
            {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
             "sine=frequency=440:duration=20", "-f", "s16le", "-ac", "1", "-ar", "44100", "pipe:1"},
            44100, 33.5);
        QVERIFY(player.isPlaying());
        for (const qint64 at : {qint64(0), qint64(2500000), qint64(7250000)}) {
            *clock = at;
            QTRY_VERIFY_WITH_TIMEOUT(
                view->playhead() && near(*view->playhead(), 33.5 + double(at) / 1e6), 20000);
        }
        // Drawn in its own colour where it stands.
        const int x = view->xForSeconds(33.5 + 7.25);
        const QImage image = view->grab().toImage();
        const int y = view->bandRect().center().y() + 5;
        const QColor playheadColour(226, 60, 40);
        QVERIFY(image.pixelColor(x, y) == playheadColour ||
                image.pixelColor(x - 1, y) == playheadColour);
        player.stop();
        QVERIFY(!view->playhead());
    }

    // An analysis error too long for one line is wrapped inside the view, broken
    // inside long paths too, and every character of it is shown and told.
    void wrappedError_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("sentence") << QStringLiteral(
            "Pelloran could not analyse this song: not an audio file ffmpeg can read (Invalid "
            "argument); check that the file is complete and plays elsewhere");
        QTest::newRow("long path") << QStringLiteral(
            "Could not read /home/someone/Music/A_Very_Long_Folder_Name_Without_Any_Spaces_At_All/"
            "and_a_song_with_an_equally_long_name.mp3");
    }
    void wrappedError() {
        QFETCH(QString, text);
        WaveformView view;
        view.resize(300, 120);
        view.showProblem(text);
        const QStringList lines = view.messageLines();
        QVERIFY(lines.size() > 1);
        QCOMPARE(lines.join(QString()), text);
        const QFontMetrics metrics(view.font());
        for (const QString& line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line.trimmed()) < view.width() - 4,
                     qPrintable(line));
        }
        QVERIFY(int(lines.size()) * metrics.lineSpacing() < view.height());
        QCOMPARE(view.toolTip(), text);
        QCOMPARE(QAccessible::queryAccessibleInterface(&view)->text(QAccessible::Name), text);
        view.setWaveform(song(60));
        QVERIFY(view.messageLines().isEmpty());
        QVERIFY(view.toolTip().isEmpty());
    }
};

QTEST_MAIN(TestWaveformView)
#include "tst_waveformview.moc"
