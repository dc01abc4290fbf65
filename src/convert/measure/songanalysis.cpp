// SPDX-License-Identifier: GPL-3.0-or-later
// The figures a song's analysis gives for a section, its best part and suggestions.
#include "convert/measure/songanalysis.h"

#include "convert/measure/loudness.h"

namespace pelloran {

namespace {

// Rounds up, so a partial last step counts: 44105 frames in steps of 4410 give 11; a step of 0
// gives 0.
qsizetype stepsFor(qint64 frames, qint64 step) {
    return step > 0 ? qsizetype((frames + step - 1) / step) : 0;
}

}  // namespace

SectionLoudness SongAnalysis::section(double start, double length, double fadeIn,
                                      double fadeOut) const {
    SectionLoudness s;
    if (sampleRate <= 0) {
        return s;
    }
    // Rounds down, so a partial last block is left out of the loudness: 44105 frames at 44100 Hz
    // (4410 per block) give 10 whole blocks.
    const int wholeBlocks = int(frames / (sampleRate / kBlocksPerSecond));
    s.lufs = gatedLoudness(blockLoudness, wholeBlocks, start, length, fadeIn, fadeOut);
    s.peakDb = toDecibels(highestPeak(peaks, 1.0 / kPeaksPerSecond, start, length));
    return s;
}

SongFeatures SongAnalysis::features() const {
    SongFeatures f;
    f.seconds = seconds();
    f.energy = energy;
    f.chroma = chroma;
    f.grid.beats = beats;
    f.grid.bars = bars;
    f.grid.bpm = bpm;
    return f;
}

SongSpan SongAnalysis::bestPart(double length) const {
    return pelloran::bestPart(features(), length);
}

QVector<SongSuggestion> SongAnalysis::suggestions(double length) const {
    return suggestedParts(features(), length);
}

bool SongAnalysis::consistent() const {
    // A rate divisible by 20 is divisible by 10 too, so both the 50 ms and 100 ms steps are whole
    // numbers of samples.
    if (sampleRate < 8000 || sampleRate % kPeaksPerSecond != 0) {
        return false;
    }
    // Arrays hold one entry per step, the partial last step included, as stepsFor counts them.
    const qsizetype blocks = stepsFor(frames, sampleRate / kBlocksPerSecond);
    const qsizetype steps = stepsFor(frames, sampleRate / kPeaksPerSecond);
    return frames > 0 && blockLoudness.size() == blocks && chroma.size() == blocks * kChromaBins &&
           peaks.size() == steps && energy.size() == steps;
}

}  // namespace pelloran
