// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the window under a virtual display and saves what the screen shows: the
// window with files in its list, during a run, and the box at the end of the run.
//   grab OUTPUT_FOLDER FILE...   (run by docs/screenshots.sh)
#include "core/modalui.h"
#include "gui/captionprogressbar.h"
#include "gui/mainwindow.h"
#include "gui/qtmodalui.h"
#include "windowcontrol.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using pelloran::testing::control;

namespace {

void saveScreen(const QString& file, QSize size) {
    QApplication::primaryScreen()->grabWindow(0).copy(QRect(QPoint(0, 0), size)).save(file);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelloran"));
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() < 2) {
        return 2;
    }
    const QString out = args.first();
    pelloran::QtModalUi dialogs(nullptr);
    pelloran::setModalUi(&dialogs);
    pelloran::MainWindow window;
    dialogs.setOwner(&window);
    window.move(0, 0);
    window.show();
    window.addPaths(args.mid(1));
    const QSize size = window.frameGeometry().size();

    QTimer::singleShot(1500, &window, [&] {
        saveScreen(out + QStringLiteral("/main-window.png"), size);
        control<QPushButton>(window, "startButton")->click();
    });
    // The run, once the bar says how long the rest will take.
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, &window, [&] {
        if (window.isConverting() && control<pelloran::CaptionProgressBar>(window, "Progress")
                                         ->caption()
                                         .endsWith(QLatin1String("left)"))) {
            during.stop();
            saveScreen(out + QStringLiteral("/run.png"), size);
        }
    });
    during.start(100);
    // The end box is modal; timers still fire while it is open.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || window.isConverting()) {
            return;
        }
        poll.stop();
        QTimer::singleShot(700, box, [&, box] {
            saveScreen(out + QStringLiteral("/end-box.png"), size);
            box->close();
            QTimer::singleShot(300, &app, &QApplication::quit);
        });
    });
    poll.start(200);
    QTimer::singleShot(300000, &app, [] { QApplication::exit(3); });
    const int rc = QApplication::exec();
    pelloran::setModalUi(nullptr);
    return rc;
}
