// SPDX-License-Identifier: GPL-3.0-or-later
// The part of a song that becomes the ringtone, the song's waveform it is picked from,
// and the rules that keep a section inside its song.
#pragma once

#include "convert/ringtonelimit.h"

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

// All in seconds: where the ringtone starts in the song, how long it is, and how long
// it fades in at its start and out at its end.
struct RingtoneSection {
    double start = 0;
    double length = kRingtoneLimitSeconds;
    double fadeIn = 0;
    double fadeOut = kDefaultFadeOutSeconds;
};

bool operator==(const RingtoneSection& a, const RingtoneSection& b);
inline bool operator!=(const RingtoneSection& a, const RingtoneSection& b) {
    return !(a == b);
}

// iPhone ringtones may be at most 40 seconds long.
constexpr double kDefaultMaximumRingtoneLength = kRingtoneLimitSeconds;
// No section is shorter than this, unless the song itself is.
constexpr double kMinimumRingtoneLength = 1.0;

// The section made to fit: the start inside the song (at the latest where a shortest
// section still fits), the length at most `maximumLength` and what is left of the song
// after the start, each fade at most the length. `songSeconds` <= 0 means the length
// of the song is not known: then only the start, the maximum and the fades are kept.
// Values that are not numbers count as 0 (start, fades) or the maximum (length).
RingtoneSection clampSection(RingtoneSection section, double songSeconds,
                             double maximumLength = kDefaultMaximumRingtoneLength);

// "m:ss.s" (75.25 -> "1:15.3"); from an hour on "h:mm:ss.s".
QString formatSongTime(double seconds);
// Seconds from "75", "75.5", "1:15", "1:15.5" or "1:02:03"; nothing for anything else
// (negative values, seconds fields of 60 or more, letters, empty text).
std::optional<double> parseSongTime(const QString& text);

}  // namespace pelloran

Q_DECLARE_METATYPE(pelloran::RingtoneSection)
