// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/process.h"

#include "core/failure.h"

#include <QProcess>

#include <sys/prctl.h>
#include <unistd.h>
#include <csignal>

namespace pelloran {

namespace {

constexpr qsizetype kErrorKept = 64 * 1024;
constexpr qsizetype kErrorHead = 16 * 1024;
const QByteArray kErrorGap = QByteArrayLiteral("\n[...]\n");

}  // namespace

void prepareChildProcess(QProcess& process) {
    process.setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Its own session and process group, led by the child itself: a kill of the
        // group reaches whatever it starts, and a terminal's Ctrl+C reaches only
        // this program, which ends its children itself.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the line above took effect.
        if (::getppid() != parent) {
            ::_exit(127);
        }
    });
}

void killChildGroup(QProcess& process) {
    const qint64 pid = process.processId();
    if (pid > 0 && process.state() != QProcess::NotRunning) {
        // The child leads its group; while it is not yet collected its id cannot
        // name another group.
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    }
    process.kill();
}

void keepErrorOutput(QByteArray& kept, const QByteArray& more) {
    if (kept.size() + more.size() <= kErrorKept) {
        kept += more;
        return;
    }
    const bool cut = kept.size() == kErrorKept && kept.mid(kErrorHead).startsWith(kErrorGap);
    QByteArray all =
        cut ? kept.left(kErrorHead) + kept.mid(kErrorHead + kErrorGap.size()) + more : kept + more;
    const qsizetype tail = kErrorKept - kErrorHead - kErrorGap.size();
    kept = all.left(kErrorHead) + kErrorGap + all.right(tail);
}

QString GetCommandOutput(const QString& program, const QStringList& arguments, bool captureOutput,
                         bool captureError, int timeoutMs, CommandStatus* status) {
    if (!captureOutput && !captureError) {
        throw Failure(QStringLiteral("Invalid procedure call or argument"));
    }
    CommandStatus ignored;
    CommandStatus& st = status ? *status : ignored;
    st = CommandStatus();
    QProcess process;
    prepareChildProcess(process);
    if (captureOutput && captureError) {
        process.setProcessChannelMode(QProcess::MergedChannels);
    } else if (captureOutput) {
        process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
    }
    QByteArray bytes;
    const auto readMore = [&] {
        bytes += captureOutput ? process.readAllStandardOutput() : process.readAllStandardError();
    };
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
        st.startError = process.errorString();
        return kCreateProcessFailed;
    }
    st.started = true;
    // QProcess keeps reading the child's output while it waits.
    if (!process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs) &&
        process.state() != QProcess::NotRunning) {
        st.timedOut = true;
        process.kill();
        process.waitForFinished(-1);
    }
    readMore();
    st.crashed = process.exitStatus() == QProcess::CrashExit;
    st.exitCode = process.exitCode();
    return QString::fromLocal8Bit(bytes);
}

QStringList splitLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return lines;
}

}  // namespace pelloran
