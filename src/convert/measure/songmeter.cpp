// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring spans of a decoded song: loudness blocks with libebur128, peaks, chroma.
#include "convert/measure/songmeter.h"

#include "convert/measure/bestpart.h"
#include "convert/measure/truepeak.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace pelloran {

MeterSamples MeterSamples::tail(const MeterSamples& before, const MeterSamples& more,
                                qsizetype count) {
    MeterSamples out;
    const qsizetype fromMore = std::min(count, more.frames());
    const qsizetype fromBefore = std::min(count - fromMore, before.frames());
    out.channels.resize(more.channels.size());
    for (size_t c = 0; c < more.channels.size(); ++c) {
        std::vector<float>& joined = out.channels[c];
        joined.reserve(size_t(fromBefore + fromMore));
        if (fromBefore > 0 && c < before.channels.size()) {
            joined.insert(joined.end(), before.channels[c].end() - fromBefore,
                          before.channels[c].end());
        }
        joined.insert(joined.end(), more.channels[c].end() - fromMore, more.channels[c].end());
    }
    return out;
}

void addDownmix(const std::vector<const float*>& planes, qsizetype frames,
                const std::vector<double>& weights, float* mono) {
    for (size_t c = 0; c < planes.size() && c < weights.size(); ++c) {
        const float w = float(weights[c]);
        const float* in = planes[c];
        for (qsizetype i = 0; i < frames; ++i) {
            mono[i] += w * in[i];
        }
    }
}

namespace {

struct State {
    ebur128_state* st = nullptr;
    ~State() {
        if (st) {
            ebur128_destroy(&st);
        }
    }
};

int channelFor(ChannelRole role) {
    switch (role) {
        case ChannelRole::Surround:
            return EBUR128_LEFT_SURROUND;  // weighted 1.41
        case ChannelRole::LowFrequency:
            return EBUR128_UNUSED;
        case ChannelRole::Front:
            break;
    }
    return EBUR128_LEFT;
}

// Planar samples as libebur128 takes them: interleaved, `count` frames from `from`.
void interleave(const std::vector<std::vector<float>>& channels, qsizetype from, qsizetype count,
                std::vector<float>& out) {
    const size_t n = channels.size();
    out.resize(size_t(count) * n);
    for (size_t c = 0; c < n; ++c) {
        const float* in = channels[c].data() + from;
        for (qsizetype i = 0; i < count; ++i) {
            out[size_t(i) * n + c] = in[i];
        }
    }
}

// The downmix of `samples` by `weights`, appended to `out`.
void downmix(const MeterSamples& samples, const std::vector<double>& weights,
             std::vector<float>& out) {
    const size_t from = out.size();
    out.resize(from + size_t(samples.frames()), 0.0f);
    std::vector<const float*> planes;
    for (const auto& channel : samples.channels) {
        planes.push_back(channel.data());
    }
    addDownmix(planes, samples.frames(), weights, out.data() + from);
}

struct StepFigures {
    float peak = 0;      // the highest |sample|
    double squares = 0;  // the sum of the squares
};

// In lanes, so that the compiler can keep several sums side by side.
StepFigures stepFigures(const float* samples, qsizetype count) {
    constexpr int kLanes = 8;
    float peaks[kLanes] = {};
    double squares[kLanes] = {};
    qsizetype i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int l = 0; l < kLanes; ++l) {
            const float x = samples[i + l];
            peaks[l] = std::max(peaks[l], std::fabs(x));
            squares[l] += double(x) * x;
        }
    }
    StepFigures out;
    for (int l = 0; l < kLanes; ++l) {
        out.peak = std::max(out.peak, peaks[l]);
        out.squares += squares[l];
    }
    for (; i < count; ++i) {
        out.peak = std::max(out.peak, std::fabs(samples[i]));
        out.squares += double(samples[i]) * samples[i];
    }
    return out;
}

// Samples heard before a span that settle the true peak's upsampling filter.
constexpr qsizetype kTruePeakSettleFrames = 256;

float windowLoudness(ebur128_state* st) {
    double v = -HUGE_VAL;
    if (ebur128_loudness_window(st, 100, &v) != EBUR128_SUCCESS) {
        v = -HUGE_VAL;
    }
    return float(v);
}

}  // namespace

