// SPDX-License-Identifier: GPL-3.0-or-later
// Asking a run's ffmpeg for its AAC encoder without waiting for the answer.
#pragma once

#include "convert/tools/process.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

namespace pelloran {

class ToolSession;

// Asks a session's ffmpeg which AAC encoder it offers, without waiting: answered()
// follows on the event loop, with the encoder or, empty, the problem. A time limit
// (milliseconds, negative for none) ends a child that does not answer.
class EncoderQuestion : public QObject {
    Q_OBJECT
public:
    EncoderQuestion(const ToolSession& session, int timeoutMs, QObject* parent = nullptr);
    ~EncoderQuestion() override;
    void start();
    // Ends the child; no answer follows.
    void cancel();

Q_SIGNALS:
    void answered(const QString& encoder, const QString& problem);

private:
    void answer(const QString& output);

    QString program_;
    QString shown_;
    int timeoutMs_;
    QProcess process_;
    QTimer limit_;
    QByteArray output_;
    CommandStatus status_;
    bool done_ = false;
};

}  // namespace pelloran
