// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/analysecommand.h"

#include "convert/analysis.h"
#include "convert/paths.h"
#include "core/termination.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace pelloran {

int runAnalyse(const CliOptions& options, const QHash<QString, QByteArray>& unhandledNames,
               TerminationWatcher& termination, const AnalyseOutput& output) {
    int status = 0;
    int next = 0;
    bool done = false;
    bool closedPipe = false;
    AnalysisJob* job = nullptr;
    const auto finish = [&] {
        done = true;
        QCoreApplication::quit();
    };
    // Writes one line; false when the run must end (the output is gone).
    const auto emitLine = [&](const QString& path, const AnalysisResult& result) {
        if (!result.analysis) {
            status = 1;
        }
        if (output.line(QString::fromUtf8(analysisJson(path, result, options.length)))) {
            return true;
        }
        const int cause = errno;
        if (cause == EPIPE) {
            closedPipe = true;  // the reader is gone: end as SIGPIPE would
        } else {
            output.complain(QStringLiteral("cannot write the results: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(cause))));
        }
        status = 1;
        return false;
    };
    std::function<void()> startNext = [&] {
        while (next < options.paths.size() && termination.signalNumber() == 0) {
            const QString path = options.paths[next++];
            if (const auto it = unhandledNames.constFind(path); it != unhandledNames.constEnd()) {
                AnalysisResult refused;
                refused.error = unhandledNameReason(*it);
                if (!emitLine(path, refused)) {
                    break;
                }
                continue;
            }
            job = new AnalysisJob(path, true);
            QObject::connect(job, &AnalysisJob::finished, job, [&, path] {
                AnalysisJob* ended = job;
                job = nullptr;
                ended->deleteLater();
                if (termination.signalNumber() != 0 || !emitLine(path, ended->result())) {
                    finish();
                    return;
                }
                startNext();
            });
            job->start();
            return;
        }
        finish();
    };
    // A signal cancels the running analysis; the run ends once its ffmpeg has.
    const QMetaObject::Connection stopOnSignal =
        QObject::connect(&termination, &TerminationWatcher::received, [&] {
            if (job) {
                job->cancel();
            } else if (!done) {
                finish();
            }
        });
    startNext();
    if (!done) {
        QCoreApplication::exec();
    }
    QObject::disconnect(stopOnSignal);
    const int signal = termination.signalNumber();
    if (closedPipe || signal == SIGPIPE) {
        return 128 + SIGPIPE;
    }
    if (signal != 0) {
        output.complain(QStringLiteral("interrupted"));
        return 128 + signal;
    }
    return status;
}

}  // namespace pelloran
