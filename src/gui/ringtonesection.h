// SPDX-License-Identifier: GPL-3.0-or-later
// The song's waveform a section (convert/sectionrequest.h) is picked from, and how
// times in it are written.
#pragma once

#include "convert/sectionrequest.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <optional>

namespace pelloran {

// The whole song as peaks (0..1), `peaksPerSecond` of them per second of audio, and
// the loudness heard over the same steps (their RMS, 0..1; may be missing).
struct RingtoneWaveform {
    double seconds = 0;
    QVector<float> peaks;
    QVector<float> rms;
    double peaksPerSecond = 20;
};

// "m:ss.s" (75.25 -> "1:15.3"); from an hour on "h:mm:ss.s".
QString formatSongTime(double seconds);
// Seconds from "75", "75.5", "1:15", "1:15.5" or "1:02:03"; nothing for anything else
// (negative values, seconds fields of 60 or more, letters, empty text).
std::optional<double> parseSongTime(const QString& text);

}  // namespace pelloran
