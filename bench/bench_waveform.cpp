// SPDX-License-Identifier: GPL-3.0-or-later
// The window (offscreen) with one song in its list: the entry is selected and the
// time is taken to the first waveform drawn (the peaks decoded so far painted) and
// to the whole waveform drawn (the analysis finished). Each run has a window and an
// empty analysis cache of its own ($XDG_CACHE_HOME in a temporary folder). Prints
// each run and the medians (targets: first picture within 0.3 s, whole within 0.8 s).
//   bench_waveform SONG [RUNS]
#include "gui/filelistview.h"
#include "gui/ringtonegroup.h"
#include "gui/waveformview.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using pelloran::testing::control;

namespace {

// Notes when the view paints the waveform so far and the whole waveform.
class PaintWatch : public QObject {
public:
    PaintWatch(pelloran::WaveformView* view, const QElapsedTimer& clock)
        : view_(view), clock_(clock) {
        view->installEventFilter(this);
    }
    double firstMs = -1;
    double wholeMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::Paint && clock_.isValid()) {
            const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
            if (firstMs < 0 && (!view_->peaksSoFar().isEmpty() || view_->hasWaveform())) {
                firstMs = now;
            }
            if (wholeMs < 0 && view_->hasWaveform()) {
                wholeMs = now;
                // The paint goes on first; then the run is over.
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return false;
    }

private:
    pelloran::WaveformView* view_;
    const QElapsedTimer& clock_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_waveform SONG [RUNS]\n");
        return 2;
    }
    const QString song = QFileInfo(args[1]).absoluteFilePath();
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    std::vector<double> firsts;
    std::vector<double> wholes;
    for (int run = 1; run <= runs; ++run) {
        QTemporaryDir cache;
        pelloran::testing::WindowFixture fixture;
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        pelloran::MainWindow& window = fixture.open();
        control<pelloran::FileListView>(window, "Files to convert")->AddEntry(song);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            std::fprintf(stderr, "the window was not shown\n");
            return 1;
        }
        // The window's own start-up work is over before the clock starts.
        QTest::qWait(300);
        QElapsedTimer clock;
        PaintWatch watch(control<pelloran::WaveformView>(window, "waveform"), clock);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &app, &QCoreApplication::quit);
        limit.start(120000);
        clock.start();
        control<pelloran::FileListView>(window, "Files to convert")->SelectEntry(1);
        QApplication::exec();
        if (watch.wholeMs < 0) {
            std::fprintf(
                stderr, "run %d: no waveform (%s)\n", run,
                qPrintable(control<pelloran::WaveformView>(window, "waveform")->message()));
            return 1;
        }
        firsts.push_back(watch.firstMs / 1000);
        wholes.push_back(watch.wholeMs / 1000);
        std::printf("run %d: first picture %.3f s, whole waveform %.3f s\n", run, firsts.back(),
                    wholes.back());
        std::fflush(stdout);
    }
    std::printf(
        "median: first picture %.3f s (target: at most 0.3), whole waveform %.3f s (target: "
        "at most 0.8)\n",
        median(firsts), median(wholes));
    return 0;
}
