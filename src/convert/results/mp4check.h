// SPDX-License-Identifier: GPL-3.0-or-later
// What a finished encode must be before it may replace anything: a complete MP4
// file holding one AAC audio stream. Told from the file's boxes alone, without
// decoding a sample, so it costs a few reads even for a long song.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pelloran {

struct Mp4Audit {
    // Empty for a usable file; otherwise what is wrong, worded to follow
    // "the result " ("is cut short", "holds no audio" ...).
    QString problem;
    // The playing length the file declares, when it declares one.
    std::optional<double> seconds;
    // The audio track's sample rate (its sample entry's, else its media timescale,
    // which is the sample rate in the files ffmpeg writes), when it gives one.
    std::optional<int> sampleRate;
    bool ok() const { return problem.isEmpty(); }
};

// Returns up to `length` bytes from `offset` (fewer at the end of the data).
using ByteReader = std::function<QByteArray(qint64 offset, qint64 length)>;

// Checks data of `size` bytes: boxes that tile it exactly, an ftyp box first, a
// moov box whose one audio track (handler "soun") is AAC ("mp4a" with an AAC object
// type), has samples, and points at data inside the file; no other tracks but
// chapters.
Mp4Audit auditMp4(qint64 size, const ByteReader& read);
Mp4Audit auditMp4(const QByteArray& bytes);
// The same for a file; one that cannot be read "cannot be read back".
Mp4Audit auditMp4File(const QString& path);

}  // namespace pelloran
