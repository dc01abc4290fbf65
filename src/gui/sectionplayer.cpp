// SPDX-License-Identifier: GPL-3.0-or-later
// Playing a ringtone's section before it is made.
#include "gui/sectionplayer.h"

#include "convert/run/encodeargs.h"
#include "convert/tools/ffmpegerrors.h"
#include "convert/tools/process.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>

#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

// How often the output is topped up from what ffmpeg wrote (milliseconds).
constexpr int kFeedInterval = 20;

// Empty error output gives an empty string, so processFinished falls back to the exit-code
// message.
QString lastLine(const QByteArray& text) {
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QString()
                           : withoutFileScheme(QString::fromLocal8Bit(lines.last()).trimmed());
}

}  // namespace

DeviceAudioOutput::DeviceAudioOutput() = default;
DeviceAudioOutput::~DeviceAudioOutput() = default;

bool DeviceAudioOutput::available() const {
    return !QMediaDevices::defaultAudioOutput().isNull();
}

QString DeviceAudioOutput::unavailableReason() const {
    // A missing device takes precedence over any message stored by the last start().
    if (!available()) {
        return QObject::tr("No sound output device was found.");
    }
    return error_;
}

QIODevice* DeviceAudioOutput::start(const QAudioFormat& format) {
    // Any earlier sink is stopped first, so at most one sink is ever open.
    stop();
    error_.clear();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        return nullptr;
    }
    // The format is checked before any sink is made, so the message can name the rate that was
    // asked for.
    if (!device.isFormatSupported(format)) {
        error_ = QObject::tr("The sound output \"%1\" cannot play %2 Hz 16-bit sound.")
                     .arg(device.description())
                     .arg(format.sampleRate());
        return nullptr;
    }
    sink_ = std::make_unique<QAudioSink>(device, format);
    QIODevice* io = sink_->start();
    // A sink that failed is dropped. bytesFree then gives 0, drained gives true and
    // playedMicroseconds gives -1.
    if (!io || sink_->error() != QAudio::NoError) {
        error_ =
            QObject::tr("The sound output \"%1\" could not be opened.").arg(device.description());
        sink_.reset();
        return nullptr;
    }
    return io;
}

qint64 DeviceAudioOutput::bytesFree() const {
    return sink_ ? sink_->bytesFree() : 0;
}

bool DeviceAudioOutput::drained() const {
    // A sink in push mode goes idle when it has played everything it was given.
    return !sink_ || sink_->state() != QAudio::ActiveState;
}

qint64 DeviceAudioOutput::playedMicroseconds() const {
    return sink_ ? sink_->processedUSecs() : -1;
}

void DeviceAudioOutput::stop() {
    if (sink_) {
        sink_->stop();
        sink_.reset();
    }
}

SectionPlayer::SectionPlayer(QObject* parent)
    : SectionPlayer(std::make_unique<DeviceAudioOutput>(), parent) {}

SectionPlayer::SectionPlayer(std::unique_ptr<AudioOutput> output, QObject* parent)
    : QObject(parent), output_(std::move(output)) {
    feedTimer_.setInterval(kFeedInterval);
    connect(&feedTimer_, &QTimer::timeout, this, &SectionPlayer::feed);
    stallTimer_.setSingleShot(true);
    stallTimer_.setInterval(kDefaultStallTimeout);
    // The stall timer is single-shot and is restarted by every chunk that readOutput receives.
    // With the default of 15000 ms, the message says 15 seconds.
    connect(&stallTimer_, &QTimer::timeout, this, [this] {
        fail(tr("%1 wrote no sound for %2 seconds.")
                 .arg(programName_)
                 .arg(stallTimer_.interval() / 1000.0));
    });
}

SectionPlayer::~SectionPlayer() {
    endProcess();
    output_->stop();
}

void SectionPlayer::play(const QString& program, const QStringList& arguments, int sampleRate,
                         double songStart) {
    stop();
    sampleRate_ = sampleRate > 0 ? sampleRate : kDefaultSampleRate;
    // A non-finite start, such as NaN, counts as the song's beginning.
    songStart_ = std::isfinite(songStart) ? songStart : 0;
    written_ = 0;
    lastPosition_ = -1;
    if (!output_->available()) {
        fail(output_->unavailableReason());
        return;
    }
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    device_ = output_->start(format);
    if (!device_) {
        fail(output_->unavailableReason());
        return;
    }
    // All connections are made before start(), so that a failure to start is caught by the
    // errorOccurred handler below.
    programName_ = QFileInfo(program).fileName();
    processDone_ = false;
    errorTail_.clear();
    process_ = new QProcess(this);
    process_->setProgram(program);
    process_->setArguments(arguments);
    prepareChildProcess(*process_);
    connect(process_, &QProcess::readyReadStandardOutput, this, &SectionPlayer::readOutput);
    connect(process_, &QProcess::readyReadStandardError, this,
            [this] { keepErrorOutput(errorTail_, process_->readAllStandardError()); });
    // Only FailedToStart is handled here. A crash or a non-zero exit reaches processFinished
    // through finished instead.
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(
                tr("%1 could not be started: %2").arg(programName_, startFailureReason(*process_)));
        }
    });
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        processFinished(exitCode, status == QProcess::CrashExit);
    });
    // playing_ is set before the timers start, because feed returns at once while it is false.
    setPlaying(true);
    feedTimer_.start();
    stallTimer_.start();
    process_->start();
}

