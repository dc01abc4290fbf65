// SPDX-License-Identifier: GPL-3.0-or-later
// The window's bar during a run: it follows the engine's reports and shows the
// share of the run's audio that is done, with "Processing: " and the name of the
// file started last of those still running, and after the first seconds about how
// long the rest will take.
#pragma once

#include "gui/progress.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace pelloran {

class BatchRun;

class RunProgress : public QObject {
    Q_OBJECT
public:
    explicit RunProgress(ProgressSink& bar, QObject* parent = nullptr);

    // Shows `run` from now on (nullptr: none); the bar is left as it stands.
    void follow(BatchRun* run);
    // The bar as it is between runs: empty, captioned "Progress Bar".
    void reset();

    // Seconds of the run after which the time left is shown; tests shorten it.
    void setTimeLeftAfter(double seconds) { timeLeftAfter_ = seconds; }

private:
    void itemStarted(int index);
    void itemEnded(int index);
    void update();

    ProgressSink& bar_;
    QPointer<BatchRun> run_;
    QTimer ticker_;   // the time left moves on between the encoders' reports
    QTimer pending_;  // an update asked for by a report
    QElapsedTimer elapsed_;
    QList<int> running_;  // in the order started
    QString name_;
    int value_ = 0;
    double timeLeftAfter_ = kTimeLeftAfterSeconds;
};

}  // namespace pelloran