SpanMeasurement measureSpan(const MeterFormat& format, const MeterSamples& before,
                            const MeterSamples& span) {
    SpanMeasurement out;
    const unsigned channels = unsigned(format.roles.size());
    const auto rate = static_cast<unsigned long>(format.sampleRate);
    const qsizetype block = format.blockSamples();
    if (channels == 0 || block <= 0) {
        return out;
    }
    // The file on its own channels, when its own figures are asked for; with one
    // channel the downmix is the file itself (but for its DC offset, which the
    // loudness weighting takes out anyway), and one meter serves both.
    const bool monoFile = channels == 1 && format.roles[0] == ChannelRole::Front;
    State file;
    State mono;
    if (format.fileFigures || monoFile) {
        file.st = ebur128_init(channels, rate, EBUR128_MODE_M);
        if (!file.st) {
            return out;
        }
        for (unsigned c = 0; c < channels; ++c) {
            if (ebur128_set_channel(file.st, c, channelFor(format.roles[c])) != EBUR128_SUCCESS) {
                return out;
            }
        }
    }
    if (!monoFile) {
        mono.st = ebur128_init(1, rate, EBUR128_MODE_M);
        if (!mono.st) {
            return out;
        }
    }
    // The downmix of what came before and of the span, its DC offset removed from
    // the start of what came before on.
    std::vector<float> monoSamples;
    monoSamples.reserve(size_t(before.frames() + span.frames()));
    downmix(before, format.monoWeights, monoSamples);
    downmix(span, format.monoWeights, monoSamples);
    DcBlocker dc(format.sampleRate);
    dc.process(monoSamples.data(), qsizetype(monoSamples.size()));
    const float* monoBefore = monoSamples.data();
    const float* monoSpan = monoSamples.data() + before.frames();
    const qsizetype step = format.stepSamples();
    for (qsizetype from = 0; from < span.frames(); from += step) {
        const qsizetype to = std::min(from + step, span.frames());
        const StepFigures figures = stepFigures(monoSpan + from, to - from);
        out.peaks << figures.peak;
        out.energy << float(figures.squares / double(to - from));
    }
    std::vector<float> interleaved;
    const auto addFile = [&](const MeterSamples& samples, qsizetype from, qsizetype count) {
        if (!file.st) {
            return;
        }
        if (channels == 1) {
            ebur128_add_frames_float(file.st, samples.channels[0].data() + from, size_t(count));
        } else {
            interleave(samples.channels, from, count, interleaved);
            ebur128_add_frames_float(file.st, interleaved.data(), size_t(count));
        }
    };
    if (before.frames() > 0) {
        addFile(before, 0, before.frames());
        if (mono.st) {
            ebur128_add_frames_float(mono.st, monoBefore, size_t(before.frames()));
        }
    }
    for (qsizetype from = 0; from < span.frames(); from += block) {
        const qsizetype count = std::min(block, span.frames() - from);
        if (file.st) {
            addFile(span, from, count);
            out.fileBlocks << windowLoudness(file.st);
        }
        if (mono.st) {
            ebur128_add_frames_float(mono.st, monoSpan + from, size_t(count));
            out.monoBlocks << windowLoudness(mono.st);
        }
    }
    if (format.fileFigures) {
        // Every channel, the low-frequency one too: it is left out of the loudness,
        // not out of the peaks a meter reads. The end of what came before settles
        // the resampler's filter.
        TruePeakMeter truePeak(int(channels), format.sampleRate, false);
        std::vector<const float*> planes(channels);
        const qsizetype settle = std::min<qsizetype>(before.frames(), kTruePeakSettleFrames);
        if (settle > 0) {
            for (unsigned c = 0; c < channels; ++c) {
                planes[c] = before.channels[c].data() + before.frames() - settle;
            }
            truePeak.prime(planes.data(), int(settle));
        }
        for (unsigned c = 0; c < channels; ++c) {
            planes[c] = span.channels[c].data();
        }
        truePeak.add(planes.data(), int(span.frames()));
        out.truePeak = truePeak.peak();
    }
    if (monoFile) {
        // The file's one channel is the downmix but for its DC offset, which the
        // loudness weighting takes out anyway.
        out.monoBlocks = out.fileBlocks;
    }
    ChromaExtractor chroma(format.sampleRate);
    chroma.prime(monoBefore, before.frames());
    chroma.add(monoSpan, span.frames());
    chroma.finish();
    out.chroma = chroma.frames();
    out.ok = true;
    return out;
}

DcBlocker::DcBlocker(int sampleRate) {
    const double w0 = 2.0 * M_PI * kDcCutHz / std::max(1, sampleRate);
    const double pole = std::exp(-w0);
    b0_ = (1.0 + pole) / 2.0;
    b1_ = -b0_;
    a1_ = pole;
}

void DcBlocker::process(float* samples, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i) {
        const double x = samples[i];
        const double y = b0_ * x + b1_ * x1_ + a1_ * y1_;
        x1_ = x;
        y1_ = y;
        samples[i] = float(y);
    }
}

}  // namespace pelloran
