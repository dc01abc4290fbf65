// SPDX-License-Identifier: GPL-3.0-or-later
// Hearing a ringtone before it is made: an ffmpeg run (program and arguments chosen by
// the caller) writes the section as raw PCM (signed 16-bit little-endian, one channel)
// to its standard output, and the bytes go to the sound output as they come.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QAudioSink;
class QIODevice;
class QProcess;

namespace pelloran {

// Where PCM goes to be heard. The real one is the system's default sound output;
// tests put a buffer in its place.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // False when there is nothing to play to; unavailableReason() then says why.
    virtual bool available() const = 0;
    virtual QString unavailableReason() const = 0;
    // Opens the output for PCM of `format` (stopping an earlier start) and returns
    // the device to write it to, or nullptr (then unavailableReason() says why).
    virtual QIODevice* start(const QAudioFormat& format) = 0;
    // How many bytes the device takes now.
    virtual qint64 bytesFree() const = 0;
    // True once everything written has been played.
    virtual bool drained() const = 0;
    virtual void stop() = 0;
    // The output's clock: microseconds of sound played since start(), or -1 when it
    // cannot tell (then what was written counts as played).
    virtual qint64 playedMicroseconds() const { return -1; }
};

// The default sound output of the system (Qt Multimedia).
class DeviceAudioOutput : public AudioOutput {
public:
    DeviceAudioOutput();
    ~DeviceAudioOutput() override;
    bool available() const override;
    QString unavailableReason() const override;
    QIODevice* start(const QAudioFormat& format) override;
    qint64 bytesFree() const override;
    bool drained() const override;
    void stop() override;
    qint64 playedMicroseconds() const override;

private:
    std::unique_ptr<QAudioSink> sink_;
    QString error_;
};

// Plays one ffmpeg output at a time. play() stops what plays; stop() ends ffmpeg and
// the output; the end of ffmpeg's output, once heard, ends playing by itself.
class SectionPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultSampleRate = 44100;
    // How long ffmpeg may go without writing anything before playing fails.
    static constexpr int kDefaultStallTimeout = 15000;

    // Plays to the system's default sound output.
    explicit SectionPlayer(QObject* parent = nullptr);
    SectionPlayer(std::unique_ptr<AudioOutput> output, QObject* parent = nullptr);
    ~SectionPlayer() override;

    bool available() const { return output_->available(); }
    QString unavailableReason() const { return output_->unavailableReason(); }
    bool isPlaying() const { return playing_; }

    // Runs `program` with `arguments` (no shell, no standard input, a process group
    // of its own that is ended with it); its standard output must be PCM s16le, one
    // channel, at `sampleRate` (convert/run/encodeargs.h's previewArguments). `songStart`
    // is where in the song that output begins (see position()).
    void play(const QString& program, const QStringList& arguments,
              int sampleRate = kDefaultSampleRate, double songStart = 0);
    void stop();
    // While playing: the seconds into the song heard now (by the output's clock).
    double position() const;

    // Milliseconds; a hung ffmpeg (a pipe that never delivers, a stalled disk) is
    // stopped after this long without output.
    void setStallTimeout(int milliseconds) { stallTimer_.setInterval(milliseconds); }

Q_SIGNALS:
    void playingChanged(bool playing);
    // While playing, as the sound goes on: position() now.
    void positionChanged(double seconds);
    // Everything ffmpeg wrote has been played.
    void finished();
    // Playing ended early: no output, ffmpeg missing or failed. Playing has stopped.
    void failed(const QString& message);

private:
    void readOutput();
    void feed();
    void processFinished(int exitCode, bool crashed);
    void fail(const QString& message);
    void endProcess();
    void setPlaying(bool playing);

    std::unique_ptr<AudioOutput> output_;
    QProcess* process_ = nullptr;
    QIODevice* device_ = nullptr;
    QTimer feedTimer_;
    QTimer stallTimer_;
    QByteArray pending_;  // read from ffmpeg, not yet written to the output
    qsizetype pendingOffset_ = 0;
    QByteArray errorTail_;  // ffmpeg's messages as keepErrorOutput keeps them
    QString programName_;
    bool processDone_ = false;
    bool playing_ = false;
    int sampleRate_ = kDefaultSampleRate;
    double songStart_ = 0;
    qint64 written_ = 0;  // bytes given to the output since it started
    double lastPosition_ = -1;
};

}  // namespace pelloran
