// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a result evened out to a loudness target measures as it should once
// written, or is to be encoded again with its gain put right.
#pragma once

#include "convert/measure/loudness.h"
#include "convert/run/section.h"

#include <QString>

#include <optional>

namespace pelloran {

// What a result evened out to `target` measures as written (its own meter reading)
// says of it: keep it, or encode the section again with the gain put right (the
// encoder's peaks pass the ceiling, or the loudness misses the target by more than
// kLoudnessToleranceLu while the peaks leave room), or give up on peaks that stay
// over the ceiling after kMostEncodes encodes. A result kept more than the
// tolerance under its target says so.
constexpr double kLoudnessToleranceLu = 0.5;
// What other meters may read above this one's true peak (their oversampling
// differs): the ceiling is held with this much to spare.
constexpr double kPeakMarginDb = 0.2;
constexpr int kMostEncodes = 5;
struct LoudnessCheck {
    enum class Verdict { Keep, EncodeAgain, Fail };
    Verdict verdict = Verdict::Keep;
    Section section;  // EncodeAgain: the section to encode
    QString warning;  // Keep: what to say of the result
    QString problem;  // Fail: why the result cannot count
};
LoudnessCheck checkLoudness(const std::optional<double>& lufs,
                            const std::optional<double>& truePeakDbtp, const LoudnessTarget& target,
                            const Section& section, int encodes);

}  // namespace pelloran
