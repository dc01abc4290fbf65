// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/batch.h"

#include "convert/leftovers.h"
#include "convert/paths.h"
#include "convert/probe.h"
#include "convert/process.h"
#include "convert/tools.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

// Descriptors one running encoder keeps open in this process, and those kept
// back for everything else.
constexpr rlim_t kFilesPerEncoder = 4;
// With a soft limit of 1024 open files, (1024 − 64) / 4 allows 240 encoders at once.
constexpr rlim_t kFilesReserved = 64;

}  // namespace

BatchItem BatchItem::failed(const QString& shown, const QString& input, const QString& reason) {
    BatchItem item;
    item.shown = shown;
    item.input = input;
    item.reason = reason;
    item.state = ItemState::Failed;
    return item;
}

// The first pass collects every waiting input, so an output that equals any input, even one listed
// later, is caught. `claimed` keeps the first item that claims an output, and every later item
// with the same output fails. Items that are already done are not touched.
void planBatch(QList<BatchItem>& items, const BatchSettings& settings) {
    QSet<QString> inputs;
    for (const BatchItem& item : items) {
        if (!item.done()) {
            inputs.insert(QDir::cleanPath(item.input));
        }
    }
    QHash<QString, QString> claimed;  // output -> the input that writes it
    for (BatchItem& item : items) {
        if (item.done()) {
            continue;
        }
        const QString input = QDir::cleanPath(item.input);
        const QString output = outputPathFor(input, settings.save, settings.folder);
        QString reason;
        if (output.isEmpty()) {
            reason = kNoSaveOption;
        } else {
            item.output = QDir::cleanPath(output);
            if (item.output == input) {
                reason = kReplacesInput;
            } else if (inputs.contains(item.output)) {
                reason = kOutputIsAnInput.arg(item.output);
            } else if (const auto it = claimed.constFind(item.output); it != claimed.constEnd()) {
                reason = kAlreadyAnOutput.arg(item.output, *it);
            } else {
                claimed.insert(item.output, item.shown);
            }
        }
        if (!reason.isEmpty()) {
            item.reason = reason;
            item.state = ItemState::Failed;
        }
    }
}

// Best effort: the setrlimit result is ignored, and the limit stays as it was on failure.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Example: jobs 0 on 8 threads with a limit of 256 gives min(8, (256 − 64) / 4 = 48) = 8. With a
// limit of 80 it gives min(8, 4) = 4. A limit of 64 or less allows 1, and RLIM_INFINITY adds no
// cap.
int encoderCount(int jobs) {
    int wanted = jobs > 0 ? jobs : std::max(1, QThread::idealThreadCount());
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t room = limit.rlim_cur > kFilesReserved
                                ? (limit.rlim_cur - kFilesReserved) / kFilesPerEncoder
                                : 1;
        wanted = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(wanted), room));
    }
    return std::max(1, wanted);
}

// One running encoder. errorTail gathers its standard error as it arrives, and failedToStart marks
// a start that never produced a finished signal.
struct BatchRun::Encode {
    int index = -1;
    std::unique_ptr<QProcess> process;
    OutputTarget target;
    QByteArray errorTail;
    bool failedToStart = false;
};

BatchRun::BatchRun(QList<BatchItem> items, BatchSettings settings,
                   std::unique_ptr<ToolSession> tools, QObject* parent)
    : QObject(parent),
      items_(std::move(items)),
      settings_(std::move(settings)),
      tools_(std::move(tools)) {}

BatchRun::~BatchRun() {
    if (!finished_) {
        stop();
    }
}

int BatchRun::convertedCount() const {
    return static_cast<int>(std::count_if(items_.cbegin(), items_.cend(),
                                          [](const BatchItem& i) { return i.converted(); }));
}

// Items that are already done, or that fail inputProblem, are counted as started and reported
// through itemFinished during start() itself, so listeners must connect before calling it. Items
// without probing get the constant rate here.
void BatchRun::start() {
    jobs_ = encoderCount(settings_.jobs);
    // Without ExifTool every file gets the fallback rate.
    const bool probing = settings_.sameBitRate && tools_->hasExiftool();
    rateKnown_ = QList<bool>(items_.size(), !probing);
    QList<std::pair<qint64, int>> bySize;
    for (int i = 0; i < items_.size(); ++i) {
        BatchItem& item = items_[i];
        if (!item.done()) {
            // Only regular files are probed and encoded: a pipe or a device fails
            // here, before anything could wait on it.
            if (const QString problem = inputProblem(item.input); !problem.isEmpty()) {
                item.reason = problem;
                item.state = ItemState::Failed;
            }
        }
        if (item.done()) {
            ++started_;
            Q_EMIT itemFinished(i);
            continue;
        }
        if (!probing) {
            item.rate = settings_.constantRate;
        }
        bySize.append({QFileInfo(item.input).size(), i});
    }
    // The biggest first, so that a long song does not run alone at the end.
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QSet<QString> destinations;
    for (const auto& entry : bySize) {
        order_.append(entry.second);
        destinations.insert(QFileInfo(items_[entry.second].output).absolutePath());
    }
    // What a killed run of this program left in these folders goes now.
    for (const QString& folder : destinations) {
        removeLeftovers(folder);
    }
    // Every item is asked about at once in size order. Each answer marks that item's rate known
    // and schedules again.
    if (probing && !order_.isEmpty()) {
        probe_ = std::make_unique<BitRateProbe>(tools_->exiftool(), settings_.constantRate);
        connect(probe_.get(), &BitRateProbe::answered, this, [this](int i, const QString& rate) {
            items_[i].rate = rate;
            rateKnown_[i] = true;
            schedule();
        });
        for (const int i : order_) {
            probe_->ask(i, items_[i].input);
        }
    }
    schedule();
}

