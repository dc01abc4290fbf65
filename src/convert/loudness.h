// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness arithmetic over measured figures: the integrated loudness of any stretch
// from the song's 100 ms loudness blocks, and the gain that brings a section to a
// target loudness without pushing its peaks over a ceiling.
#pragma once

#include <QVector>

#include <optional>

namespace pelloran {

// Loudness blocks follow EBU R128: each is the momentary loudness (LUFS) of the
// 400 ms ending at (k + 1) * 100 ms, k counted from 0. -inf is a silent block.
constexpr double kBlockSeconds = 0.1;

// The integrated loudness (LUFS, EBU R128 gating: absolute at -70 LUFS, relative at
// -10 LU) of the whole 400 ms blocks inside [start, start + length) among the first
// `wholeBlocks` blocks. None when no block passes the gates (silence, or a stretch
// shorter than 400 ms).
std::optional<double> gatedLoudness(const QVector<float>& momentary, int wholeBlocks, double start,
                                    double length);

// The highest true peak (linear, 1.0 = full scale) of the 100 ms slots that touch
// [start, start + length); 0 when there are none.
double highestPeak(const QVector<float>& truePeaks, double start, double length);

// Linear to dB (dBTP, dBFS); none for 0 (silence) and for anything not a number.
std::optional<double> toDecibels(double linear);

struct LoudnessTarget {
    double lufs = -14.0;
    double peakCeilingDbtp = -1.0;
};

struct GainPlan {
    double gainDb = 0.0;        // to apply as it is; 0 for silence
    bool needsLimiter = false;  // the gain would push the true peak over the ceiling
};

// The gain that brings a section measured at `lufs` with true peak `truePeakDbtp`
// to the target, and whether a limiter must hold its peaks under the ceiling.
// Silence (no loudness, or no peak) gets no gain.
GainPlan planGain(std::optional<double> lufs, std::optional<double> truePeakDbtp,
                  const LoudnessTarget& target = {});

}  // namespace pelloran
