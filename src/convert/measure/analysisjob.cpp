// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis job: its work on the background pool, its progress polled, its end signalled.
#include "convert/measure/analysisjob.h"

#include "core/background.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace pelloran {

struct AnalysisJob::Work {
    QString path;
    bool fileFigures = false;
    std::atomic<bool> cancel{false};
    AnalysisResult result;
    QMutex progressMutex;
    AnalysisProgress progress;
    int progressCount = 0;
};

AnalysisJob::AnalysisJob(const QString& path, bool fileFigures, QObject* parent)
    : QObject(parent), work_(std::make_shared<Work>()) {
    work_->path = path;
    work_->fileFigures = fileFigures;
}

AnalysisJob::~AnalysisJob() {
    // Work still running keeps what it needs alive and sees this flag at the
    // decoder's next packet: nothing waits here.
    work_->cancel = true;
}

QString AnalysisJob::path() const {
    return work_->path;
}

const AnalysisResult& AnalysisJob::result() const {
    return work_->result;
}

AnalysisProgress AnalysisJob::progress() const {
    QMutexLocker lock(&work_->progressMutex);
    return work_->progress;
}

void AnalysisJob::start() {
    if (started_) {
        return;
    }
    started_ = true;
    running_ = true;
    // The job looks at how far the work has got now and then, on its own thread.
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kAnalysisProgressMs);
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        int count = 0;
        {
            QMutexLocker lock(&work_->progressMutex);
            count = work_->progressCount;
        }
        if (count != progressSeen_) {
            progressSeen_ = count;
            Q_EMIT progressed();
        }
    });
    progressTimer_->start();
    // The watcher goes with the job; the work keeps what it needs and ends on its
    // own once it sees the cancel flag that goes with it.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this] {
        running_ = false;
        progressTimer_->stop();
        Q_EMIT finished();
    });
    std::shared_ptr<Work> work = work_;
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [work] {
        AnalysisOptions options;
        options.cancel = &work->cancel;
        options.fileFigures = work->fileFigures;
        options.progress = [work](const AnalysisProgress& p) {
            QMutexLocker lock(&work->progressMutex);
            work->progress = p;
            ++work->progressCount;
        };
        if (work->cancel) {
            work->result.cancelled = true;
        } else {
            work->result = analyseFile(work->path, options);
        }
    }));
}

void AnalysisJob::cancel() {
    work_->cancel = true;
}

}  // namespace pelloran
