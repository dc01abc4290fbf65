// SPDX-License-Identifier: GPL-3.0-or-later
// Tells the desktop that a run has ended, through the freedesktop notification
// service on the session bus. Where there is no session bus, or nothing on it takes
// notifications, nothing happens; the call never waits for an answer.
#pragma once

#include <QString>

namespace pelloran {

// "4 files converted, 1 failed"; "1 file converted"; "No file converted, 2 failed".
QString runNotificationText(int converted, int failed);

// The session bus's address: $DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// $XDG_RUNTIME_DIR when there is one; empty when there is no session bus. (Never
// one that would have to be started first.)
QString sessionBusAddress();

// Sends one notification with the program's name and icon; false when no session
// bus could be reached (the message was not sent).
bool notifyDesktop(const QString& summary, const QString& body = QString());

}  // namespace pelloran
