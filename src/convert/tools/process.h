// SPDX-License-Identifier: GPL-3.0-or-later
// Running child programs: a question whose answer is read to the end, the set-up
// every child gets, and what is kept of an encoder's standard error. Children get an
// argument list (never a shell) and no standard input.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;

namespace pelloran {

// The result of a program that could not be started: the platform's error number
// for "file not found" (53) plus 0x80040000 as a signed 32-bit value.
constexpr int kStartFailureCode = -2147221504 + 53;

struct RunResult {
    int exitCode = 0;  // exit code; kStartFailureCode; 128 + signal when killed
    bool started = false;
    bool crashed = false;    // ended by a signal
    QByteArray errorOutput;  // the child's standard error, kept by keepErrorOutput
    QString startError;      // why it could not be started
    bool succeeded() const { return started && !crashed && exitCode == 0; }
};

// Appends `more` to what is kept of a child's standard error: all of it up to
// 64 KiB; past that its first 16 KiB (where ffmpeg names the input and its length)
// and its last part (where it says why it ended), joined by a line "[...]".
void keepErrorOutput(QByteArray& kept, const QByteArray& more);

inline const QString kCreateProcessFailed =
    QStringLiteral("Failed to create process, check the path of the command line.");

// How a GetCommandOutput child ended.
struct CommandStatus {
    bool started = false;
    bool timedOut = false;  // it did not end in time and was killed
    bool crashed = false;   // ended by a signal (killed by a timeout, Stop or anyone)
    int exitCode = 0;       // its exit code, or the signal's number when crashed
    QString startError;     // why it could not be started
    QString errorText;      // what it wrote on standard error when only its output was
                            // asked for (the start of it)
    bool succeeded() const { return started && !crashed && exitCode == 0; }
};

// Runs the program and returns what it wrote on the asked streams (both: merged in
// the order written), read to the end; decoded from the local 8-bit encoding. It
// waits for the child: for tests and worker threads, never for the window, which
// asks its questions through QProcess's signals. A program that cannot be started gives
// kCreateProcessFailed. Asking for neither stream throws Failure. With a time limit
// (milliseconds, negative for none) a child still running then is killed with
// whatever it started and the output so far returned; `status`, when given, tells
// how the child ended. At most the first MiB of output is kept (the rest is read
// and let go).
QString GetCommandOutput(const QString& program, const QStringList& arguments, bool captureOutput,
                         bool captureError, int timeoutMs = -1, CommandStatus* status = nullptr);

// Why `process` could not be started, in words that name the cause: the program's
// own error ("permission denied") when it cannot be run, "too many open files" when
// this program is out of file descriptors, else QProcess's text without the name of
// the system call it came from.
QString startFailureReason(const QProcess& process);

// What every child gets before it starts: no standard input, death with this
// program (a child never outlives a killed run), and a process group of its own,
// so that what it starts in turn can be ended with it (killChildGroup).
void prepareChildProcess(QProcess& process);

// Kills a running child of prepareChildProcess and everything in its process group
// (a wrapper script's own children too).
void killChildGroup(QProcess& process);

// Ends a child of prepareChildProcess without waiting for it: kills its process
// group (killChildGroup) and lets the event loop collect it; then `afterwards` runs
// (to remove what the child was writing) and the QProcess is deleted. Children not
// yet collected when the application ends (its event loop returns, or it goes) are
// waited for then, briefly, and their `afterwards` run, so that none of them, nor a
// file of theirs, outlives the program. For the application's own thread; the caller
// disconnects its own connections to the process first.
void dismissChild(std::unique_ptr<QProcess> process, std::function<void()> afterwards = {});

// Splits text into lines at CR+LF or LF.
QStringList splitLines(const QString& text);

}  // namespace pelloran
