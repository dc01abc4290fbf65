// SPDX-License-Identifier: GPL-3.0-or-later
// Beats with aubio, bar lines and passage starts from the song's loudness and chroma.
#include "convert/measure/beats.h"

#include "convert/measure/bestpart.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace pelloran {

namespace {

constexpr int kTrackingRate = 11025;
constexpr unsigned kWindow = 512;  // about 46 ms at the tracking rate
constexpr unsigned kHop = 128;     // about 12 ms
constexpr int kBeatsPerBar = 4;
constexpr int kLeastBeats = 8;
constexpr double kEnergyStep = 0.05;  // seconds per energy value
// A change this strong (a jump of about 3 dB, or clearly other harmony) opens a
// passage; weaker ones are the bars of one.
constexpr double kStandsOut = 1.0;
constexpr double kJumpScaleDb = 3.0;
// Bars this alike in chroma hold the same chord.
constexpr double kSameHarmony = 0.8;

double meanEnergy(const QVector<float>& energy, double from, double to) {
    const int a = std::max(0, int(std::floor(from / kEnergyStep)));
    const int b = std::min<int>(int(energy.size()), int(std::ceil(to / kEnergyStep)));
    double sum = 0;
    for (int i = a; i < b; ++i) {
        sum += energy[i];
    }
    return b > a ? sum / (b - a) : 0.0;
}

std::array<double, kChromaBins> meanChroma(const QVector<quint8>& chroma, double from, double to) {
    std::array<double, kChromaBins> v{};
    const int frames = int(chroma.size() / kChromaBins);
    const int a = std::max(0, int(std::floor(from / kChromaFrameSeconds)));
    const int b = std::min(frames, int(std::ceil(to / kChromaFrameSeconds)));
    for (int f = a; f < b; ++f) {
        for (int c = 0; c < kChromaBins; ++c) {
            v[size_t(c)] += chroma[f * kChromaBins + c];
        }
    }
    return v;
}

// How alike two chroma are, each with its mean taken away (what drums and noise add
// to every pitch class): 1 for the same harmony, down to -1; 1 when either is flat.
double likeness(std::array<double, kChromaBins> a, std::array<double, kChromaBins> b) {
    double meanA = 0;
    double meanB = 0;
    for (int c = 0; c < kChromaBins; ++c) {
        meanA += a[size_t(c)] / kChromaBins;
        meanB += b[size_t(c)] / kChromaBins;
    }
    double dot = 0;
    double na = 0;
    double nb = 0;
    for (int c = 0; c < kChromaBins; ++c) {
        const double x = a[size_t(c)] - meanA;
        const double y = b[size_t(c)] - meanB;
        dot += x * y;
        na += x * x;
        nb += y * y;
    }
    return na > 0 && nb > 0 ? dot / std::sqrt(na * nb) : 1.0;
}

// How much changes at `t`: the loudness jump (in steps of kJumpScaleDb) and the
// harmony's change (0 to 1) between `span` seconds before it
// and `span` after it.
double changeAt(const QVector<float>& energy, const QVector<quint8>& chroma, double t,
                double span) {
    const double before = meanEnergy(energy, t - span, t);
    const double after = meanEnergy(energy, t, t + span);
    const double jump =
        before > 0 && after > 0 ? std::max(0.0, 10.0 * std::log10(after / before)) : 0.0;
    const double other =
        (1.0 - likeness(meanChroma(chroma, t - span, t), meanChroma(chroma, t, t + span))) / 2;
    return jump / kJumpScaleDb + other;
}

double median(QVector<double> values) {
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

struct BeatTracker::Aubio {
    aubio_tempo_t* tempo = nullptr;
    fvec_t* in = nullptr;
    fvec_t* out = nullptr;
    uint_t filled = 0;
    ~Aubio() {
        QMutexLocker lock(&fftwPlanMutex());
        if (tempo) {
            del_aubio_tempo(tempo);
        }
        if (in) {
            del_fvec(in);
        }
        if (out) {
            del_fvec(out);
        }
    }
};

BeatTracker::BeatTracker(int sampleRate)
    : aubio_(std::make_unique<Aubio>()), factor_(std::max(1, sampleRate / kTrackingRate)) {
    const int rate = sampleRate / factor_;
    if (rate <= 0) {
        return;
    }
    QMutexLocker lock(&fftwPlanMutex());  // aubio plans its FFTs with FFTW
    aubio_->tempo = new_aubio_tempo("default", kWindow, kHop, uint_t(rate));
    aubio_->in = new_fvec(kHop);
    aubio_->out = new_fvec(1);
}

BeatTracker::~BeatTracker() = default;

void BeatTracker::add(const float* mono, qsizetype count) {
    Aubio& a = *aubio_;
    if (!a.tempo || !a.in || !a.out) {
        return;
    }
    for (qsizetype i = 0; i < count; ++i) {
        sum_ += mono[i];
        if (++phase_ < factor_) {
            continue;
        }
        a.in->data[a.filled++] = sum_ / float(factor_);
        sum_ = 0;
        phase_ = 0;
        if (a.filled == kHop) {
            a.filled = 0;
            aubio_tempo_do(a.tempo, a.in, a.out);
            if (a.out->data[0] != 0) {
                beats_ << double(aubio_tempo_get_last_s(a.tempo));
            }
        }
    }
}

double BeatTracker::bpm() const {
    return aubio_->tempo ? double(aubio_tempo_get_bpm(aubio_->tempo)) : 0.0;
}

BeatGrid beatGrid(const QVector<double>& found, double bpm, const QVector<float>& energy,
                  const QVector<quint8>& chroma, double seconds) {
    BeatGrid grid;
    QVector<double> beats;
    for (const double b : found) {
        if (std::isfinite(b) && b >= 0 && b <= seconds && (beats.isEmpty() || b > beats.last())) {
            beats << b;
        }
    }
    if (beats.size() < kLeastBeats) {
        return grid;
    }
    QVector<double> gaps;
    for (int i = 1; i < beats.size(); ++i) {
        gaps << beats[i] - beats[i - 1];
    }
    const double period = median(gaps);
    if (!(period > 0.2 && period < 2.0)) {  // 30 to 300 beats a minute
        return grid;
    }
    // The tracker settles after a few seconds: the beats before it, at its pace.
    QVector<double> earlier;
    for (double t = beats.first() - period; t > -period / 4; t -= period) {
        earlier.prepend(std::max(0.0, t));
    }
    grid.beats = earlier + beats;
    grid.bpm = std::isfinite(bpm) && bpm > 0 ? bpm : 60.0 / period;
    // Of the four ways to group the beats into bars, the one whose bar lines change
    // most.
    const double span = kBeatsPerBar * period / 2;
    int phase = 0;
    double strongest = -1;
    for (int p = 0; p < kBeatsPerBar; ++p) {
        double change = 0;
        for (int i = p; i < grid.beats.size(); i += kBeatsPerBar) {
            change += changeAt(energy, chroma, grid.beats[i], span);
        }
        if (change > strongest) {
            strongest = change;
            phase = p;
        }
    }
    for (int i = phase; i < grid.beats.size(); i += kBeatsPerBar) {
        grid.bars << grid.beats[i];
    }
    return grid;
}

double nearestBar(const BeatGrid& grid, double t) {
    if (grid.bars.isEmpty() || !(grid.bpm > 0)) {
        return t;
    }
    const auto after = std::lower_bound(grid.bars.cbegin(), grid.bars.cend(), t);
    double nearest = after == grid.bars.cend() ? grid.bars.last() : *after;
    if (after != grid.bars.cbegin() && std::abs(*(after - 1) - t) < std::abs(nearest - t)) {
        nearest = *(after - 1);
    }
    return std::abs(nearest - t) <= kBeatsPerBar * 60.0 / grid.bpm / 2 ? nearest : t;
}

std::optional<double> openingBar(const BeatGrid& grid, const QVector<float>& energy,
                                 const QVector<quint8>& chroma, double start, double before,
                                 std::optional<double> like) {
    if (grid.bars.isEmpty() || !(grid.bpm > 0)) {
        return std::nullopt;
    }
    const double beat = 60.0 / grid.bpm;
    const double bar = kBeatsPerBar * beat;
    std::optional<double> best;
    double strongest = kStandsOut;
    for (const double line : grid.bars) {
        if (line < start - before || line > start + beat) {
            continue;
        }
        if (like && likeness(meanChroma(chroma, line, line + bar),
                             meanChroma(chroma, *like, *like + bar)) < kSameHarmony) {
            continue;
        }
        const double change = changeAt(energy, chroma, line, bar);
        if (change >= strongest) {
            strongest = change;
            best = line;
        }
    }
    return best;
}

}  // namespace pelloran
