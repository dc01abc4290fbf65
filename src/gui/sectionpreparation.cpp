// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/sectionpreparation.h"

#include "convert/analysis.h"
#include "convert/tools.h"

#include <QTimer>

namespace pelloran {

// Disconnecting first means analysed() no longer hears from the job. A job that is not running is
// deleted when `job` goes out of scope at the return below.
void dropAnalysis(std::unique_ptr<AnalysisJob> job) {
    if (!job) {
        return;
    }
    job->disconnect();
    job->cancel();
    if (!job->isRunning()) {
        return;  // nothing to wait for
    }
    // A running job is taken out of the pointer and deletes itself on the event loop once it emits
    // finished, so its thread is never waited on here.
    AnalysisJob* running = job.release();
    QObject::connect(running, &AnalysisJob::finished, running, &QObject::deleteLater);
}

SectionPreparation::SectionPreparation(QList<BatchItem> items,
                                       QList<std::optional<SectionRequest>> requests,
                                       QObject* parent)
    : QObject(parent), items_(std::move(items)), requests_(std::move(requests)) {
    // Pads the requests with empty entries, or cuts them, so that requests_[i] exists for every
    // item. An empty entry leaves its item to be converted as it is.
    requests_.resize(items_.size());
}

SectionPreparation::~SectionPreparation() {
    cancel();
}

bool SectionPreparation::needed(const QList<std::optional<SectionRequest>>& requests) {
    for (const std::optional<SectionRequest>& request : requests) {
        if (request && request->needsAnalysis()) {
            return true;
        }
    }
    return false;
}

void SectionPreparation::start() {
    const ToolLookup ffmpeg = findTool(ffmpegTool());
    if (ffmpeg.path.isEmpty()) {
        const QString problem =
            ffmpeg.problem.isEmpty() ? missingToolMessage(ffmpegTool()) : ffmpeg.problem;
        // The failure is reported from the event loop, never from inside start(), so the caller
        // can connect and finish setting up first. A cancel() in between keeps it silent.
        QTimer::singleShot(0, this, [this, problem] {
            if (!cancelled_) {
                Q_EMIT failed(problem);
            }
        });
        return;
    }
    ffmpeg_ = ffmpeg.path;
    // next() also runs from the event loop, so ready() never comes from inside start().
    QTimer::singleShot(0, this, &SectionPreparation::next);
}

void SectionPreparation::cancel() {
    cancelled_ = true;
    dropAnalysis(std::move(job_));
}

void SectionPreparation::next() {
    if (cancelled_) {
        return;
    }
    // index_ starts at -1, so the first call looks at item 0. Items with no request or already
    // done are passed over, and items that need no analysis get their section at once without a
    // job.
    while (++index_ < items_.size()) {
        const std::optional<SectionRequest>& request = requests_[index_];
        if (!request || items_[index_].done()) {
            continue;
        }
        if (!request->needsAnalysis()) {
            items_[index_].section = plainSection(*request);
            continue;
        }
        // Only one job runs at a time: next() returns here and is resumed from analysed() when the
        // job finishes.
        job_ = std::make_unique<AnalysisJob>(ffmpeg_, items_[index_].input);
        connect(job_.get(), &AnalysisJob::finished, this, &SectionPreparation::analysed);
        job_->start();
        return;
    }
    // Reached once index_ has passed the last item, which with no items is the first call.
    Q_EMIT ready();
}

void SectionPreparation::analysed() {
    // Moving the job out of job_ leaves job_ empty for next(), which may start the following job.
    // The finished one is deleted when this method returns.
    const std::unique_ptr<AnalysisJob> job = std::move(job_);
    job->disconnect(this);
    BatchItem& item = items_[index_];
    const AnalysisResult& result = job->result();
    // A song without an analysis fails on its own with the job's error, or a general reason when
    // the error is blank; the other items go on.
    if (!result.analysis) {
        item = BatchItem::failed(item.shown, item.input,
                                 result.error.isEmpty()
                                     ? QStringLiteral("the song could not be analysed")
                                     : result.error);
    } else {
        // requests_[index_] has a value here, because next() only starts a job for an item whose
        // request needs analysis.
        const ResolvedSection resolved = resolveSection(*requests_[index_], *result.analysis);
        if (resolved.section) {
            item.section = resolved.section;
        } else {
            item = BatchItem::failed(item.shown, item.input, resolved.problem);
        }
    }
    next();
}

}  // namespace pelloran
