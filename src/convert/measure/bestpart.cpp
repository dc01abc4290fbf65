// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the best part: chroma with FFTW, self-similarity, the most repeated passage.
#include "convert/measure/bestpart.h"

#include <QMutex>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pelloran {

namespace {

constexpr int kWindow = kChromaWindow;
// Pitches from C2 to about C8 count; below that the spectrum is too coarse to tell
// neighbouring notes apart.
constexpr double kLowestHz = 63.0;
constexpr double kHighestHz = 4200.0;
// A frame quieter than this (mean power per bin) is taken as silence.
constexpr double kSilentPower = 1e-9;

}  // namespace

QMutex& fftwPlanMutex() {
    static QMutex mutex;
    return mutex;
}

struct ChromaExtractor::Fft {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    Fft() {
        QMutexLocker lock(&fftwPlanMutex());
        in = fftwf_alloc_real(kWindow);
        out = fftwf_alloc_complex(kWindow / 2 + 1);
        plan = fftwf_plan_dft_r2c_1d(kWindow, in, out, FFTW_ESTIMATE);
    }
    ~Fft() {
        QMutexLocker lock(&fftwPlanMutex());
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
};

ChromaExtractor::ChromaExtractor(int sampleRate)
    : hop_(std::max(1, sampleRate / 10)), ring_(kWindow, 0.0f), fft_(std::make_unique<Fft>()) {
    window_.resize(kWindow);
    for (int i = 0; i < kWindow; ++i) {
        window_[i] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kWindow));
    }
    pitchClass_.fill(-1, kWindow / 2 + 1);
    for (int k = 1; k <= kWindow / 2; ++k) {
        const double hz = double(k) * sampleRate / kWindow;
        if (hz >= kLowestHz && hz <= kHighestHz) {
            const long midi = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
            pitchClass_[k] = int(((midi % 12) + 12) % 12);
        }
    }
}

ChromaExtractor::~ChromaExtractor() = default;

void ChromaExtractor::add(const float* samples, qsizetype count) {
    // In runs that end at a frame or at the ring's end, copied as a block.
    float* ring = ring_.data();
    while (count > 0) {
        const qsizetype take = std::min({count, qsizetype(hop_) - pending_, kWindow - ringPos_});
        std::copy(samples, samples + take, ring + ringPos_);
        ringPos_ = (ringPos_ + take) % kWindow;
        pending_ += take;
        samples += take;
        count -= take;
        if (pending_ == hop_) {
            takeFrame();
        }
    }
}

void ChromaExtractor::prime(const float* samples, qsizetype count) {
    const qsizetype from = std::max<qsizetype>(0, count - kWindow);
    float* ring = ring_.data();
    for (qsizetype i = from; i < count; ++i) {
        ring[ringPos_] = samples[i];
        ringPos_ = (ringPos_ + 1) % kWindow;
    }
}

void ChromaExtractor::finish() {
    if (pending_ > 0) {
        takeFrame();
    }
}

void ChromaExtractor::takeFrame() {
    pending_ = 0;
    // The ring from its oldest sample on, then from its start.
    const float* ring = ring_.constData();
    const float* window = window_.constData();
    const qsizetype older = kWindow - ringPos_;
    for (qsizetype i = 0; i < older; ++i) {
        fft_->in[i] = ring[ringPos_ + i] * window[i];
    }
    for (qsizetype i = older; i < kWindow; ++i) {
        fft_->in[i] = ring[i - older] * window[i];
    }
    fftwf_execute(fft_->plan);
    double chroma[kChromaBins] = {};
    double total = 0;
    const int* pitchClass = pitchClass_.constData();
    for (int k = 1; k <= kWindow / 2; ++k) {
        const double power =
            double(fft_->out[k][0]) * fft_->out[k][0] + double(fft_->out[k][1]) * fft_->out[k][1];
        total += power;
        if (pitchClass[k] >= 0) {
            chroma[pitchClass[k]] += power;
        }
    }
    const double strongest = *std::max_element(chroma, chroma + kChromaBins);
    // The FFT's scale grows with the window: compare the power per bin.
    const bool silent = total / (kWindow / 2) < kSilentPower * kWindow || strongest <= 0;
    for (double c : chroma) {
        // A square root keeps weaker notes of a chord in view.
        frames_ << quint8(silent ? 0 : std::lround(255.0 * std::sqrt(c / strongest)));
    }
}

