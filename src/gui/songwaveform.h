// SPDX-License-Identifier: GPL-3.0-or-later
// The whole song's waveform, as the Ringtone group draws it and a section is picked
// from it.
#pragma once

#include <QVector>

namespace pelloran {

// The whole song as peaks (0..1), `peaksPerSecond` of them per second of audio, and
// the loudness heard over the same steps (their RMS, 0..1; may be missing).
struct SongWaveform {
    double seconds = 0;
    QVector<float> peaks;
    QVector<float> rms;
    double peaksPerSecond = 20;
};

}  // namespace pelloran
