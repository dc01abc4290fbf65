// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness arithmetic: the loudness of a stretch of blocks and a section's gain.
#include "convert/measure/loudness.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelloran {

namespace {

constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;
// A block's loudness is -0.691 + 10 log10(its weighted mean square).
constexpr double kLoudnessOffset = -0.691;
// Boundaries that fall on a block edge up to this much are taken as on it.
constexpr double kEdgeSlack = 1e-6;

double blockEnergy(double lufs) {
    return std::isfinite(lufs) ? std::pow(10.0, (lufs - kLoudnessOffset) / 10.0) : 0.0;
}

}  // namespace

std::optional<double> gatedLoudness(const QVector<float>& blocks, int wholeBlocks, double start,
                                    double length, double fadeIn, double fadeOut) {
    if (!std::isfinite(start) || !std::isfinite(length) || length <= 0 || !std::isfinite(fadeIn) ||
        !std::isfinite(fadeOut)) {
        return std::nullopt;
    }
    const int count = std::min<int>(wholeBlocks, int(blocks.size()));
    const int first = std::max(0, int(std::ceil(start / kBlockSeconds - kEdgeSlack)));
    const int last =
        std::min(count - 1, int(std::floor((start + length) / kBlockSeconds + kEdgeSlack)) - 1);
    if (last - first < 3) {
        return std::nullopt;
    }
    fadeIn = std::clamp(fadeIn, 0.0, length);
    fadeOut = std::clamp(fadeOut, 0.0, length);
    // The fades' gain at t seconds into the stretch, and its mean square over a block.
    const auto gain = [&](double t) {
        double g = 1.0;
        if (fadeIn > 0 && t < fadeIn) {
            g *= std::max(0.0, t / fadeIn);
        }
        if (fadeOut > 0 && t > length - fadeOut) {
            g *= std::max(0.0, (length - t) / fadeOut);
        }
        return g;
    };
    constexpr int kPoints = 16;
    std::vector<double> energy(size_t(last - first + 1));
    for (int k = first; k <= last; ++k) {
        double e = blockEnergy(blocks[k]);
        if (e > 0 && (fadeIn > 0 || fadeOut > 0)) {
            double mean = 0;
            for (int i = 0; i < kPoints; ++i) {
                const double g =
                    gain(k * kBlockSeconds - start + (i + 0.5) * kBlockSeconds / kPoints);
                mean += g * g;
            }
            e *= mean / kPoints;
        }
        energy[size_t(k - first)] = e;
    }
    // The gating blocks: 400 ms ending at each block from the fourth on.
    std::vector<double> gating;
    for (size_t i = 3; i < energy.size(); ++i) {
        gating.push_back((energy[i - 3] + energy[i - 2] + energy[i - 1] + energy[i]) / 4.0);
    }
    const double absoluteGate = blockEnergy(kAbsoluteGateLufs);
    double sum = 0;
    int n = 0;
    for (const double z : gating) {
        if (z >= absoluteGate) {
            sum += z;
            ++n;
        }
    }
    if (n == 0) {
        return std::nullopt;
    }
    const double relativeGate = sum / n * std::pow(10.0, kRelativeGateLu / 10.0);
    sum = 0;
    n = 0;
    for (const double z : gating) {
        if (z >= absoluteGate && z >= relativeGate) {
            sum += z;
            ++n;
        }
    }
    if (n == 0 || sum <= 0) {
        return std::nullopt;
    }
    return kLoudnessOffset + 10.0 * std::log10(sum / n);
}

double highestPeak(const QVector<float>& peaks, double stepSeconds, double start, double length) {
    if (!std::isfinite(start) || !std::isfinite(length) || length <= 0 || stepSeconds <= 0) {
        return 0.0;
    }
    const int first = std::max(0, int(std::floor(start / stepSeconds + kEdgeSlack)));
    const int last = std::min<int>(int(peaks.size()) - 1,
                                   int(std::ceil((start + length) / stepSeconds - kEdgeSlack)) - 1);
    double peak = 0;
    for (int k = first; k <= last; ++k) {
        peak = std::max(peak, double(peaks[k]));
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
    if (!lufs || !truePeakDbtp || !std::isfinite(*lufs) || !std::isfinite(*truePeakDbtp) ||
        !std::isfinite(target.lufs) || !std::isfinite(target.peakCeilingDbtp)) {
        return plan;
    }
    plan.gainDb = target.lufs - *lufs;
    // A hundredth of a dB of slack keeps rounding from asking for a limiter.
    plan.needsLimiter = *truePeakDbtp + plan.gainDb > target.peakCeilingDbtp + 0.01;
    return plan;
}

}  // namespace pelloran
