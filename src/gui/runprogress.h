// SPDX-License-Identifier: GPL-3.0-or-later
// The window's bar during a run: it follows the engine's reports of items started
// and ended, shows the share of files started with "Processing: " and the newest
// one's name, and lets the bar creep on its own timer while that one runs.
#pragma once

#include "gui/progress.h"

#include <QObject>
#include <QPointer>
#include <QSet>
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

private:
    void itemStarted(int index);
    void itemEnded(int index);
    void tick();

    ProgressSink& bar_;
    QPointer<BatchRun> run_;
    QTimer ticker_;
    int started_ = 0;  // items taken up, refused ones included
    QSet<int> startedItems_;
    QString caption_;
    int value_ = 0;
    int cycle_ = 0;
    int item_ = -1;
};

}  // namespace pelloran
