// SPDX-License-Identifier: GPL-3.0-or-later
// Analysing a song: the decode loop, the meter's threads and the job on the pool.
#include "convert/measure/analysis.h"

#include "convert/measure/analysiscache.h"
#include "convert/measure/audiodecoder.h"
#include "convert/measure/loudness.h"
#include "convert/measure/songmeter.h"
#include "convert/results/paths.h"

#include "core/background.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace pelloran {

namespace {

qsizetype stepsFor(qint64 frames, qint64 step) {
    return step > 0 ? qsizetype((frames + step - 1) / step) : 0;
}

// Spans of this many seconds (whole blocks) are measured side by side on the
// measuring threads; each first hears a second of what came before it, well over
// the momentary window (400 ms), the settling of the weighting filter and of the
// true peak's interpolation, and the chroma's window.
constexpr int kSpanSeconds = 10;
constexpr int kSpanContextSeconds = 1;

// The threads every analysis of the process measures on: one per processor.
QThreadPool& measuringPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("measuring"));
        return p;
    }();
    return *pool;
}

// Takes the decoded song as it comes and hands it in spans to the measuring
// threads; this thread only copies samples, so that the decoder never waits for
// the measuring.
class Analyser {
public:
    // Spans are measured on `pool`, or, without one, at once on this thread.
    Analyser(const DecodedFormat& format, bool fileFigures, QThreadPool* pool)
        : pool_(pool), inFlight_(kMostInFlight) {
        meter_.sampleRate = format.sampleRate;
        meter_.roles = format.roles;
        meter_.monoWeights = format.monoWeights;
        meter_.fileFigures = fileFigures;
        result_.sampleRate = format.sampleRate;
        result_.fileFiguresMeasured = fileFigures;
        spanFrames_ = qsizetype(kSpanSeconds) * format.sampleRate;
        span_ = freshSpan();
    }
    ~Analyser() { waitForSpans(); }
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    void add(const std::vector<const float*>& planes, int frames) {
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

    qint64 frames() const { return result_.frames; }

    // The waveform of the spans measured so far, up to the first still measured.
    QVector<float> peaks() const {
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

    // None when the meter could not be set up.
    std::optional<SongAnalysis> finish() {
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
        if (meter_.fileFigures) {
            const int wholeBlocks = int(a.frames / meter_.blockSamples());
            a.whole.lufs = gatedLoudness(fileBlocks, wholeBlocks, 0, a.seconds());
            a.whole.truePeakDbtp = toDecibels(truePeak);
        }
        return a;
    }

private:
    static constexpr int kMostInFlight = 3;

    struct Span {
        SpanMeasurement measurement;
        bool done = false;
    };

    // A span's buffers, taken from those already measured when there are any: the
    // same memory again, rather than fresh pages for every span.
    std::shared_ptr<MeterSamples> freshSpan() {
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

    void submit() {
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

    void waitForSpans() {
        // Every span submitted holds one of the slots until it is measured.
        inFlight_.acquire(kMostInFlight);
        inFlight_.release(kMostInFlight);
    }

    QThreadPool* pool_;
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

AnalysisResult failed(const QString& why) {
    AnalysisResult r;
    r.error = why;
    return r;
}

AnalysisResult cancelledResult() {
    AnalysisResult r;
    r.cancelled = true;
    return r;
}

// How often a running analysis says how far it has got.
constexpr int kProgressMs = 100;

AnalysisResult decodeAndMeasure(const QString& path, const AnalysisOptions& options,
                                QThreadPool* pool) {
    AudioDecoder decoder;
    const QString problem = decoder.open(path, options.cancel);
    if (options.cancel && options.cancel->load()) {
        return cancelledResult();
    }
    if (!problem.isEmpty()) {
        return failed(problem);
    }
    const DecodedFormat& format = decoder.format();
    Analyser analyser(format, options.fileFigures, pool);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (true) {
        const AudioDecoder::Status status = decoder.next();
        if (status == AudioDecoder::Status::Cancelled) {
            return cancelledResult();
        }
        if (status == AudioDecoder::Status::Failed) {
            return failed(decoder.error());
        }
        if (status == AudioDecoder::Status::End) {
            break;
        }
        analyser.add(decoder.planes(), decoder.frames());
        if (options.progress && sinceProgress.elapsed() >= kProgressMs) {
            sinceProgress.restart();
            AnalysisProgress p;
            p.peaks = analyser.peaks();
            // How far the waveform reaches: the spans measured so far.
            if (format.headerSeconds && *format.headerSeconds > 0) {
                p.fraction = std::clamp(
                    double(p.peaks.size()) / kPeaksPerSecond / *format.headerSeconds, 0.0, 1.0);
            }
            options.progress(p);
        }
    }
    std::optional<SongAnalysis> analysis = analyser.finish();
    if (!analysis) {
        return failed(QStringLiteral("the loudness meter could not be set up"));
    }
    if (analysis->frames == 0) {
        return failed(QStringLiteral("the file holds no audio"));
    }
    AnalysisResult r;
    r.analysis = std::move(analysis);
    return r;
}

}  // namespace

SectionLoudness SongAnalysis::section(double start, double length, double fadeIn,
                                      double fadeOut) const {
    SectionLoudness s;
    if (sampleRate <= 0) {
        return s;
    }
    const int wholeBlocks = int(frames / (sampleRate / kBlocksPerSecond));
    s.lufs = gatedLoudness(blockLoudness, wholeBlocks, start, length, fadeIn, fadeOut);
    s.peakDb = toDecibels(highestPeak(peaks, 1.0 / kPeaksPerSecond, start, length));
    return s;
}

SongSpan SongAnalysis::bestPart(double length) const {
    SongFeatures features;
    features.seconds = seconds();
    features.energy = energy;
    features.chroma = chroma;
    return pelloran::bestPart(features, length);
}

QVector<SongSuggestion> SongAnalysis::suggestions(double length) const {
    SongFeatures features;
    features.seconds = seconds();
    features.energy = energy;
    features.chroma = chroma;
    return suggestedParts(features, length);
}

bool SongAnalysis::consistent() const {
    if (sampleRate < 8000 || sampleRate % kPeaksPerSecond != 0) {
        return false;
    }
    const qsizetype blocks = stepsFor(frames, sampleRate / kBlocksPerSecond);
    const qsizetype steps = stepsFor(frames, sampleRate / kPeaksPerSecond);
    return frames > 0 && blockLoudness.size() == blocks && chroma.size() == blocks * kChromaBins &&
           peaks.size() == steps && energy.size() == steps;
}

AnalysisResult analyseFile(const QString& path, const AnalysisOptions& options) {
    if (const QString problem = inputProblem(path); !problem.isEmpty()) {
        return failed(problem);
    }
    const std::optional<AnalysisKey> key = analysisKey(path);
    const QString folder = options.useCache && key ? analysisCacheFolder() : QString();
    if (!folder.isEmpty()) {
        if (std::optional<SongAnalysis> cached = cachedAnalysis(folder, *key)) {
            if (cached->fileFiguresMeasured || !options.fileFigures) {
                AnalysisResult r;
                r.analysis = std::move(cached);
                r.fromCache = true;
                return r;
            }
        }
    }
    AnalysisResult result = decodeAndMeasure(path, options, &measuringPool());
    // Best effort: a cache that cannot be written is simply not there next time. A
    // file that changed while it was read is not remembered under its old key.
    if (result.analysis && !folder.isEmpty() && analysisKey(path) == key) {
        storeAnalysis(folder, *key, *result.analysis);
    }
    return result;
}

FileMeasurement measureFile(const QString& path, const std::atomic<bool>* cancel) {
    FileMeasurement m;
    AnalysisOptions options;
    options.cancel = cancel;
    options.fileFigures = true;
    // On this thread: a result is short, and its check runs beside other work.
    const AnalysisResult r = decodeAndMeasure(path, options, nullptr);
    m.cancelled = r.cancelled;
    m.error = r.error;
    if (r.analysis) {
        m.loudness = r.analysis->whole;
    }
    return m;
}

struct AnalysisJob::Work {
    QString path;
    bool fileFigures = false;
    std::atomic<bool> cancel{false};
    AnalysisResult result;
    QMutex progressMutex;
    AnalysisProgress progress;
    int progressCount = 0;
};

AnalysisJob::AnalysisJob(const QString& path, bool fileFigures, QObject* parent)
    : QObject(parent), work_(std::make_shared<Work>()) {
    work_->path = path;
    work_->fileFigures = fileFigures;
}

AnalysisJob::~AnalysisJob() {
    // Work still running keeps what it needs alive and sees this flag at the
    // decoder's next packet: nothing waits here.
    work_->cancel = true;
}

QString AnalysisJob::path() const {
    return work_->path;
}

const AnalysisResult& AnalysisJob::result() const {
    return work_->result;
}

AnalysisProgress AnalysisJob::progress() const {
    QMutexLocker lock(&work_->progressMutex);
    return work_->progress;
}

void AnalysisJob::start() {
    if (started_) {
        return;
    }
    started_ = true;
    running_ = true;
    // The job looks at how far the work has got now and then, on its own thread.
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressMs);
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        int count = 0;
        {
            QMutexLocker lock(&work_->progressMutex);
            count = work_->progressCount;
        }
        if (count != progressSeen_) {
            progressSeen_ = count;
            Q_EMIT progressed();
        }
    });
    progressTimer_->start();
    // The watcher goes with the job; the work keeps what it needs and ends on its
    // own once it sees the cancel flag that goes with it.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this] {
        running_ = false;
        progressTimer_->stop();
        Q_EMIT finished();
    });
    std::shared_ptr<Work> work = work_;
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [work] {
        AnalysisOptions options;
        options.cancel = &work->cancel;
        options.fileFigures = work->fileFigures;
        options.progress = [work](const AnalysisProgress& p) {
            QMutexLocker lock(&work->progressMutex);
            work->progress = p;
            ++work->progressCount;
        };
        work->result = work->cancel ? cancelledResult() : analyseFile(work->path, options);
    }));
}

void AnalysisJob::cancel() {
    work_->cancel = true;
}

}  // namespace pelloran