void SectionPlayer::readOutput() {
    if (!process_) {
        return;
    }
    // The consumed prefix is dropped only once it is at least half the buffer. With 8000 bytes
    // held and 4000 already written, the first 4000 are removed and the offset goes back to 0.
    if (pendingOffset_ > 0 && pendingOffset_ >= pending_.size() / 2) {
        pending_.remove(0, pendingOffset_);
        pendingOffset_ = 0;
    }
    const QByteArray data = process_->readAllStandardOutput();
    if (!data.isEmpty()) {
        pending_ += data;
        stallTimer_.start();
    }
    feed();
}

void SectionPlayer::feed() {
    if (!playing_ || !device_) {
        return;
    }
    // Whole samples only: a sample split across two writes would play as noise.
    const qint64 room = std::min<qint64>(output_->bytesFree(), pending_.size() - pendingOffset_);
    // 1023 free bytes become a 1022-byte write; the odd byte waits for the next feed.
    const qint64 chunk = room - room % 2;
    if (chunk > 0) {
        const qint64 written = device_->write(pending_.constData() + pendingOffset_, chunk);
        if (written > 0) {
            pendingOffset_ += written;
            written_ += written;
        }
    }
    // The position is announced only when it has changed, so idle ticks of the 20 ms timer emit
    // nothing.
    const double now = position();
    if (now != lastPosition_) {
        lastPosition_ = now;
        Q_EMIT positionChanged(now);
    }
    // A trailing half sample is never played.
    if (processDone_ && pending_.size() - pendingOffset_ < 2 && output_->drained()) {
        stop();
        Q_EMIT finished();
    }
}

double SectionPlayer::position() const {
    if (!playing_) {
        return songStart_;
    }
    // Never ahead of what was given to the output.
    const double given = double(written_) / (2.0 * sampleRate_);
    const qint64 played = output_->playedMicroseconds();
    return songStart_ + (played < 0 ? given : std::min(given, double(played) / 1e6));
}

void SectionPlayer::processFinished(int exitCode, bool crashed) {
    if (!process_) {
        return;
    }
    // Whatever ffmpeg wrote last is read before its end counts.
    readOutput();
    if (crashed || exitCode != 0) {
        const QString detail = lastLine(errorTail_);
        fail(detail.isEmpty() ? tr("%1 stopped with exit code %2.").arg(programName_).arg(exitCode)
                              : tr("%1 failed: %2").arg(programName_, detail));
        return;
    }
    processDone_ = true;
    stallTimer_.stop();
    // deleteLater is used because this runs inside the process's own finished signal. After
    // process_ is nulled, readOutput and endProcess do nothing for it.
    process_->deleteLater();
    process_ = nullptr;
    feed();
}

void SectionPlayer::fail(const QString& message) {
    stop();
    Q_EMIT failed(message);
}

void SectionPlayer::endProcess() {
    if (!process_) {
        return;
    }
    // The process is disconnected before it is handed off, so that signals it sends while dying no
    // longer reach this player.
    QProcess* process = process_;
    process_ = nullptr;
    process->disconnect(this);
    // Killed with whatever it started, and collected once it has ended, never
    // waited for.
    dismissChild(std::unique_ptr<QProcess>(process));
}

void SectionPlayer::stop() {
    // The process is ended first so that no new output arrives while the buffer and the output are
    // cleared.
    endProcess();
    feedTimer_.stop();
    stallTimer_.stop();
    if (device_) {
        device_ = nullptr;
        output_->stop();
    }
    pending_.clear();
    pendingOffset_ = 0;
    processDone_ = false;
    setPlaying(false);
}

void SectionPlayer::setPlaying(bool playing) {
    // playingChanged is emitted only on a real change, so calling stop() while already stopped
    // emits nothing.
    if (playing_ != playing) {
        playing_ = playing;
        Q_EMIT playingChanged(playing);
    }
}

}  // namespace pelloran
