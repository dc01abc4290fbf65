// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the inputs' own bit rates with one ExifTool process.
#include "convert/tools/probe.h"

#include "convert/tools/bitrate.h"
#include "convert/tools/process.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace pelloran {

// Only an encoded path that is non-empty, starts with '/' and holds no CR or LF becomes a line;
// the empty result tells next() to give that file a process of its own.
QByteArray probeArgumentLine(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || bytes.contains('\n') || bytes.contains('\r') || !bytes.startsWith('/')) {
        return QByteArray();
    }
    return bytes + '\n';
}

QStringList takeProbeAnswers(QByteArray& buffer) {
    // The marker matches "{ready}" or "{ready}" with digits, ended by LF or CRLF; each pass takes
    // the text before the first marker as one answer and keeps the rest, so "A\n{ready}\nB" yields
    // "A\n" and leaves "B" in the buffer.
    static const QRegularExpression marker(QStringLiteral("\\{ready\\d*\\}\\r?\\n"));
    QStringList answers;
    for (;;) {
        const QString text = QString::fromUtf8(buffer);
        const QRegularExpressionMatch m = marker.match(text);
        if (!m.hasMatch()) {
            return answers;
        }
        answers << text.left(m.capturedStart());
        buffer = text.mid(m.capturedEnd()).toUtf8();
    }
}

BitRateProbe::BitRateProbe(QString exiftool, QString fallback, int timeoutMs, QObject* parent)
    : QObject(parent),
      exiftool_(std::move(exiftool)),
      fallback_(std::move(fallback)),
      timeoutMs_(timeoutMs),
      timer_(new QTimer(this)) {
    // The timer is started for each request in next() and stopped in finishCurrent; if it fires
    // first, giveUp ends the probe.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &BitRateProbe::giveUp);
}

BitRateProbe::~BitRateProbe() {
    close();
}

void BitRateProbe::close() {
    timer_->stop();
    // The process is disconnected first so that its finished and errorOccurred handlers cannot
    // fail a request again for a process killed on purpose.
    if (process_) {
        process_->disconnect(this);
        dismissChild(std::move(process_));
    }
    buffer_.clear();
}

// A request starts only while none is current; otherwise it waits in the queue until finishCurrent
// calls next(), which keeps the answers in the order the files were asked.
void BitRateProbe::ask(int id, const QString& path) {
    queue_.enqueue({id, path});
    if (current_ < 0) {
        next();
    }
}

void BitRateProbe::startProcess(bool stayOpen, const QString& path) {
    process_ = std::make_unique<QProcess>();
    prepareChildProcess(*process_);
    // Only the answers are read; warnings about a file go nowhere.
    process_->setStandardErrorFile(QProcess::nullDevice());
    connect(process_.get(), &QProcess::readyReadStandardOutput, this, &BitRateProbe::readAnswers);
    connect(process_.get(), &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                // Whatever output arrived last is read before deciding, so that a kept-open
                // process that answered just before ending still counts.
                readAnswers();
                if (current_ >= 0) {
                    // A process of its own answers with everything it wrote; a
                    // kept-open one that ended before answering gave no answer.
                    const QString answer = currentOneShot_ ? QString::fromUtf8(buffer_) : QString();
                    const bool broken = status == QProcess::CrashExit || !currentOneShot_;
                    // The handler runs inside the process's own signal, so the process is released
                    // and deleted later instead of being destroyed here.
                    process_.release()->deleteLater();
                    buffer_.clear();
                    if (broken) {
                        fail(status == QProcess::CrashExit
                                 ? QStringLiteral("ExifTool was ended by signal %1").arg(exitCode)
                                 : QStringLiteral("ExifTool ended unexpectedly (exit code %1)")
                                       .arg(exitCode));
                        return;
                    }
                    finishCurrent(answer);
                }
            });
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Only a failed start is handled here. Any other error is left to the finished handler and
        // the timer.
        if (e == QProcess::FailedToStart && current_ >= 0) {
            const QString why = startFailureReason(*process_);
            process_.release()->deleteLater();
            buffer_.clear();
            fail(QStringLiteral("ExifTool could not be started (%1)").arg(why));
        }
    });
    if (stayOpen) {
        // This replaces the null standard input that prepareChildProcess set, so that write() can
        // reach ExifTool.
        process_->setStandardInputFile(QString());  // the requests go through a pipe
        // With "-@ -", ExifTool reads arguments from standard input. "-common_args" adds "-s3
        // -AudioBitrate" to every request, and each "-execute" ends a request, which is answered
        // with a ready marker.
        process_->start(exiftool_,
                        {QStringLiteral("-stay_open"), QStringLiteral("True"), QStringLiteral("-@"),
                         QStringLiteral("-"), QStringLiteral("-common_args"), QStringLiteral("-s3"),
                         QStringLiteral("-AudioBitrate")});
    } else {
        process_->setStandardInputFile(QProcess::nullDevice());
        process_->start(exiftool_, {QStringLiteral("-s3"), QStringLiteral("-AudioBitrate"), path});
    }
}

