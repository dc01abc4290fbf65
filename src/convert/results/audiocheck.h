// SPDX-License-Identifier: GPL-3.0-or-later
// What a finished encode must be before it may replace anything, for each format:
// the right container holding one audio stream of the format's codec, readable to
// its end, and how long it plays. MP4 is told from its boxes (convert/results/mp4check.h);
// Ogg and MP3 are read packet by packet with FFmpeg's libraries, without decoding.
#pragma once

#include "convert/results/outputformat.h"

#include <QString>

#include <optional>

namespace pelloran {

struct ResultAudit {
    // Empty for a usable file; otherwise what is wrong, worded to follow
    // "the result " ("is not an Ogg file", "is cut short" ...).
    QString problem;
    // The playing length the file declares (or, where it declares none, that its
    // packets reach).
    std::optional<double> seconds;
    std::optional<int> sampleRate;
    // Samples in one of the codec's frames: the most a length may be off by a frame.
    int frameSamples = 1024;
    bool ok() const { return problem.isEmpty(); }
};

// Checks the file at `path` as a result of `format`. For Ogg and MP3: the
// container, exactly one stream, of one channel, Vorbis or MP3 audio, packets that
// read to the end without an error and reach the length the file declares.
ResultAudit auditResultFile(const QString& path, OutputFormat format);

}  // namespace pelloran
