// SPDX-License-Identifier: GPL-3.0-or-later
// The analyses of the list's songs: each entry's song analysed once in the
// background and its result kept in memory until the entry goes. At most one
// analysis per processor runs at once; the others wait in the order they were asked
// for, and one asked for first (the selected entry) goes ahead of them all.
#pragma once

#include "convert/measure/analysisjob.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace pelloran {

class AnalysisScheduler : public QObject {
    Q_OBJECT
public:
    explicit AnalysisScheduler(QObject* parent = nullptr);
    // Cancels whatever runs and waits for nothing.
    ~AnalysisScheduler() override;

    // How many analyses run at once at most: one per processor.
    static int mostAtOnce();

    // Asks for the song of the entry `path` to be analysed. Nothing changes for one
    // that is done or running; `first` puts it ahead of every waiting analysis (and
    // starts it when there is room), else it waits after them.
    void request(const QString& path, bool first = false);
    // The finished analysis of `path` (the song, or why there is none); null until
    // it has finished. Valid until the scheduler changes.
    const AnalysisResult* result(const QString& path) const;
    // How far the running analysis of `path` has got; none when it does not run.
    std::optional<AnalysisProgress> progress(const QString& path) const;
    bool isRunning(const QString& path) const;
    bool isWaiting(const QString& path) const;
    int runningCount() const { return static_cast<int>(running_.size()); }
    // Whether any analysis runs or waits.
    bool isBusy() const { return !running_.empty() || !waiting_.isEmpty(); }
    // Nothing runs, waits or is kept.
    bool isEmpty() const { return !isBusy() && results_.isEmpty(); }

    // Cancels the analyses of the entries not in `entries` and forgets their results.
    void keepOnly(const QSet<QString>& entries);
    // Cancels every analysis and forgets every result.
    void clear();

Q_SIGNALS:
    void started(const QString& path);
    // More of the song was decoded (at most ten times a second).
    void progressed(const QString& path);
    // The analysis ended and result(path) holds it (never for a cancelled one).
    void finished(const QString& path);
    // isBusy() changed.
    void busyChanged();

private:
    void startWaiting();
    void jobFinished(const QString& path);
    void cancel(const QString& path);

    std::map<QString, std::unique_ptr<AnalysisJob>> running_;
    QStringList waiting_;
    QHash<QString, AnalysisResult> results_;
};

}  // namespace pelloran
