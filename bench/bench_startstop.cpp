// SPDX-License-Identifier: GPL-3.0-or-later
// Presses "Start Converting" on a long list, with scripted dialogs, and prints how
// long it took until "Stop Converting" could be pressed and until the end box came,
// in seconds, then the number of entries:
//   bench_startstop stop FOLDER    every file under FOLDER; Stop as soon as offered
//   bench_startstop alone FILE N   FILE listed N times; the run is left to end
// Results are saved beside the original files.
#include "gui/filelistview.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using pelloran::testing::control;

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const bool stop = args.size() == 3 && args[1] == QLatin1String("stop");
    const bool alone = args.size() == 4 && args[1] == QLatin1String("alone");
    if (!stop && !alone) {
        std::fprintf(stderr, "usage: bench_startstop stop FOLDER | alone FILE N\n");
        return 2;
    }
    QStringList entries;
    if (stop) {
        QDirIterator it(args[2], QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            entries << it.next();
        }
        std::sort(entries.begin(), entries.end());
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
