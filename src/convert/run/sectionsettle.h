// SPDX-License-Identifier: GPL-3.0-or-later
// The one decision on how a section sounds: its chain (downmix, DC removal, gain,
// limiter, fades) made in this process and metered before anything is played or
// encoded, and its gain settled there. What Play plays and what the encoder is given
// are the settled section, through the same chain with the same numbers.
#pragma once

#include "convert/measure/loudness.h"
#include "convert/run/section.h"

#include <QString>

#include <atomic>

namespace pelloran {

// How far under the ceiling a section is settled: room for the peaks an encoder
// adds (AAC and MP3 at low rates overshoot by up to about half a decibel).
constexpr double kEncoderHeadroomDb = 0.5;

struct SettledSection {
    Section section;  // to play and to encode
    QString error;    // why the section could not be made (then `section` is as asked)
    bool cancelled = false;
};

// `section` of the song at `path` with its gain put right for `target` (a loudness
// and a ceiling; kPeaksOnly: the ceiling alone) as the made samples measure, with
// kEncoderHeadroomDb to spare under the ceiling. A few makings at most; the best of
// them is the one settled. A set `cancel` ends it.
SettledSection settleSection(const QString& path, const Section& section,
                             const LoudnessTarget& target,
                             const std::atomic<bool>* cancel = nullptr);

}  // namespace pelloran
