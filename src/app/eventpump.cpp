/*
 * Sends event processing to an installed EventPump, or to the running Qt application when none is
 * set; setEventPump swaps in a pump and returns the previous one.
 */
#include "eventpump.h"

#include <QCoreApplication>

namespace pelloran {

namespace {
EventPump* g_pump = nullptr;
}

void yieldToEvents() {
    if (g_pump) {
        g_pump->processEvents();
    } else if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

EventPump* setEventPump(EventPump* pump) {
    EventPump* previous = g_pump;
    g_pump = pump;
    return previous;
}

}  // namespace pelloran
