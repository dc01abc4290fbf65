// SPDX-License-Identifier: GPL-3.0-or-later
// The part of a song that one result holds, as the encoder makes it: where it starts,
// how long it lasts, its fades, its gain and its limiter.
#pragma once

#include <QString>

#include <optional>

namespace pelloran {

// Where the limiter holds the peaks (dBFS) unless a section says otherwise; half a
// decibel below -1 dBTP, as the limiter measures samples, not the peaks between them.
constexpr double kLimiterCeilingDb = -1.5;
// The lowest ceiling the limiter takes (its limit of 1/16).
constexpr double kLowestCeilingDb = -24.0;
// The largest gain, up or down, a section may ask for.
constexpr double kLargestGainDb = 60;

// The part of a song that one result holds, with what is done to it on the way.
struct Section {
    double start = 0;                      // seconds into the song
    std::optional<double> length;          // seconds; none: to the song's end
    double fadeIn = 0;                     // seconds
    double fadeOut = 0;                    // seconds, ending where the section ends
    double gainDb = 0;                     // a gain applied to the whole section
    bool limiter = false;                  // peaks kept at or below ceilingDb
    double ceilingDb = kLimiterCeilingDb;  // where the limiter holds the peaks (dBFS)
    bool removeDc = false;                 // a DC offset taken out before the gain
    bool operator==(const Section& o) const {
        return start == o.start && length == o.length && fadeIn == o.fadeIn &&
               fadeOut == o.fadeOut && gainDb == o.gainDb && limiter == o.limiter &&
               ceilingDb == o.ceilingDb && removeDc == o.removeDc;
    }
};

// The reason of a section too short to hold one frame of the encoder's audio.
inline const QString kSectionUnderOneFrame =
    QStringLiteral("the section is shorter than one audio frame");

// The first `seconds` of a song, fading out over the last second when there is
// more than one.
Section cutSection(double seconds);

}  // namespace pelloran
