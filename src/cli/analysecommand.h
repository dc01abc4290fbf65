// SPDX-License-Identifier: GPL-3.0-or-later
// pelloran-convert --analyse: one JSON line per file, each file analysed on a thread
// of its own while the event loop watches for the signals that end the program.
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

// Analyses every path of `options` in order (decoded in this process). A path in
// `unhandledNames` (its text form -> its bytes, not valid UTF-8) gets an "error"
// with the reason the conversion gives it. Returns the exit status: 0 when every
// file was analysed, 1 when one could not be (or the lines could not be written),
// 128 + the signal when `termination` saw one (the running analysis is ended first;
// "interrupted" is said, except for a closed pipe).
int runAnalyse(const CliOptions& options, const QHash<QString, QByteArray>& unhandledNames,
               TerminationWatcher& termination, const AnalyseOutput& output);

}  // namespace pelloran
