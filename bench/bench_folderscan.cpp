// SPDX-License-Identifier: GPL-3.0-or-later
// Scans a folder tree into the list exactly as "Add All MP3 File(s) In Folder"
// does (extension "*"), with scripted dialogs; prints the scan's wall time, the
// number of entries and the peak resident memory.
//   bench_folderscan FOLDER
#include "gui/filelistview.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTest>

#include <cstdio>

using pelloran::testing::control;

namespace {
long peakResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}
// Counts the list's paint events: the window repaints while the scan runs.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
    int count = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_folderscan FOLDER\n");
        return 2;
    }
    pelloran::testing::WindowFixture fixture;
    pelloran::MainWindow& window = fixture.open();
    if (!qEnvironmentVariableIsSet("BENCH_HIDDEN")) {
        window.show();
    }
    fixture.ui.inputs.enqueue(QStringLiteral("*"));
    fixture.ui.folders.enqueue(args[1]);
    PaintCounter paints;
    control<pelloran::FileListView>(window, "Files to convert")
        ->viewport()
        ->installEventFilter(&paints);
    QElapsedTimer timer;
    timer.start();
    window.addFolder();
    // The scan runs on its own thread; the window's event loop goes on meanwhile.
    while (window.isScanning()) {
        QTest::qWait(1);
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    control<pelloran::FileListView>(window, "Files to convert")
        ->viewport()
        ->removeEventFilter(&paints);
    std::printf("%.3f %d %ld %d\n", seconds,
                control<pelloran::FileListView>(window, "Files to convert")->EntryCount(),
                peakResidentKb(), paints.count);
    return 0;
}
