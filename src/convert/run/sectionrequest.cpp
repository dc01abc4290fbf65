// SPDX-License-Identifier: GPL-3.0-or-later
// A section as the user asks for it: its checks, fitting it to a song, and what a run encodes.
#include "convert/run/sectionrequest.h"

#include <algorithm>
#include <cmath>

namespace pelloran {

bool operator==(const SectionRequest& a, const SectionRequest& b) {
    const auto target = [](const std::optional<LoudnessTarget>& t) {
        // Absent targets map to a NaN pair, but that pair is only compared after both sides are
        // known to have a target.
        return t ? std::pair(t->lufs, t->peakCeilingDbtp) : std::pair(qQNaN(), qQNaN());
    };
    return a.bestStart == b.bestStart && a.start == b.start && a.length == b.length &&
           a.fadeIn == b.fadeIn && a.fadeOut == b.fadeOut &&
           a.loudness.has_value() == b.loudness.has_value() &&
           (!a.loudness || target(a.loudness) == target(b.loudness));
}

QString sectionProblem(const SectionRequest& request) {
    if (request.length && (!std::isfinite(*request.length) || *request.length <= 0)) {
        return QStringLiteral("the section's length must be more than 0 s, not %1 s")
            .arg(*request.length);
    }
    if (!std::isfinite(request.fadeIn) || request.fadeIn < 0 || !std::isfinite(request.fadeOut) ||
        request.fadeOut < 0) {
        return QStringLiteral("a fade cannot last %1 s")
            .arg(request.fadeIn < 0 || !std::isfinite(request.fadeIn) ? request.fadeIn
                                                                      : request.fadeOut);
    }
    // With bestStart, the start is chosen later from the song, so its value here is not checked.
    if (!request.bestStart && (!std::isfinite(request.start) || request.start < 0)) {
        return QStringLiteral("the section cannot start at %1 s").arg(request.start);
    }
    return QString();
}

namespace {

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

SectionRequest clampSection(SectionRequest section, double songSeconds, double maximumLength) {
    // A maximum that is not finite falls back to the ringtone limit; a negative one becomes 0.
    double longest = std::max(0.0, finiteOr(maximumLength, kRingtoneLimitSeconds));
    double shortest = kMinimumSectionSeconds;
    section.start = std::max(0.0, finiteOr(section.start, 0));
    songSeconds = finiteOr(songSeconds, 0);
    // For example, a 10 s song with start 12, length 30 and maximum 40 gives shortest 1, start
    // min(12, 9) = 9, longest min(40, 1) = 1, and so length 1.
    if (songSeconds > 0) {
        shortest = std::min(shortest, songSeconds);
        section.start = std::min(section.start, songSeconds - shortest);
        longest = std::min(longest, songSeconds - section.start);
    }
    // When the maximum is below the minimum section, the maximum wins: a maximumLength of 0.5
    // gives a length of 0.5.
    shortest = std::min(shortest, longest);
    section.length =
        std::clamp(finiteOr(section.length.value_or(longest), longest), shortest, longest);
    // Each fade is limited to the length on its own, so the two fades together may exceed the
    // length.
    section.fadeIn = std::clamp(finiteOr(section.fadeIn, 0), 0.0, *section.length);
    section.fadeOut = std::clamp(finiteOr(section.fadeOut, 0), 0.0, *section.length);
    return section;
}

Section plainSection(const SectionRequest& request) {
    Section section;
    section.start = request.start;
    section.length = request.length;
    section.fadeIn = request.fadeIn;
    section.fadeOut = request.fadeOut;
    return section;
}

SectionRequest kindSection(SoundKind kind, bool bestStart) {
    SectionRequest request;
    request.bestStart = bestStart;
    request.length = kindLength(kind);
    // A kind whose length does not exceed its fade-out gets no fade-out at all.
    request.fadeOut = *request.length > kindFadeOut(kind) ? kindFadeOut(kind) : 0.0;
    return request;
}

EncodedPart encodedPart(const std::optional<SectionRequest>& own, const RunCut& cut) {
    EncodedPart part;
    // Without the cut, a ringtone run or a run with a maximum ignores its own section: a maximum
    // gives the first seconds, and a ringtone without one gets the whole song. Any other kind
    // without a maximum falls through and is cut anyway.
    if (!cut.cut && (cut.kind == SoundKind::Ringtone || cut.maxSeconds)) {
        if (cut.maxSeconds) {
            part.section = cutSection(*cut.maxSeconds);
        }
        return part;
    }
    SectionRequest request = own ? *own : kindSection(cut.kind, cut.fromBestPart);
    // evenLoudness replaces the loudness of an own section with the default target.
    if (cut.evenLoudness) {
        request.loudness = LoudnessTarget{};
    }
    // A request that needs analysis or a fade-out goes to the run as a request; any other becomes
    // a Section now.
    if (request.needsSong()) {
        part.request = request;  // the run looks at the song first
    } else {
        part.section = plainSection(request);
    }
    return part;
}

}  // namespace pelloran
