// SPDX-License-Identifier: GPL-3.0-or-later
// A section as the user asks for it ("start at the best part", "at -14 LUFS"), its
// checks, and the one decision of what a run encodes of a song.
#pragma once

#include "convert/measure/loudness.h"
#include "convert/results/outputformat.h"
#include "convert/run/section.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace pelloran {

struct SectionRequest {
    bool bestStart = false;                  // start where the song's best part starts
    double start = 0;                        // seconds into the song, without bestStart
    std::optional<double> length;            // seconds; none: to the song's end
    double fadeIn = 0;                       // seconds
    double fadeOut = 0;                      // seconds, ending where the section ends
    std::optional<LoudnessTarget> loudness;  // none: the song's own loudness

    // Whether only an analysis of the input can make the section: the best start,
    // or a loudness target.
    bool needsAnalysis() const { return bestStart || loudness; }
    // Whether the section depends on the song: an analysis, or only its length for a
    // fade-out (which must end where the song's audio ends, also when the song ends
    // before the section would).
    bool needsSong() const { return needsAnalysis() || fadeOut > 0; }
};

bool operator==(const SectionRequest& a, const SectionRequest& b);
inline bool operator!=(const SectionRequest& a, const SectionRequest& b) {
    return !(a == b);
}

// No section is shorter than this, unless the song itself is.
inline constexpr double kMinimumSectionSeconds = 1.0;

// Why `request` cannot be made of any song: a start before the song's (without
// bestStart), a length of 0 or less, a fade of less than 0, or any of them not a
// number; empty when it can.
QString sectionProblem(const SectionRequest& request);

// The section made to fit its song: the start inside the song (at the latest where a
// shortest section still fits), the length at most `maximumLength` and what is left
// of the song after the start, each fade at most the length. `songSeconds` <= 0 means
// the length of the song is not known: then only the start, the maximum and the fades
// are kept. Values that are not numbers count as 0 (start, fades) or the maximum
// (length, also when none is given). What it asks besides (bestStart, loudness) stays.
SectionRequest clampSection(SectionRequest section, double songSeconds,
                            double maximumLength = kRingtoneLimitSeconds);

// The section as it is, for a request that needs no analysis.
Section plainSection(const SectionRequest& request);

// What a sound of `kind` is cut to when nobody chose its section: the kind's length
// (kindLength) with its fade-out (kindFadeOut; none for a section of a second or
// less), from the song's best part or from its start. A song shorter than that is
// not padded: the section ends where the song does.
SectionRequest kindSection(SoundKind kind, bool bestStart = true);

// How a run cuts its songs, as either face sets it.
struct RunCut {
    // Every song is cut to a section: its own, else the kind's (kindSection) from
    // its best part or from its start. A notification or an alarm is always cut so,
    // unless maxSeconds is given.
    bool cut = false;
    bool fromBestPart = true;
    // With the cut: every section evened out to the default loudness target.
    bool evenLoudness = false;
    SoundKind kind = SoundKind::Ringtone;
    // Without the cut: the first seconds of every song (cutSection); none: the whole
    // song.
    std::optional<double> maxSeconds;
};

// What a run encodes of one song: a section that only an analysis of the song can
// make (`request`), a section as it is (`section`), or, with neither, the whole song.
struct EncodedPart {
    std::optional<Section> section;
    std::optional<SectionRequest> request;
};

// The one place that decides what is encoded of a song whose own section is `own`
// (none: nobody chose one) in a run cut as `cut` says.
EncodedPart encodedPart(const std::optional<SectionRequest>& own, const RunCut& cut);

}  // namespace pelloran

Q_DECLARE_METATYPE(pelloran::SectionRequest)
