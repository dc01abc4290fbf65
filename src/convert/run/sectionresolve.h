// SPDX-License-Identifier: GPL-3.0-or-later
// The concrete section an analysis of the song makes of a section as the user asks
// for it: the best start found, the length fitted to the song, and for a loudness
// target the gain and limiter.
#pragma once

#include "convert/run/section.h"
#include "convert/run/sectionrequest.h"

#include <QString>

#include <optional>

namespace pelloran {

struct SongAnalysis;

struct ResolvedSection {
    std::optional<Section> section;
    QString problem;  // why there is none: the item fails with it
    QString warning;  // the section is made, but its result may not be what one expects
};

// Warnings of a section evened out: one with no measurable loudness is written
// without a gain (silent: no sample above zero; too short: under the meter's 400 ms
// block; too quiet: below its -70 LUFS gate); one raised by more than kHissGainDb
// brings up its noise too (said of the gain the result was written with).
inline const QString kSilentSection = QStringLiteral("the section is silent");
inline const QString kTooShortToMeasure =
    QStringLiteral("the section is too short to measure its loudness");
inline const QString kTooQuietToMeasure =
    QStringLiteral("the section is too quiet to measure its loudness");
constexpr double kGatingBlockSeconds = 0.4;
constexpr double kHissGainDb = 30.0;
QString hissWarning(double gainDb);

// The section `request` asks for in the song `analysis` measured: the best start
// for `bestStart`; the length cut to what is left of the song, so that the
// fade-out ends where the song ends; fades no longer than the section; and for a
// loudness target the gain (and limiter) that planGain gives for the section's
// own loudness and true peak (silence gets no gain), the loudness taken as a meter
// reads the one-channel result (the analysis counts one channel as dual mono), and
// raised by what the limiter, where one is needed, takes away (at most 3 dB); its
// fades count, and its DC offset goes before the gain. A section without a
// measurable loudness gets no gain and a warning that says why. A start past the
// song's end, a negative start and a length of 0 or less give a problem instead.
ResolvedSection resolveSection(const SectionRequest& request, const SongAnalysis& analysis);

}  // namespace pelloran
