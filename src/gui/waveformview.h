// SPDX-License-Identifier: GPL-3.0-or-later
// The song's waveform with the ringtone's section as a band over it, as it is heard:
// the peaks in a light tone, the loudness (RMS) in a strong one, the fades as ramps on
// the band. A time ruler runs under it; it zooms (Ctrl+wheel, + and -, down to 10 ms a
// pixel), scrolls when zoomed and "Fit" shows the whole song again. The band is
// dragged with the mouse (the length stays, the band stays inside the song), its edges
// change its length (up to the maximum length), and a click beside it plays the song
// from there (dragging from beside it moves the band there). It takes the keyboard
// focus: Left and Right move the band by a tenth of a second (with Shift by a second),
// Shift+Alt with them changes its length. Small numbered marks show where the
// suggested sections start. Without a waveform it shows wrapped text
// instead ("No song selected", "Analysing...", why the song cannot be shown); while
// the song is analysed, the text stands over the part decoded so far. Screen readers
// read it as "Section 0:33.5 to 1:13.5 of 3:02" (or the text).
#pragma once

#include "convert/run/sectionrequest.h"
#include "gui/songwaveform.h"

#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <optional>

class QScrollBar;
class QToolButton;

namespace pelloran {

class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent = nullptr);

    // A new song: its waveform, shown from now on (ends the analysing state). The
    // section is clamped to it.
    void setWaveform(const SongWaveform& waveform);
    // The same with the song's own section (clamped to this song, not to the last).
    void setWaveform(const SongWaveform& waveform, const SectionRequest& section);
    const SongWaveform& waveform() const { return waveform_; }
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
    void setSection(const SectionRequest& section);
    SectionRequest section() const { return section_; }
    void setMaximumLength(double seconds);
    double maximumLength() const { return maximumLength_; }
    // Whether the band is what a run converts: when not, it is drawn greyed (it can
    // still be moved).
    void setBandActive(bool active);
    bool isBandActive() const { return bandActive_; }

    // Where the band is drawn, and the seconds <-> x mapping of the drawing (as
    // zoomed and scrolled; seconds outside the song count as its ends).
    QRect bandRect() const;
    int xForSeconds(double seconds) const;
    double secondsAtX(int x) const;

    // The zoom, in seconds of song per pixel: from kFinestZoom up to the whole song
    // in the width ("fit", also whenever the width grows past it).
    static constexpr double kFinestZoom = 0.01;
    double secondsPerPixel() const;
    bool isFit() const;
    void setSecondsPerPixel(double seconds);
    void zoomIn();
    void zoomOut();
    void fitSong();
    // The seconds at the left edge of the waveform, and how many are in sight.
    double viewStart() const { return viewStart_; }
    double visibleSeconds() const;
    void scrollTo(double seconds);

    // The ruler's labels as drawn ("1:05" at its tick's x).
    struct RulerLabel {
        int x;
        QString text;
    };
    QVector<RulerLabel> rulerLabels() const;
    // The text shown in place of a waveform, line by line as it is wrapped.
    QStringList messageLines() const;

    // The starts of the sections suggested for the song, best first: small numbered
    // marks hang from the top of the waveform at each, the one at `current` (from
    // 0; -1 for none) drawn stronger. A new song, or none, takes them away.
    void setSuggestions(const QVector<double>& starts, int current = -1);
    const QVector<double>& suggestions() const { return suggestions_; }
    int currentSuggestion() const { return currentSuggestion_; }
    // The marks as drawn (each with its number), left to right as zoomed and
    // scrolled; those out of sight are left out.
    struct SuggestionMark {
        int number;  // from 1, best first
        QRect rect;  // its tip at the start's x, on the top edge of the waveform
    };
    QVector<SuggestionMark> suggestionMarks() const;

    // Where in the song playing has got (a line over the waveform), or none.
    void setPlayhead(std::optional<double> seconds);
    std::optional<double> playhead() const { return playhead_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The user moved or resized the band.
    void sectionChanged(const pelloran::SectionRequest& section);
    // The user clicked beside the band: play the song from there.
    void playFromRequested(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Beside: pressed beside the band, a click until it moves.
    enum class Drag { None, Beside, Move, StartEdge, EndEdge };
    QRect plotRect() const;
    QRect rulerRect() const;
    double pixelsPerSecond() const;
    double fitSecondsPerPixel() const;
    // Zooms to `secondsPerPixel`, keeping the song's second at `anchorX` in place.
    void zoomAround(double secondsPerPixel, int anchorX);
    void clampView();
    void updateScrollBar();
    void ensureVisible(double from, double to);
    void ensureBandVisible();
    // A section the user asked for, clamped, shown and told of (as a drag is).
    void editSection(SectionRequest next);
    // The band's length (it always has one once shown).
    double bandLength() const { return section_.length.value_or(0); }
    Drag hitTest(int x) const;
    void updateCursor(Drag hit);
    void dragTo(int x);
    void paintWave(QPainter& painter, const QRect& area, const QVector<float>& peaks,
                   const QVector<float>& rms, double firstSecond, double secondsPerColumn,
                   bool withBand) const;
    void paintMessage(QPainter& painter, const QRect& plot) const;
    void paintBand(QPainter& painter, const QRect& plot) const;
    void paintBandFill(QPainter& painter) const;
    void paintRuler(QPainter& painter) const;
    void paintSuggestionMarks(QPainter& painter) const;
    struct RulerSteps {
        double major;  // seconds between labels
        double minor;  // seconds between small ticks
    };
    RulerSteps rulerSteps() const;
    void paintFocus(QPainter& painter) const;
    QRect messageRect() const;
    // Screen readers are told once the change at hand is complete.
    void noteSpokenText();
    void tellSpokenText();

    SongWaveform waveform_;
    SectionRequest section_;
    double maximumLength_ = kRingtoneLimitSeconds;
    bool hasWaveform_ = false;
    bool bandActive_ = true;
    bool analysing_ = false;
    QVector<float> peaksSoFar_;
    std::optional<double> analysedFraction_;
    QString problem_;
    Drag drag_ = Drag::None;
    double grabOffset_ = 0;  // seconds between the band's start and the grabbing point
    int pressX_ = 0;
    double zoom_ = 0;  // seconds per pixel; 0: the whole song
    double viewStart_ = 0;
    std::optional<double> playhead_;
    QVector<double> suggestions_;
    int currentSuggestion_ = -1;
    QScrollBar* scrollBar_;
    QToolButton* fitButton_;
    bool scrolling_ = false;  // the scroll bar is being set from the view
    QString spoken_;          // the spoken text screen readers were last told of
    QTimer spokenTimer_;
};

}  // namespace pelloran
