// SPDX-License-Identifier: GPL-3.0-or-later
// Getting a conversion run ready, the same way for the window and pelloran-convert:
// the plan (made off this thread, as it looks at every input), the tools (with
// ffmpeg's answer to which AAC encoder it offers, asked without waiting), and
// whether every file must take the fallback rate because ExifTool cannot be used.
#pragma once

#include "convert/run/batch.h"
#include "convert/run/sectionrequest.h"
#include "convert/tools/encoderquestion.h"
#include "convert/tools/toolsession.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace pelloran {

// A list as a face hands it to a run: each entry's text and own section (none: nobody
// chose one), and how the run cuts. The lists are shared, not copied, so that a list
// of any length is handed over at once.
struct RunEntries {
    QStringList shown;
    QList<std::optional<SectionRequest>> sections;  // one per entry
    RunCut cut;
};

// The run's items for `entries`: each entry's file and what is encoded of it.
QList<BatchItem> runItems(const RunEntries& entries);

class RunSetup : public QObject {
    Q_OBJECT
public:
    RunSetup(QList<BatchItem> items, BatchSettings settings,
             int questionTimeoutMs = kToolQuestionTimeoutMs, QObject* parent = nullptr);
    // The items are made from `entries` off this thread, with the plan.
    RunSetup(RunEntries entries, BatchSettings settings,
             int questionTimeoutMs = kToolQuestionTimeoutMs, QObject* parent = nullptr);
    ~RunSetup() override;

    // Plans the items on a thread of the shared pool while the tools are prepared;
    // ready() or failed() follows on the event loop once both are done.
    void start();
    // Ends the planning (at its next item) and a question still asked; neither
    // signal follows.
    void cancel();
    // Cancels, and gives the run as stopped before it began: finished, nothing
    // converted, its items as they were handed in.
    std::unique_ptr<BatchRun> stoppedRun(QObject* parent = nullptr);

    // After ready(): the run, not yet started (once).
    std::unique_ptr<BatchRun> takeRun(QObject* parent = nullptr);
    // After ready(): why the input's own rate cannot be read when the settings ask
    // for it (every file then takes the constant rate); empty otherwise.
    QString fallbackReason() const { return fallbackReason_; }
    const BatchSettings& settings() const { return settings_; }

Q_SIGNALS:
    void ready();
    void failed(const QString& problem);

private:
    void planned();
    void finishWhenPlanned();
    void finish(const QString& problem);

    std::function<QList<BatchItem>()> items_;  // safe on any thread
    BatchSettings settings_;
    int questionTimeoutMs_;
    std::unique_ptr<ToolSession> tools_;
    EncoderQuestion* question_ = nullptr;
    QString fallbackReason_;
    std::shared_ptr<std::atomic<bool>> stopPlanning_ = std::make_shared<std::atomic<bool>>(false);
    QFutureWatcher<RunPlan> planning_;
    std::optional<RunPlan> plan_;
    bool toolsReady_ = false;
    bool finishing_ = false;
    bool cancelled_ = false;
};

}  // namespace pelloran
