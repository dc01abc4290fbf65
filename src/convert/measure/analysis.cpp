// SPDX-License-Identifier: GPL-3.0-or-later
// Analysing a song: the cache looked at first, then the decode loop feeding the meter.
#include "convert/measure/analysis.h"

#include "convert/measure/sectionrender.h"

#include "convert/measure/analysiscache.h"
#include "convert/measure/audiodecoder.h"
#include "convert/measure/threadedmeter.h"
#include "convert/results/inputcheck.h"

#include <QElapsedTimer>

#include <algorithm>

namespace pelloran {

namespace {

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

AnalysisResult decodeAndMeasure(const QString& path, const AnalysisOptions& options,
                                QThreadPool* pool) {
    AudioDecoder decoder;
    decoder.setLowestRate(options.lowestRate);
    const QString problem = decoder.open(path, options.cancel);
    if (options.cancel && options.cancel->load()) {
        return cancelledResult();
    }
    if (!problem.isEmpty()) {
        return failed(problem);
    }
    const DecodedFormat& format = decoder.format();
    ThreadedMeter meter(format, options.fileFigures, pool);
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
        meter.add(decoder.planes(), decoder.frames());
        if (options.progress && sinceProgress.elapsed() >= kAnalysisProgressMs) {
            sinceProgress.restart();
            AnalysisProgress p;
            p.peaks = meter.peaks();
            // How far the waveform reaches: the spans measured so far.
            if (format.headerSeconds && *format.headerSeconds > 0) {
                p.fraction = std::clamp(
                    double(p.peaks.size()) / kPeaksPerSecond / *format.headerSeconds, 0.0, 1.0);
            }
            options.progress(p);
        }
    }
    // Figures of a file written to while it was read belong to neither version.
    if (decoder.sourceChanged()) {
        return failed(kFileChangedWhileRead);
    }
    std::optional<SongAnalysis> analysis = meter.finish();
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
    // The file as it is, its loudness and its true peak alone (a result's true peak
    // as other meters read it, also at a low rate); on this thread: a result is
    // short, and its check runs beside other work.
    const RenderedLoudness r = measureRendered(path, 0, std::nullopt, QString(), cancel);
    m.cancelled = r.cancelled;
    m.error = r.error;
    m.loudness = r.loudness;
    return m;
}

}  // namespace pelloran
