// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the window, as the window program closes it: the program's own window with
// the songs given in its list, the first one selected, left idle for a second once
// its analysis is done and nothing runs (or, with --analysing, closed while the
// first song is still being analysed); then the window is closed as its close
// button does. Prints the wall-clock time of the close (seconds since the epoch) on
// standard output, and on standard error how long the steps of the program's end
// took; bench/window_close.sh takes the time from the close to the end of the process.
//   bench_windowclose [--analysing] SONG...
#include "core/background.h"
#include "core/modalui.h"
#include "gui/filelistview.h"
#include "gui/mainwindow.h"
#include "gui/qtmodalui.h"
#include "gui/ringtoneeditor.h"
#include "gui/ringtonegroup.h"
#include "windowcontrol.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using pelloran::testing::control;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelloran"));
    QStringList songs = QApplication::arguments().mid(1);
    const bool duringAnalysis = !songs.isEmpty() && songs.first() == QLatin1String("--analysing");
    if (duringAnalysis) {
        songs.removeFirst();
    }
    pelloran::QtModalUi dialogs(nullptr);
    pelloran::setModalUi(&dialogs);
    QElapsedTimer clock;
    int rc = 0;
    {
        pelloran::MainWindow window;
        dialogs.setOwner(&window);
        window.show();
        window.addPaths(songs);
        bool selected = false;
        QTimer settle;
        settle.setSingleShot(true);
        QObject::connect(&settle, &QTimer::timeout, &window, [&] {
            std::printf("%.6f\n", double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
            std::fflush(stdout);
            clock.start();
            window.close();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &window, [&] {
            if (!selected &&
                control<pelloran::FileListView>(window, "Files to convert")->EntryCount() ==
                    songs.size() &&
                !songs.isEmpty()) {
                control<pelloran::FileListView>(window, "Files to convert")->SelectEntry(1);
                selected = true;
            }
            if (duringAnalysis) {
                if (window.editor()->isAnalysing() &&
                    !control<pelloran::RingtoneGroup>(window, "Ringtone")->hasWaveform()) {
                    poll.stop();
                    settle.start(300);  // well into the analysis
                }
                return;
            }
            const bool idle = !window.isScanning() && !window.editor()->isAnalysing() &&
                              (songs.isEmpty() ||
                               control<pelloran::RingtoneGroup>(window, "Ringtone")->hasWaveform());
            if (idle && !settle.isActive()) {
                poll.stop();
                settle.start(1000);  // idle for a second
            }
        });
        poll.start(50);
        QTimer::singleShot(120000, &app, [] { QApplication::exit(3); });
        rc = QApplication::exec();
        std::fprintf(stderr, "event loop ended: %.3f s\n", double(clock.nsecsElapsed()) / 1e9);
        dialogs.setOwner(nullptr);
    }
    std::fprintf(stderr, "window gone: %.3f s\n", double(clock.nsecsElapsed()) / 1e9);
    pelloran::setModalUi(nullptr);
    rc = pelloran::endAfterBackgroundWork(rc);
    std::fprintf(stderr, "background work ended: %.3f s\n", double(clock.nsecsElapsed()) / 1e9);
    return rc;
}