// Encoders are started strictly in size order: the loop stops at the first item whose rate is
// still unknown, even when later items already have their answers.
void BatchRun::schedule() {
    if (finished_ || stopped_) {
        return;
    }
    while (static_cast<int>(running_.size()) < jobs_ && nextToStart_ < order_.size() &&
           rateKnown_[order_[nextToStart_]]) {
        startEncode(order_[nextToStart_++]);
    }
    checkFinished();
}

// The item becomes Running and is counted before its output is prepared, so a failure in
// prepareOutput is reported as started and then finished. The schedule loop goes on to the next
// item.
void BatchRun::startEncode(int index) {
    BatchItem& item = items_[index];
    item.state = ItemState::Running;
    ++started_;
    Q_EMIT itemStarted(index);

    auto encode = std::make_unique<Encode>();
    encode->index = index;
    encode->target = prepareOutput(item.input, item.output);
    if (!encode->target.ok()) {
        fail(index, encode->target.failure);
        return;
    }
    const QStringList extra =
        settings_.maxSeconds ? cutArguments(*settings_.maxSeconds) : QStringList();
    encode->process = std::make_unique<QProcess>();
    QProcess* process = encode->process.get();
    // The lambdas hold this raw pointer. It stays valid while the Encode is in running_, because
    // encodeEnded and stop disconnect the process before the Encode is destroyed.
    Encode* raw = encode.get();
    prepareChildProcess(*process);
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardError, this,
            [raw] { keepErrorOutput(raw->errorTail, raw->process->readAllStandardError()); });
    connect(process, &QProcess::finished, this, [this, index] { encodeEnded(index); });
    // A failed start sends no finished signal, so it is ended here. Other errors are left to the
    // finished signal.
    connect(process, &QProcess::errorOccurred, this, [this, raw, index](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            raw->failedToStart = true;
            encodeEnded(index);
        }
    });
    // Added to running_ before start, so a start failure reported during start() is found by
    // encodeEnded.
    running_.push_back(std::move(encode));
    process->start(tools_->ffmpeg(), encoderArguments(item.input, raw->target.tempPath, item.rate,
                                                      tools_->aacEncoder(), extra));
}

// An index that is not in running_ is ignored, so a second end signal for the same encode does
// nothing. For a crash the exit code becomes 128 plus the code Qt gives, and finishOutput
// subtracts the 128 again.
void BatchRun::encodeEnded(int index) {
    const auto it = std::find_if(running_.begin(), running_.end(),
                                 [index](const auto& e) { return e->index == index; });
    if (it == running_.end()) {
        return;
    }
    std::unique_ptr<Encode> encode = std::move(*it);
    running_.erase(it);
    QProcess* process = encode->process.get();
    process->disconnect(this);
    RunResult run;
    if (encode->failedToStart) {
        run.exitCode = kStartFailureCode;
    } else {
        keepErrorOutput(encode->errorTail, process->readAllStandardError());
        run.started = true;
        run.crashed = process->exitStatus() == QProcess::CrashExit;
        run.exitCode = run.crashed ? 128 + process->exitCode() : process->exitCode();
        run.errorOutput = encode->errorTail;
    }
    // deleteLater, because this may run inside a signal of this very process.
    encode->process.release()->deleteLater();
    BatchItem& item = items_[index];
    item.reason = finishOutput(encode->target, run, settings_.maxSeconds);
    item.state = item.reason.isEmpty() ? ItemState::Converted : ItemState::Failed;
    Q_EMIT itemFinished(index);
    schedule();
}

// fail does not call schedule. Its caller, the schedule loop, carries on by itself.
void BatchRun::fail(int index, const QString& reason) {
    BatchItem& item = items_[index];
    item.reason = reason;
    item.state = ItemState::Failed;
    Q_EMIT itemFinished(index);
}

// The run ends once nothing is running and either it was stopped or every item is done. Releasing
// tools_ here also ends the tool folder.
void BatchRun::checkFinished() {
    if (finished_ || !running_.empty()) {
        return;
    }
    if (!stopped_ &&
        std::any_of(items_.cbegin(), items_.cend(), [](const BatchItem& i) { return !i.done(); })) {
        return;
    }
    finished_ = true;
    probe_.reset();
    tools_.reset();
    Q_EMIT finished();
}

// Every encoder is killed first and waited for afterwards, so the two-second waits overlap. The
// disconnect keeps encodeEnded from handling these encodes. Waiting items stay Waiting, and
// checkFinished still ends the run because stopped_ is set.
void BatchRun::stop() {
    if (finished_ || stopped_) {
        return;
    }
    stopped_ = true;
    if (probe_) {
        probe_->close();
    }
    auto encodes = std::move(running_);
    running_.clear();
    for (auto& encode : encodes) {
        encode->process->disconnect(this);
        encode->process->kill();
        abandonOutput(encode->target);
    }
    for (auto& encode : encodes) {
        encode->process->waitForFinished(2000);
        BatchItem& item = items_[encode->index];
        item.reason = kStopped;
        item.state = ItemState::Stopped;
        Q_EMIT itemFinished(encode->index);
    }
    checkFinished();
}

}  // namespace pelloran
