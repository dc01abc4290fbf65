// SPDX-License-Identifier: GPL-3.0-or-later
// The question to a run's ffmpeg, on the event loop, with its time limit.
#include "convert/tools/encoderquestion.h"

#include "convert/tools/aacencoder.h"
#include "convert/tools/toolsession.h"

namespace pelloran {

// The program path and its shown name are held as QString copies taken here, so the question does
// not depend on the session after construction.
EncoderQuestion::EncoderQuestion(const ToolSession& session, int timeoutMs, QObject* parent)
    : QObject(parent),
      program_(session.ffmpeg()),
      shown_(session.ffmpegSource()),
      timeoutMs_(timeoutMs) {
    // Single-shot, so the limit fires at most once per start; timedOut is set before the kill so
    // that the finished handler, which answers next, carries it into encoderFromAnswer.
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        status_.timedOut = true;
        process_.kill();
    });
    // With merged channels, ffmpeg's standard error also arrives through readyReadStandardOutput,
    // so output_ gathers both streams.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    prepareChildProcess(process_);
    connect(&process_, &QProcess::readyReadStandardOutput, this,
            [this] { output_ += process_.readAllStandardOutput(); });
    // Only a failure to start answers here; the other errors are left to the finished handler.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            status_.startError = startFailureReason(process_);
            answer(kCreateProcessFailed);
        }
    });
    connect(&process_, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus exitStatus) {
                // What is still buffered is read before answering, since the last chunk may have
                // come without its own readyRead.
                output_ += process_.readAllStandardOutput();
                status_.started = true;
                status_.crashed = exitStatus == QProcess::CrashExit;
                status_.exitCode = exitCode;
                answer(QString::fromLocal8Bit(output_));
            });
}

EncoderQuestion::~EncoderQuestion() {
    cancel();
}

void EncoderQuestion::start() {
    process_.start(program_, encoderQuestionArguments());
    // A negative limit leaves the child unbounded.
    if (timeoutMs_ >= 0) {
        limit_.start(timeoutMs_);
    }
}

void EncoderQuestion::cancel() {
    done_ = true;
    limit_.stop();
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();  // reaped by QProcess when it goes
    }
}

// done_ makes the answer happen once: after cancel, or after a start failure has answered, a later
// finished emits nothing. Either the encoder or the problem that encoderFromAnswer writes is what
// answered carries.
void EncoderQuestion::answer(const QString& output) {
    if (done_) {
        return;
    }
    done_ = true;
    limit_.stop();
    QString problem;
    const QString encoder = encoderFromAnswer(status_, output, shown_, timeoutMs_, &problem);
    Q_EMIT answered(encoder, problem);
}

}  // namespace pelloran
