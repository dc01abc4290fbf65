// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/folderscan.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace pelloran {

namespace {

// A batch is handed over when it is this big or this old.
constexpr qsizetype kBatchFiles = 500;
constexpr qint64 kBatchMs = 50;

}  // namespace

bool classifyScanPath(const QString& path, QString* reason) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int error = path.isEmpty() ? ENOENT : errno;
        *reason = error == ENOENT ? kNoSuchPath
                                  : QStringLiteral("it cannot be looked at (%1)")
                                        .arg(QString::fromLocal8Bit(std::strerror(error)));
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

FolderScan::~FolderScan() {
    cancel();
    for (QThread* worker : std::as_const(workers_)) {
        worker->wait();
        delete worker;
    }
}

bool FolderScan::start(const ScanRequest& request) {
    if (running_) {
        return false;
    }
    // Workers of earlier scans (a cancelled one may still be on its last entry).
    workers_.removeIf([](QThread* worker) {
        if (!worker->isFinished()) {
            return false;
        }
        delete worker;
        return true;
    });
    running_ = true;
    const int generation = ++generation_;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    cancelled_ = cancelled;
    // Batches reach the event loop through this object; one that arrives after a
    // cancel is dropped there.
    const auto hand = [this, generation, cancelled](const QStringList& files) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, cancelled, files] {
                if (!*cancelled && generation == generation_) {
                    Q_EMIT found(files);
                }
            },
            Qt::QueuedConnection);
    };
    QThread* worker = QThread::create([this, request, generation, cancelled, hand] {
        const auto stop = [&cancelled] { return cancelled->load(); };
        QList<WalkEntry> leftOut;
        QStringList batch;
        QElapsedTimer age;
        age.start();
        const auto flush = [&] {
            if (!batch.isEmpty()) {
                hand(batch);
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
                break;
            }
            QString reason;
            if (classifyScanPath(path, &reason)) {
                if (!WalkFolder(path, request.rules, take, stop)) {
                    break;
                }
            } else {
                take({{path, reason}});
            }
        }
        flush();
        QMetaObject::invokeMethod(
            this, [this, generation, leftOut] { workerDone(generation, leftOut); },
            Qt::QueuedConnection);
    });
    workers_ << worker;
    worker->start();
    return true;
}

void FolderScan::cancel() {
    if (!running_) {
        return;
    }
    *cancelled_ = true;
    running_ = false;
    ++generation_;  // whatever the worker still reports belongs to no scan
    Q_EMIT finished({}, true);
}

void FolderScan::workerDone(int generation, const QList<WalkEntry>& leftOut) {
    if (generation == generation_) {
        running_ = false;
        Q_EMIT finished(leftOut, false);
    }
    Q_EMIT workerEnded();
}

}  // namespace pelloran
