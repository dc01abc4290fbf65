// SPDX-License-Identifier: GPL-3.0-or-later
// The measuring of a decoded song, without I/O or threads of its own: a song is
// measured in spans of whole 100 ms blocks, each on its own after hearing the
// samples just before it, so that spans can be measured side by side.
#pragma once

#include "convert/audiodecoder.h"

#include <QVector>
#include <QtGlobal>

#include <vector>

namespace pelloran {

struct MeterFormat {
    int sampleRate = 0;
    std::vector<ChannelRole> roles;  // the file's channels
    bool truePeak = false;           // measure the file's true peak too
    int blockSamples() const { return sampleRate / 10; }
};

// Samples of one stretch: the file's channels (planar) and the one-channel downmix
// of the result (its DC offset removed).
struct MeterSamples {
    std::vector<std::vector<float>> channels;
    std::vector<float> mono;
    qsizetype frames() const { return qsizetype(mono.size()); }
    void clear();
    // The last `count` frames of `before` followed by all of `more`.
    static MeterSamples tail(const MeterSamples& before, const MeterSamples& more, qsizetype count);
};

// What one span gives, per 100 ms block (a last block cut short counts as one).
struct SpanMeasurement {
    QVector<float> fileBlocks;  // the file's channels, BS.1770-weighted (LUFS, -inf silent)
    QVector<float> monoBlocks;  // the downmix (LUFS, -inf silent)
    QVector<quint8> chroma;     // kChromaBins per block
    double truePeak = 0;        // linear, the file's highest (with MeterFormat::truePeak)
    bool ok = false;            // false: the meter could not be set up
};

// Measures `span`, having heard `before` (what came just before it; empty at the
// song's start).
SpanMeasurement measureSpan(const MeterFormat& format, const MeterSamples& before,
                            const MeterSamples& span);

// Removes a DC offset as ffmpeg's "highpass=f=kDcCutHz:p=1" does, sample by sample
// across calls.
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
