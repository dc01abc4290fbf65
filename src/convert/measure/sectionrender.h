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

}  // namespace pelloran
