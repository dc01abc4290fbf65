// SPDX-License-Identifier: GPL-3.0-or-later
// A section as the encoder is given it, made in this process and metered: the song
// decoded here from the section's start, through the very filter chain the encoder
// runs (FFmpeg's filter library, so the samples are ffmpeg's own), and measured as
// meters read a result.
#pragma once

#include "convert/measure/songanalysis.h"

#include <QString>

#include <atomic>
#include <optional>

namespace pelloran {

struct RenderedLoudness {
    FileLoudness loudness;  // integrated, and true peak found at 48 kHz or more
    QString error;          // why there is none
    bool cancelled = false;
};

// `path` from `start` seconds for `length` (none: to its end), through `chain` (an
// ffmpeg audio filter chain as "-af" takes it; empty: the samples as decoded), with
// the loudness and true peak of what comes out. A set `cancel` ends it.
RenderedLoudness measureRendered(const QString& path, double start, std::optional<double> length,
                                 const QString& chain, const std::atomic<bool>* cancel = nullptr);

// The true peak of the file at `path` when it passes `floorDbtp`; none when it does
// not, or when the file cannot be read. Its samples are looked at first, and a file
// whose highest sample lies kInterSampleRiseDb or more under the floor is not
// oversampled: no result of an encoder rises that far between its samples (a tone
// just under the encoders' low-pass, 17 kHz at 44.1 kHz, rises 9 dB at the worst).
constexpr double kInterSampleRiseDb = 10.0;
std::optional<double> truePeakAbove(const QString& path, double floorDbtp,
                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace pelloran
