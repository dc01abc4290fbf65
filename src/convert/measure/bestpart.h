// SPDX-License-Identifier: GPL-3.0-or-later
// The part of a song a person would pick as a ringtone: its chorus, found as the
// most repeated loud passage in the self-similarity of its chroma (the strength of
// the twelve pitch classes over time); the loudest passage when nothing repeats.
#pragma once

#include "convert/measure/beats.h"

#include <QMutex>
#include <QVector>
#include <QtGlobal>

#include <memory>

namespace pelloran {

// Chroma frames: twelve pitch-class strengths (C, C#, ... B; 0 to 255, the
// strongest of a frame 255, all 0 in silence) every 100 ms, from the spectrum of
// the last 8192 samples (FFTW).
constexpr int kChromaBins = 12;
constexpr int kChromaWindow = 8192;
constexpr double kChromaFrameSeconds = 0.1;

// FFTW's planner is not thread-safe, and several analyses run at once: every plan
// made or destroyed in this process (aubio's too) is made under this lock.
QMutex& fftwPlanMutex();

class ChromaExtractor {
public:
    // Frames are taken every `sampleRate / 10` samples.
    explicit ChromaExtractor(int sampleRate);
    ~ChromaExtractor();
    ChromaExtractor(const ChromaExtractor&) = delete;
    ChromaExtractor& operator=(const ChromaExtractor&) = delete;

    // Mono samples in order; a frame is appended to frames() at every step.
    void add(const float* samples, qsizetype count);
    // Samples that come before the first step (the end of what an extractor of the
    // preceding samples saw): they fill the window without taking a frame.
    void prime(const float* samples, qsizetype count);
    // Appends a frame for a last step cut short (when samples wait for one).
    void finish();
    const QVector<quint8>& frames() const { return frames_; }

private:
    struct Fft;
    void takeFrame();

    int hop_;
    qsizetype pending_ = 0;  // samples since the last frame
    QVector<float> ring_;    // the last window of samples, oldest at ringPos_
    qsizetype ringPos_ = 0;
    QVector<int> pitchClass_;  // per FFT bin: 0-11, or -1 when outside the range used
    QVector<float> window_;
    std::unique_ptr<Fft> fft_;
    QVector<quint8> frames_;
};

// What the pick looks at.
struct SongFeatures {
    double seconds = 0;
    QVector<float> energy;   // mean square of the samples per 50 ms
    QVector<quint8> chroma;  // kChromaBins per 100 ms frame
    BeatGrid grid;           // none: starts are placed on quiet moments
};

struct SongSpan {
    double start = 0;
    double length = 0;
};

// A section to offer: where it starts, how long it is, and how good a ringtone it
// should make next to the best part (1 for the best part, down to 0).
struct SongSuggestion {
    double start = 0;
    double length = 0;
    double score = 0;
};

constexpr int kMostSuggestions = 5;

// Up to kMostSuggestions sections of `length` seconds, best first: the best part
// (as bestPart gives it), then the other times its passage comes and each further
// repeated passage each time it comes, ranked by how often and how loudly it
// repeats. Each starts as bestPart's does; a passage too late
// for the whole length is offered up to the song's end when that leaves at least
// half of it. A song without repeats has the best part only; no length, none.
QVector<SongSuggestion> suggestedParts(const SongFeatures& song, double length);

// The suggested section of `length` seconds (clamped to the song; a song no longer
// than that gives all of it from 0). With a beat, it starts on the bar line that
// opens the passage found (the strongest change of loudness and harmony up to a
// few bars before where the repeat was matched); without one, on the quietest 50 ms
// within a second of the found start. It always leaves room for the whole length.
SongSpan bestPart(const SongFeatures& song, double length);

}  // namespace pelloran
