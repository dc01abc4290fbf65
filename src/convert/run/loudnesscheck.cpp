// SPDX-License-Identifier: GPL-3.0-or-later
// The verdict on a result evened out to a loudness target, from the meter readings
// of the encodes made of it.
#include "convert/run/loudnesscheck.h"

#include "convert/run/sectionresolve.h"

#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

// Small steps are not worth another encode; the ones taken land a little inside.
constexpr double kSmallestStepDb = 0.1;
constexpr double kInsideDb = 0.1;

// The ceiling a try must meet, with the margin for other meters taken off: a target ceiling of
// -1.0 dBTP gives -1.2.
double ceilingOf(const LoudnessTarget& target) {
    return target.peakCeilingDbtp - kPeakMarginDb;
}

// kPeaksOnly marks itself with a NaN loudness, so any target with a non-finite loudness counts as
// peaks-only.
bool peaksOnly(const LoudnessTarget& target) {
    return !std::isfinite(target.lufs);
}

// How far a try is from its aim. For peaks only, this is how far its gain moved. Otherwise it is
// the LU from the target, and a try without a finite reading ranks last among those that hold the
// ceiling.
double missOf(const LoudnessTry& t, const LoudnessTarget& target) {
    if (peaksOnly(target)) {
        return std::abs(t.section.gainDb);
    }
    return t.lufs && std::isfinite(*t.lufs) ? std::abs(*t.lufs - target.lufs) : HUGE_VAL;
}

}  // namespace

// A missing or non-finite peak reading counts as holding, so silence is never stepped down.
bool holdsCeiling(const LoudnessTry& t, const LoudnessTarget& target) {
    return !t.truePeakDbtp || !std::isfinite(*t.truePeakDbtp) ||
           *t.truePeakDbtp <= ceilingOf(target);
}

bool betterTry(const LoudnessTry& a, const LoudnessTry& b, const LoudnessTarget& target) {
    const bool aHolds = holdsCeiling(a, target);
    const bool bHolds = holdsCeiling(b, target);
    if (aHolds != bHolds) {
        return aHolds;
    }
    if (aHolds) {
        return missOf(a, target) < missOf(b, target);
    }
    // Reached only when neither try holds, so both have a finite true peak to compare.
    return *a.truePeakDbtp < *b.truePeakDbtp;
}

QString decibelText(double value, double bound) {
    const QString one = QString::number(value, 'f', 1);
    const double shown = one.toDouble();
    const bool sameSide = (value > bound) == (shown > bound) && shown != bound;
    return sameSide ? one : QString::number(value, 'f', 2);
}

QString wholeSongPeakWarning(double truePeakDbtp) {
    return QStringLiteral(
               "its true peak is %1 dBTP, over 0 dBTP: players may clip it (\"Even out "
               "loudness\", --loudness, keeps peaks under -1 dBTP)")
        .arg((truePeakDbtp > 0 ? QStringLiteral("+") : QString()) + decibelText(truePeakDbtp, 0));
}

