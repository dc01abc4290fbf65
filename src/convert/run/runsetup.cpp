// SPDX-License-Identifier: GPL-3.0-or-later
// Getting a run ready: its plan made off the thread, and its tools.
#include "convert/run/runsetup.h"

#include "core/background.h"

#include <QFileInfo>

#include <QtConcurrent/QtConcurrentRun>

namespace pelloran {

QList<BatchItem> runItems(const RunEntries& entries) {
    QList<BatchItem> items;
    items.reserve(entries.shown.size());
    for (qsizetype i = 0; i < entries.shown.size(); ++i) {
        BatchItem item;
        item.shown = entries.shown[i];
        item.input = QFileInfo(item.shown).absoluteFilePath();
        // Sections are matched to entries by index. value(i) gives none for an index past the end
        // of sections, and such an entry is then cut as encodedPart decides for no own section.
        item.setPart(encodedPart(entries.sections.value(i), entries.cut));
        items.append(item);
    }
    return items;
}

RunSetup::RunSetup(QList<BatchItem> items, BatchSettings settings, int questionTimeoutMs,
                   QObject* parent)
    : QObject(parent),
      items_([items = std::move(items)] { return items; }),
      settings_(std::move(settings)),
      questionTimeoutMs_(questionTimeoutMs) {}

RunSetup::RunSetup(RunEntries entries, BatchSettings settings, int questionTimeoutMs,
                   QObject* parent)
    : QObject(parent),
      items_([entries = std::move(entries)] { return runItems(entries); }),
      settings_(std::move(settings)),
      questionTimeoutMs_(questionTimeoutMs) {}

RunSetup::~RunSetup() {
    cancel();
}

void RunSetup::start() {
    // The plan goes by copy: a cancelled one may end after this object has gone.
    connect(&planning_, &QFutureWatcherBase::finished, this, &RunSetup::planned);
    // Planning starts before the tools are prepared, so the two overlap. The task captures the
    // item function, the settings and the shared stop flag, not this.
    planning_.setFuture(QtConcurrent::run(
        backgroundPool(), [items = items_, settings = settings_, stop = stopPlanning_] {
            return planRun(items(), settings, stop.get());
        }));
    QString problem;
    tools_ = ToolSession::prepare(&problem);
    // On failure, finish sets the stop flag. The plan that still arrives in planned() is then
    // ignored because finishing_ is set.
    if (!tools_) {
        finish(problem.isEmpty() ? QStringLiteral("The encoder could not be prepared.") : problem);
        return;
    }
    // This is only recorded. The run still goes ahead, and fallbackReason() reports why each file
    // takes the fallback rate.
    if (settings_.sameBitRate && !tools_->hasExiftool()) {
        fallbackReason_ = tools_->exiftoolProblem();
    }
    if (!tools_->needsEncoderQuestion()) {
        // Ready tools alone do not finish. finishWhenPlanned also needs the plan, so whichever of
        // the two arrives last calls finish.
        toolsReady_ = true;
        finishWhenPlanned();
        return;
    }
    question_ = new EncoderQuestion(*tools_, questionTimeoutMs_, this);
    connect(question_, &EncoderQuestion::answered, this,
            [this](const QString& encoder, const QString& answerProblem) {
                // An empty encoder means no usable answer, and the problem given with it becomes
                // the failure.
                if (encoder.isEmpty()) {
                    finish(answerProblem);
                    return;
                }
                tools_->setEncoder(encoder);
                toolsReady_ = true;
                finishWhenPlanned();
            });
    question_->start();
}

void RunSetup::planned() {
    // Taken out of the future, not shared with it: the run changes its items, and a
    // shared list would be copied whole at the first change.
    RunPlan plan = planning_.future().takeResult();
    // A plan cut short by the stop flag is dropped, as is any plan after a cancel or a failure,
    // and nothing is emitted from here.
    if (cancelled_ || finishing_ || !plan.complete) {
        return;
    }
    plan_ = std::move(plan);
    finishWhenPlanned();
}

void RunSetup::finishWhenPlanned() {
    if (toolsReady_ && plan_) {
        finish(QString());
    }
}

void RunSetup::cancel() {
    cancelled_ = true;
    *stopPlanning_ = true;
    if (question_) {
        question_->cancel();
    }
}

std::unique_ptr<BatchRun> RunSetup::stoppedRun(QObject* parent) {
    cancel();
    tools_.reset();
    // The items are taken afresh from items_, not from any plan, so they are exactly as handed in.
    auto run = std::make_unique<BatchRun>(items_(), settings_, nullptr, parent);
    run->stop();
    return run;
}

// Always through the event loop, so that the caller's own step has ended first.
void RunSetup::finish(const QString& problem) {
    // Only the first finish counts, so a tools failure followed by a plan or an answer cannot emit
    // twice.
    if (finishing_) {
        return;
    }
    finishing_ = true;
    if (!problem.isEmpty()) {
        *stopPlanning_ = true;
        tools_.reset();
    }
    QMetaObject::invokeMethod(
        this,
        [this, problem] {
            // This is checked when the queued call runs, so a cancel between finish and the event
            // loop still suppresses both signals.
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
    // Both the tools and the plan are needed. One takeRun empties both, so a second call returns
    // null.
    if (!tools_ || !plan_) {
        return nullptr;
    }
    auto run = std::make_unique<BatchRun>(std::move(*plan_), settings_, std::move(tools_), parent);
    plan_.reset();
    return run;
}

}  // namespace pelloran
