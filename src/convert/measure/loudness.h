// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness arithmetic over measured figures: the integrated loudness of any stretch
// from the song's 100 ms loudness blocks, and the gain that brings a section to a
// target loudness without pushing its peaks over a ceiling.
#pragma once

#include <QVector>

#include <optional>

namespace pelloran {

// Loudness is kept per 100 ms block: the K-weighted loudness of each block alone
// (LUFS; -inf for a silent block). A gating block of EBU R128 (400 ms, every 100 ms)
// is the mean of four of them.
constexpr double kBlockSeconds = 0.1;

// The integrated loudness (LUFS, EBU R128 gating: absolute at -70 LUFS, relative at
// -10 LU) of the whole 100 ms blocks inside [start, start + length) among the first
// `wholeBlocks` blocks, with a linear fade-in over the first `fadeIn` seconds of the
// stretch and a fade-out over its last `fadeOut` (as ffmpeg's afade makes them).
// None when no gating block passes the gates (silence, or a stretch shorter than
// 400 ms).
std::optional<double> gatedLoudness(const QVector<float>& blocks, int wholeBlocks, double start,
                                    double length, double fadeIn = 0, double fadeOut = 0);

// The highest of `peaks` (linear, one per `stepSeconds`) in the steps that touch
// [start, start + length); 0 when there are none.
double highestPeak(const QVector<float>& peaks, double stepSeconds, double start, double length);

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
