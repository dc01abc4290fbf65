// SPDX-License-Identifier: GPL-3.0-or-later
// A folder walk for the window: runs on the background pool, hands what it finds to
// the event loop in batches (the results of its future), and can be cancelled at
// any moment through that future.
#pragma once

#include "filelist/folderwalk.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QStringList>

namespace pelloran {

// What one scan takes: paths that are either folders, walked by the rules, or
// files, taken as they are.
struct ScanRequest {
    QStringList paths;
    WalkRules rules;
};

// The reason given for a path that names nothing.
inline const QString kNoSuchPath = QStringLiteral("no such file or folder");

// What a scan hands over at a time: files to add, in walk order; its last batch
// brings what it left out, with the reasons, in walk order.
struct ScanBatch {
    QStringList files;
    QList<WalkEntry> leftOut;
};

// Sorts a named path: a folder (true), a regular file (false), or left out with its
// reason in *reason.
bool classifyScanPath(const QString& path, QString* reason);

class FolderScan : public QObject {
    Q_OBJECT
public:
    explicit FolderScan(QObject* parent = nullptr);
    // Cancels a running scan and waits for nothing: its work stops at its next
    // entry and ends on its own.
    ~FolderScan() override;

    // Starts a scan; false (and nothing happens) while one is running.
    bool start(const ScanRequest& request);
    // Ends the running scan at once: nothing it found after this reaches found(),
    // and finished() follows with `cancelled` set.
    void cancel();
    bool isRunning() const { return running_; }

Q_SIGNALS:
    // Files to add, in walk order.
    void found(const QStringList& files);
    // The scan ended; what it left out, with the reasons, in walk order.
    void finished(const QList<WalkEntry>& leftOut, bool cancelled);
    // A worker has ended, also one of a cancelled scan: everything it handed over
    // has reached this object (and was dropped when cancelled); nothing more comes
    // from it.
    void workerEnded();

private:
    void workerDone(QFutureWatcher<ScanBatch>* worker);

    // The running scan's; a cancelled one's watcher stays until its work has ended.
    QFutureWatcher<ScanBatch>* current_ = nullptr;
    bool running_ = false;
};

}  // namespace pelloran
