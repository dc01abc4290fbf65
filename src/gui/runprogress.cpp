// SPDX-License-Identifier: GPL-3.0-or-later
// The window's bar during a run, following the engine's reports.
#include "gui/runprogress.h"

#include "convert/results/paths.h"
#include "convert/run/batch.h"

#include <algorithm>

namespace pelloran {

namespace {
constexpr int kTickMs = 1000;
}

RunProgress::RunProgress(ProgressSink& bar, QObject* parent) : QObject(parent), bar_(bar) {
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, &RunProgress::update);
    // Items that end together (a long list's refused items, at the start) make one
    // update: each looks at every item.
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &RunProgress::update);
}

void RunProgress::follow(BatchRun* run) {
    if (run_) {
        run_->disconnect(this);
    }
    ticker_.stop();
    pending_.stop();
    run_ = run;
    running_.clear();
    name_.clear();
    value_ = 0;
    if (!run) {
        return;
    }
    elapsed_.start();
    connect(run, &BatchRun::itemStarted, this, &RunProgress::itemStarted);
    connect(run, &BatchRun::itemProgress, this, &RunProgress::update);
    connect(run, &BatchRun::itemFinished, this, &RunProgress::itemEnded);
    connect(run, &BatchRun::finished, this, [this] {
        ticker_.stop();
        pending_.stop();
        update();
        // Full, and saying so while the end box is up: no file is being processed.
        const QString ended =
            run_->wasStopped() ? QStringLiteral("Stopped.") : QStringLiteral("Done.");
        name_.clear();
        bar_.setCaption(ended);
    });
    ticker_.start();
}

void RunProgress::reset() {
    follow(nullptr);
    bar_.setValue(0);
    bar_.setCaption(QStringLiteral("Progress Bar"));
}

void RunProgress::itemStarted(int index) {
    running_.append(index);
    name_ = GetFileNameFromPath(run_->items()[index].input);
    update();
}

void RunProgress::itemEnded(int index) {
    running_.removeAll(index);
    if (!running_.isEmpty()) {
        name_ = GetFileNameFromPath(run_->items()[running_.last()].input);
    }
    pending_.start();
}

void RunProgress::update() {
    if (!run_) {
        return;
    }
    const QList<BatchItem>& items = run_->items();
    // The sizes as the run found them when it started.
    QList<qint64> bytes;
    bytes.reserve(items.size());
    for (const BatchItem& item : items) {
        bytes.append(item.bytes);
    }
    const double share = runShare(items, bytes);
    // A run that has ended, stopped or not, is whole: the bar reports 100 before it
    // rests.
    const bool allFinished =
        run_->isFinished() ||
        std::all_of(items.begin(), items.end(), [](const BatchItem& i) { return i.done(); });
    // The estimate of a length can shrink the share; the bar never goes back.
    const int value = std::max(value_, barValue(share, allFinished));
    if (value != value_ || bar_.value() != value) {
        value_ = value;
        bar_.setValue(value);
    }
    if (name_.isEmpty()) {
        return;
    }
    const double seconds = double(elapsed_.elapsed()) / 1000.0;
    QString caption = QStringLiteral("Processing: ") + name_;
    if (!allFinished) {
        caption += timeLeftText(seconds, share, timeLeftAfter_);
    }
    if (caption != bar_.caption()) {
        bar_.setCaption(caption);
    }
}

}  // namespace pelloran
