// SPDX-License-Identifier: GPL-3.0-or-later
// One look at a song: decoded once in this process (FFmpeg's libraries) and measured
// (libebur128 for loudness, FFTW for the chroma of the best part). Results are kept
// in the user's cache folder per input, so a second look is instant.
#pragma once

#include "convert/measure/bestpart.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace pelloran {

constexpr int kPeaksPerSecond = 20;   // waveform and energy steps (50 ms)
constexpr int kBlocksPerSecond = 10;  // loudness and chroma steps (100 ms)

// Loudness as a meter reads it: integrated (EBU R128 gating) and true peak.
struct FileLoudness {
    std::optional<double> lufs;          // none: silence, or shorter than 400 ms
    std::optional<double> truePeakDbtp;  // none: silence
};

// A section of the song as the one-channel result will hold it (the downmix the
// encoder makes, its DC offset removed): its integrated loudness, with any fades
// applied, and its highest sample.
struct SectionLoudness {
    std::optional<double> lufs;    // none: silence, or shorter than 400 ms
    std::optional<double> peakDb;  // dBFS; none: silence
};

struct SongAnalysis {
    int sampleRate = 0;  // the rate the song was measured at: its own
    qint64 frames = 0;   // samples at sampleRate
    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0.0; }
    // The file as it is, on its own channels, as ITU-R BS.1770 meters read it. Its
    // true peak is measured only when asked for (the figure costs more than the
    // rest of the measuring together).
    FileLoudness whole;
    bool fileFiguresMeasured = false;
    // The one-channel downmix the result is made of:
    QVector<float> peaks;          // the highest |sample| per 50 ms (the waveform)
    QVector<float> energy;         // the mean square per 50 ms
    QVector<float> blockLoudness;  // K-weighted loudness of each 100 ms (LUFS, -inf silent)
    QVector<quint8> chroma;        // kChromaBins per 100 ms

    // [start, start + length) of the one-channel result, to 100 ms, with a fade-in
    // over its first `fadeIn` seconds and a fade-out over its last `fadeOut`.
    SectionLoudness section(double start, double length, double fadeIn = 0,
                            double fadeOut = 0) const;
    SongSpan bestPart(double length) const;
    QVector<SongSuggestion> suggestions(double length) const;
    // Whether the arrays fit the length (a sound cache entry, a complete analysis).
    bool consistent() const;
};

struct AnalysisResult {
    std::optional<SongAnalysis> analysis;
    QString error;  // why there is no analysis (empty when cancelled)
    bool cancelled = false;
    bool fromCache = false;
};

// How far a running analysis has got: the share of the song decoded (0 to 1, by
// its header's length; none when the header gives none) and the waveform so far.
struct AnalysisProgress {
    std::optional<double> fraction;
    QVector<float> peaks;
};

// A running analysis gives up when the decoder gets nothing from the file for this
// long.
constexpr int kAnalysisStallMs = 60000;

// Decodes `path` in this process and measures it, blocking (for worker threads and
// the terminal program; never the window's thread). A set `cancel` flag ends it at
// the decoder's next packet, or while it waits for the file, and gives a cancelled
// result. With `useCache`, an entry for the unchanged file is taken from the cache
// and a new result is stored there. `progress`, when given, is called from the
// working thread now and then with how far it has got.
// With `fileFigures`, the whole file's loudness and true peak are measured too
// without it does not do).
using AnalysisProgressCallback = std::function<void(const AnalysisProgress&)>;
struct AnalysisOptions {
    const std::atomic<bool>* cancel = nullptr;
    bool useCache = true;
    bool fileFigures = false;
    AnalysisProgressCallback progress;
};
AnalysisResult analyseFile(const QString& path, const AnalysisOptions& options = {});

// The integrated loudness and true peak of a whole file on its own channels, as a
// meter reads it (for checking a result as it was written). A set `cancel` ends it.
struct FileMeasurement {
    FileLoudness loudness;
    QString error;  // why there is none
    bool cancelled = false;
};
FileMeasurement measureFile(const QString& path, const std::atomic<bool>* cancel = nullptr);

// Runs analyseFile on the background pool (core/background.h) and says how far it
// has got and when it is done. Deleting it never waits: a running analysis is
// cancelled (at the decoder's next packet) and its work ends on its own (see
// endAfterBackgroundWork before the program ends).
class AnalysisJob : public QObject {
    Q_OBJECT
public:
    // With `fileFigures`, the whole file's loudness and true peak are measured too.
    explicit AnalysisJob(const QString& path, bool fileFigures = false, QObject* parent = nullptr);
    ~AnalysisJob() override;

    QString path() const;
    void start();
    void cancel();
    bool isRunning() const { return running_; }
    // Valid once finished() was emitted.
    const AnalysisResult& result() const;
    // How far it has got (see progressed()).
    AnalysisProgress progress() const;

Q_SIGNALS:
    // More of the song was decoded (at most ten times a second).
    void progressed();
    void finished();

private:
    // What the work on the pool uses: it outlives the job when the job goes first.
    struct Work;
    std::shared_ptr<Work> work_;
    bool running_ = false;
    bool started_ = false;
    QTimer* progressTimer_ = nullptr;
    int progressSeen_ = 0;
};

}  // namespace pelloran
