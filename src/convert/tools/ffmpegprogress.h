// SPDX-License-Identifier: GPL-3.0-or-later
// ffmpeg's progress report ("-progress pipe:1") read as it comes: how much of the
// input the encoder has read, and whether it finished.
#pragma once

#include <QByteArray>

#include <optional>

namespace pelloran {

// What the encoder's progress report ("-progress pipe:1") said so far: how much of
// the input it has read and converted, and whether it finished.
struct EncoderProgress {
    std::optional<double> seconds;  // "out_time_us"/"out_time"; none before the first
    bool ended = false;             // "progress=end"
    QByteArray pending;             // a line not yet complete
};
// Takes more of the report; true when the seconds advanced.
bool readEncoderProgress(EncoderProgress& progress, const QByteArray& more);

}  // namespace pelloran