namespace {

// Matches whose mean similarity is below this are no repeats.
constexpr double kRepeatThreshold = 0.8;
// The passage compared is at most this long: a chorus is rarely shorter.
constexpr double kProbeSeconds = 8.0;
constexpr int kMaxSegments = 1200;
constexpr double kEnergySeconds = 0.05;
// Less than this much repetition (in matches of full strength) is none.
constexpr double kLeastRepeats = 0.05;
constexpr int kMostRepeats = 8;
constexpr double kNearlyBest = 0.98;
constexpr double kSameLoudness = 0.977;  // 0.1 dB
constexpr float kClearlyQuieter = 0.5f;  // 3 dB

double meanEnergy(const QVector<double>& prefix, int from, int to) {
    to = std::min<int>(to, int(prefix.size()) - 1);
    from = std::clamp(from, 0, to);
    return to > from ? (prefix[to] - prefix[from]) / (to - from) : 0.0;
}

// Moves a start to the quietest local minimum of the energy (per 50 ms) within a
// second of it, the nearest of equals, never past `latest`. Only a clearly quieter
// moment moves it: a steady sound keeps its start.
double quietStart(const QVector<float>& energy, double start, double latest) {
    const int centre = int(std::lround(start / kEnergySeconds));
    const int reach = int(std::lround(1.0 / kEnergySeconds));
    const int last =
        std::min<int>(int(std::floor(latest / kEnergySeconds + 1e-9)), int(energy.size()) - 1);
    if (centre < 0 || centre > last) {
        return start;
    }
    // The song's own beginning is as good a start as any.
    if (centre == 0) {
        return start;
    }
    // The quietest within 100 ms either way: a dip, not a point on a slope.
    const auto localMinimum = [&](int i) {
        for (int j = std::max(0, i - 2); j <= std::min<int>(int(energy.size()) - 1, i + 2); ++j) {
            if (energy[j] < energy[i]) {
                return false;
            }
        }
        return true;
    };
    int best = centre;
    for (int d = 1; d <= reach; ++d) {
        for (const int i : {centre - d, centre + d}) {
            if (i >= 0 && i <= last && localMinimum(i) &&
                energy[i] < energy[best] * (best == centre ? kClearlyQuieter : 1.0f)) {
                best = i;
            }
        }
    }
    return best == centre ? start : best * kEnergySeconds;
}

// How far before a found start its passage may begin: a repeat may be matched well
// into it (at least four bars).
constexpr double kLookBackSeconds = 12.0;

// A start on the grid as the window shows and takes it (tenths of a second): at most
// a little late (the downbeat's attack is kept), else early.
double onShownGrid(double t) {
    constexpr double kShown = 0.1;
    constexpr double kLateAtMost = 0.02;
    return std::max(0.0, std::floor((t + kLateAtMost) / kShown) * kShown);
}

// Where a section found at `start` begins: with a beat, on the bar line that opens
// its passage (not in the middle of its first bar); else on the quietest moment
// near it. Never after `latest`.
double placeStart(const SongFeatures& song, double start, double latest) {
    const BeatGrid& grid = song.grid;
    if (!grid.bars.isEmpty() && grid.bpm > 0) {
        const double bar = 4 * 60.0 / grid.bpm;
        const double placed =
            openingBar(grid, song.energy, song.chroma, start, std::max(kLookBackSeconds, 4 * bar))
                .value_or(nearestBar(grid, start));
        if (onShownGrid(placed) <= latest + 1e-9) {
            return onShownGrid(placed);
        }
        // Too late for the whole length: the last bar line that leaves room for it.
        for (auto it = grid.bars.crbegin(); it != grid.bars.crend(); ++it) {
            if (onShownGrid(*it) <= latest + 1e-9 && *it >= latest - bar) {
                return onShownGrid(*it);
            }
        }
    }
    return quietStart(song.energy, start, latest);
}

struct Place {
    int segment;
    double score;         // relative to the best part's
    bool ofBest = false;  // another time the best part's own passage comes
};

// The places to suggest after the best part at segment `best`, in the order they
// are taken: first the other times its passage comes, then each further repeated
// passage (the highest scoring first) with each time it comes. None starts within
// a section's length (at least a probe, at most two) of another, and a passage
// that only continues one taken already (its places all shifted alike by less
// than the section's length) is no new passage.
template <typename RepeatsAt>
QVector<Place> otherPlaces(int best, const QVector<double>& score, int probe, double lengthSegments,
                           const RepeatsAt& repeatsAt) {
    const double bestScore = score[best];
    QVector<int> places{best};
    QVector<QVector<int>> passages;
    QVector<Place> out;
    // Sections that start this close are as good as one: the section's length, at
    // least a probe and at most two.
    const double apart = std::clamp(lengthSegments, double(probe), 2.0 * probe);
    const auto taken = [&](int t) {
        return std::any_of(places.cbegin(), places.cend(),
                           [&](int u) { return std::abs(t - u) < apart; });
    };
    const auto occurrences = [&](int s) {
        QVector<int> all;
        repeatsAt(s, &all);
        all << s;
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto continues = [&](const QVector<int>& a) {
        for (const QVector<int>& b : passages) {
            if (a.size() != b.size()) {
                continue;
            }
            const int shift = a[0] - b[0];
            bool alike = shift != 0 && std::abs(shift) < lengthSegments;
            for (int i = 1; alike && i < a.size(); ++i) {
                alike = std::abs(a[i] - b[i] - shift) <= 1;
            }
            if (alike) {
                return true;
            }
        }
        return false;
    };
    const auto relative = [&](int s) { return std::clamp(score[s] / bestScore, 0.0, 1.0); };
    const auto takePassage = [&](const QVector<int>& all, bool ofBest) {
        passages << all;
        // In the song's order: where a passage repeats within itself, its beginning
        // comes first.
        for (const int t : all) {
            if (out.size() + 1 >= kMostSuggestions * 2) {
                break;
            }
            if (!taken(t)) {
                places << t;
                out.append({t, relative(t), ofBest});
            }
        }
    };
    takePassage(occurrences(best), true);
    // Later places may be dropped (too near the end): a few more are kept at hand.
    QVector<bool> seen(score.size(), false);
    while (out.size() + 1 < kMostSuggestions * 2) {
        int next = -1;
        for (int s = 0; s < score.size(); ++s) {
            if (!seen[s] && score[s] > kLeastRepeats && !taken(s) &&
                (next < 0 || score[s] > score[next])) {
                next = s;
            }
        }
        if (next < 0) {
            break;
        }
        seen[next] = true;
        const QVector<int> all = occurrences(next);
        if (!continues(all)) {
            takePassage(all, false);
        }
    }
    return out;
}

}  // namespace

QVector<SongSuggestion> suggestedParts(const SongFeatures& song, double length) {
    const double seconds = std::isfinite(song.seconds) ? std::max(0.0, song.seconds) : 0.0;
    if (!std::isfinite(length) || length <= 0) {
        return {};
    }
    length = std::min(length, seconds);
    if (length <= 0) {
        return {};
    }
    const double latest = seconds - length;
    if (latest < kEnergySeconds) {
        return {{0, length, 1.0}};
    }
    QVector<double> energyPrefix(song.energy.size() + 1, 0.0);
    for (int i = 0; i < song.energy.size(); ++i) {
        energyPrefix[i + 1] = energyPrefix[i] + double(song.energy[i]);
    }

    // Segments of whole chroma frames, at least half a second, few enough for the
    // similarity matrix to stay small.
    const int chromaFrames = int(song.chroma.size() / kChromaBins);
    const int perSegment = std::max(5, int(std::ceil(double(chromaFrames) / kMaxSegments)));
    const double segSeconds = perSegment * kChromaFrameSeconds;
    const int n = chromaFrames / perSegment;
    const int probe = std::max(1, int(std::lround(std::min(length, kProbeSeconds) / segSeconds)));
    const int lastStart = std::min(n - probe, int(std::floor(latest / segSeconds + 1e-9)));
    // Later passages are suggested too, shortened to the song's end.
    const int lastPassage = n - probe;

    QVector<double> score;
    double bestScore = 0;
    int best = -1;
    QVector<Place> others;
    if (lastStart >= 0) {
        // Each segment's mean chroma with its own mean taken away, at unit length:
        // the dot product of two is their correlation, near 0 for a flat (noisy or
        // silent) spectrum.
        QVector<float> z(n * kChromaBins, 0.0f);
        for (int s = 0; s < n; ++s) {
            double v[kChromaBins] = {};
            for (int f = s * perSegment; f < (s + 1) * perSegment; ++f) {
                for (int b = 0; b < kChromaBins; ++b) {
                    v[b] += song.chroma[f * kChromaBins + b];
                }
            }
            double mean = 0;
            for (double x : v) {
                mean += x / kChromaBins;
            }
            double norm = 0;
            for (double& x : v) {
                x -= mean;
                norm += x * x;
            }
            norm = std::sqrt(norm);
            // A nearly flat chroma says nothing about harmony.
            if (norm > 1e-3 * perSegment * 255.0) {
                for (int b = 0; b < kChromaBins; ++b) {
                    z[s * kChromaBins + b] = float(v[b] / norm);
                }
            }
        }
        const auto similarity = [&](int i, int j) {
            double dot = 0;
            for (int b = 0; b < kChromaBins; ++b) {
                dot += double(z[i * kChromaBins + b]) * z[j * kChromaBins + b];
            }
            return std::max(0.0, dot);
        };
        // match[d][s]: how alike the passages of `probe` segments at s and s + d are.
        QVector<QVector<float>> match(n);
        for (int d = probe; d < n; ++d) {
            QVector<double> prefix(n - d + 1, 0.0);
            for (int i = 0; i + d < n; ++i) {
                prefix[i + 1] = prefix[i] + similarity(i, i + d);
            }
            match[d].resize(std::max(0, n - d - probe + 1));
            for (int s = 0; s < match[d].size(); ++s) {
                match[d][s] = float((prefix[s + probe] - prefix[s]) / probe);
            }
        }
        // Window loudness, to favour loud passages.
        QVector<double> windowDb(lastPassage + 1);
        double loudest = -1e300;
        const int energyPerSegment = int(std::lround(segSeconds / kEnergySeconds));
        for (int s = 0; s <= lastPassage; ++s) {
            const double e =
                meanEnergy(energyPrefix, s * energyPerSegment, (s + probe) * energyPerSegment);
            windowDb[s] = 10.0 * std::log10(e + 1e-12);
            if (s <= lastStart) {
                loudest = std::max(loudest, windowDb[s]);
            }
        }
        // The other places the passage at s occurs, none overlapping another.
        const auto repeatsAt = [&](int s, QVector<int>* taken) {
            double repeats = 0;
            for (int round = 0; round < kMostRepeats; ++round) {
                int where = -1;
                double strongest = kRepeatThreshold;
                for (int t = 0; t + probe <= n; ++t) {
                    const int d = std::abs(t - s);
                    if (d < probe) {
                        continue;
                    }
                    bool clear = true;
                    for (const int u : *taken) {
                        clear = clear && std::abs(t - u) >= probe;
                    }
                    const double m = t > s ? match[d][s] : match[d][t];
                    if (clear && m > strongest) {
                        strongest = m;
                        where = t;
                    }
                }
                if (where < 0) {
                    break;
                }
                *taken << where;
                repeats += (strongest - kRepeatThreshold) / (1.0 - kRepeatThreshold);
            }
            return repeats;
        };
        score.fill(0.0, lastPassage + 1);
        for (int s = 0; s <= lastPassage; ++s) {
            QVector<int> taken;
            const double weight = std::pow(10.0, (windowDb[s] - loudest) / 10.0);
            score[s] = repeatsAt(s, &taken) * weight;
            if (s <= lastStart) {
                bestScore = std::max(bestScore, score[s]);
            }
        }
        // The earliest of the (nearly) best: a steady sound starts at its beginning.
        for (int s = 0; s <= lastStart && bestScore > kLeastRepeats; ++s) {
            if (score[s] >= kNearlyBest * bestScore) {
                best = s;
                break;
            }
        }
        if (best >= 0) {
            others = otherPlaces(best, score, probe, length / segSeconds, repeatsAt);
        }
    }

    double start = 0;
    if (best >= 0 && bestScore > kLeastRepeats) {
        start = best * segSeconds;
    } else {
        // Nothing repeats: the loudest passage of the whole length.
        const int window = std::max(1, int(std::lround(length / kEnergySeconds)));
        const int last = int(std::floor(latest / kEnergySeconds + 1e-9));
        QVector<double> e(last + 1);
        for (int i = 0; i <= last; ++i) {
            e[i] = meanEnergy(energyPrefix, i, i + window);
        }
        const double loudest = last >= 0 ? *std::max_element(e.begin(), e.end()) : 0.0;
        // The earliest of those within a tenth of a dB of the loudest.
        for (int i = 0; i <= last; ++i) {
            if (e[i] >= loudest * kSameLoudness) {
                start = i * kEnergySeconds;
                break;
            }
        }
    }
    start = std::clamp(placeStart(song, start, latest), 0.0, latest);
    QVector<SongSuggestion> out{{start, length, 1.0}};
    if (best < 0 || bestScore <= kLeastRepeats) {
        return out;
    }
    // The best part's passage comes again as it came: each repeat starts as far from
    // where it was matched as the best part does, on its own bar line.
    const bool onGrid = !song.grid.bars.isEmpty();
    const double shift = start - best * segSeconds;
    QVector<bool> ofBest{true};
    for (const Place& place : others) {
        double from = place.segment * segSeconds;
        const bool repeat = onGrid && place.ofBest;
        if (repeat) {
            // Where it opens as the best part does: near where its match puts it, else
            // a few bars before the match; without a change that stands out, as far
            // from its match as the best part is (a chorus played twice in a row opens
            // with no change).
            const double bar = 4 * 60.0 / song.grid.bpm;
            const double expected = from + shift;
            std::optional<double> opening =
                openingBar(song.grid, song.energy, song.chroma, expected + bar, 2 * bar, start);
            if (!opening) {
                opening = openingBar(song.grid, song.energy, song.chroma, from,
                                     std::max(kLookBackSeconds, 4 * bar), start);
            }
            from = onShownGrid(opening.value_or(nearestBar(song.grid, expected)));
        }
        double span = length;
        if (from > latest) {
            // A late passage gets what is left of the song, when that is at least half
            // the length.
            const double shortest = length / 2;
            if (seconds - from < shortest) {
                continue;
            }
            from = std::clamp(repeat ? from : placeStart(song, from, seconds - shortest), 0.0,
                              seconds - shortest);
            span = seconds - from;
        } else if (!repeat) {
            from = std::clamp(placeStart(song, from, latest), 0.0, latest);
        }
        const bool again = std::any_of(out.cbegin(), out.cend(), [&](const SongSuggestion& o) {
            return std::abs(o.start - from) < kEnergySeconds;
        });
        if (!again) {
            out.append({from, span, place.score});
            ofBest << place.ofBest;
        }
        if (out.size() == kMostSuggestions) {
            break;
        }
    }
    // The best part first, then the other times its passage comes, in the song's
    // order, then the other passages ranked by score.
    QVector<int> order(out.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin() + 1, order.end(), [&](int a, int b) {
        if (ofBest[a] != ofBest[b]) {
            return bool(ofBest[a]);
        }
        return ofBest[a] ? out[a].start < out[b].start : out[a].score > out[b].score;
    });
    QVector<SongSuggestion> ranked;
    for (const int i : order) {
        ranked << out[i];
    }
    return ranked;
}

SongSpan bestPart(const SongFeatures& song, double length) {
    const QVector<SongSuggestion> parts = suggestedParts(song, length);
    return parts.isEmpty() ? SongSpan{0, 0} : SongSpan{parts[0].start, parts[0].length};
}

}  // namespace pelloran
