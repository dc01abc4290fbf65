// SPDX-License-Identifier: GPL-3.0-or-later
// The point where long procedures let the window process its pending events.
// Tests install their own pump to count or script those moments.
#pragma once

namespace pelloran {

class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void processEvents() = 0;
};

// Runs the installed pump (by default QCoreApplication::processEvents when an
// application object exists).
void yieldToEvents();
// Installs a pump; nullptr restores the default. Returns the previous one.
EventPump* setEventPump(EventPump* pump);

// Set when the program is ending (its window closed): long procedures that yield
// stop at their next yield instead of going on.
bool stopRequested();
void requestStop(bool stop = true);

}  // namespace pelloran
