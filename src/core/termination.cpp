// SPDX-License-Identifier: GPL-3.0-or-later
// Turning the signals that end a program into an orderly quit.
#include "core/termination.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace pelloran {

namespace {

// The handler can only safely write(), so it sends the signal number down this pipe and the
// notifier reads it on the event loop; the pipe is made once per process and later watchers reuse
// it.
int g_pipe[2] = {-1, -1};
// Set in the handler itself, so signalNumber() knows the signal before the event loop has read the
// pipe.
volatile sig_atomic_t g_first = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void onSignal(int signal) {
    if (g_first == 0) {
        g_first = signal;
    }
    const char byte = static_cast<char>(signal);
    // The write end is non-blocking, so a full pipe loses the byte instead of stalling the
    // handler.
    const ssize_t n = ::write(g_pipe[1], &byte, 1);
    (void)n;
}

}  // namespace

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent) {
    // When pipe2 fails, neither a notifier nor handlers are installed and the signals keep their
    // usual actions.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Drains every byte, but only the first signal is kept and emitted; later ones are read
        // and dropped.
        while (::read(g_pipe[0], &byte, 1) == 1) {
            if (signal_ == 0) {
                signal_ = byte;
                Q_EMIT received(signal_);
            }
        }
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals) {
        ::sigaction(s, &action, nullptr);
    }
}

int TerminationWatcher::signalNumber() const {
    return signal_ != 0 ? signal_ : static_cast<int>(g_first);
}

TerminationWatcher::~TerminationWatcher() {
    // SIGPIPE stays ignored afterwards, so a write to a closed pipe fails with EPIPE instead of
    // ending the program.
    for (const int s : kSignals) {
        ::signal(s, s == SIGPIPE ? SIG_IGN : SIG_DFL);
    }
}

}  // namespace pelloran
