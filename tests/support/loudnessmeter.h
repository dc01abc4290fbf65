// SPDX-License-Identifier: GPL-3.0-or-later
// ffmpeg's own EBU R128 meter, for checking what the program measures and writes
// against a meter that is not the program's.
#pragma once

#include <QString>

#include <optional>

namespace pelloran::testing {

struct MeterReading {
    std::optional<double> lufs;  // none: below the gate (ffmpeg reads -70.0 and less)
    std::optional<double> truePeakDbtp;
    bool ok = false;  // ffmpeg ran and printed its summary
};

// `-af [filter,]ebur128=peak=true` over the whole file, or `seconds` from `start`.
MeterReading ffmpegMeter(const QString& path, const QString& filter = QString(), double start = 0,
                         double seconds = 0);

}  // namespace pelloran::testing
