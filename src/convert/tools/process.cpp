// SPDX-License-Identifier: GPL-3.0-or-later
// Running child programs with an argument list, and keeping what they print.
#include "convert/tools/process.h"

#include "core/failure.h"
#include "core/systemerror.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

namespace pelloran {

namespace {

constexpr qsizetype kErrorKept = 64 * 1024;
constexpr qsizetype kMostOutputKept = 1024 * 1024;
constexpr qsizetype kMostErrorTextKept = 64 * 1024;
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

QString startFailureReason(const QProcess& process) {
    const auto words = [](int error) {
        QString text = systemErrorText(error);
        if (!text.isEmpty()) {
            text[0] = text[0].toLower();
        }
        return text;
    };
    // QProcess's own text can name the wrong cause: a descriptor it could not open
    // reads as a missing file. The causes it can hide are looked for first.
    const QByteArray program = QFile::encodeName(process.program());
    if (program.contains('/') && ::access(program.constData(), X_OK) != 0) {
        return words(errno);
    }
    // A start takes a few descriptors at once: pipes for the output, one for the
    // child's report and one for its end.
    constexpr int kStartDescriptors = 8;
    int fds[kStartDescriptors];
    int opened = 0;
    int shortOf = 0;
    for (; opened < kStartDescriptors; ++opened) {
        fds[opened] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fds[opened] < 0) {
            shortOf = errno;
            break;
        }
    }
    for (int i = 0; i < opened; ++i) {
        ::close(fds[i]);
    }
    if (shortOf != 0) {
        return words(shortOf);
    }
    QString text = process.errorString();
    static const QRegularExpression call(QStringLiteral("^[a-z_]+: "));
    text.remove(call);
    return text;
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

namespace {

// Children dismissed and not yet collected, with what is to be done after each.
struct Dismissed {
    QProcess* process;
    std::function<void()> afterwards;
};

std::vector<Dismissed>& dismissedChildren() {
    static std::vector<Dismissed> children;
    return children;
}

void collect(QProcess* process, const std::function<void()>& afterwards) {
    if (afterwards) {
        afterwards();
    }
    process->deleteLater();
}

// The application is ending: what was dismissed goes now, waited for briefly.
void collectAllDismissed() {
    for (Dismissed& d : std::exchange(dismissedChildren(), {})) {
        d.process->disconnect();
        if (d.process->state() != QProcess::NotRunning) {
            killChildGroup(*d.process);
            d.process->waitForFinished(1000);
        }
        if (d.afterwards) {
            d.afterwards();
        }
        delete d.process;
    }
}

}  // namespace

void dismissChild(std::unique_ptr<QProcess> owned, std::function<void()> afterwards) {
    QProcess* process = owned.release();
    if (!process) {
        return;
    }
    process->setParent(nullptr);
    killChildGroup(*process);
    if (process->state() == QProcess::NotRunning) {
        collect(process, afterwards);
        return;
    }
    if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
        // No event loop will collect it any more.
        dismissedChildren().push_back({process, std::move(afterwards)});
        collectAllDismissed();
        return;
    }
    // The application ends when its event loop does, or at the latest when it goes.
    static const bool atEnd = [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         collectAllDismissed);
        qAddPostRoutine(collectAllDismissed);
        return true;
    }();
    Q_UNUSED(atEnd);
    dismissedChildren().push_back({process, std::move(afterwards)});
    QObject::connect(process, &QProcess::finished, process, [process] {
        auto& children = dismissedChildren();
        const auto it =
            std::find_if(children.begin(), children.end(),
                         [process](const Dismissed& d) { return d.process == process; });
        if (it == children.end()) {
            return;
        }
        const std::function<void()> then = std::move(it->afterwards);
        children.erase(it);
        collect(process, then);
    });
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
    } else if (!captureOutput) {
        process.setStandardOutputFile(QProcess::nullDevice());
    }
    // What a tool writes is kept up to kMostOutputKept; the rest is read and let go,
    // so that a flood of output cannot fill the memory.
    // Asked for its output alone, what it says on standard error is kept apart (a
    // little of it: enough to say why it failed).
    QByteArray bytes;
    QByteArray errorBytes;
    const auto keep = [](QByteArray& kept, const QByteArray& more, qsizetype most) {
        if (kept.size() < most) {
            kept += more.left(most - kept.size());
        }
    };
    const auto readMore = [&] {
        keep(bytes,
             captureOutput ? process.readAllStandardOutput() : process.readAllStandardError(),
             kMostOutputKept);
    };
    if (captureOutput && !captureError) {
        // Taken as it comes, also while waiting for the output: a flood on standard
        // error never piles up in the process's buffer.
        QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
            keep(errorBytes, process.readAllStandardError(), kMostErrorTextKept);
        });
    }
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
        st.startError = startFailureReason(process);
        return kCreateProcessFailed;
    }
    st.started = true;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        const qint64 left =
            timeoutMs < 0 ? 100 : std::min<qint64>(100, timeoutMs - clock.elapsed());
        if (left <= 0) {
            // Ended with whatever it started.
            st.timedOut = true;
            killChildGroup(process);
            process.waitForFinished(-1);
            break;
        }
        if (!process.waitForReadyRead(int(left))) {
            process.waitForFinished(int(left));
        }
        readMore();
    }
    readMore();
    st.crashed = process.exitStatus() == QProcess::CrashExit;
    st.exitCode = process.exitCode();
    st.errorText = QString::fromLocal8Bit(errorBytes);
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
