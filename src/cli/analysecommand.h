// SPDX-License-Identifier: GPL-3.0-or-later
// pelloran-convert --analyse: one JSON line per file, for the files named and those
// a walk of the folders named finds (as a conversion finds them), analysed one per
// processor at once while the event loop watches for the signals that end the
// program.
#pragma once

#include "cli/cliargs.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace pelloran {

class TerminationWatcher;

struct AnalyseOutput {
    // Writes a line on standard output; false when it could not be written.
    std::function<bool(const QString&)> line;
    // Says something on standard error (escaped by the caller's printer).
    std::function<void(const QString&)> complain;
};

// Analyses the files of `options` (decoded in this process, each with its true
// peak) and writes their lines in the order of the paths, a folder's files in walk
// order, each as soon as every line before it is out. What the walk leaves out, and
// a path in `unhandledNames` (its text form -> its bytes, not valid UTF-8), gets an
// "error" with the reason the conversion gives it. Returns the exit status: 0 when
// every file was analysed, 1 when one could not be (or the lines could not be
// written, or the folders named held nothing), 128 + the signal when `termination`
// saw one (the running analyses are cancelled first; "interrupted" is said, except
// for a closed pipe). Analyses cancelled here may still be ending their threads:
// see endAfterBackgroundWork before the program ends.
int runAnalyse(const CliOptions& options, const QHash<QString, QByteArray>& unhandledNames,
               TerminationWatcher& termination, const AnalyseOutput& output);

}  // namespace pelloran
