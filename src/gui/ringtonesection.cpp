// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ringtonesection.h"

#include <algorithm>
#include <cmath>

namespace pelloran {

// Exact comparison of all four doubles: two sections are equal only when every field is identical.
bool operator==(const RingtoneSection& a, const RingtoneSection& b) {
    return a.start == b.start && a.length == b.length && a.fadeIn == b.fadeIn &&
           a.fadeOut == b.fadeOut;
}

namespace {

// NaN and infinities become the fallback.
double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

// Fits the start into the song, then the length into what remains and the maximum, then each fade
// into the length. With a song of 100 s, a maximum of 40 and start 80, longest is min(40, 100 -
// 80) = 20, provided the minimum length is at most 20.
RingtoneSection clampSection(RingtoneSection section, double songSeconds, double maximumLength) {
    double longest = std::max(0.0, finiteOr(maximumLength, kDefaultMaximumRingtoneLength));
    double shortest = kMinimumRingtoneLength;
    section.start = std::max(0.0, finiteOr(section.start, 0));
    songSeconds = finiteOr(songSeconds, 0);
    if (songSeconds > 0) {
        shortest = std::min(shortest, songSeconds);
        section.start = std::min(section.start, songSeconds - shortest);
        longest = std::min(longest, songSeconds - section.start);
    }
    // Keeps the lower bound no higher than the upper one, which std::clamp requires.
    shortest = std::min(shortest, longest);
    section.length = std::clamp(finiteOr(section.length, longest), shortest, longest);
    section.fadeIn = std::clamp(finiteOr(section.fadeIn, 0), 0.0, section.length);
    section.fadeOut = std::clamp(finiteOr(section.fadeOut, 0), 0.0, section.length);
    return section;
}

}  // namespace pelloran