LoudnessCheck checkLoudness(const QList<LoudnessTry>& tries, const LoudnessTarget& target,
                            GainSteps steps) {
    LoudnessCheck check;
    if (tries.isEmpty()) {
        return check;
    }
    // betterTry is strict, so of equal tries the earliest stays best.
    int best = 0;
    for (int i = 1; i < tries.size(); ++i) {
        if (betterTry(tries[i], tries[best], target)) {
            best = i;
        }
    }
    const LoudnessTry& latest = tries.last();
    const double ceiling = ceilingOf(target);
    // The lowest gain whose peaks passed the ceiling: no later try goes up to it.
    std::optional<double> overBound;
    for (const LoudnessTry& t : tries) {
        if (!holdsCeiling(t, target)) {
            overBound = std::min(overBound.value_or(HUGE_VAL), t.section.gainDb);
        }
    }

    std::optional<double> next;
    if (latest.truePeakDbtp && std::isfinite(*latest.truePeakDbtp)) {
        const double over = *latest.truePeakDbtp - ceiling;
        double step = 0;
        // Peaks over the ceiling always step down, whatever the loudness says.
        if (over > 0) {
            step = -(over + kInsideDb);
        } else if (!peaksOnly(target) && latest.lufs && std::isfinite(*latest.lufs)) {
            const double miss = target.lufs - *latest.lufs;
            // A raise is capped by the headroom left under the ceiling. Example: a miss of 3 LU
            // with the peak 1.0 dB under the ceiling gives a step of 0.9.
            if (miss > kLoudnessToleranceLu) {
                step = std::min(miss, -over - kInsideDb);
            } else if (miss < -kLoudnessToleranceLu) {
                // Too loud is stepped down by the whole miss, since lowering cannot push the peaks
                // over.
                step = miss;
            }
        }
        if (steps == GainSteps::DownOnly) {
            step = std::min(step, 0.0);
        }
        double gain = latest.section.gainDb + step;
        if (overBound) {
            // Stays at least 0.2 dB below the lowest gain whose peaks overshot, so the search
            // cannot climb back into it.
            gain = std::min(gain, *overBound - 2 * kSmallestStepDb);
        }
        gain = std::clamp(gain, -kLargestGainDb, kLargestGainDb);
        // A gain within 0.05 dB of one already encoded would only repeat that encode.
        const bool triedAlready = std::any_of(tries.cbegin(), tries.cend(), [gain](const auto& t) {
            return std::abs(t.section.gainDb - gain) < kSmallestStepDb / 2;
        });
        // Only a step that can make the best better is worth an encode.
        const bool bestIsDone =
            holdsCeiling(tries[best], target) &&
            (peaksOnly(target) || missOf(tries[best], target) <= kLoudnessToleranceLu);
        // Stops on a step under 0.1 dB, a repeat, a best try already within tolerance, or
        // kMostEncodes tries.
        if (std::abs(step) >= kSmallestStepDb && !triedAlready && !bestIsDone &&
            tries.size() < kMostEncodes) {
            next = gain;
        }
    }
    if (next) {
        check.verdict = LoudnessCheck::Verdict::EncodeAgain;
        check.section = latest.section;
        check.section.gainDb = *next;
        if (latest.section.limiter) {
            // The limiter's output moves with the gain: the peaks it holds too.
            check.section.ceilingDb = std::clamp(
                latest.section.ceilingDb + *next - latest.section.gainDb, kLowestCeilingDb, 0.0);
        }
        return check;
    }

    // Only now is keep set. With EncodeAgain it stays -1.
    check.keep = best;
    const LoudnessTry& kept = tries[best];
    QStringList warnings;
    // At most one of these three warnings is given, in this order of precedence. The hiss warning
    // below can be added to any of them.
    if (!holdsCeiling(kept, target)) {
        warnings << QStringLiteral(
                        "its true peak is %1 dBTP: the encoder's peaks could not be "
                        "brought under %2 dBTP")
                        .arg(decibelText(*kept.truePeakDbtp, ceiling),
                             QString::number(ceiling, 'f', 1));
    } else if (peaksOnly(target) && kept.section.gainDb < 0) {
        // The figure shown is the target's own ceiling, without the margin.
        warnings << QStringLiteral("turned down by %1 dB to keep its true peak under %2 dBTP")
                        .arg(QString::number(-kept.section.gainDb, 'f', 1),
                             QString::number(target.peakCeilingDbtp, 'f', 0));
    } else if (kept.lufs && *kept.lufs < target.lufs - kLoudnessToleranceLu) {
        warnings << QStringLiteral("evened out to %1 LUFS: the peaks allow no more")
                        .arg(decibelText(*kept.lufs, target.lufs - kLoudnessToleranceLu));
    }
    // A large raise, even one that reached its target, is still named for what it brings up.
    if (kept.section.gainDb > kHissGainDb) {
        warnings << hissWarning(kept.section.gainDb);
    }
    check.warning = warnings.join(QStringLiteral("; "));
    return check;
}

}  // namespace pelloran
