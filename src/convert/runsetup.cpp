// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/runsetup.h"

namespace pelloran {

RunSetup::RunSetup(QList<BatchItem> items, BatchSettings settings, int questionTimeoutMs,
                   QObject* parent)
    : QObject(parent),
      items_(std::move(items)),
      settings_(std::move(settings)),
      questionTimeoutMs_(questionTimeoutMs) {}

// Cancelling first stops an open encoder question and keeps a finish that is already queued from
// emitting.
RunSetup::~RunSetup() {
    cancel();
}

void RunSetup::start() {
    planBatch(items_, settings_);
    QString problem;
    tools_ = ToolSession::prepare(&problem);
    if (!tools_) {
        finish(problem.isEmpty() ? QStringLiteral("The encoder could not be prepared.") : problem);
        return;
    }
    // Without ExifTool a run that asks for the same bit rate still goes on, and the reason is kept
    // in fallbackReason_.
    if (settings_.sameBitRate && !tools_->hasExiftool()) {
        fallbackReason_ = tools_->exiftoolProblem();
    }
    if (!tools_->needsEncoderQuestion()) {
        finish(QString());
        return;
    }
    question_ = new EncoderQuestion(*tools_, questionTimeoutMs_, this);
    connect(question_, &EncoderQuestion::answered, this,
            [this](const QString& encoder, const QString& answerProblem) {
                // An empty encoder leaves the session's own choice in place. Whether the answer's
                // problem is empty alone decides between ready and failed.
                if (!encoder.isEmpty()) {
                    tools_->setEncoder(encoder);
                }
                finish(answerProblem);
            });
    question_->start();
}

void RunSetup::cancel() {
    cancelled_ = true;
    if (question_) {
        question_->cancel();
    }
}

// Always through the event loop, so that the caller's own step has ended first.
void RunSetup::finish(const QString& problem) {
    // Dropping the tools on failure makes takeRun return nullptr from then on.
    if (!problem.isEmpty()) {
        tools_.reset();
    }
    QMetaObject::invokeMethod(
        this,
        [this, problem] {
            // A cancel that comes between queuing and delivery suppresses both signals.
            if (cancelled_) {
                return;
            }
            if (problem.isEmpty()) {
                Q_EMIT ready();
            } else {
                Q_EMIT failed(problem);
            }
        },
        Qt::QueuedConnection);
}

std::unique_ptr<BatchRun> RunSetup::takeRun(QObject* parent) {
    if (!tools_) {
        return nullptr;
    }
    // The tools are moved out, so a second call returns nullptr.
    return std::make_unique<BatchRun>(items_, settings_, std::move(tools_), parent);
}

}  // namespace pelloran
