// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a folder in the file manager or a page in the browser, and knowing whether
// anything opened it.
#pragma once

#include <QUrl>

#include <functional>

class QObject;

namespace pelloran {

// Asks the desktop to open `url` with xdg-open, in a session of its own, and calls
// `done` once (on the thread that asked, while `context` lives) with whether it was
// opened: xdg-open's exit status, or true when it is still running after a few
// seconds (a handler that stays in front until the user closes it). Not opened when
// xdg-open is missing, cannot start or ends with a failure ("no method available").
// Never waits: the answer comes through the event loop. A handler still running
// when the program ends is left running.
void openOnDesktop(const QUrl& url, QObject* context, std::function<void(bool opened)> done);

}  // namespace pelloran
