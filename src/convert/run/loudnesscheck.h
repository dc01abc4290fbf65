// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a result evened out to a loudness target measures as it should once
// written, or is to be encoded again with its gain put right; and which of the
// encodes made is the one to keep.
#pragma once

#include "convert/measure/loudness.h"
#include "convert/run/section.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>

namespace pelloran {

// How far a kept result may miss its target without a word.
constexpr double kLoudnessToleranceLu = 0.5;
// What other meters may read above this one's true peak (their oversampling
// differs): the ceiling is held with this much to spare.
constexpr double kPeakMarginDb = 0.2;
constexpr int kMostEncodes = 5;

// A section not evened out only has its peaks held: no loudness to reach, and a gain
// lowered only as far as the ceiling needs.
inline const LoudnessTarget kPeaksOnly{std::numeric_limits<double>::quiet_NaN(), -1.0};

// One encode of a section and what it measured as written.
struct LoudnessTry {
    Section section;
    std::optional<double> lufs;          // none: nothing passed the meter's gates
    std::optional<double> truePeakDbtp;  // none: silence
};

// Whether the try holds the ceiling with the margin to spare (silence does).
bool holdsCeiling(const LoudnessTry& t, const LoudnessTarget& target);
// Whether `a` is the better result: one that holds the ceiling over one that does
// not; of two that hold it, the one nearer the target (kPeaksOnly: the one lowered
// least); of two that do not, the one with the lower true peak.
bool betterTry(const LoudnessTry& a, const LoudnessTry& b, const LoudnessTarget& target);

// What the tries made so far (the latest last) say: encode the section again with
// the gain put right, or stop and keep the best of them. A try whose peaks passed
// the ceiling sets a bound: every later gain stays under the lowest gain that did,
// so the gains tried never go back up past it. Encodes stop after kMostEncodes, or
// when the next step would be too small to matter. Nothing is ever refused for its
// peaks: the best try is kept, and its warning names its real figures.
struct LoudnessCheck {
    enum class Verdict { Keep, EncodeAgain };
    Verdict verdict = Verdict::Keep;
    Section section;  // EncodeAgain: the section to encode
    int keep = -1;    // Keep: the index of the try to keep
    QString warning;  // Keep: what to say of it
};
// `settled`: the gain was settled on the section's own samples before it was
// encoded (settleSection), and what Play plays is that: the encodes then only ever
// lower it, for the encoder's own overshoot.
enum class GainSteps { UpAndDown, DownOnly };
LoudnessCheck checkLoudness(const QList<LoudnessTry>& tries, const LoudnessTarget& target,
                            GainSteps steps = GainSteps::UpAndDown);

// The warning of a result written as the encoder made it (the whole song, loudness
// left as it is) whose true peak passes full scale.
QString wholeSongPeakWarning(double truePeakDbtp);

// A figure in dB as messages give it: one decimal, or two where one would hide on
// which side of `bound` it lies ("-0.96 dBTP" against a ceiling of -1.0).
QString decibelText(double value, double bound);

}  // namespace pelloran
