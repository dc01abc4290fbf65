// SPDX-License-Identifier: GPL-3.0-or-later
// The meter's threads: a decoded song measured in spans side by side, one thread
// per processor, while the decoder goes on.
#pragma once

#include "convert/measure/audiodecoder.h"
#include "convert/measure/beats.h"
#include "convert/measure/songanalysis.h"
#include "convert/measure/songmeter.h"

#include <QMutex>
#include <QSemaphore>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace pelloran {

// The threads every analysis of the process measures on: one per processor.
QThreadPool& measuringPool();

// Takes the decoded song as it comes and hands it in spans to the measuring
// threads; this thread only copies samples, so that the decoder never waits for
// the measuring.
class ThreadedMeter {
public:
    // Spans are measured on `pool`, or, without one, at once on this thread.
    ThreadedMeter(const DecodedFormat& format, bool fileFigures, QThreadPool* pool);
    ~ThreadedMeter();
    ThreadedMeter(const ThreadedMeter&) = delete;
    ThreadedMeter& operator=(const ThreadedMeter&) = delete;

    void add(const std::vector<const float*>& planes, int frames);

    qint64 frames() const { return result_.frames; }

    // The waveform of the spans measured so far, up to the first still measured.
    QVector<float> peaks() const;

    // None when the meter could not be set up.
    std::optional<SongAnalysis> finish();

private:
    static constexpr int kMostInFlight = 3;

    struct Span {
        SpanMeasurement measurement;
        bool done = false;
    };

    // A span's buffers, taken from those already measured when there are any: the
    // same memory again, rather than fresh pages for every span.
    std::shared_ptr<MeterSamples> freshSpan();
    void submit();
    void waitForSpans();

    QThreadPool* pool_;
    // The beat is tracked here, in order, on the downmix.
    BeatTracker beats_;
    std::vector<float> mono_;
    MeterFormat meter_;
    qsizetype spanFrames_ = 1;
    std::shared_ptr<MeterSamples> span_;
    MeterSamples context_;
    mutable QMutex doneMutex_;
    std::vector<std::unique_ptr<Span>> spans_;
    std::vector<std::shared_ptr<MeterSamples>> spare_;
    QSemaphore inFlight_;
    SongAnalysis result_;
};

}  // namespace pelloran
