// SPDX-License-Identifier: GPL-3.0-or-later
#include "songfixtures.h"

#include "mp3fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <cmath>
#include <random>

namespace pelloran::testing {

namespace {

// Used both to synthesize the samples and as ffmpeg's -ar for the raw input, so the two always
// agree.
constexpr int kRate = 44100;

struct PartSound {
    QList<QList<int>> chords;  // MIDI notes
    double level;              // peak amplitude of a chord
};

PartSound soundOf(Part part) {
    switch (part) {
        case Part::Intro:  // D minor, E minor
            return {{{50, 53, 57}, {52, 55, 59}}, 0.12};
        case Part::Verse:  // C, A minor, F, G
            return {{{48, 52, 55}, {45, 48, 52}, {53, 57, 60}, {55, 59, 62}}, 0.18};
        case Part::Chorus:  // D, A, B minor, G (with its seventh)
            return {{{50, 54, 57}, {57, 61, 64}, {47, 50, 54}, {55, 59, 62, 65}}, 0.3};
        case Part::Bridge:  // E flat, B flat, A flat, F minor: louder, played once
            return {{{51, 55, 58}, {58, 62, 65}, {56, 60, 63}, {53, 56, 60}}, 0.5};
        case Part::Outro:  // F minor, C
            return {{{53, 56, 60}, {48, 52, 55}}, 0.1};
    }
    // Reached only for a value outside the enum's cases.
    return {};
}

double hz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

}  // namespace

// A running sum of the section lengths. Sections of 8, 16 and 16 s start at 0, 8 and 24.
QList<double> SongLayout::starts() const {
    QList<double> out;
    double t = 0;
    for (const SongSection& s : sections) {
        out << t;
        t += s.seconds;
    }
    return out;
}

QList<double> SongLayout::startsOf(Part part) const {
    QList<double> out;
    const QList<double> all = starts();
    // Indexes starts() in step with sections, so a part that occurs twice yields both of its
    // starts.
    for (int i = 0; i < sections.size(); ++i) {
        if (sections[i].part == part) {
            out << all[i];
        }
    }
    return out;
}

double SongLayout::seconds() const {
    double t = 0;
    for (const SongSection& s : sections) {
        t += s.seconds;
    }
    return t;
}

bool makeSong(const QString& path, const SongLayout& layout) {
    QVector<float> samples;
    // The fixed seed makes the noise, and so the file and its measured figures, the same on every
    // run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // At 120 bpm a beat is 0.5 s and a chord lasts a bar of 2 s. With no tempo, the layout's
    // chordSeconds is used and there are no drums.
    const double beatSeconds = layout.bpm > 0 ? 60.0 / layout.bpm : 0.0;
    const double chordSeconds = layout.bpm > 0 ? 4 * beatSeconds : layout.chordSeconds;
    for (const SongSection& section : layout.sections) {
        const PartSound sound = soundOf(section.part);
        const int chordSamples = int(chordSeconds * kRate);
        // i restarts at 0 for each section, so every section begins on its first chord and on a
        // downbeat. Fractional samples are dropped.
        const int total = int(section.seconds * kRate);
        for (int i = 0; i < total; ++i) {
            // With 2 s chords (88200 samples), sample 200000 falls in chord 2, which wraps to
            // chord 0 for a two-chord part.
            const int chordIndex = i / chordSamples;
            const QList<int>& chord = sound.chords[chordIndex % sound.chords.size()];
            const double t = double(i % chordSamples) / kRate;
            // Struck, decaying, and let go just before the next chord.
            const double attack = std::min(1.0, t / 0.02);
            // Ramps to zero over the last 80 ms of each chord, so chord changes do not click.
            const double release = std::min(1.0, (chordSeconds - t) / 0.08);
            const double envelope = attack * std::exp(-0.6 * t) * std::max(0.0, release);
            double v = 0;
            for (const int note : chord) {
                const double f = hz(note);
                for (int h = 1; h <= 3; ++h) {
                    // Adds three harmonics per note, weighted 1, 1/4 and 1/9.
                    v += std::sin(2.0 * M_PI * f * h * t) / (h * h);
                }
            }
            // Dividing by the note count keeps a four-note chord no louder than a three-note one
            // at the same level.
            v *= sound.level * envelope / double(chord.size());
            if (beatSeconds > 0) {
                // Kick on one and three, snare on two and four, hats on the eighths.
                const double at = double(i) / kRate;
                // A kick is a sine that starts at 110 Hz and falls toward 50 Hz as it decays.
                // Beats are counted from the section start.
                const int beat = int(at / beatSeconds);
                const double tb = at - beat * beatSeconds;
                const double th = std::fmod(at, beatSeconds / 2);
                if (beat % 2 == 0) {
                    v += sound.level * 1.5 * std::exp(-tb * 20) *
                         std::sin(2.0 * M_PI * (50 + 60 * std::exp(-tb * 30)) * tb);
                } else {
                    v += sound.level * 0.7 * noise(random) * std::exp(-tb * 30);
                }
                // th is the time since the last half beat, so the hat sounds on every eighth.
                v += sound.level * 0.15 * noise(random) * std::exp(-th * 150);
            }
            // The quiet noise bed plays throughout, with or without drums.
            v += 0.01 * noise(random);
            samples << float(v);
        }
    }
    // The scratch folder and its raw file go when the function returns, after ffmpeg has read
    // them.
    QTemporaryDir scratch;
    const QString raw = scratch.filePath(QStringLiteral("song.f32"));
    QFile out(raw);
    // A short write counts as a failure, as does failing to open the file.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(samples.constData()),
                  qint64(samples.size() * sizeof(float))) !=
            qint64(samples.size() * sizeof(float))) {
        return false;
    }
    out.close();
    // ffmpeg reads the headerless mono float samples and copies them to two channels, so both
    // channels are alike.
    return runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "f32le", "-ar",
                                              QString::number(kRate), "-ac", "1", "-i", raw, "-ac",
                                              "2", "-c:a", "libmp3lame", "-b:a", "128k", path}) ==
           0;
}

bool makeWav(const QString& path, const QString& source, double seconds, const QString& filter) {
    QStringList args{"-nostdin", "-v", "error", "-y", "-f",
                     "lavfi",    "-i", source,  "-t", QString::number(seconds)};
    // The filter is optional; -af is passed only when one is given.
    if (!filter.isEmpty()) {
        args << "-af" << filter;
    }
    args << "-ac"
         << "1"
         << "-c:a"
         << "pcm_f32le" << path;
    return runTool(QStringLiteral("ffmpeg"), args) == 0;
}

}  // namespace pelloran::testing
