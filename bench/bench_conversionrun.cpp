// Converts every file named on the command line through the window's conversion
// run ("Start Converting"), with scripted dialogs, and prints the run's wall time.
//   bench_conversionrun OUTPUT_FOLDER FILE...
#include "gui/filelistview.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_conversionrun OUTPUT_FOLDER FILE...\n");
        return 2;
    }
    pelloran::testing::WindowFixture fixture;
    pelloran::MainWindow& window = fixture.open();
    window.outputFolderEdit->setText(args[1]);
    for (int i = 2; i < args.size(); ++i) {
        window.fileList->AddEntry(args[i]);
    }
    QElapsedTimer timer;
    timer.start();
    window.startConverting();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const QStringList shown = fixture.ui.messages();
    if (shown != QStringList{QStringLiteral("Done.")}) {
        std::fprintf(stderr, "unexpected result: %s\n", qPrintable(shown.join(QLatin1Char('|'))));
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
