#include "convert/process.h"

#include "core/eventpump.h"
#include "core/failure.h"

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <sys/prctl.h>
#include <unistd.h>
#include <csignal>
#include <mutex>
#include <set>

namespace pelloran {

namespace {

constexpr qsizetype kErrorTail = 64 * 1024;

void keepTail(QByteArray& tail, const QByteArray& more) {
    tail += more;
    if (tail.size() > kErrorTail) {
        tail.remove(0, tail.size() - kErrorTail);
    }
}

std::mutex g_childrenMutex;
std::set<qint64> g_children;

// Keeps the id of a running child for killRunningChildren.
class ChildGuard {
public:
    explicit ChildGuard(qint64 pid) : pid_(pid) {
        std::lock_guard<std::mutex> lock(g_childrenMutex);
        g_children.insert(pid_);
    }
    ~ChildGuard() {
        std::lock_guard<std::mutex> lock(g_childrenMutex);
        g_children.erase(pid_);
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

private:
    qint64 pid_;
};

}  // namespace

void prepareChildProcess(QProcess& process) {
    process.setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the line above took effect.
        if (::getppid() != parent) {
            ::_exit(127);
        }
    });
}

void killRunningChildren() {
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    for (const qint64 pid : g_children) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

RunResult RunAndWait(const QString& program, const QStringList& arguments, ProgressSink* bar,
                     const QString& caption, int currentValue, int total, int tickMs) {
    RunResult result;
    QProcess process;
    prepareChildProcess(process);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProgram(program);
    process.setArguments(arguments);

    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                     [&] { keepTail(result.errorOutput, process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            loop.quit();
        }
    });

    process.start();
    if (!process.waitForStarted(-1)) {
        result.exitCode = kStartFailureCode;
        return result;
    }
    result.started = true;
    const ChildGuard guard(process.processId());

    int cycle = 0;
    QTimer ticker;
    ticker.setInterval(tickMs);
    if (bar) {
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            const ProgressTick tick = progressForCycle(++cycle, caption, currentValue, total);
            if (tick.caption) {
                bar->setCaption(*tick.caption);
            }
            if (tick.value) {
                bar->setValue(*tick.value);
            }
        });
        ticker.start();
    }
    if (process.state() != QProcess::NotRunning) {
        loop.exec();
    }
    ticker.stop();
    // The application quitting ends every event loop, this one too; the child is
    // still waited for, never cut short.
    if (process.state() != QProcess::NotRunning) {
        process.waitForFinished(-1);
    }
    keepTail(result.errorOutput, process.readAllStandardError());

    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? 128 + process.exitCode() : process.exitCode();
    if (bar) {
        bar->setCaption(captionAfterWait(caption));
    }
    return result;
}

QString GetCommandOutput(const QString& program, const QStringList& arguments, bool captureOutput,
                         bool captureError) {
    if (!captureOutput && !captureError) {
        throw Failure(QStringLiteral("Invalid procedure call or argument"));
    }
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
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, readMore);
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, readMore);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);

    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
        return kCreateProcessFailed;
    }
    const ChildGuard guard(process.processId());
    yieldToEvents();
    if (process.state() != QProcess::NotRunning) {
        loop.exec();
    }
    if (process.state() != QProcess::NotRunning) {
        process.waitForFinished(-1);  // the loop was ended by the application quitting
    }
    readMore();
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
