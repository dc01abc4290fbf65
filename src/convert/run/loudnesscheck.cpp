// SPDX-License-Identifier: GPL-3.0-or-later
// The verdict on a result evened out to a loudness target, from its own meter reading.
#include "convert/run/loudnesscheck.h"

#include <algorithm>
#include <cmath>

namespace pelloran {

LoudnessCheck checkLoudness(const std::optional<double>& lufs,
                            const std::optional<double>& truePeakDbtp, const LoudnessTarget& target,
                            const Section& section, int encodes) {
    LoudnessCheck check;
    if (!truePeakDbtp || !std::isfinite(*truePeakDbtp)) {
        return check;  // silence: nothing to hold or to raise
    }
    // Small steps are not worth another encode; the ones taken land a little inside.
    constexpr double kSmallestStepDb = 0.1;
    constexpr double kInsideDb = 0.1;
    const double ceiling = target.peakCeilingDbtp - kPeakMarginDb;
    const double over = *truePeakDbtp - ceiling;
    double step = 0;
    if (over > 0) {
        step = -(over + kInsideDb);
    } else if (lufs && std::isfinite(*lufs)) {
        const double miss = target.lufs - *lufs;
        if (miss > kLoudnessToleranceLu) {
            step = std::min(miss, -over - kInsideDb);
        } else if (miss < -kLoudnessToleranceLu) {
            step = miss;
        }
    }
    const double gain = std::clamp(section.gainDb + step, -kLargestGainDb, kLargestGainDb);
    if (std::abs(gain - section.gainDb) >= kSmallestStepDb && encodes < kMostEncodes) {
        check.verdict = LoudnessCheck::Verdict::EncodeAgain;
        check.section = section;
        check.section.gainDb = gain;
        if (section.limiter) {
            // The limiter's output moves with the gain: the peaks it holds too.
            check.section.ceilingDb =
                std::clamp(section.ceilingDb + gain - section.gainDb, kLowestCeilingDb, 0.0);
        }
        return check;
    }
    if (over > 0) {
        check.verdict = LoudnessCheck::Verdict::Fail;
        check.problem =
            QStringLiteral("its true peak stays at %1 dBTP, over the ceiling of %2 dBTP")
                .arg(QString::number(*truePeakDbtp, 'f', 1),
                     QString::number(target.peakCeilingDbtp, 'f', 1));
        return check;
    }
    if (lufs && *lufs < target.lufs - kLoudnessToleranceLu) {
        check.warning = QStringLiteral("evened out to %1 LUFS: the peaks allow no more")
                            .arg(QString::number(*lufs, 'f', 1));
    }
    return check;
}

}  // namespace pelloran
