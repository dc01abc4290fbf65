// SPDX-License-Identifier: GPL-3.0-or-later
// pelloran-convert --send web: the results shared on the local network once
// converted, the link on standard output (its QR code below it on a terminal), each
// download a line, until every result was downloaded once, a signal, or the time
// without a download runs out.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace pelloran {

class TerminationWatcher;
struct ShareAddress;

struct ShareOutput {
    std::function<bool(const QString&)> line;      // a line on standard output
    std::function<void(const QString&)> complain;  // said on standard error
    bool terminal = false;                         // standard output is a terminal
};

enum class ShareEnd { AllDownloaded, NotAllDownloaded, Interrupted };

// Shares `files` at `address` and serves them until the share ends: every file
// downloaded (AllDownloaded), the time without a download run out or a share that
// could not start (NotAllDownloaded, said on standard error with the files not
// downloaded), or a signal (Interrupted; nothing listens any more).
ShareEnd shareResults(const QStringList& files, const ShareAddress& address,
                      TerminationWatcher& termination, const ShareOutput& output);

}  // namespace pelloran
