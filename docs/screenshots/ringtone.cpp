// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the window with its Ringtone group showing the first song's waveform, its
// section and the suggestions, zoomed in around the section so that the ruler reads
// in seconds, with "Play" a few seconds into the section, offscreen, for the README.
//   ringtone OUTPUT_FILE SONG...   (run by docs/screenshots.sh)
#include "core/modalui.h"
#include "gui/filelistview.h"
#include "gui/mainwindow.h"
#include "gui/qtmodalui.h"
#include "gui/ringtonegroup.h"
#include "gui/sectionplayer.h"
#include "gui/waveformview.h"
#include "windowcontrol.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

using pelloran::testing::control;

namespace {

// A sound output that takes everything and says it has played this far.
class PictureOutput : public pelloran::AudioOutput {
public:
    explicit PictureOutput(double playedSeconds) : played_(playedSeconds) {}
    bool available() const override { return true; }
    QString unavailableReason() const override { return {}; }
    QIODevice* start(const QAudioFormat&) override {
        stop();
        sink_.setBuffer(&bytes_);
        sink_.open(QIODevice::WriteOnly);
        return &sink_;
    }
    qint64 bytesFree() const override { return 1 << 16; }
    bool drained() const override { return false; }
    void stop() override { sink_.close(); }
    qint64 playedMicroseconds() const override { return qint64(played_ * 1e6); }

private:
    double played_;
    QByteArray bytes_;
    QBuffer sink_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelloran"));
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() < 3) {
        return 2;
    }
    const QString out = args.first();
    const QStringList songs = args.mid(1);
    pelloran::setSectionPlayerFactory([](QObject* parent) {
        return new pelloran::SectionPlayer(std::make_unique<PictureOutput>(9.0), parent);
    });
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

    // Once the song is analysed and drawn: zoomed in, then Play, then the picture
    // once the playhead has moved into the section.
    QTimer poll;
    bool playing = false;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        auto* group = control<pelloran::RingtoneGroup>(window, "Ringtone");
        auto* view = control<pelloran::WaveformView>(window, "waveform");
        if (!playing && group->hasWaveform() && !group->isAnalysing()) {
            const pelloran::SectionRequest section = view->section();
            const double length = section.length.value_or(40);
            view->setSecondsPerPixel(1.6 * length / view->width());
            view->scrollTo(section.start - length * 0.3);
            control<QPushButton>(window, "playButton")->click();
            playing = true;
        } else if (playing && view->playhead() && *view->playhead() > view->section().start + 8) {
            poll.stop();
            QApplication::exit(window.grab().save(out) ? 0 : 1);
        }
    });
    poll.start(100);
    QTimer::singleShot(120000, &app, [] { QApplication::exit(3); });
    const int rc = QApplication::exec();
    pelloran::setModalUi(nullptr);
    return rc;
}
