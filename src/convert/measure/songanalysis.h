// SPDX-License-Identifier: GPL-3.0-or-later
// What one look at a song found: its loudness, waveform, energy and chroma, and
// what they give (a section's loudness, the best part, suggestions).
#pragma once

#include "convert/measure/bestpart.h"

#include <QVector>
#include <QtGlobal>

#include <optional>

namespace pelloran {

constexpr int kPeaksPerSecond = 20;   // waveform and energy steps (50 ms)
constexpr int kBlocksPerSecond = 10;  // loudness and chroma steps (100 ms)

// Loudness as a meter reads it: integrated (EBU R128 gating) and true peak.
struct FileLoudness {
    std::optional<double> lufs;          // none: silence, or shorter than 400 ms
    std::optional<double> truePeakDbtp;  // none: silence
};

// A section of the song as the one-channel result will hold it (the downmix the
// encoder makes, its DC offset removed): its integrated loudness, with any fades
// applied, and its highest sample.
struct SectionLoudness {
    std::optional<double> lufs;    // none: silence, or shorter than 400 ms
    std::optional<double> peakDb;  // dBFS; none: silence
};

struct SongAnalysis {
    int sampleRate = 0;  // the rate the song was measured at: its own
    qint64 frames = 0;   // samples at sampleRate
    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0.0; }
    // The file as it is, on its own channels, as ITU-R BS.1770 meters read it. Its
    // true peak is measured only when asked for (the figure costs more than the
    // rest of the measuring together).
    FileLoudness whole;
    bool fileFiguresMeasured = false;
    // The one-channel downmix the result is made of:
    QVector<float> peaks;          // the highest |sample| per 50 ms (the waveform)
    QVector<float> energy;         // the mean square per 50 ms
    QVector<float> blockLoudness;  // K-weighted loudness of each 100 ms (LUFS, -inf silent)
    QVector<quint8> chroma;        // kChromaBins per 100 ms
    // Its beat (aubio's tempo tracker on the downmix): beats and bar lines in seconds,
    // and the tempo; none for a song without a steady beat.
    QVector<double> beats;
    QVector<double> bars;
    double bpm = 0;

    // [start, start + length) of the one-channel result, to 100 ms, with a fade-in
    // over its first `fadeIn` seconds and a fade-out over its last `fadeOut`.
    SectionLoudness section(double start, double length, double fadeIn = 0,
                            double fadeOut = 0) const;
    SongFeatures features() const;
    SongSpan bestPart(double length) const;
    QVector<SongSuggestion> suggestions(double length) const;
    // Whether the arrays fit the length (a sound cache entry, a complete analysis).
    bool consistent() const;
};

}  // namespace pelloran
