// SPDX-License-Identifier: GPL-3.0-or-later
// The "Ringtone" group: the selected song's waveform with the section to make into a
// ringtone, its fields (start, length, fades) and the buttons "Play", "Best Part" and
// "Use For All", and a status line below them. Fields and band follow each other;
// every value is kept inside the song and the maximum length. The group holds no song
// and runs nothing itself: it shows what it is given and says what the user asked for
// with its signals.
#pragma once

#include "convert/results/outputformat.h"
#include "convert/run/sectionrequest.h"
#include "gui/songwaveform.h"

#include <QGroupBox>
#include <QVector>

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace pelloran {

class SectionPlayer;
class WaveformView;

class RingtoneGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RingtoneGroup(QWidget* parent = nullptr);

    // The selected song's waveform; ends the analysing state and enables the fields.
    // The section stays as it was, clamped to the song.
    void setWaveform(const SongWaveform& waveform);
    // Another song with its own section: both at once, so that the section is not
    // first clamped to the song shown before.
    void setWaveform(const SongWaveform& waveform, const SectionRequest& section);
    bool hasWaveform() const;
    // Shows the section (clamped) in the band and the fields; emits nothing.
    void setSection(const SectionRequest& section);
    SectionRequest section() const;
    // No song selected: no waveform, fields and song buttons disabled.
    void clear();
    // No waveform: the view says why (an analysis that failed), fields disabled.
    void showProblem(const QString& text);
    // While analysis runs: the waveform view says "Analysing..." (until setWaveform)
    // and the buttons that need the analysis are disabled.
    void setAnalysing(bool analysing);
    bool isAnalysing() const { return analysing_; }
    // How far the analysis has got: the peaks decoded so far and the share of the song
    // they make, when known (see WaveformView::showProgress). Starts the analysing
    // state when it is not on.
    void setAnalysisProgress(const QVector<float>& peaks, std::optional<double> fraction);
    // The longest section allowed (40 seconds unless set).
    void setMaximumLength(double seconds);
    double maximumLength() const { return maximumLength_; }

    // Whether a run converts the section ("Cut to 40 seconds" is on): when not, the
    // band is drawn inactive and a line says "Whole songs will be converted".
    void setSectionUsed(bool used);
    bool isSectionUsed() const;

    // Without a sound output "Play" is disabled and its tool tip says why.
    void setPlaybackAvailable(bool available, const QString& reason = QString());
    // While playing, "Play" reads "Stop" and pressing it emits stopRequested().
    void setPlaying(bool playing);
    bool isPlaying() const { return playing_; }
    // Takes availability and playing state from `player` (not owned), now and on
    // every change, shows where it plays in the waveform, and stops it when "Stop"
    // is pressed. Starting it stays with
    // whoever handles playRequested (only it knows the song and the ffmpeg command).
    void setPlayer(SectionPlayer* player);

    // Says what a button did ("Best part: 0:33.5 to 1:13.5") on the status line, until
    // the section is edited or another song is shown. A screen reader hears it from
    // the button, which keeps the focus. The status line also says why "Play" is
    // disabled when there is no sound output.
    void announce(const QString& text);

    // The starts of the sections suggested for the song, marked on the waveform.
    void setSuggestions(const QVector<double>& starts);
    // "Best Part" placed suggestion `index` (from 0) of `count`: its mark is drawn
    // stronger and the button's tool tip says which ("Suggestion 2 of 4"), until the
    // section is edited, another song is shown or something else is announced (call
    // it after announce()).
    void showSuggestion(int index, int count);

    // "Phone:" (the results' format) and "Sound:" (their kind); the window keeps and
    // applies them. Setting one emits nothing.
    OutputFormat format() const;
    void setFormat(OutputFormat format);
    SoundKind soundKind() const;
    void setSoundKind(SoundKind kind);

    // "Use For All" has entries to give the section to.
    void setUseForAllEnabled(bool enabled);

    // The group's controls, top to bottom, follow `previous` in the Tab order.
    void followInTabOrder(QWidget* previous);
    // `filter` sees the events of the waveform and of the section's fields (the text
    // inside them too); isWaveform tells the waveform's apart.
    void watchSectionInput(QObject* filter);
    bool isWaveform(const QObject* object) const;

Q_SIGNALS:
    // The user changed the section (band or fields); `section` is already clamped.
    void sectionEdited(const pelloran::SectionRequest& section);
    void bestPartRequested();
    void useForAllRequested();
    void playRequested(const pelloran::SectionRequest& section);
    // A click in the waveform beside the band: the song from `seconds` on.
    void playFromRequested(double seconds);
    void stopRequested();
    // The user picked a phone or a kind of sound.
    void formatChosen(pelloran::OutputFormat format);
    void soundKindChosen(pelloran::SoundKind kind);

private:
    void fieldEdited();
    void bandMoved(const SectionRequest& section);
    void showSection(const SectionRequest& section);
    void playPressed();
    void updateState();
    void clearAnnouncement();
    void updateStatusLine();
    double songSeconds() const;

    // The controls, private to the group: tests find them by the names a screen reader
    // reads ("Start", "Best Part", ...), or by their object names (the waveform, and
    // Play, whose caption changes).
    WaveformView* view_;
    QDoubleSpinBox* startBox_;
    QDoubleSpinBox* lengthBox_;
    QDoubleSpinBox* fadeInBox_;
    QDoubleSpinBox* fadeOutBox_;
    QPushButton* playButton_;
    QPushButton* bestPartButton_;
    QPushButton* useForAllButton_;
    QLabel* statusLine_;
    QString announcement_;
    QLabel* wholeSongsLabel_;
    QComboBox* phoneBox_;  // in OutputFormat's order
    QComboBox* soundBox_;  // in SoundKind's order
    SectionPlayer* player_ = nullptr;
    double maximumLength_ = kRingtoneLimitSeconds;
    // The length last asked for: a start late in the song shortens the section, and
    // an earlier start gives this length back.
    double wantedLength_ = kRingtoneLimitSeconds;
    bool analysing_ = false;
    bool playing_ = false;
    bool playbackAvailable_ = true;
    QString playbackUnavailableReason_;
};

}  // namespace pelloran
