// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a result holds all the audio the encoder read, and whether that is all
// the input's header promised.
#pragma once

#include <QString>

#include <optional>

namespace pelloran {

// The three lengths of one encode: what the input's header claims, what the
// encoder read of it (its progress report), and what the result holds.
struct EncodeLengths {
    std::optional<double> header;
    std::optional<double> read;
    std::optional<double> result;
    std::optional<int> resultSampleRate;  // the result's audio track's, when it gives one
    int frameSamples = 1024;              // samples in one of the codec's frames
};
struct LengthVerdict {
    QString problem;  // the result cannot count
    QString warning;  // it counts, but holds less than the header promised
};
// The result must hold what the encoder read, within two of its codec's frames (and
// a hundredth of a second) at the result's sample rate, or at the lowest rate AAC
// has when the result gives none; when the encoder read clearly less than the header claims (or
// than the section of `length` from `start`, where the header claims more), the result counts with
// a warning.
LengthVerdict judgeLengths(const EncodeLengths& lengths, std::optional<double> length,
                           double start = 0);

}  // namespace pelloran
