// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/loudness.h"

#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

// The two gates: blocks below -70 LUFS are dropped first, then those more than 10 LU under the
// mean of the blocks that remain.
constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;
// A block's loudness is -0.691 + 10 log10(its weighted mean square).
constexpr double kLoudnessOffset = -0.691;
// Boundaries that fall on a block edge up to this much are taken as on it.
constexpr double kEdgeSlack = 1e-6;

// Inverts the block formula back to a mean square: -0.691 LUFS gives 1.0 and -10.691 gives 0.1. A
// -inf (silent) block gives 0, which is below any gate.
double blockEnergy(double lufs) {
    return std::isfinite(lufs) ? std::pow(10.0, (lufs - kLoudnessOffset) / 10.0) : 0.0;
}

}  // namespace

std::optional<double> gatedLoudness(const QVector<float>& momentary, int wholeBlocks, double start,
                                    double length) {
    if (!std::isfinite(start) || !std::isfinite(length) || length <= 0) {
        return std::nullopt;
    }
    // Only blocks that exist both in `wholeBlocks` and in the vector are read, so a short vector
    // is never indexed past its end.
    const int count = std::min<int>(wholeBlocks, int(momentary.size()));
    // Block k covers [(k - 3) * 100 ms, (k + 1) * 100 ms): the first three are not
    // whole 400 ms blocks.
    const int first = std::max(3, int(std::ceil(start / kBlockSeconds - kEdgeSlack)) + 3);
    // Example: start 1.0, length 2.0 gives first = 10 + 3 = 13 (covering 1.0–1.4 s) and last = 30
    // - 1 = 29 (covering 2.6–3.0 s). With length 0.3, last is 12, below first, so nothing is
    // summed and the result is none.
    const int last =
        std::min(count - 1, int(std::floor((start + length) / kBlockSeconds + kEdgeSlack)) - 1);
    const double absoluteGate = blockEnergy(kAbsoluteGateLufs);
    double sum = 0;
    int n = 0;
    for (int k = first; k <= last; ++k) {
        const double z = blockEnergy(momentary[k]);
        if (z >= absoluteGate) {
            sum += z;
            ++n;
        }
    }
    if (n == 0) {
        return std::nullopt;
    }
    // The relative gate is a tenth of the mean energy of the blocks that passed the absolute gate,
    // which is 10 LU under it.
    const double relativeGate = sum / n * std::pow(10.0, kRelativeGateLu / 10.0);
    sum = 0;
    n = 0;
    for (int k = first; k <= last; ++k) {
        const double z = blockEnergy(momentary[k]);
        if (z >= absoluteGate && z >= relativeGate) {
            sum += z;
            ++n;
        }
    }
    if (n == 0 || sum <= 0) {
        return std::nullopt;
    }
    // Energies are averaged, not LUFS values. Blocks at -20 and -10 LUFS both pass the gates and
    // average to about -12.6 LUFS, not -15.
    return kLoudnessOffset + 10.0 * std::log10(sum / n);
}

double highestPeak(const QVector<float>& truePeaks, double start, double length) {
    if (!std::isfinite(start) || !std::isfinite(length) || length <= 0) {
        return 0.0;
    }
    // Unlike the loudness blocks, slot k covers only [k, k + 1) × 100 ms, and every slot the
    // stretch touches counts. Start 0.25 with length 0.1 reads slots 2 and 3. The slack keeps a
    // boundary lying on an edge from reaching into the next slot.
    const int first = std::max(0, int(std::floor(start / kBlockSeconds + kEdgeSlack)));
    const int last =
        std::min<int>(int(truePeaks.size()) - 1,
                      int(std::ceil((start + length) / kBlockSeconds - kEdgeSlack)) - 1);
    // Starting from 0 makes an empty range give 0.
    double peak = 0;
    for (int k = first; k <= last; ++k) {
        peak = std::max(peak, double(truePeaks[k]));
    }
    return peak;
}

std::optional<double> toDecibels(double linear) {
    if (!std::isfinite(linear) || linear <= 0) {
        return std::nullopt;
    }
    return 20.0 * std::log10(linear);
}

GainPlan planGain(std::optional<double> lufs, std::optional<double> truePeakDbtp,
                  const LoudnessTarget& target) {
    GainPlan plan;
    // Any missing or non-finite figure leaves the default plan: no gain and no limiter.
    if (!lufs || !truePeakDbtp || !std::isfinite(*lufs) || !std::isfinite(*truePeakDbtp) ||
        !std::isfinite(target.lufs) || !std::isfinite(target.peakCeilingDbtp)) {
        return plan;
    }
    // Example: a section at -20 LUFS with a -4 dBTP peak gets +6 dB toward -14 LUFS. Its peak
    // would reach +2 dBTP, above the -1 ceiling, so a limiter is asked for.
    plan.gainDb = target.lufs - *lufs;
    // A hundredth of a dB of slack keeps rounding from asking for a limiter.
    plan.needsLimiter = *truePeakDbtp + plan.gainDb > target.peakCeilingDbtp + 0.01;
    return plan;
}

}  // namespace pelloran
