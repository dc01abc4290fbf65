// SPDX-License-Identifier: GPL-3.0-or-later
// The verdict on a result's length against what the encoder read and the header claims.
#include "convert/results/lengthverdict.h"

#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

QString formatSeconds(double seconds) {
    return QString::number(seconds, 'f', 1);
}

}  // namespace

LengthVerdict judgeLengths(const EncodeLengths& lengths, std::optional<double> length,
                           double start) {
    // Two of the codec's frames (1024 samples each for AAC); at 7350 Hz, the lowest
    // rate AAC has, when the result does not give its own. The margin is for the
    // rounding of the times.
    const double frameSamples = lengths.frameSamples > 0 ? lengths.frameSamples : 1024;
    constexpr double kLowestAacRate = 7350;
    constexpr double kMargin = 0.01;
    const double rate = lengths.resultSampleRate && *lengths.resultSampleRate > 0
                            ? double(*lengths.resultSampleRate)
                            : kLowestAacRate;
    const double frameTolerance = 2 * frameSamples / rate + kMargin;
    LengthVerdict verdict;
    if (!lengths.read) {
        verdict.problem = QStringLiteral("the encoder did not report how much audio it read");
        return verdict;
    }
    if (!lengths.result) {
        verdict.problem = QStringLiteral("the encoder's result does not say how long it is");
        return verdict;
    }
    if (std::abs(*lengths.result - *lengths.read) > frameTolerance) {
        verdict.problem = QStringLiteral("the result is %1 s long but the encoder read %2 s")
                              .arg(formatSeconds(*lengths.result), formatSeconds(*lengths.read));
        return verdict;
    }
    if (lengths.header && *lengths.header > start) {
        // The section ends at the song's end when the song ends first.
        const double left = *lengths.header - start;
        const double expected = length ? std::min(*length, left) : left;
        const double tolerance = std::max(0.5, expected * 0.005);
        if (*lengths.read < expected - tolerance) {
            verdict.warning =
                QStringLiteral("the input holds %1 s of the %2 s its header gives")
                    .arg(formatSeconds(start + *lengths.read), formatSeconds(*lengths.header));
        }
    }
    return verdict;
}

}  // namespace pelloran
