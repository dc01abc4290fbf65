// SPDX-License-Identifier: GPL-3.0-or-later
// Presses "Start Converting" on a long list, with scripted dialogs, and prints how
// long it took until "Stop Converting" could be pressed and until the end box came,
// in seconds, then the number of entries:
//   bench_startstop stop FOLDER    every file under FOLDER; Stop as soon as offered
//   bench_startstop alone FILE N   FILE listed N times; the run is left to end
//   bench_startstop screen FOLDER  every file under FOLDER, in the window the display
//                                  gives (run it under xvfb-run): how long until the
//                                  button is painted reading "Stop Converting", and the
//                                  longest the window's event loop was busy in the
//                                  five seconds after the click (the run set up and
//                                  started on the way); then Stop
// Results are saved beside the original files.
#include "gui/filelistview.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

using pelloran::testing::control;

namespace {

QStringList filesUnder(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << it.next();
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Notes when the button is painted reading "Stop Converting".
class PaintWatch : public QObject {
public:
    PaintWatch(QPushButton* button, const QElapsedTimer& clock) : button_(button), clock_(clock) {}
    double paintedStop = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && event->type() == QEvent::Paint && paintedStop < 0 &&
            button_->text() == QLatin1String("Stop Converting")) {
            paintedStop = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
        }
        return false;
    }

private:
    QPushButton* button_;
    const QElapsedTimer& clock_;
};

constexpr double kWatchSeconds = 5.0;

int onScreen(const QString& folder) {
    const QStringList entries = filesUnder(folder);
    pelloran::testing::WindowFixture fixture;
    pelloran::MainWindow& window = fixture.open();
    window.show();
    control<QRadioButton>(window, "Save results in folder of original file")->click();
    control<pelloran::FileListView>(window, "Files to convert")->AddEntries(entries);
    auto* start = control<QPushButton>(window, "startButton");
    QElapsedTimer clock;
    PaintWatch paints(start, clock);
    start->installEventFilter(&paints);
    // A tick every 5 ms: the longest gap between two is the longest the event loop
    // could not answer the user.
    double lastTick = -1;
    double longestBusy = 0;
    QTimer ticks;
    ticks.setInterval(5);
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, &window, [&] {
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (lastTick >= 0 && now - lastTick > longestBusy) {
            longestBusy = now - lastTick;
            std::fprintf(stderr, "busy %.3f s until %.3f s\n", longestBusy, now);
        }
        lastTick = now;
        if (now >= kWatchSeconds) {
            ticks.stop();
            window.stopConverting();
        }
    });
    QTimer ended;
    ended.setInterval(10);
    QObject::connect(&ended, &QTimer::timeout, &window, [&] {
        if (!fixture.ui.shown.isEmpty()) {
            QCoreApplication::quit();
        }
    });
    // Shown and idle first, as a user finds it.
    QTimer::singleShot(500, &window, [&] {
        clock.start();
        lastTick = 0;
        ticks.start();
        ended.start();
        QTest::mouseClick(start, Qt::LeftButton);
    });
    QTimer::singleShot(3600 * 1000, &window, [] { QCoreApplication::exit(1); });
    if (QApplication::exec() != 0) {
        std::fprintf(stderr, "the run did not end\n");
        return 1;
    }
    std::printf("%.3f %.3f %lld\n", paints.paintedStop, longestBusy,
                static_cast<long long>(entries.size()));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool screen = argc == 3 && std::strcmp(argv[1], "screen") == 0;
    if (!screen) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (screen) {
        return onScreen(args[2]);
    }
    const bool stop = args.size() == 3 && args[1] == QLatin1String("stop");
    const bool alone = args.size() == 4 && args[1] == QLatin1String("alone");
    if (!stop && !alone) {
        std::fprintf(stderr, "usage: bench_startstop stop FOLDER | alone FILE N\n");
        return 2;
    }
    QStringList entries;
    if (stop) {
        entries = filesUnder(args[2]);
    } else {
        for (int i = args[3].toInt(); i > 0; --i) {
            entries << args[2];
        }
    }
    pelloran::testing::WindowFixture fixture;
    pelloran::MainWindow& window = fixture.open();
    if (!qEnvironmentVariableIsSet("BENCH_HIDDEN")) {
        window.show();
    }
    control<QRadioButton>(window, "Save results in folder of original file")->click();
    control<pelloran::FileListView>(window, "Files to convert")->AddEntries(entries);

    QElapsedTimer clock;
    double offered = -1;
    double ended = -1;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (offered < 0 && control<QPushButton>(window, "startButton")->isEnabled() &&
            control<QPushButton>(window, "startButton")->text() ==
                QLatin1String("Stop Converting")) {
            offered = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            if (stop) {
                window.stopConverting();
            }
        }
        if (!fixture.ui.shown.isEmpty()) {
            ended = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            watch.stop();
            QCoreApplication::quit();
        }
    });
    // Gives up after an hour.
    QTimer::singleShot(3600 * 1000, &app, [] { QCoreApplication::exit(1); });
    watch.start();
    clock.start();
    QTest::mouseClick(control<QPushButton>(window, "startButton"), Qt::LeftButton);
    if (QApplication::exec() != 0) {
        std::fprintf(stderr, "the run did not end\n");
        return 1;
    }
    const QString box = fixture.ui.shown.first().text;
    std::fprintf(stderr, "%s\n", qPrintable(box.section(QLatin1Char('\n'), 0, 2)));
    if (!box.startsWith(stop ? QLatin1String("Stopped.") : QLatin1String("Done."))) {
        return 1;
    }
    std::printf("%.3f %.3f %lld\n", offered, ended, static_cast<long long>(entries.size()));
    return 0;
}
