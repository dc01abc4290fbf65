// SPDX-License-Identifier: GPL-3.0-or-later
// The whole song's waveform with the ringtone's section as a shaded band. The band is
// dragged with the mouse (the length stays, the band stays inside the song), its
// edges change its length (up to the maximum length), and a click beside it moves it
// there. Without a waveform it shows a line of text instead ("No song selected",
// "Analysing..."); while the song is analysed, the text stands over the part of the
// waveform decoded so far. It takes the keyboard focus, and screen readers read it as
// "Section 0:33.5 to 1:13.5 of 3:02" (or the line of text).
#pragma once

#include "gui/ringtonesection.h"

#include <QTimer>
#include <QVector>
#include <QWidget>

#include <optional>

namespace pelloran {

class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent = nullptr);

    // A new song: its waveform, shown from now on (ends the analysing state). The
    // section is clamped to it.
    void setWaveform(const RingtoneWaveform& waveform);
    // The same with the song's own section (clamped to this song, not to the last).
    void setWaveform(const RingtoneWaveform& waveform, const RingtoneSection& section);
    const RingtoneWaveform& waveform() const { return waveform_; }
    bool hasWaveform() const { return hasWaveform_; }
    // No song: the text "No song selected".
    void clear();
    // No waveform, and this text in its place (why the song cannot be shown).
    void showProblem(const QString& text);
    // While true, and no waveform is shown, the text reads "Analysing...". Ending it
    // takes away the waveform so far.
    void setAnalysing(bool analysing);
    bool isAnalysing() const { return analysing_; }
    // While analysing: the peaks decoded so far (the start of the song) and the share
    // of the song they make (0 to 1), when known. They are drawn over that share of
    // the width, the rest left blank (over the whole width when the share is not
    // known), and the text says how far it is ("Analysing... 42 %").
    void showProgress(const QVector<float>& peaks, std::optional<double> fraction);
    const QVector<float>& peaksSoFar() const { return peaksSoFar_; }
    std::optional<double> analysedFraction() const { return analysedFraction_; }
    // The text shown in place of a waveform, or over the waveform so far; empty while
    // a waveform is shown.
    QString message() const;
    // What a screen reader reads as the view's name: "Section 0:33.5 to 1:13.5 of
    // 3:02" (the song's length in whole seconds), or the line of text shown in place
    // of a waveform ("Analysing..." without how far it is).
    QString spokenText() const;

    // Sets the band (clamped to the song and the maximum length) without emitting
    // sectionChanged.
    void setSection(const RingtoneSection& section);
    RingtoneSection section() const { return section_; }
    void setMaximumLength(double seconds);
    double maximumLength() const { return maximumLength_; }
    // Whether the band is what a run converts: when not, it is drawn greyed (it can
    // still be moved).
    void setBandActive(bool active);
    bool isBandActive() const { return bandActive_; }

    // Where the band is drawn, and the seconds <-> x mapping of the drawing.
    QRect bandRect() const;
    int xForSeconds(double seconds) const;
    double secondsAtX(int x) const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The user moved or resized the band.
    void sectionChanged(const pelloran::RingtoneSection& section);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Drag { None, Move, StartEdge, EndEdge };
    QRect plotRect() const;
    Drag hitTest(int x) const;
    void updateCursor(Drag hit);
    void dragTo(int x);
    void paintPeaks(QPainter& painter, const QRect& area, const QVector<float>& peaks) const;
    void paintMessage(QPainter& painter, const QRect& plot) const;
    void paintBand(QPainter& painter, const QRect& plot) const;
    void paintFocus(QPainter& painter) const;
    // Screen readers are told once the change at hand is complete.
    void noteSpokenText();
    void tellSpokenText();

    RingtoneWaveform waveform_;
    RingtoneSection section_;
    double maximumLength_ = kDefaultMaximumRingtoneLength;
    bool hasWaveform_ = false;
    bool bandActive_ = true;
    bool analysing_ = false;
    QVector<float> peaksSoFar_;
    std::optional<double> analysedFraction_;
    QString problem_;
    Drag drag_ = Drag::None;
    double grabOffset_ = 0;  // seconds between the band's start and the grabbing point
    QString spoken_;         // the spoken text screen readers were last told of
    QTimer spokenTimer_;
};

}  // namespace pelloran
