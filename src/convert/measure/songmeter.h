// SPDX-License-Identifier: GPL-3.0-or-later
// The measuring of a decoded song, without I/O or threads of its own: a song is
// measured in spans of whole 100 ms blocks, each on its own after hearing the
// samples just before it, so that spans can be measured side by side.
#pragma once

#include "convert/measure/audiodecoder.h"

#include <QVector>
#include <QtGlobal>

#include <vector>

namespace pelloran {

struct MeterFormat {
    int sampleRate = 0;
    std::vector<ChannelRole> roles;   // the file's channels
    std::vector<double> monoWeights;  // the result's downmix of them
    bool fileFigures = false;         // measure the file itself too (loudness, true peak)
    int blockSamples() const { return sampleRate / 10; }
    int stepSamples() const { return sampleRate / 20; }
};

// Samples of one stretch: the file's channels, planar.
struct MeterSamples {
    std::vector<std::vector<float>> channels;
    qsizetype frames() const { return channels.empty() ? 0 : qsizetype(channels[0].size()); }
    // The last `count` frames of `before` followed by all of `more`.
    static MeterSamples tail(const MeterSamples& before, const MeterSamples& more, qsizetype count);
};

// What one span gives: per 50 ms step and per 100 ms block of the span (a last one
// cut short counts as one). The downmix is the one-channel result's, its DC offset
// removed.
struct SpanMeasurement {
    QVector<float> peaks;       // the downmix's highest |sample| per step
    QVector<float> energy;      // its mean square per step
    QVector<float> fileBlocks;  // the file's channels, BS.1770-weighted (LUFS, -inf silent;
                                // with MeterFormat::fileFigures)
    QVector<float> monoBlocks;  // the downmix (LUFS, -inf silent)
    QVector<quint8> chroma;     // kChromaBins per block
    double truePeak = 0;        // linear, the file's highest (with MeterFormat::fileFigures)
    bool ok = false;            // false: the meter could not be set up
};

// Adds the downmix by `weights` of `frames` planar samples to `mono`.
void addDownmix(const std::vector<const float*>& planes, qsizetype frames,
                const std::vector<double>& weights, float* mono);

// Measures `span`, having heard `before` (what came just before it; empty at the
// song's start).
SpanMeasurement measureSpan(const MeterFormat& format, const MeterSamples& before,
                            const MeterSamples& span);

// Removes a DC offset as ffmpeg's "highpass=f=kDcCutHz:p=1" does, sample by sample
// across calls; it settles within a few tenths of a second, well inside the second a
// span hears before it.
constexpr double kDcCutHz = 5.0;
class DcBlocker {
public:
    explicit DcBlocker(int sampleRate);
    void process(float* samples, qsizetype count);

private:
    double b0_ = 1, b1_ = 0, a1_ = 0;
    double x1_ = 0, y1_ = 0;
};

}  // namespace pelloran
