// SPDX-License-Identifier: GPL-3.0-or-later
// The true peak of samples as ffmpeg's meter reads it: the samples upsampled with
// libswresample (its SIMD resampler) to 192 kHz or more, and the highest |sample| of
// the result. No I/O, no threads.
#pragma once

#include <vector>

struct SwrContext;

namespace pelloran {

class TruePeakMeter {
public:
    // Samples of `channels` channels at `sampleRate`, planar or interleaved float.
    TruePeakMeter(int channels, int sampleRate, bool interleaved);
    ~TruePeakMeter();
    TruePeakMeter(const TruePeakMeter&) = delete;
    TruePeakMeter& operator=(const TruePeakMeter&) = delete;

    // False when the resampler could not be set up (out of memory).
    bool ok() const { return ok_; }

    // `planes` holds one pointer per channel, or one to the interleaved samples.
    void add(const float* const* planes, int frames);
    // Samples that come just before the first added: they settle the resampler's
    // filter and are not read (their own peaks belong to whoever measures them).
    void prime(const float* const* planes, int frames);
    // The highest true peak of every channel so far (linear). As with ffmpeg's
    // meter, the resampler is not drained at the end: the last few samples count
    // with their sample peaks.
    double peak() const { return highest_; }

    // How many times the samples are upsampled: 192 kHz reached, as a meter does.
    static int factorFor(int sampleRate);

private:
    // Upsamples `frames`; `read`: their peaks count.
    void convert(const float* const* planes, int frames, bool read);
    void take(int count);

    SwrContext* swr_ = nullptr;
    int channels_;
    bool interleaved_;
    bool ok_ = false;
    std::vector<std::vector<float>> out_;
    std::vector<float*> outPlanes_;
    float highest_ = 0;
};

}  // namespace pelloran
