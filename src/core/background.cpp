// SPDX-License-Identifier: GPL-3.0-or-later
// The shared pool that background work runs on.
#include "core/background.h"

#include <QThread>
#include <QThreadPool>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace pelloran {

QThreadPool* backgroundPool() {
    static QThreadPool* pool = [] {
        QThreadPool* global = QThreadPool::globalInstance();
        // An analysis per processor may run, each on a thread; scans, finishing and
        // checks mostly wait, and must not queue behind them.
        constexpr int kLeastThreads = 16;
        global->setMaxThreadCount(
            std::max({global->maxThreadCount(), kLeastThreads, 4 * QThread::idealThreadCount()}));
        return global;
    }();
    return pool;
}

bool waitForBackgroundWork(int timeoutMs) {
    return QThreadPool::globalInstance()->waitForDone(timeoutMs);
}

int endAfterBackgroundWork(int status) {
    constexpr int kBackgroundEndMs = 2000;
    if (!waitForBackgroundWork(kBackgroundEndMs)) {
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

}  // namespace pelloran
