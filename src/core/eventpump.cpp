// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/eventpump.h"

#include <QCoreApplication>

namespace pelloran {

namespace {
EventPump* g_pump = nullptr;
bool g_stop = false;
}  // namespace

bool stopRequested() {
    return g_stop;
}

void requestStop(bool stop) {
    g_stop = stop;
}

// An installed pump takes precedence; with neither a pump nor an application object, nothing is
// processed.
void yieldToEvents() {
    if (g_pump) {
        g_pump->processEvents();
    } else if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

// Returning the previous pump lets a test put it back when done.
EventPump* setEventPump(EventPump* pump) {
    EventPump* previous = g_pump;
    g_pump = pump;
    return previous;
}

}  // namespace pelloran
