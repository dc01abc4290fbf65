// SPDX-License-Identifier: GPL-3.0-or-later
// Runs files through the conversion engine (BatchRun), as the window and
// pelloran-convert do, for tests that check what a run does to each file.
#pragma once

#include "convert/run/batch.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace pelloran {
class ToolSession;
}

namespace pelloran::testing {

// One waiting item per input, shown as given.
QList<BatchItem> itemsFor(const QStringList& inputs);

// The tools of one run, found as the programs find them (PELLORAN_FFMPEG and
// PELLORAN_EXIFTOOL included); nullptr, with a warning naming the cause, when
// ffmpeg is unusable.
std::unique_ptr<ToolSession> provisionTools();

// Starts the run and waits for its finished signal; false when it did not come.
bool runToEnd(BatchRun& run, int timeoutMs = 120000);

// Plans `items`, runs them with provisioned tools and leaves in `items` what the
// run made of them. False (and `items` as planned) when there were no tools or the
// run did not finish.
bool convertItems(QList<BatchItem>& items, const BatchSettings& settings);

}  // namespace pelloran::testing
