// SPDX-License-Identifier: GPL-3.0-or-later
// A song's analysis run on the background pool, for a window that must not wait.
#pragma once

#include "convert/measure/analysis.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace pelloran {

// Runs analyseFile on the background pool (core/background.h) and says how far it
// has got and when it is done. Deleting it never waits: a running analysis is
// cancelled (at the decoder's next packet) and its work ends on its own (see
// endAfterBackgroundWork before the program ends).
class AnalysisJob : public QObject {
    Q_OBJECT
public:
    // With `fileFigures`, the whole file's loudness and true peak are measured too.
    explicit AnalysisJob(const QString& path, bool fileFigures = false, QObject* parent = nullptr);
    ~AnalysisJob() override;

    QString path() const;
    void start();
    void cancel();
    bool isRunning() const { return running_; }
    // Valid once finished() was emitted.
    const AnalysisResult& result() const;
    // How far it has got (see progressed()).
    AnalysisProgress progress() const;

Q_SIGNALS:
    // More of the song was decoded (at most ten times a second).
    void progressed();
    void finished();

private:
    // What the work on the pool uses: it outlives the job when the job goes first.
    struct Work;
    std::shared_ptr<Work> work_;
    bool running_ = false;
    bool started_ = false;
    QTimer* progressTimer_ = nullptr;
    int progressSeen_ = 0;
};

}  // namespace pelloran
