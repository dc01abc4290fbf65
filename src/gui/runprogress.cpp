// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/runprogress.h"

#include "convert/batch.h"
#include "convert/paths.h"

#include <cmath>

namespace pelloran {

namespace {
constexpr int kTickMs = 100;
}

RunProgress::RunProgress(ProgressSink& bar, QObject* parent) : QObject(parent), bar_(bar) {
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, &RunProgress::tick);
}

void RunProgress::follow(BatchRun* run) {
    if (run_) {
        run_->disconnect(this);
    }
    ticker_.stop();
    run_ = run;
    started_ = 0;
    startedItems_.clear();
    item_ = -1;
    if (!run) {
        return;
    }
    connect(run, &BatchRun::itemStarted, this, &RunProgress::itemStarted);
    connect(run, &BatchRun::itemFinished, this, &RunProgress::itemEnded);
    connect(run, &BatchRun::finished, &ticker_, &QTimer::stop);
}

void RunProgress::reset() {
    follow(nullptr);
    bar_.setValue(0);
    bar_.setCaption(QStringLiteral("Progress Bar"));
}

void RunProgress::itemStarted(int index) {
    const BatchItem& item = run_->items()[index];
    startedItems_.insert(index);
    ++started_;
    const int total = static_cast<int>(run_->items().size());
    value_ = static_cast<int>(std::floor(double(started_) / total * 100.0));
    caption_ = QStringLiteral("Processing: ") + GetFileNameFromPath(item.input);
    cycle_ = 0;
    item_ = index;
    bar_.setValue(value_);
    bar_.setCaption(caption_);
    ticker_.start();
}

void RunProgress::itemEnded(int index) {
    if (!startedItems_.contains(index)) {
        // Refused before it could start: it counts as taken up.
        startedItems_.insert(index);
        ++started_;
    }
    if (index == item_) {
        bar_.setCaption(captionAfterWait(caption_));
        item_ = -1;
        ticker_.stop();
    }
}

void RunProgress::tick() {
    if (item_ < 0 || !run_) {
        return;
    }
    const ProgressTick t =
        progressForCycle(++cycle_, caption_, value_, static_cast<int>(run_->items().size()));
    if (t.caption) {
        bar_.setCaption(*t.caption);
    }
    if (t.value) {
        bar_.setValue(*t.value);
    }
}

}  // namespace pelloran
