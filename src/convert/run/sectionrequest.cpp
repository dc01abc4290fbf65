// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a section as the user asks for it into a concrete one from an analysis.
#include "convert/run/sectionrequest.h"

#include "convert/measure/analysis.h"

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

bool operator==(const SectionRequest& a, const SectionRequest& b) {
    const auto target = [](const std::optional<LoudnessTarget>& t) {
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
    double longest = std::max(0.0, finiteOr(maximumLength, kRingtoneLimitSeconds));
    double shortest = kMinimumSectionSeconds;
    section.start = std::max(0.0, finiteOr(section.start, 0));
    songSeconds = finiteOr(songSeconds, 0);
    if (songSeconds > 0) {
        shortest = std::min(shortest, songSeconds);
        section.start = std::min(section.start, songSeconds - shortest);
        longest = std::min(longest, songSeconds - section.start);
    }
    shortest = std::min(shortest, longest);
    section.length =
        std::clamp(finiteOr(section.length.value_or(longest), longest), shortest, longest);
    section.fadeIn = std::clamp(finiteOr(section.fadeIn, 0), 0.0, *section.length);
    section.fadeOut = std::clamp(finiteOr(section.fadeOut, 0), 0.0, *section.length);
    return section;
}

QString hissWarning(double gainDb) {
    return QStringLiteral("raised by %1 dB: hiss may be heard").arg(std::lround(gainDb));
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
    request.fadeOut = *request.length > kindFadeOut(kind) ? kindFadeOut(kind) : 0.0;
    return request;
}

EncodedPart encodedPart(const std::optional<SectionRequest>& own, const RunCut& cut) {
    EncodedPart part;
    if (!cut.cut && (cut.kind == SoundKind::Ringtone || cut.maxSeconds)) {
        if (cut.maxSeconds) {
            part.section = cutSection(*cut.maxSeconds);
        }
        return part;
    }
    SectionRequest request = own ? *own : kindSection(cut.kind, cut.fromBestPart);
    if (cut.evenLoudness) {
        request.loudness = LoudnessTarget{};
    }
    if (request.needsSong()) {
        part.request = request;  // the run looks at the song first
    } else {
        part.section = plainSection(request);
    }
    return part;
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
        if (!measured.lufs) {
            resolved.warning = kSilentSection;
        } else if (section.gainDb > kHissGainDb) {
            resolved.warning = hissWarning(section.gainDb);
        }
    }
    resolved.section = section;
    return resolved;
}

LoudnessCheck checkLoudness(const std::optional<double>& lufs,
                            const std::optional<double>& truePeakDbtp, const LoudnessTarget& target,
                            const Section& section, int encodes) {
    LoudnessCheck check;
    if (!truePeakDbtp || !std::isfinite(*truePeakDbtp)) {
        return check;  // silence: nothing to hold or to raise
    }
    // Small steps are not worth another encode; the ones taken land a little inside.
    constexpr double kSmallestStepDb = 0.1;
    constexpr double kInsideDb = 0.1;
    const double ceiling = target.peakCeilingDbtp - kPeakMarginDb;
    const double over = *truePeakDbtp - ceiling;
    double step = 0;
    if (over > 0) {
        step = -(over + kInsideDb);
    } else if (lufs && std::isfinite(*lufs)) {
        const double miss = target.lufs - *lufs;
        if (miss > kLoudnessToleranceLu) {
            step = std::min(miss, -over - kInsideDb);
        } else if (miss < -kLoudnessToleranceLu) {
            step = miss;
        }
    }
    const double gain = std::clamp(section.gainDb + step, -kLargestGainDb, kLargestGainDb);
    if (std::abs(gain - section.gainDb) >= kSmallestStepDb && encodes < kMostEncodes) {
        check.verdict = LoudnessCheck::Verdict::EncodeAgain;
        check.section = section;
        check.section.gainDb = gain;
        if (section.limiter) {
            // The limiter's output moves with the gain: the peaks it holds too.
            check.section.ceilingDb =
                std::clamp(section.ceilingDb + gain - section.gainDb, kLowestCeilingDb, 0.0);
        }
        return check;
    }
    if (over > 0) {
        check.verdict = LoudnessCheck::Verdict::Fail;
        check.problem =
            QStringLiteral("its true peak stays at %1 dBTP, over the ceiling of %2 dBTP")
                .arg(QString::number(*truePeakDbtp, 'f', 1),
                     QString::number(target.peakCeilingDbtp, 'f', 1));
        return check;
    }
    if (lufs && *lufs < target.lufs - kLoudnessToleranceLu) {
        check.warning = QStringLiteral("evened out to %1 LUFS: the peaks allow no more")
                            .arg(QString::number(*lufs, 'f', 1));
    }
    return check;
}

}  // namespace pelloran
