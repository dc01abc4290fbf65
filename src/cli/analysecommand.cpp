// SPDX-License-Identifier: GPL-3.0-or-later
// pelloran-convert --analyse: finding the files, analysing each, printing its line.
#include "cli/analysecommand.h"

#include "cli/analysisjson.h"
#include "cli/runio.h"
#include "convert/measure/analysisjob.h"
#include "convert/results/inputcheck.h"
#include "core/systemerror.h"
#include "core/termination.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

namespace pelloran {

namespace {

// How long cancelled analyses get to end (each stops at its decoder's next packet)
// before the run ends without waiting for them.
constexpr int kStopGraceMs = 10000;

}  // namespace

int runAnalyse(const CliOptions& options, const QHash<QString, QByteArray>& unhandledNames,
               TerminationWatcher& termination, const AnalyseOutput& output) {
    const auto endedBySignal = [&] {
        const int signal = termination.signalNumber();
        if (signal != SIGPIPE) {
            output.complain(QStringLiteral("interrupted"));
        }
        return 128 + signal;
    };
    // The files as a conversion takes them: folders walked by the same rules, and
    // whatever the walk leaves out (or a path that names nothing) with its reason.
    // A signal ends the walk at its next entry.
    const std::optional<QList<BatchItem>> collected =
        collectInputs(options, [&termination] { return termination.signalNumber() != 0; });
    if (!collected) {
        return endedBySignal();
    }
    const QList<BatchItem>& items = *collected;
    if (items.isEmpty()) {
        output.complain(QStringLiteral("nothing to analyse: ") + nothingFoundText(options));
        return 1;
    }

    const qsizetype count = items.size();
    const qsizetype slots = std::max(1, QThread::idealThreadCount());
    // The line of each file once it is known, until it is written.
    std::vector<std::optional<QByteArray>> lines(size_t(count), std::nullopt);
    struct Running {
        AnalysisJob* job;
        qsizetype index;
    };
    std::vector<Running> running;
    qsizetype next = 0;
    qsizetype written = 0;
    int status = 0;
    bool stopping = false;
    bool closedPipe = false;
    bool done = false;
    QTimer grace;
    grace.setSingleShot(true);
    grace.setInterval(kStopGraceMs);

    const auto finish = [&] {
        done = true;
        QCoreApplication::quit();
    };
    // Ends the run: the running analyses are cancelled and the run ends once they
    // have (or the grace is over).
    const auto stop = [&] {
        if (stopping) {
            return;
        }
        stopping = true;
        for (const Running& r : running) {
            r.job->cancel();
        }
        if (running.empty()) {
            finish();
        } else {
            grace.start();
        }
    };
    QObject::connect(&grace, &QTimer::timeout, [&] { finish(); });
    const auto lineFor = [&](qsizetype index, const AnalysisResult& result) {
        if (!result.analysis) {
            status = 1;
        }
        lines[size_t(index)] = analysisJson(items[index].shown, result, options.length);
    };
    // Writes the lines that are ready, in order.
    const auto flush = [&] {
        while (!stopping && written < count && lines[size_t(written)]) {
            const QString line = QString::fromUtf8(*lines[size_t(written)]);
            lines[size_t(written)].reset();
            ++written;
            if (output.line(line)) {
                continue;
            }
            const int cause = errno;
            if (cause == EPIPE) {
                closedPipe = true;  // the reader is gone: end as SIGPIPE would
            } else {
                output.complain(
                    QStringLiteral("cannot write the results: %1").arg(systemErrorText(cause)));
            }
            status = 1;
            stop();
        }
    };
    // Starts analyses while a processor is free, writes what is ready, and ends the
    // run once every line is out.
    std::function<void()> startMore = [&] {
        while (!stopping && next < count && qsizetype(running.size()) < slots) {
            const qsizetype index = next++;
            const BatchItem& item = items[index];
            QString reason = item.reason;
            if (const auto it = unhandledNames.constFind(item.shown);
                it != unhandledNames.constEnd()) {
                reason = unhandledNameReason(*it);
            }
            if (!reason.isEmpty()) {
                AnalysisResult refused;
                refused.error = reason;
                lineFor(index, refused);
                continue;
            }
            auto* job = new AnalysisJob(item.input, true);
            running.push_back({job, index});
            QObject::connect(job, &AnalysisJob::finished, job, [&, job, index] {
                if (termination.signalNumber() != 0) {
                    stop();  // nothing more is written once a signal came
                }
                running.erase(std::find_if(running.begin(), running.end(),
                                           [job](const Running& r) { return r.job == job; }));
                job->deleteLater();
                if (stopping) {
                    if (running.empty()) {
                        finish();
                    }
                    return;
                }
                lineFor(index, job->result());
                startMore();
            });
            job->start();
        }
        flush();
        if (!stopping && written == count) {
            finish();
        }
    };
    const QMetaObject::Connection stopOnSignal =
        QObject::connect(&termination, &TerminationWatcher::received, [&] { stop(); });
    startMore();
    if (!done) {
        QCoreApplication::exec();
    }
    QObject::disconnect(stopOnSignal);
    // Analyses that outlived the grace are let go: each ends on its own.
    for (const Running& r : running) {
        delete r.job;
    }
    if (closedPipe) {
        return 128 + SIGPIPE;
    }
    if (termination.signalNumber() != 0) {
        return endedBySignal();
    }
    return status;
}

}  // namespace pelloran
