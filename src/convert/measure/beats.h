// SPDX-License-Identifier: GPL-3.0-or-later
// The beat of a song: its beats found with aubio's tempo tracker on the one-channel
// downmix as the analysis decodes it, its tempo, and its bar lines (the beats where
// the harmony and the loudness change most). No I/O, no threads.
#pragma once

#include <QVector>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace pelloran {

struct BeatGrid {
    QVector<double> beats;  // seconds, in order
    QVector<double> bars;   // the beats that open a bar (every fourth)
    double bpm = 0;         // 0: no steady beat
};

// Takes the downmix in order and tracks its beats; the samples are brought down to
// about 11 kHz first, where a beat is as plain and the tracking costs a quarter.
class BeatTracker {
public:
    explicit BeatTracker(int sampleRate);
    ~BeatTracker();
    BeatTracker(const BeatTracker&) = delete;
    BeatTracker& operator=(const BeatTracker&) = delete;

    void add(const float* mono, qsizetype count);
    // The beats found (their bars are placed by barLines).
    QVector<double> beats() const { return beats_; }
    double bpm() const;

private:
    struct Aubio;
    std::unique_ptr<Aubio> aubio_;
    int factor_ = 1;  // samples averaged into one
    int phase_ = 0;   // of the average being made
    float sum_ = 0;
    QVector<double> beats_;
};

// The bar lines among `beats` (four to the bar): of the four ways to group them,
// the one whose first beats bring the largest changes of harmony (`chroma`,
// kChromaBins per 100 ms) and loudness (`energy`, per 50 ms). Beats missing at the
// song's start (the tracker needs a few seconds to settle) are added at the same
// pace back to 0.
BeatGrid beatGrid(const QVector<double>& beats, double bpm, const QVector<float>& energy,
                  const QVector<quint8>& chroma, double seconds);

// The bar line nearest `t` when one is within half a bar of it, else `t`.
double nearestBar(const BeatGrid& grid, double t);

// Where a passage found near `start` begins on the grid: among the bar lines from
// `before` seconds ahead of it to a beat after it, the one that opens the strongest
// change (loudness and harmony of the bar after it against the bar before it); none
// when no change there stands out from the bars of one passage. With `like`, only a
// bar whose harmony is that of the bar at `like` (the opening of a passage it is to
// repeat) counts.
std::optional<double> openingBar(const BeatGrid& grid, const QVector<float>& energy,
                                 const QVector<quint8>& chroma, double start, double before,
                                 std::optional<double> like = std::nullopt);

}  // namespace pelloran
