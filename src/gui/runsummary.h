// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says when a run has ended: the box, and the desktop notification
// when the window is not in front.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace pelloran {

class BatchRun;

// The button beside OK that opens where the results are.
inline const QString kOpenFolder = QStringLiteral("Open Folder");
// The box when the file manager cannot be asked to open a folder; the folder's
// path follows it.
inline const QString kFolderNotOpened = QStringLiteral(
    "The folder could not be opened: opening folders needs xdg-open (Debian's package "
    "xdg-utils) and a file manager. The folder is:\n\n");
// The button beside it that sends the results to a phone within reach.
inline const QString kSendToPhone = QStringLiteral("Send to Phone");

struct EndBox {
    QString text;
    // What "Open Folder" opens: the output folder, or the folder of the first
    // result; empty when the run made no result (and the box has OK only).
    QString folder;
};

// "Done." (or "Stopped." with how many were converted), the files that could not
// be converted with their reasons and those converted with a warning (ten of each
// at most), what the run has to say once (`notice` after the run's own), the
// results too long for a ringtone, the results that replaced an earlier file of
// their name ("replaced: 2 earlier results", and their names), where the results
// are, and for iPhone results how they get onto the phone (iphoneStepsText).
EndBox endBox(const BatchRun& run, const QString& notice = QString());

// The notification's text when the desktop is to be told ("4 files converted, 1
// failed"): only when the window is not the active one.
std::optional<QString> runEndNotification(const BatchRun& run, bool windowActive);

// Sends the notification of runEndNotification, if any, through `send` (summary,
// body); tests give their own, the window notifyDesktop.
using DesktopNotify = std::function<bool(const QString& summary, const QString& body)>;
void setDesktopNotify(DesktopNotify send);  // empty: notifyDesktop
void notifyRunEnd(const BatchRun& run, bool windowActive);

}  // namespace pelloran
