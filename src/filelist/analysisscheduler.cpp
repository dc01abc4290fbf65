// SPDX-License-Identifier: GPL-3.0-or-later
// Scheduling the list's analyses on the background pool, one per song.
#include "filelist/analysisscheduler.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <utility>

namespace pelloran {

namespace {

// Emits busyChanged() when the scheduler's busy state differs at the end of a scope
// from what it was at its start.
class BusyWatch {
public:
    // Takes busyChanged as a member pointer and records isBusy() now; a scope that ends as busy as
    // it began emits nothing, even if it went idle and busy again in between.
    BusyWatch(AnalysisScheduler* scheduler, void (AnalysisScheduler::*notify)())
        : scheduler_(scheduler), notify_(notify), was_(scheduler->isBusy()) {}
    ~BusyWatch() {
        if (scheduler_->isBusy() != was_) {
            (scheduler_->*notify_)();
        }
    }
    BusyWatch(const BusyWatch&) = delete;
    BusyWatch& operator=(const BusyWatch&) = delete;

private:
    AnalysisScheduler* scheduler_;
    void (AnalysisScheduler::*notify_)();
    bool was_;
};

}  // namespace

AnalysisScheduler::AnalysisScheduler(QObject* parent) : QObject(parent) {}

AnalysisScheduler::~AnalysisScheduler() {
    // Deleting a job cancels it; its thread ends on its own.
    for (auto& [path, job] : running_) {
        // Disconnecting first keeps any signal a job sends while running_ is torn down from
        // reaching this scheduler's slots.
        job->disconnect(this);
    }
}

int AnalysisScheduler::mostAtOnce() {
    // At least one, whatever count Qt reports.
    return std::max(1, QThread::idealThreadCount());
}

void AnalysisScheduler::request(const QString& path, bool first) {
    // A finished result is never redone until keepOnly or clear forgets it.
    if (path.isEmpty() || results_.contains(path) || running_.count(path) > 0) {
        return;
    }
    const BusyWatch watch(this, &AnalysisScheduler::busyChanged);
    const qsizetype at = waiting_.indexOf(path);
    // Example: with [a, b, c] waiting, request(c, true) gives [c, a, b]; request(c) leaves c where
    // it is.
    if (at >= 0 && !first) {
        return;
    }
    if (at >= 0) {
        waiting_.removeAt(at);
    }
    if (first) {
        waiting_.prepend(path);
    } else {
        waiting_.append(path);
    }
    startWaiting();
}

const AnalysisResult* AnalysisScheduler::result(const QString& path) const {
    const auto it = results_.constFind(path);
    // Points into results_; any later insert or erase may leave it dangling.
    return it == results_.constEnd() ? nullptr : &*it;
}

std::optional<AnalysisProgress> AnalysisScheduler::progress(const QString& path) const {
    const auto it = running_.find(path);
    if (it == running_.end()) {
        return std::nullopt;
    }
    return it->second->progress();
}

bool AnalysisScheduler::isRunning(const QString& path) const {
    return running_.count(path) > 0;
}

bool AnalysisScheduler::isWaiting(const QString& path) const {
    return waiting_.contains(path);
}

void AnalysisScheduler::keepOnly(const QSet<QString>& entries) {
    const BusyWatch watch(this, &AnalysisScheduler::busyChanged);
    waiting_.removeIf([&](const QString& p) { return !entries.contains(p); });
    for (auto it = results_.begin(); it != results_.end();) {
        it = entries.contains(it.key()) ? std::next(it) : results_.erase(it);
    }
    QStringList gone;
    // Collected first because cancel() erases from running_, which would break this loop's
    // iterator.
    for (const auto& [path, job] : running_) {
        if (!entries.contains(path)) {
            gone << path;
        }
    }
    for (const QString& path : gone) {
        cancel(path);
    }
    // The room the cancelled ones leave goes to those still waiting.
    startWaiting();
}

void AnalysisScheduler::clear() {
    const BusyWatch watch(this, &AnalysisScheduler::busyChanged);
    waiting_.clear();
    results_.clear();
    while (!running_.empty()) {
        // Always takes the first entry, since each cancel() erases it.
        cancel(running_.begin()->first);
    }
}

// Neither emits busyChanged nor starts waiting work; its callers do both.
void AnalysisScheduler::cancel(const QString& path) {
    const auto it = running_.find(path);
    if (it == running_.end()) {
        return;
    }
    // Deleting a job cancels it and waits for nothing.
    it->second->disconnect(this);
    // Destroying the unique_ptr deletes the job.
    running_.erase(it);
}

void AnalysisScheduler::startWaiting() {
    // Takes from the head, which is where requests with `first` go.
    while (!waiting_.isEmpty() && runningCount() < mostAtOnce()) {
        const QString path = waiting_.takeFirst();
        // The job gets the absolute path, but every signal carries `path` as requested, the key of
        // running_ and results_.
        auto job = std::make_unique<AnalysisJob>(QFileInfo(path).absoluteFilePath());
        connect(job.get(), &AnalysisJob::progressed, this,
                [this, path] { Q_EMIT progressed(path); });
        connect(job.get(), &AnalysisJob::finished, this, [this, path] { jobFinished(path); });
        AnalysisJob* run = job.get();
        // Stored before start(), so running_ already holds the job when its signals arrive.
        running_.emplace(path, std::move(job));
        run->start();
        Q_EMIT started(path);
    }
}

void AnalysisScheduler::jobFinished(const QString& path) {
    const auto it = running_.find(path);
    if (it == running_.end()) {
        return;
    }
    const BusyWatch watch(this, &AnalysisScheduler::busyChanged);
    // The job is inside its own signal: it goes once that is over.
    AnalysisJob* job = it->second.release();
    running_.erase(it);
    job->disconnect(this);
    job->deleteLater();
    // Reading the result is still valid here: deleteLater waits for the event loop.
    if (!job->result().cancelled) {
        results_.insert(path, job->result());
    }
    // Free room is filled before finished is emitted, so slots see the next analyses already
    // started; busyChanged comes last, when the watch ends.
    startWaiting();
    if (results_.contains(path)) {
        Q_EMIT finished(path);
    }
}

}  // namespace pelloran
