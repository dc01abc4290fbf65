// SPDX-License-Identifier: GPL-3.0-or-later
// The window's folder walk on the background pool.
#include "filelist/folderscan.h"

#include "core/background.h"
#include "core/systemerror.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <cerrno>

namespace pelloran {

namespace {

// A batch is handed over when it is this big or this old.
constexpr qsizetype kBatchFiles = 500;
// take() checks both limits only after it has handed over a whole folder's entries or one named
// path, so a batch can pass 500. A folder with 1200 matching files leaves as one batch of 1200 or
// more, and the age is measured only at those points.
constexpr qint64 kBatchMs = 50;

}  // namespace

// stat follows links, so a link to a folder counts as a folder. An empty path is reported as
// ENOENT without calling stat. A regular file gets an empty reason, so WalkEntry::leftOut() is
// false for it and the scan takes it as a file.
bool classifyScanPath(const QString& path, QString* reason) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int error = path.isEmpty() ? ENOENT : errno;
        *reason = error == ENOENT
                      ? kNoSuchPath
                      : QStringLiteral("it cannot be looked at (%1)").arg(systemErrorText(error));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason->clear();
        return true;
    }
    *reason = S_ISREG(st.st_mode) ? QString() : QStringLiteral("it is not a regular file");
    return false;
}

FolderScan::FolderScan(QObject* parent) : QObject(parent) {}

// The watcher is a child of this object and goes with it. Cancelling the future makes the pool
// task see isCanceled() at its next stop() check and return.
FolderScan::~FolderScan() {
    if (current_) {
        current_->cancel();
    }
}

// running_ allows one scan at a time. A cancelled scan's watcher can still be alive beside a new
// one; current_ tells them apart.
bool FolderScan::start(const ScanRequest& request) {
    if (running_) {
        return false;
    }
    running_ = true;
    auto* worker = new QFutureWatcher<ScanBatch>(this);
    current_ = worker;
    // Batches reach the event loop as results; one that arrives after a cancel is
    // dropped by the future itself.
    connect(worker, &QFutureWatcherBase::resultsReadyAt, this, [this, worker](int from, int to) {
        // cancel() sets current_ to null, so results already queued from a cancelled worker are
        // dropped here as well.
        if (worker != current_) {
            return;
        }
        for (int i = from; i < to; ++i) {
            // The last result may hold only leftOut entries; an empty file list is not passed on
            // to found().
            const QStringList files = worker->resultAt(i).files;
            if (!files.isEmpty()) {
                Q_EMIT found(files);
            }
        }
    });
    connect(worker, &QFutureWatcherBase::finished, this, [this, worker] { workerDone(worker); });
    // The request is captured by value, so the task owns its own copy while it runs on the pool.
    worker->setFuture(QtConcurrent::run(backgroundPool(), [request](QPromise<ScanBatch>& promise) {
        const auto stop = [&promise] { return promise.isCanceled(); };
        QList<WalkEntry> leftOut;
        QStringList batch;
        QElapsedTimer age;
        age.start();
        // The age restarts even when nothing was sent, so kBatchMs counts from the last check, not
        // from the last batch.
        const auto flush = [&] {
            if (!batch.isEmpty()) {
                promise.addResult(ScanBatch{batch, {}});
                batch.clear();
            }
            age.restart();
        };
        const auto take = [&](const QList<WalkEntry>& entries) {
            for (const WalkEntry& entry : entries) {
                if (entry.leftOut()) {
                    leftOut << entry;
                } else {
                    batch << entry.path;
                }
            }
            if (batch.size() >= kBatchFiles || age.elapsed() >= kBatchMs) {
                flush();
            }
        };
        for (const QString& path : request.paths) {
            if (stop()) {
                return;
            }
            QString reason;
            if (classifyScanPath(path, &reason)) {
                // WalkFolder returns false only when stop() said true. The task then ends without
                // a final result.
                if (!WalkFolder(path, request.rules, take, stop)) {
                    return;
                }
            } else {
                take({{path, reason}});
            }
        }
        // flush() never adds leftOut entries, so this last result holds all of them, together with
        // any files still pending. workerDone() reads the leftOut list from it.
        promise.addResult(ScanBatch{batch, leftOut});
    }));
    return true;
}

// finished(cancelled) goes out at once, and running_ is cleared so a new start() works right away.
// The old worker ends later and reports only workerEnded().
void FolderScan::cancel() {
    if (!running_) {
        return;
    }
    // Whatever the work still reports belongs to no scan.
    current_->cancel();
    current_ = nullptr;
    running_ = false;
    Q_EMIT finished({}, true);
}

// Only the current worker clears state and emits finished(). A cancelled worker is just deleted.
// In both cases workerEnded() comes last.
void FolderScan::workerDone(QFutureWatcher<ScanBatch>* worker) {
    if (worker == current_) {
        current_ = nullptr;
        running_ = false;
        const QFuture<ScanBatch> future = worker->future();
        // A task that ran to its end always added a final result. With no results, an empty
        // leftOut list is reported.
        const int count = future.resultCount();
        Q_EMIT finished(count > 0 ? future.resultAt(count - 1).leftOut : QList<WalkEntry>(), false);
    }
    worker->deleteLater();
    Q_EMIT workerEnded();
}

}  // namespace pelloran
