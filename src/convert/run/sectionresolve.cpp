// SPDX-License-Identifier: GPL-3.0-or-later
// Making the concrete section from a song's analysis.
#include "convert/run/sectionresolve.h"

#include "convert/measure/songanalysis.h"

#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

// What the limiter takes off a section's loudness (dB, 0 or less) after a gain of
// `gainDb`: every 50 ms whose highest sample would pass the ceiling is taken down
// to it, and its energy with it.
double limiterLossDb(const SongAnalysis& analysis, double start, double length, double gainDb) {
    const double ceiling = std::pow(10.0, kLimiterCeilingDb / 20.0);
    const double gain = std::pow(10.0, gainDb / 20.0);
    const qsizetype first = std::max<qsizetype>(0, qsizetype(std::floor(start * kPeaksPerSecond)));
    const qsizetype last = std::min({analysis.peaks.size(), analysis.energy.size(),
                                     qsizetype(std::ceil((start + length) * kPeaksPerSecond))});
    double before = 0;
    double after = 0;
    for (qsizetype i = first; i < last; ++i) {
        const double energy = analysis.energy[i];
        const double peak = analysis.peaks[i] * gain;
        before += energy;
        after += peak > ceiling ? energy * (ceiling / peak) * (ceiling / peak) : energy;
    }
    return before > 0 && after > 0 ? 10.0 * std::log10(after / before) : 0.0;
}

// The most a gain is raised to make up for what the limiter takes: past that the
// section is mostly limiter.
constexpr double kMostMakeUpDb = 3.0;

QString seconds(double value) {
    return QString::number(value, 'f', 1);
}

}  // namespace

QString hissWarning(double gainDb) {
    return QStringLiteral("raised by %1 dB: hiss may be heard").arg(std::lround(gainDb));
}

ResolvedSection resolveSection(const SectionRequest& request, const SongAnalysis& analysis) {
    ResolvedSection resolved;
    resolved.problem = sectionProblem(request);
    if (!resolved.problem.isEmpty()) {
        return resolved;
    }
    const double song = analysis.seconds();
    const double start =
        request.bestStart ? analysis.bestPart(request.length.value_or(song)).start : request.start;
    if (start >= song) {
        resolved.problem = QStringLiteral(
                               "the section starts at %1 s, past the end of the song "
                               "(%2 s)")
                               .arg(seconds(start), seconds(song));
        return resolved;
    }
    const double length = std::min(request.length.value_or(song - start), song - start);
    // The AAC encoder writes whole frames of 1024 samples: a shorter section would
    // hold no audio at all.
    constexpr double kAacFrameSamples = 1024;
    if (analysis.sampleRate > 0 && length * analysis.sampleRate < kAacFrameSamples) {
        resolved.problem = kSectionUnderOneFrame;
        return resolved;
    }
    Section section;
    section.start = start;
    section.length = length;
    section.fadeIn = std::min(request.fadeIn, length);
    section.fadeOut = std::min(request.fadeOut, length);
    if (request.loudness) {
        // As the result will sound: its one channel, fades included.
        const SectionLoudness measured =
            analysis.section(start, length, section.fadeIn, section.fadeOut);
        const GainPlan plan = planGain(measured.lufs, measured.peakDb, *request.loudness);
        double gain = plan.gainDb;
        if (plan.needsLimiter) {
            // The limiter takes some of the loudness away: the gain makes up for it,
            // found again for the higher gain a few times.
            for (int round = 0; round < 4; ++round) {
                gain = plan.gainDb +
                       std::min(kMostMakeUpDb, -limiterLossDb(analysis, start, length, gain));
            }
        }
        section.gainDb = std::clamp(gain, -kLargestGainDb, kLargestGainDb);
        section.limiter = plan.needsLimiter;
        section.removeDc = true;
        // The gain finally applied is named once the result has been measured.
        if (!measured.peakDb) {
            resolved.warning = kSilentSection;
        } else if (!measured.lufs) {
            resolved.warning =
                length < kGatingBlockSeconds ? kTooShortToMeasure : kTooQuietToMeasure;
        }
    }
    resolved.section = section;
    return resolved;
}

}  // namespace pelloran
