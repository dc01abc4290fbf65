// SPDX-License-Identifier: GPL-3.0-or-later
#include "enginerun.h"

#include "convert/tools/toolsession.h"

#include <QSignalSpy>

namespace pelloran::testing {

// Each input serves as both the shown text and the input; every other field keeps its default.
QList<BatchItem> itemsFor(const QStringList& inputs) {
    QList<BatchItem> items;
    for (const QString& input : inputs) {
        BatchItem item;
        item.shown = input;
        item.input = input;
        items.append(item);
    }
    return items;
}

// Returns null when provisioning fails, and the reason goes only to the warning log.
std::unique_ptr<ToolSession> provisionTools() {
    QString problem;
    auto session = ToolSession::provision(&problem);
    if (!session) {
        qWarning("%s", qPrintable(problem));
    }
    return session;
}

bool runToEnd(BatchRun& run, int timeoutMs) {
    // The spy is made before start so that a finished signal emitted during start is still
    // recorded. isFinished skips waiting when the run has already ended, and wait gives false on
    // timeout.
    QSignalSpy finished(&run, &BatchRun::finished);
    run.start();
    return run.isFinished() || finished.wait(timeoutMs);
}

bool convertItems(QList<BatchItem>& items, const BatchSettings& settings) {
    planBatch(items, settings);
    auto tools = provisionTools();
    if (!tools) {
        return false;
    }
    // The tools session moves into the run. items are replaced by the run's results only when it
    // finishes within the default timeout.
    BatchRun run(items, settings, std::move(tools));
    if (!runToEnd(run)) {
        return false;
    }
    items = run.items();
    return true;
}

}  // namespace pelloran::testing
