// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis a ringtone needs (decoded in this process and measured for sections:
// waveform, loudness of the one-channel result, chroma; nothing taken from the
// cache), and the same with the file's own figures (loudness and true peak, as
// --analyse measures them), each against ffmpeg decoding the same file
// (`ffmpeg -nostdin -i FILE -f null -`, in a session of its own as the program's
// children are). Runs alternate in order; prints each pair and the median ratios
// (target for the analysis a ringtone needs: at most 1.0); then the time the best
// part and the suggestions take to work out of the analysis.
//   bench_analysis FILE [RUNS]
#include "convert/measure/analysis.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace pelloran;

namespace {

std::optional<SongAnalysis> kept;

double analyse(const QString& path, bool fileFigures) {
    AnalysisOptions options;
    options.useCache = false;
    options.fileFigures = fileFigures;
    QElapsedTimer clock;
    clock.start();
    const AnalysisResult r = analyseFile(path, options);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!r.analysis) {
        std::fprintf(stderr, "the analysis failed: %s\n", qPrintable(r.error));
        std::exit(1);
    }
    kept = r.analysis;
    return seconds;
}

double decode(const QString& path) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("setsid"),
            {QStringLiteral("ffmpeg"), QStringLiteral("-nostdin"), QStringLiteral("-i"), path,
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    p.waitForFinished(-1);
    return double(clock.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_analysis FILE [RUNS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> sections;
    std::vector<double> figures;
    for (int r = 1; r <= runs; ++r) {
        double a = 0, f = 0, d = 0;
        if (r % 2) {
            a = analyse(path, false);
            d = decode(path);
            f = analyse(path, true);
        } else {
            f = analyse(path, true);
            d = decode(path);
            a = analyse(path, false);
        }
        sections.push_back(a / d);
        figures.push_back(f / d);
        std::printf(
            "run %d: analysis %.3f s, with the file's own figures %.3f s, ffmpeg -f null "
            "%.3f s\n",
            r, a, f, d);
    }
    std::printf(
        "median ratio, the analysis a ringtone needs / decode: %.3f (target: at most "
        "1.0)\n",
        median(sections));
    std::printf("median ratio, with the file's loudness and true peak / decode: %.3f\n",
                median(figures));
    // The window places the best part and marks the suggestions on its own thread
    // when a song is shown.
    std::vector<double> best;
    std::vector<double> suggested;
    for (int r = 1; r <= runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        const SongSpan span = kept->bestPart(40);
        best.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        const QVector<SongSuggestion> parts = kept->suggestions(40);
        suggested.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (r == 1) {
            std::printf("best part %.2f s; %lld suggestions\n", span.start,
                        static_cast<long long>(parts.size()));
        }
    }
    std::printf("median time, best part of 40 s: %.1f ms; the suggestions: %.1f ms\n", median(best),
                median(suggested));
    return 0;
}
