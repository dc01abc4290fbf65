// A batch of conversions from the command line: the list of inputs with their
// outputs, and the encoders that work through it, several at once.
#pragma once

#include "cli/cliargs.h"
#include "convert/tools.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

namespace pelloran {

struct BatchItem {
    QString shown;   // the input as the user named it (or as a folder walk found it)
    QString input;   // absolute
    QString output;  // absolute
    QString rate;
    QString reason;  // why it failed (or is refused before it starts)
    bool done = false;
    bool converted = false;
};

// The inputs named by the paths, in order: files as given, folders walked for the
// extension. Inputs that cannot be converted (missing, a second input for the same
// output) come already failed, with their reason.
QList<BatchItem> planBatch(const CliOptions& options);

// Converts one item with the run's tools: probe (or constant rate), encode into a
// temporary file, then put it in place. Fills rate, reason and converted.
void convertItem(BatchItem& item, const CliOptions& options, const ToolSession& tools);

// The line printed for a finished item.
QString resultLine(const BatchItem& item);

// Runs every item with `jobs` encoders at once. `onStart` and `onDone` are called
// on the calling thread with the item's index. Returns when every item is done or,
// after `interrupt` was set, when the running ones have stopped.
void runBatch(QList<BatchItem>& items, const CliOptions& options, const ToolSession& tools,
              int jobs, const std::atomic<bool>& interrupt, const std::function<void(int)>& onStart,
              const std::function<void(int)>& onDone);

}  // namespace pelloran
