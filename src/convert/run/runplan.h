// SPDX-License-Identifier: GPL-3.0-or-later
// A run's plan, made before any encoder starts: every input's output path, the
// items that cannot be converted refused, the inputs looked at, and what a killed
// run left behind cleared away.
#pragma once

#include "convert/run/batchitem.h"

#include <QList>

#include <atomic>

namespace pelloran {

// Gives every waiting item its output path by the save choice (a relative folder is
// taken from the working folder) and the name pattern (the input's tags read only
// when the pattern takes one), and fails, without writing anything, the items
// that cannot be converted: no output path can be formed (a name pattern that
// cannot name anything among them), no save option, an output
// that is the input itself, an output that an earlier input already claims, and an
// output that is another input of the run (which is never overwritten). Paths are
// compared by what they name (the file's device and inode, or its folder resolved),
// not by their text: a folder reached through a link is the folder itself.
// With `skipExisting`, an item whose output is a regular file modified later than
// its input is skipped (kUpToDate), its output still claimed.
// Once `cancelled` is set it returns at its next item, the plan unfinished.
void planBatch(QList<BatchItem>& items, const BatchSettings& settings,
               const std::atomic<bool>* cancelled = nullptr);

// True when `output` is a regular file whose modification time is later than that
// of `input` (which must exist too).
bool resultIsNewer(const QString& input, const QString& output);

// How a run that skipped some inputs ended, in numbers: "2 converted, 5 skipped",
// with ", 1 failed" when some failed.
QString skipCountText(int converted, int skipped, int failed);

// What a run must know of its inputs before it starts an encoder: every waiting
// input that is not a regular file fails (a pipe or a device, before anything could
// wait on it), the others are sized, and what a killed run of this program left in
// their output folders goes. Once `cancelled` is set it returns false at its next
// item, the rest not looked at.
bool checkInputs(QList<BatchItem>& items, const std::atomic<bool>* cancelled = nullptr);

// The items planned (planBatch) and their inputs checked (checkInputs), a stat or
// two per item: for a long list this is done off the GUI thread, and stops once
// `cancelled` is set (`complete` then false).
struct RunPlan {
    QList<BatchItem> items;
    bool complete = false;
};
RunPlan planRun(QList<BatchItem> items, const BatchSettings& settings,
                const std::atomic<bool>* cancelled = nullptr);

}  // namespace pelloran
