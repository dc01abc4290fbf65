// SPDX-License-Identifier: GPL-3.0-or-later
// One look at a song: decoded once by ffmpeg to mono samples on a pipe and measured
// here (libebur128 for loudness, FFTW for the chroma of the best part). Results are
// kept in the user's cache folder per input, so a second look is instant.
#pragma once

#include "convert/bestpart.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <optional>

namespace pelloran {

// The analysis decodes every input at one rate: 48 kHz holds all of an MP3's
// audio, gives whole numbers of samples for the 50 ms and 100 ms steps below, and is
// the rate at which the true peak's fourfold oversampling is specified.
constexpr int kAnalysisRate = 48000;
constexpr int kPeaksPerSecond = 20;  // waveform and energy steps (50 ms)

struct SectionLoudness {
    std::optional<double> lufs;          // none: silence, or shorter than 400 ms
    std::optional<double> truePeakDbtp;  // none: silence
};

struct SongAnalysis {
    qint64 frames = 0;  // samples at kAnalysisRate
    double seconds() const { return double(frames) / kAnalysisRate; }
    // The whole song as libebur128 measured it (a mono song counts as dual mono:
    // heard from both sides, as the same song in stereo would be).
    SectionLoudness whole;
    QVector<float> peaks;      // the highest |sample| per 50 ms (the waveform)
    QVector<float> energy;     // the mean square per 50 ms
    QVector<float> momentary;  // momentary loudness (LUFS, -inf silent) every 100 ms
    QVector<float> truePeaks;  // the true peak (linear) per 100 ms
    QVector<quint8> chroma;    // kChromaBins per 100 ms

    // Integrated loudness and true peak of [start, start + length), to 100 ms.
    SectionLoudness section(double start, double length) const;
    SongSpan bestPart(double length) const;
    // Whether the arrays fit the length (a sound cache entry, a complete analysis).
    bool consistent() const;
};

struct AnalysisResult {
    std::optional<SongAnalysis> analysis;
    QString error;  // why there is no analysis (empty when cancelled)
    bool cancelled = false;
    bool fromCache = false;
};

// A running analysis gives up when ffmpeg sends nothing for this long.
constexpr int kAnalysisStallMs = 60000;

// Decodes and measures `path` with the ffmpeg at `ffmpeg`, blocking (for worker
// threads and the terminal program; never the window's thread). A set `cancel` flag
// kills ffmpeg at its next check (every tenth of a second while ffmpeg is read, or
// once a running span of the song is measured) and gives a cancelled result. With
// `useCache`, an entry for the unchanged file is taken from the cache and a new
// result is stored there.
AnalysisResult analyseFile(const QString& ffmpeg, const QString& path,
                           const std::atomic<bool>* cancel = nullptr, bool useCache = true);

// The cache: one file per input in analysis/ beside the encoder cache (none when
// there is no usable cache folder), found by the input's canonical path and valid
// while its size and modification time (ns) stay as they were.
QString analysisCacheFolder();
struct AnalysisKey {
    QString path;  // canonical
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const AnalysisKey& o) const {
        return path == o.path && size == o.size && modifiedNs == o.modifiedNs;
    }
};
std::optional<AnalysisKey> analysisKey(const QString& path);
QByteArray serializeAnalysis(const AnalysisKey& key, const SongAnalysis& analysis);
// None for anything damaged, of another version or for another key.
std::optional<SongAnalysis> parseAnalysis(const QByteArray& data, const AnalysisKey& key);
// At most this many entries are kept; the oldest go first.
constexpr int kAnalysisCacheEntries = 500;

// One line of `pelloran-convert --analyse`: a JSON object with "path", "seconds",
// "loudness_lufs", "true_peak_dbtp" (null for silence), "best_start" and
// "best_length" for the wanted length, or "path" and "error".
QByteArray analysisJson(const QString& path, const AnalysisResult& result, double wantedLength);

// Runs analyseFile on a thread of its own and says when it is done. Deleting it
// never waits: a running analysis is cancelled (its ffmpeg is ended at the next
// check, a tenth of a second at most while ffmpeg is read) and its thread ends and
// deletes itself on its own.
class AnalysisJob : public QObject {
    Q_OBJECT
public:
    AnalysisJob(const QString& ffmpeg, const QString& path, QObject* parent = nullptr);
    ~AnalysisJob() override;

    QString path() const;
    void start();
    void cancel();
    bool isRunning() const { return running_; }
    // Valid once finished() was emitted.
    const AnalysisResult& result() const;

Q_SIGNALS:
    void finished();

private:
    // What the thread works with: it outlives the job when the job goes first.
    struct Work;
    std::shared_ptr<Work> work_;
    bool running_ = false;
    bool started_ = false;
};

}  // namespace pelloran
