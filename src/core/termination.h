// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGPIPE) into a Qt
// signal on the event loop, so that a run can stop its children and clean up
// before the program ends with 128 + the signal's number.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace pelloran {

class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

    // The first signal received, 0 while none was (known at once, before the event
    // loop has seen it).
    int signalNumber() const;
    // The exit status for the signal received: 128 + its number.
    int exitStatus() const { return 128 + signalNumber(); }

Q_SIGNALS:
    void received(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
    int signal_ = 0;
};

}  // namespace pelloran