void BitRateProbe::next() {
    if (current_ >= 0 || queue_.isEmpty()) {
        return;
    }
    if (!problem_.isEmpty()) {
        // Given up on: the fallback, at once, for every file still asked.
        while (current_ < 0 && !queue_.isEmpty()) {
            Q_EMIT answered(queue_.dequeue().first, fallback_, QString(), false);
        }
        return;
    }
    const auto [id, path] = queue_.dequeue();
    current_ = id;
    const QByteArray line = probeArgumentLine(path);
    currentOneShot_ = line.isEmpty();
    timer_->start(timeoutMs_);
    if (currentOneShot_) {
        // process_ holds one process at a time, so a kept-open one is closed first; a later path
        // that fits on a line starts a new kept-open process.
        if (process_) {
            close();
        }
        startProcess(false, path);
        return;
    }
    if (!process_) {
        startProcess(true, QString());
        if (!process_ || current_ != id) {
            return;  // it could not be started: that file has its fallback already
        }
    }
    process_->write(line + "-execute\n");
}

void BitRateProbe::readAnswers() {
    if (!process_) {
        return;
    }
    buffer_ += process_->readAllStandardOutput();
    // The output of a one-shot process is only gathered here; the finished handler reads all of it
    // as the answer.
    if (currentOneShot_) {
        return;  // answered when the process ends
    }
    const QStringList answers = takeProbeAnswers(buffer_);
    for (const QString& answer : answers) {
        if (current_ >= 0) {
            finishCurrent(answer);
        }
    }
}

// current_ is cleared before the signal, so that ask() from a slot, and then next(), find the
// probe free.
void BitRateProbe::finishCurrent(const QString& answer) {
    timer_->stop();
    const int id = current_;
    current_ = -1;
    // A kept-open process's buffer is left alone, since it may already hold the start of the next
    // answer.
    if (currentOneShot_) {
        buffer_.clear();
    }
    const ProbedRate probed = bitRateFromProbeValue(answer, fallback_);
    Q_EMIT answered(id, probed.rate, probed.warning, probed.own);
    next();
}

void BitRateProbe::giveUp() {
    if (current_ < 0) {
        return;
    }
    // A timeout of 10000 ms reads "10 seconds".
    fail(QStringLiteral("ExifTool gave no answer within %1 seconds").arg(timeoutMs_ / 1000.0));
}

// problem_ is set before finishCurrent so that next() hands the fallback to every file still
// queued. close() empties the buffer, and the current file gets the fallback through an empty
// answer.
void BitRateProbe::fail(const QString& why) {
    // One hung or broken ExifTool is enough: asking it again would cost every file
    // the same wait.
    problem_ = why;
    close();
    finishCurrent(QString());
}

}  // namespace pelloran
