// SPDX-License-Identifier: GPL-3.0-or-later
// True peaks through libswresample's upsampling.
#include "convert/measure/truepeak.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

// The highest |sample| of `count` samples: in lanes, so that the compiler can keep
// several maxima side by side.
float highestOf(const float* samples, int count) {
    // Eight running maxima are kept, one per lane, and the samples left over after the last whole
    // group of eight are scanned one by one: with count 13, the loop covers samples 0 to 7 and the
    // tail loop covers 8 to 12. A count of 0 returns 0, because every lane starts at zero.
    constexpr int kLanes = 8;
    float lanes[kLanes] = {};
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int l = 0; l < kLanes; ++l) {
            lanes[l] = std::max(lanes[l], std::fabs(samples[i + l]));
        }
    }
    float high = *std::max_element(lanes, lanes + kLanes);
    for (; i < count; ++i) {
        high = std::max(high, std::fabs(samples[i]));
    }
    return high;
}

}  // namespace

// The factor is picked by rate band: 48000 gives 4 (192000), 96000 gives 2 (192000), and 192000 or
// higher gives 1.
int TruePeakMeter::factorFor(int sampleRate) {
    if (sampleRate < 96000) {
        return 4;
    }
    return sampleRate < 192000 ? 2 : 1;
}

TruePeakMeter::TruePeakMeter(int channels, int sampleRate, bool interleaved)
    : channels_(std::max(1, channels)), interleaved_(interleaved) {
    out_.resize(size_t(channels_));
    outPlanes_.resize(size_t(channels_));
    const int factor = factorFor(sampleRate);
    // With a factor of 1 no resampler is made and swr_ stays null, so add reads only the sample
    // peaks and prime does nothing.
    if (factor == 1) {
        ok_ = true;  // read as it is
        return;
    }
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels_);
    const AVSampleFormat inFormat = interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    // Input and output share the default layout for the channel count, and the output is planar
    // float in either case. That is why take can read each channel's plane on its own.
    if (swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_FLTP, sampleRate * factor, &layout,
                            inFormat, sampleRate, 0, nullptr) == 0 &&
        swr_init(swr_) == 0) {
        ok_ = true;
    } else {
        // On failure ok_ stays false, so every later add and prime returns at once.
        swr_free(&swr_);
    }
    av_channel_layout_uninit(&layout);
}

TruePeakMeter::~TruePeakMeter() {
    swr_free(&swr_);
}

void TruePeakMeter::add(const float* const* planes, int frames) {
    if (!ok_ || frames <= 0) {
        return;
    }
    // A true peak is never under the sample peak.
    if (interleaved_) {
        highest_ = std::max(highest_, highestOf(planes[0], frames * channels_));
    } else {
        for (int c = 0; c < channels_; ++c) {
            highest_ = std::max(highest_, highestOf(planes[c], frames));
        }
    }
    if (swr_) {
        convert(planes, frames, true);
    }
}

void TruePeakMeter::prime(const float* const* planes, int frames) {
    if (ok_ && swr_ && frames > 0) {
        convert(planes, frames, false);
    }
}

void TruePeakMeter::convert(const float* const* planes, int frames, bool read) {
    // In pieces: handed a long stretch at once, the resampler grows (and clears)
    // buffers for all of it.
    constexpr int kPiece = 4096;
    // This holds one pointer for interleaved input and one per channel for planar input. Each
    // pointer is moved on after each piece by count*channels_ or by count.
    std::vector<const float*> in(planes, planes + (interleaved_ ? 1 : channels_));
    for (int done = 0; done < frames; done += kPiece) {
        const int count = std::min(kPiece, frames - done);
        // Each output plane only grows, to the room the resampler asks for this piece, at least 1.
        // The same memory is used again by later pieces and calls.
        const int room = std::max(swr_get_out_samples(swr_, count), 1);
        for (int c = 0; c < channels_; ++c) {
            if (out_[size_t(c)].size() < size_t(room)) {
                out_[size_t(c)].resize(size_t(room));
            }
            outPlanes_[size_t(c)] = out_[size_t(c)].data();
        }
        // The resampler may return fewer frames than room, since it holds some back in its filter,
        // or a negative count. take ignores any count of zero or less.
        const int got = swr_convert(swr_, reinterpret_cast<uint8_t**>(outPlanes_.data()), room,
                                    reinterpret_cast<const uint8_t**>(in.data()), count);
        // When priming, the output is thrown away, but the resampler's state has still moved
        // forward over these samples.
        if (read) {
            take(got);
        }
        for (auto& plane : in) {
            plane += interleaved_ ? count * channels_ : count;
        }
    }
}

void TruePeakMeter::take(int count) {
    if (count <= 0) {
        return;
    }
    for (int c = 0; c < channels_; ++c) {
        highest_ = std::max(highest_, highestOf(out_[size_t(c)].data(), count));
    }
}

}  // namespace pelloran
