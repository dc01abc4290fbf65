// SPDX-License-Identifier: GPL-3.0-or-later
// One look at a song: decoded once in this process (FFmpeg's libraries) and measured
// (libebur128 for loudness, FFTW for the chroma of the best part). Results are kept
// in the user's cache folder per input, so a second look is instant.
#pragma once

#include "convert/measure/songanalysis.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <optional>

namespace pelloran {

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

// How often a running analysis says how far it has got.
constexpr int kAnalysisProgressMs = 100;

// Decodes `path` in this process and measures it, blocking (for worker threads and
// the terminal program; never the window's thread). A set `cancel` flag ends it at
// the decoder's next packet, or while it waits for the file, and gives a cancelled
// result. With `useCache`, an entry for the unchanged file is taken from the cache
// and a new result is stored there. `progress`, when given, is called from the
// working thread now and then with how far it has got.
// With `fileFigures`, the whole file's loudness and true peak are measured too
// (which an analysis without it does not do).
using AnalysisProgressCallback = std::function<void(const AnalysisProgress&)>;
struct AnalysisOptions {
    const std::atomic<bool>* cancel = nullptr;
    bool useCache = true;
    bool fileFigures = false;
    int lowestRate = 0;  // see AudioDecoder::setLowestRate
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

}  // namespace pelloran
