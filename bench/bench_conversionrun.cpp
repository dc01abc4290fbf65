// SPDX-License-Identifier: GPL-3.0-or-later
// Converts every file named on the command line through the window's conversion
// run ("Start Converting"), with scripted dialogs, and prints the run's wall time.
//   bench_conversionrun [--jobs N] OUTPUT_FOLDER FILE...
#include "gui/filelistview.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

using pelloran::testing::control;

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    args.removeFirst();
    int jobs = 0;
    if (args.size() >= 2 && args[0] == QLatin1String("--jobs")) {
        jobs = args[1].toInt();
        args.remove(0, 2);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_conversionrun [--jobs N] OUTPUT_FOLDER FILE...\n");
        return 2;
    }
    pelloran::testing::WindowFixture fixture;
    pelloran::MainWindow& window = fixture.open();
    window.setEncoderCount(jobs);
    control<QLineEdit>(window, "Output folder")->setText(args[0]);
    for (int i = 1; i < args.size(); ++i) {
        control<pelloran::FileListView>(window, "Files to convert")->AddEntry(args[i]);
    }
    QElapsedTimer timer;
    timer.start();
    if (!fixture.convert(3600 * 1000)) {
        std::fprintf(stderr, "the run did not end\n");
        return 1;
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const QStringList shown = fixture.ui.messages();
    // One end box, every file converted (it goes on to say where the results are).
    if (shown.size() != 1 || !shown[0].startsWith(QStringLiteral("Done.")) ||
        shown[0].contains(QStringLiteral("could not be converted"))) {
        std::fprintf(stderr, "unexpected result: %s\n", qPrintable(shown.join(QLatin1Char('|'))));
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
