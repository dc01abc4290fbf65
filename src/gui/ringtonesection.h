// SPDX-License-Identifier: GPL-3.0-or-later
// The song's waveform a section (convert/run/sectionrequest.h) is picked from, and how
// times in it are written.
#pragma once

#include "convert/run/sectionrequest.h"
#include "convert/run/songtime.h"

#include <QVector>

namespace pelloran {

// The whole song as peaks (0..1), `peaksPerSecond` of them per second of audio, and
// the loudness heard over the same steps (their RMS, 0..1; may be missing).
struct RingtoneWaveform {
    double seconds = 0;
    QVector<float> peaks;
    QVector<float> rms;
    double peaksPerSecond = 20;
};

}  // namespace pelloran
