// SPDX-License-Identifier: GPL-3.0-or-later
// Songs with a known structure for the analysis tests: sections of chords (three
// tones with overtones, each chord struck and decaying) over a quiet noise bed, with
// drums when they have a tempo, encoded to MP3 with ffmpeg.
#pragma once

#include <QList>
#include <QString>

namespace pelloran::testing {

enum class Part { Intro, Verse, Chorus, Bridge, Outro };

struct SongSection {
    Part part;
    double seconds;
};

struct SongLayout {
    QString name;
    QList<SongSection> sections;
    double chordSeconds = 2.0;
    // With a tempo: a drum kit plays every beat (kick, snare, hats, louder with
    // the part), each section starts on a bar line, and the chords change every bar
    // (chordSeconds is then the bar's length).
    double bpm = 0;
    // Where each section starts, in order.
    QList<double> starts() const;
    QList<double> startsOf(Part part) const;
    double seconds() const;
};

// Writes the song as a 128 kbps stereo MP3 (both channels alike) at 44.1 kHz;
// false when ffmpeg fails.
bool makeSong(const QString& path, const SongLayout& layout);

// Writes `seconds` of a signal made by ffmpeg's lavfi source `source` (for example
// "sine=frequency=1000:sample_rate=48000") as a one-channel 32-bit float WAV file.
bool makeWav(const QString& path, const QString& source, double seconds,
             const QString& filter = QString());

}  // namespace pelloran::testing
