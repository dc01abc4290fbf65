// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the window with its Ringtone group showing the second song's waveform and
// section, zoomed in around the section so that the ruler reads in seconds,
// offscreen, for the README.
//   ringtone OUTPUT_FILE SONG...   (run by docs/screenshots.sh)
#include "core/modalui.h"
#include "gui/filelistview.h"
#include "gui/mainwindow.h"
#include "gui/qtmodalui.h"
#include "gui/ringtonegroup.h"
#include "gui/waveformview.h"
#include "windowcontrol.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

using pelloran::testing::control;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelloran"));
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() < 3) {
        return 2;
    }
    const QString out = args.first();
    const QStringList songs = args.mid(1);
    pelloran::QtModalUi dialogs(nullptr);
    pelloran::setModalUi(&dialogs);
    pelloran::MainWindow window;
    dialogs.setOwner(&window);
    control<QCheckBox>(window, "Cut to 40 seconds (iPhone ringtone limit)")->setChecked(true);
    control<QCheckBox>(window, "Even out loudness")->setChecked(true);
    control<QLineEdit>(window, "Output folder")->setText(QStringLiteral("/home/me/Ringtones/"));
    for (const QString& song : songs) {
        control<pelloran::FileListView>(window, "Files to convert")->AddEntry(song);
    }
    control<pelloran::FileListView>(window, "Files to convert")->SelectEntry(1);
    window.show();

    // Once the song is analysed and drawn.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (control<pelloran::RingtoneGroup>(window, "Ringtone")->hasWaveform() &&
            !control<pelloran::RingtoneGroup>(window, "Ringtone")->isAnalysing()) {
            poll.stop();
            pelloran::WaveformView* view = control<pelloran::WaveformView>(window, "waveform");
            const pelloran::RingtoneSection section = view->section();
            view->setSecondsPerPixel(1.6 * section.length / view->width());
            view->scrollTo(section.start - section.length * 0.3);
            QApplication::exit(window.grab().save(out) ? 0 : 1);
        }
    });
    poll.start(100);
    QTimer::singleShot(120000, &app, [] { QApplication::exit(3); });
    const int rc = QApplication::exec();
    pelloran::setModalUi(nullptr);
    return rc;
}
