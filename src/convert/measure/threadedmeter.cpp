// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring a decoded song in spans on the measuring threads.
#include "convert/measure/threadedmeter.h"

#include "convert/measure/loudness.h"

#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace pelloran {

namespace {

// Spans of this many seconds (whole blocks) are measured side by side on the
// measuring threads; each first hears a second of what came before it, well over
// the momentary window (400 ms), the settling of the weighting filter and of the
// true peak's interpolation, and the chroma's window.
constexpr int kSpanSeconds = 10;
constexpr int kSpanContextSeconds = 1;

}  // namespace

QThreadPool& measuringPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("measuring"));
        return p;
    }();
    return *pool;
}

ThreadedMeter::ThreadedMeter(const DecodedFormat& format, bool fileFigures, QThreadPool* pool)
    : pool_(pool), beats_(format.sampleRate), inFlight_(kMostInFlight) {
    meter_.sampleRate = format.sampleRate;
    meter_.roles = format.roles;
    meter_.monoWeights = format.monoWeights;
    meter_.fileFigures = fileFigures;
    result_.sampleRate = format.sampleRate;
    result_.fileFiguresMeasured = fileFigures;
    spanFrames_ = qsizetype(kSpanSeconds) * format.sampleRate;
    span_ = freshSpan();
}

ThreadedMeter::~ThreadedMeter() {
    waitForSpans();
}

void ThreadedMeter::add(const std::vector<const float*>& planes, int frames) {
    mono_.assign(size_t(std::max(frames, 0)), 0.0f);
    addDownmix(planes, frames, meter_.monoWeights, mono_.data());
    beats_.add(mono_.data(), frames);
    qsizetype at = 0;
    while (at < frames) {
        const qsizetype take = std::min<qsizetype>(frames - at, spanFrames_ - span_->frames());
        for (size_t c = 0; c < planes.size(); ++c) {
            span_->channels[c].insert(span_->channels[c].end(), planes[c] + at,
                                      planes[c] + at + take);
        }
        at += take;
        result_.frames += take;
        if (span_->frames() == spanFrames_) {
            submit();
        }
    }
}

QVector<float> ThreadedMeter::peaks() const {
    QMutexLocker lock(&doneMutex_);
    QVector<float> out;
    for (const auto& span : spans_) {
        if (!span->done) {
            break;
        }
        out += span->measurement.peaks;
    }
    return out;
}

std::optional<SongAnalysis> ThreadedMeter::finish() {
    if (span_->frames() > 0) {
        submit();
    }
    waitForSpans();
    SongAnalysis& a = result_;
    QVector<float> fileBlocks;
    double truePeak = 0;
    for (const auto& span : spans_) {
        const SpanMeasurement& m = span->measurement;
        if (!m.ok) {
            return std::nullopt;
        }
        a.peaks += m.peaks;
        a.energy += m.energy;
        fileBlocks += m.fileBlocks;
        a.blockLoudness += m.monoBlocks;
        a.chroma += m.chroma;
        truePeak = std::max(truePeak, m.truePeak);
    }
    const BeatGrid grid = beatGrid(beats_.beats(), beats_.bpm(), a.energy, a.chroma, a.seconds());
    a.beats = grid.beats;
    a.bars = grid.bars;
    a.bpm = grid.bpm;
    if (meter_.fileFigures) {
        const int wholeBlocks = int(a.frames / meter_.blockSamples());
        a.whole.lufs = gatedLoudness(fileBlocks, wholeBlocks, 0, a.seconds());
        a.whole.truePeakDbtp = toDecibels(truePeak);
    }
    return a;
}

std::shared_ptr<MeterSamples> ThreadedMeter::freshSpan() {
    std::shared_ptr<MeterSamples> span;
    {
        QMutexLocker lock(&doneMutex_);
        if (!spare_.empty()) {
            span = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!span) {
        span = std::make_shared<MeterSamples>();
        span->channels.resize(meter_.roles.size());
    }
    for (auto& c : span->channels) {
        c.clear();
        c.reserve(size_t(spanFrames_));
    }
    return span;
}

void ThreadedMeter::submit() {
    // At most a few spans wait or run at once: memory stays bounded when the
    // decoder is faster than the measuring.
    inFlight_.acquire();
    Span* out = nullptr;
    {
        QMutexLocker lock(&doneMutex_);
        spans_.push_back(std::make_unique<Span>());
        out = spans_.back().get();
    }
    std::shared_ptr<MeterSamples> span = std::move(span_);
    auto before = std::make_shared<MeterSamples>(std::move(context_));
    context_ =
        MeterSamples::tail(*before, *span, qsizetype(kSpanContextSeconds) * meter_.sampleRate);
    const auto measure = [this, out, span, before] {
        SpanMeasurement m = measureSpan(meter_, *before, *span);
        {
            QMutexLocker lock(&doneMutex_);
            out->measurement = std::move(m);
            out->done = true;
            spare_.push_back(span);
        }
        inFlight_.release();
    };
    if (pool_) {
        pool_->start(measure);
    } else {
        measure();
    }
    span_ = freshSpan();
}

void ThreadedMeter::waitForSpans() {
    // Every span submitted holds one of the slots until it is measured.
    inFlight_.acquire(kMostInFlight);
    inFlight_.release(kMostInFlight);
}

}  // namespace pelloran
