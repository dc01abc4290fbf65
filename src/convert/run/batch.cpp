// SPDX-License-Identifier: GPL-3.0-or-later
// One conversion run: its encoders working through the planned inputs, its reports.
#include "convert/run/batch.h"

#include "convert/measure/analysisjob.h"
#include "convert/measure/audiodecoder.h"
#include "convert/measure/sectionrender.h"
#include "convert/results/inputcheck.h"
#include "convert/run/encodeargs.h"
#include "convert/run/loudnesscheck.h"
#include "convert/run/sectionresolve.h"
#include "convert/run/sectionsettle.h"
#include "convert/tools/bitrate.h"
#include "convert/tools/ffmpegerrors.h"
#include "convert/tools/probe.h"
#include "convert/tools/process.h"
#include "convert/tools/toolsession.h"
#include "core/background.h"

#include <QFutureWatcher>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace pelloran {

namespace {

// Takes the first element that `match` picks out of `from`; null when there is none.
template <class T, class Match>
std::unique_ptr<T> takeOut(std::vector<std::unique_ptr<T>>& from, Match match) {
    const auto it = std::find_if(from.begin(), from.end(), match);
    if (it == from.end()) {
        return nullptr;
    }
    std::unique_ptr<T> taken = std::move(*it);
    from.erase(it);
    return taken;
}

// Descriptors one running encoder keeps open in this process, and those kept
// back for everything else.
constexpr rlim_t kFilesPerEncoder = 5;
constexpr rlim_t kFilesReserved = 64;

QString joined(const QString& a, const QString& b) {
    return a.isEmpty() ? b : b.isEmpty() ? a : a + QStringLiteral("; ") + b;
}

std::function<void(const QString&)>& beforeResultMoved() {
    static std::function<void(const QString&)> hook;
    return hook;
}

// A song whose encoder read this much less than the section its container's length
// made has ended early: the fade-out would be cut off.
constexpr double kEndedEarlySeconds = 0.05;

}  // namespace

void setBeforeResultMovedHook(std::function<void(const QString&)> hook) {
    beforeResultMoved() = std::move(hook);
}

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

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

struct BatchRun::Encode {
    int index = -1;
    std::unique_ptr<QProcess> process;
    OutputTarget target;
    QByteArray errorTail;
    bool failedToStart = false;
    QString startError;
    EncoderProgress progress;
    bool headerRead = false;  // the input's length is known, or will not be
    bool rateRead = false;    // the input's sample rate has been looked at
    QString refused;          // why the encode was ended as soon as the input was named
    std::optional<Section> section;
    std::unique_ptr<QTimer> stallTimer;
};

struct BatchRun::Check {
    int index = -1;
    OutputTarget target;
    EncodeOutcome outcome;
    Section section;
    LoudnessTarget loudness;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    QFutureWatcher<FileMeasurement> watcher;
    bool stopped = false;
};

// A result being finished on the background pool: audited (unless that was done
// already), then synced and moved into place, or dropped; a sound one that is
// checked further stays as it is.
struct BatchRun::Finish {
    struct Work {
        OutputTarget target;
        RunResult run;
        EncoderProgress progress;
        std::optional<Section> section;
        OutputFormat format = OutputFormat::M4r;
        bool audit = true;   // else `outcome` holds the verdict already
        bool settle = true;  // else a sound result stays for its check
        // A whole song written as the encoder made it: its true peak is looked at.
        bool peakCheck = false;
        EncodeOutcome outcome;
        std::atomic<bool> cancel{false};
        // A run gone before its finishing ended leaves no temporary file.
        ~Work() { abandonOutput(target); }
    };
    int index = -1;
    std::shared_ptr<Work> work = std::make_shared<Work>();
    std::unique_ptr<QFutureWatcher<void>> watcher = std::make_unique<QFutureWatcher<void>>();
};

struct BatchRun::LengthProbe {
    int index = -1;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QFutureWatcher<ContainerLength>> watcher =
        std::make_unique<QFutureWatcher<ContainerLength>>();
    bool stopped = false;
};

struct BatchRun::Settle {
    int index = -1;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QFutureWatcher<SettledSection>> watcher =
        std::make_unique<QFutureWatcher<SettledSection>>();
    bool stopped = false;
};

BatchRun::BatchRun(QList<BatchItem> items, BatchSettings settings,
                   std::unique_ptr<ToolSession> tools, QObject* parent)
    : QObject(parent),
      items_(std::move(items)),
      settings_(std::move(settings)),
      tools_(std::move(tools)) {}

BatchRun::BatchRun(RunPlan plan, BatchSettings settings, std::unique_ptr<ToolSession> tools,
                   QObject* parent)
    : BatchRun(std::move(plan.items), std::move(settings), std::move(tools), parent) {
    inputsChecked_ = plan.complete;
}

BatchRun::~BatchRun() {
    if (!finished_) {
        stop();
    }
}

int BatchRun::convertedCount() const {
    return static_cast<int>(std::count_if(items_.cbegin(), items_.cend(),
                                          [](const BatchItem& i) { return i.converted(); }));
}

int BatchRun::skippedCount() const {
    return static_cast<int>(std::count_if(items_.cbegin(), items_.cend(), [](const BatchItem& i) {
        return i.state == ItemState::Skipped;
    }));
}

int BatchRun::warningCount() const {
    return static_cast<int>(std::count_if(items_.cbegin(), items_.cend(), [](const BatchItem& i) {
        return i.converted() && !i.warning.isEmpty();
    }));
}

QString BatchRun::notice() const {
    if (unreadRates_ == 0) {
        return QString();
    }
    return unreadRates_ == 1
               ? QStringLiteral("1 file was given %1, as its own bit rate could not be read: %2")
                     .arg(settings_.constantRate, probeProblem_)
               : QStringLiteral(
                     "%1 files were given %2, as their own bit rate could not be "
                     "read: %3")
                     .arg(unreadRates_)
                     .arg(settings_.constantRate, probeProblem_);
}

void BatchRun::takeRate(int index, const QString& rate, const QString& warning, bool ownRate) {
    BatchItem& item = items_[index];
    if (probe_ && !probe_->problem().isEmpty()) {
        // ExifTool was given up on: this file, and every one after it, takes the
        // fallback; the run says so once.
        probeProblem_ = probe_->problem();
        ++unreadRates_;
        item.rate = settings_.constantRate;
        item.fallbackRate = true;
    } else {
        item.rate = rate;
        item.fallbackRate = !ownRate;
        item.warning = joined(item.warning, warning);
    }
    rateKnown_[index] = true;
}

void BatchRun::start() {
    jobs_ = encoderCount(settings_.jobs);
    // Without ExifTool every file gets the fallback rate.
    const bool probing = settings_.sameBitRate && tools_->hasExiftool();
    rateKnown_ = QList<bool>(items_.size(), !probing);
    if (!inputsChecked_) {
        checkInputs(items_);
        inputsChecked_ = true;
    }
    QList<std::pair<qint64, int>> bySize;
    for (int i = 0; i < items_.size(); ++i) {
        BatchItem& item = items_[i];
        if (item.done()) {
            ++started_;
            Q_EMIT itemFinished(i);
            continue;
        }
        if (!probing) {
            item.rate = settings_.constantRate;
            item.fallbackRate = true;
        }
        bySize.append({item.bytes, i});
    }
    // The biggest first, so that a long song does not run alone at the end.
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : bySize) {
        order_.append(entry.second);
    }
    if (probing && !order_.isEmpty()) {
        probe_ = std::make_unique<BitRateProbe>(tools_->exiftool(), settings_.constantRate);
        connect(probe_.get(), &BitRateProbe::answered, this,
                [this](int i, const QString& rate, const QString& warning, bool ownRate) {
                    takeRate(i, rate, warning, ownRate);
                    schedule();
                });
        for (const int i : order_) {
            probe_->ask(i, items_[i].input);
        }
    }
    schedule();
}

void BatchRun::schedule() {
    if (finished_ || stopped_) {
        return;
    }
    while (static_cast<int>(running_.size() + analysing_.size() + checking_.size() +
                            probing_.size() + settling_.size()) < jobs_ &&
           nextToStart_ < order_.size() && rateKnown_[order_[nextToStart_]]) {
        const int index = order_[nextToStart_++];
        const BatchItem& item = items_[index];
        if (!item.section && item.request && item.request->needsAnalysis()) {
            startAnalysis(index);
        } else if (!item.section && item.request && item.request->needsSong()) {
            startLengthProbe(index);
        } else {
            encodeSettled(index);
        }
    }
    checkFinished();
}

void BatchRun::startAnalysis(int index, bool announced) {
    if (!announced) {
        announce(index);
    }
    auto job = std::make_unique<AnalysisJob>(items_[index].input);
    connect(job.get(), &AnalysisJob::finished, this, [this, index] { analysisEnded(index); });
    job->start();
    analysing_.emplace_back(index, std::move(job));
}

void BatchRun::analysisEnded(int index) {
    const auto it = std::find_if(analysing_.begin(), analysing_.end(),
                                 [index](const auto& a) { return a.first == index; });
    if (it == analysing_.end()) {
        return;
    }
    std::unique_ptr<AnalysisJob> job = std::move(it->second);
    analysing_.erase(it);
    job->disconnect(this);
    const AnalysisResult result = job->result();
    // This runs in the job's own signal: it goes once the signal is done.
    job.release()->deleteLater();
    if (!result.analysis) {
        fail(index, result.error.isEmpty() ? QStringLiteral("the song could not be analysed")
                                           : result.error);
        schedule();
        return;
    }
    const ResolvedSection resolved = resolveSection(*items_[index].request, *result.analysis);
    if (!resolved.section) {
        fail(index, resolved.problem);
        schedule();
        return;
    }
    items_[index].section = resolved.section;
    items_[index].warning = joined(items_[index].warning, resolved.warning);
    encodeSettled(index, true);
    schedule();
}

void BatchRun::startLengthProbe(int index) {
    announce(index);
    auto probe = std::make_unique<LengthProbe>();
    probe->index = index;
    LengthProbe* raw = probe.get();
    connect(raw->watcher.get(), &QFutureWatcherBase::finished, this,
            [this, raw] { lengthProbed(raw); });
    const QString path = items_[index].input;
    const std::shared_ptr<std::atomic<bool>> cancel = raw->cancel;
    // Where the section asked for ends; a song that ends before it ends it there.
    const SectionRequest& request = *items_[index].request;
    const double needed =
        request.length ? request.start + *request.length : std::numeric_limits<double>::infinity();
    probing_.push_back(std::move(probe));
    raw->watcher->setFuture(QtConcurrent::run(backgroundPool(), [path, cancel, needed] {
        if (const QString problem = inputProblem(path); !problem.isEmpty()) {
            ContainerLength refused;
            refused.error = problem;
            return refused;
        }
        return containerLength(path, cancel.get(), needed);
    }));
}

void BatchRun::lengthProbed(LengthProbe* raw) {
    std::unique_ptr<LengthProbe> probe =
        takeOut(probing_, [raw](const auto& p) { return p.get() == raw; });
    if (!probe) {
        return;
    }
    // This runs in the watcher's own signal: it goes once the signal is done.
    probe->watcher->disconnect(this);
    const ContainerLength length = probe->watcher->result();
    probe->watcher.release()->deleteLater();
    const int index = probe->index;
    if (probe->stopped || stopped_) {
        checkFinished();
        return;
    }
    if (!length.error.isEmpty()) {
        fail(index, length.error);
    } else if (!length.seconds || length.sampleRate <= 0) {
        startAnalysis(index, true);  // the container does not say: the song is measured
    } else {
        // A song of which only the length is known: all a section with a known start
        // needs of it.
        SongAnalysis song;
        song.sampleRate = length.sampleRate;
        song.frames = qint64(std::llround(*length.seconds * length.sampleRate));
        const ResolvedSection resolved = resolveSection(*items_[index].request, song);
        if (!resolved.section) {
            fail(index, resolved.problem);
        } else {
            items_[index].section = resolved.section;
            items_[index].warning = joined(items_[index].warning, resolved.warning);
            headerLengths_.insert(index, *length.seconds);
            encodeSettled(index, true);
        }
    }
    schedule();
}

void BatchRun::encodeSettled(int index, bool announced) {
    BatchItem& item = items_[index];
    const std::optional<Section> section = item.plannedSection();
    // What is measured once written (a section, or a song evened out) is made and
    // settled first: its gain is then right before the encoder adds its own peaks.
    if (!item.request || !section || !(item.request->loudness || section->length)) {
        startEncode(index, announced);
        return;
    }
    if (!announced) {
        announce(index);
    }
    auto settle = std::make_unique<Settle>();
    settle->index = index;
    Settle* raw = settle.get();
    connect(raw->watcher.get(), &QFutureWatcherBase::finished, this,
            [this, raw] { settleEnded(raw); });
    const QString path = item.input;
    const Section wanted = *section;
    const LoudnessTarget target = item.request->loudness.value_or(kPeaksOnly);
    const std::shared_ptr<std::atomic<bool>> cancel = raw->cancel;
    settling_.push_back(std::move(settle));
    raw->watcher->setFuture(QtConcurrent::run(backgroundPool(), [path, wanted, target, cancel] {
        return settleSection(path, wanted, target, cancel.get());
    }));
}

void BatchRun::settleEnded(Settle* raw) {
    std::unique_ptr<Settle> settle =
        takeOut(settling_, [raw](const auto& s) { return s.get() == raw; });
    if (!settle) {
        return;
    }
    // This runs in the watcher's own signal: it goes once the signal is done.
    settle->watcher->disconnect(this);
    const SettledSection settled = settle->watcher->result();
    settle->watcher.release()->deleteLater();
    if (settle->stopped || stopped_) {
        checkFinished();
        return;
    }
    // A section that could not be made here is encoded as it is: the encoder says
    // why if it cannot read the song either, and the result is measured all the same.
    if (settled.error.isEmpty() && !settled.cancelled) {
        items_[settle->index].section = settled.section;
        settledGains_.insert(settle->index);
    }
    startEncode(settle->index, true);
    schedule();
}

void BatchRun::announce(int index) {
    BatchItem& item = items_[index];
    item.state = ItemState::Running;
    ++started_;
    Q_EMIT itemStarted(index);
}

void BatchRun::startEncode(int index, bool announced) {
    if (!announced) {
        announce(index);
    }
    BatchItem& item = items_[index];
    auto encode = std::make_unique<Encode>();
    encode->index = index;
    encode->section = item.plannedSection();
    const SectionArguments sectionArgs =
        encode->section ? sectionArguments(*encode->section) : SectionArguments();
    if (!sectionArgs.problem.isEmpty()) {
        fail(index, sectionArgs.problem);
        return;
    }
    if (!item.rateForEncoder) {
        // A fallback rate that is none of the offered ones is refused for the files
        // that need it (those whose own rate could not be read), not for the run.
        if (item.fallbackRate && !constantBitRate(item.rate)) {
            fail(index,
                 QStringLiteral("its own bit rate could not be read, and the bit rate \"%1\" "
                                "given for such files cannot be used: it must be one of the "
                                "rates in the list, for example \"128 kbps\"")
                     .arg(item.rate));
            return;
        }
        // The rate the format's encoder is given, as the result line names it.
        item.rate = encoderRate(settings_.format, item.rate);
        item.rateForEncoder = true;
    }
    encode->target = prepareOutput(item.input, item.output);
    if (!encode->target.ok()) {
        fail(index, encode->target.failure);
        return;
    }
    encode->process = std::make_unique<QProcess>();
    QProcess* process = encode->process.get();
    Encode* raw = encode.get();
    prepareChildProcess(*process);
    // An encoder whose report stands still for too long is ended.
    encode->stallTimer = std::make_unique<QTimer>();
    encode->stallTimer->setSingleShot(true);
    encode->stallTimer->setInterval(settings_.stallMs);
    connect(encode->stallTimer.get(), &QTimer::timeout, this, [this, index] { stalled(index); });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, raw, index] {
        if (readEncoderProgress(raw->progress, raw->process->readAllStandardOutput())) {
            if (settings_.stallMs > 0) {
                raw->stallTimer->start();
            }
            items_[index].doneSeconds = *raw->progress.seconds;
            Q_EMIT itemProgress(index);
        }
    });
    connect(process, &QProcess::readyReadStandardError, this, [this, raw, index] {
        keepErrorOutput(raw->errorTail, raw->process->readAllStandardError());
        if (!raw->rateRead) {
            // A header that lies about the rate would have the encoder make hours of
            // audio out of a few bytes: ended before it writes any.
            if (const auto rate = reportedInputRate(raw->errorTail)) {
                raw->rateRead = true;
                raw->refused = sampleRateProblem(*rate);
                if (!raw->refused.isEmpty()) {
                    killChildGroup(*raw->process);
                }
            } else if (raw->errorTail.contains("Output #") || raw->errorTail.size() >= 16 * 1024) {
                raw->rateRead = true;
            }
        }
        if (!raw->headerRead) {
            // The input's length, as its header gives it, comes before any output.
            if (const auto seconds = reportedInputLength(raw->errorTail).seconds) {
                items_[index].expectedSeconds = seconds;
                raw->headerRead = true;
            } else if (raw->errorTail.contains("Output #") || raw->errorTail.size() >= 16 * 1024) {
                raw->headerRead = true;
            }
        }
    });
    connect(process, &QProcess::finished, this, [this, index] { encodeEnded(index); });
    connect(process, &QProcess::errorOccurred, this, [this, raw, index](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            raw->failedToStart = true;
            raw->startError = startFailureReason(*raw->process);
            encodeEnded(index);
        }
    });
    if (settings_.stallMs > 0) {
        encode->stallTimer->start();
    }
    running_.push_back(std::move(encode));
    process->start(tools_->ffmpeg(), encoderArguments(item.input, raw->target.tempPath, item.rate,
                                                      tools_->aacEncoder(), sectionArgs.output,
                                                      sectionArgs.input, settings_.format));
}

void BatchRun::encodeEnded(int index) {
    std::unique_ptr<Encode> encode =
        takeOut(running_, [index](const auto& e) { return e->index == index; });
    if (!encode) {
        return;
    }
    QProcess* process = encode->process.get();
    process->disconnect(this);
    encode->stallTimer.reset();
    readEncoderProgress(encode->progress, process->readAllStandardOutput());
    RunResult run;
    if (encode->failedToStart) {
        run.exitCode = kStartFailureCode;
        run.startError = encode->startError;
    } else {
        keepErrorOutput(encode->errorTail, process->readAllStandardError());
        run.started = true;
        run.crashed = process->exitStatus() == QProcess::CrashExit;
        run.exitCode = run.crashed ? 128 + process->exitCode() : process->exitCode();
        run.errorOutput = encode->errorTail;
    }
    encode->process.release()->deleteLater();
    if (!encode->refused.isEmpty()) {
        abandonOutput(encode->target);
        fail(index, encode->refused);
        schedule();
        return;
    }
    BatchItem& item = items_[index];
    if (encode->progress.seconds && *encode->progress.seconds > item.doneSeconds) {
        item.doneSeconds = *encode->progress.seconds;
        Q_EMIT itemProgress(index);
    }
    // A section made from the container's length whose song ended early (its header
    // claims more than it holds): encoded again to where the song ends, so that its
    // fade-out is heard.
    const std::optional<Section>& section = encode->section;
    if (headerLengths_.contains(index) && run.started && !run.crashed && run.exitCode == 0 &&
        encode->progress.ended && encode->progress.seconds && *encode->progress.seconds > 0 &&
        section && section->length && section->fadeOut > 0 &&
        *encode->progress.seconds < *section->length - kEndedEarlySeconds) {
        const double header = headerLengths_.take(index);
        const double read = *encode->progress.seconds;
        abandonOutput(encode->target);
        Section again = *section;
        again.length = read;
        again.fadeIn = std::min(again.fadeIn, read);
        again.fadeOut = std::min(again.fadeOut, read);
        item.section = again;
        item.warning = joined(
            item.warning,
            QStringLiteral("the input holds %1 s of the %2 s its header gives")
                .arg(QString::number(again.start + read, 'f', 1), QString::number(header, 'f', 1)));
        startEncode(index, true);
        schedule();
        return;
    }
    headerLengths_.remove(index);
    auto finish = std::make_unique<Finish>();
    finish->index = index;
    Finish::Work& work = *finish->work;
    work.target = std::move(encode->target);
    encode->target = OutputTarget();
    work.run = run;
    work.progress = encode->progress;
    work.section = encode->section;
    work.format = settings_.format;
    // A result evened out, or any cut of a song, is measured before it counts: the
    // one-channel fold-down can push a loud master's peaks over full scale.
    work.settle =
        !(item.request && encode->section && (item.request->loudness || encode->section->length));
    work.peakCheck = work.settle;
    startFinish(std::move(finish));
    schedule();
}

void BatchRun::startFinish(std::unique_ptr<Finish> finish) {
    Finish* raw = finish.get();
    connect(raw->watcher.get(), &QFutureWatcherBase::finished, this,
            [this, raw] { finishEnded(raw); });
    const std::shared_ptr<Finish::Work> work = raw->work;
    finishing_.push_back(std::move(finish));
    raw->watcher->setFuture(QtConcurrent::run(backgroundPool(), [work] {
        if (work->audit) {
            work->outcome =
                auditOutput(work->target, work->run, work->progress, work->section, work->format);
        }
        if (work->outcome.converted() && !work->settle) {
            return;
        }
        if (work->outcome.converted() && work->peakCheck) {
            if (const auto peak = truePeakAbove(work->target.tempPath, 0.0, &work->cancel)) {
                work->outcome.warning = joined(work->outcome.warning, wholeSongPeakWarning(*peak));
            }
        }
        if (work->outcome.converted() && beforeResultMoved()) {
            beforeResultMoved()(work->target.tempPath);
        }
        work->outcome = settleOutput(work->target, work->outcome, &work->cancel);
    }));
}

void BatchRun::finishEnded(Finish* raw) {
    std::unique_ptr<Finish> finish =
        takeOut(finishing_, [raw](const auto& f) { return f.get() == raw; });
    if (!finish) {
        return;
    }
    // This runs in the watcher's own signal: it goes once the signal is done.
    finish->watcher->disconnect(this);
    finish->watcher.release()->deleteLater();
    Finish::Work& work = *finish->work;
    const int index = finish->index;
    if (work.outcome.converted() && !work.settle) {
        if (stopped_) {
            abandonOutput(work.target);
            markStopped(index);
        } else {
            const OutputTarget target = std::exchange(work.target, OutputTarget());
            startCheck(index, target, work.outcome, *work.section,
                       items_[index].request->loudness.value_or(kPeaksOnly));
        }
    } else if (work.outcome.stopped) {
        markStopped(index);
    } else {
        finishItem(index, work.outcome);
    }
    if (stopped_) {
        checkFinished();
    } else {
        schedule();
    }
}

void BatchRun::settle(int index, OutputTarget target, const EncodeOutcome& outcome) {
    auto finish = std::make_unique<Finish>();
    finish->index = index;
    finish->work->target = std::move(target);
    finish->work->audit = false;
    finish->work->outcome = outcome;
    startFinish(std::move(finish));
}

void BatchRun::markStopped(int index) {
    dropKeptTry(index);
    BatchItem& item = items_[index];
    item.reason = kStopped;
    item.state = ItemState::Stopped;
    Q_EMIT itemFinished(index);
}

void BatchRun::finishItem(int index, const EncodeOutcome& outcome) {
    if (!outcome.converted() && !outcome.stopped && keepEarlierTry(index, outcome.reason)) {
        return;
    }
    dropKeptTry(index);
    BatchItem& item = items_[index];
    item.reason = outcome.reason;
    item.state = outcome.converted() ? ItemState::Converted : ItemState::Failed;
    if (outcome.converted()) {
        item.warning = joined(item.warning, outcome.warning);
        item.resultSeconds = outcome.resultSeconds;
        item.replacedEarlier = outcome.replacedEarlier;
    }
    Q_EMIT itemFinished(index);
}

void BatchRun::startCheck(int index, OutputTarget target, const EncodeOutcome& outcome,
                          const Section& section, const LoudnessTarget& loudness) {
    auto check = std::make_unique<Check>();
    check->index = index;
    check->target = std::move(target);
    check->outcome = outcome;
    check->section = section;
    check->loudness = loudness;
    Check* raw = check.get();
    connect(&raw->watcher, &QFutureWatcherBase::finished, this, [this, raw] { checkEnded(raw); });
    const QString path = raw->target.tempPath;
    const std::shared_ptr<std::atomic<bool>> cancel = raw->cancel;
    checking_.push_back(std::move(check));
    raw->watcher.setFuture(QtConcurrent::run(
        backgroundPool(), [path, cancel] { return measureFile(path, cancel.get()); }));
}

void BatchRun::checkEnded(Check* raw) {
    std::unique_ptr<Check> check =
        takeOut(checking_, [raw](const auto& c) { return c.get() == raw; });
    if (!check) {
        return;
    }
    check->watcher.disconnect(this);
    // This runs in the watcher's own signal: the check goes at the next one, or
    // with the run.
    spent_.clear();
    const auto dispose = [this, &check] { spent_.push_back(std::move(check)); };
    if (check->stopped) {
        dispose();
        checkFinished();
        return;
    }
    const int index = check->index;
    const FileMeasurement measured = check->watcher.result();
    if (!measured.error.isEmpty()) {
        if (keptTries_.contains(index)) {
            abandonOutput(check->target);
            keepEarlierTry(
                index, QStringLiteral("its result could not be read back: %1").arg(measured.error));
            dispose();
            schedule();
            return;
        }
        dropKeptTry(index);
        EncodeOutcome failedCheck;
        failedCheck.reason =
            QStringLiteral("the result could not be read back: %1").arg(measured.error);
        settle(index, std::exchange(check->target, OutputTarget()), failedCheck);
        dispose();
        schedule();
        return;
    }
    // The best result so far stays in its temporary file; any other goes.
    QList<LoudnessTry>& tries = tries_[index];
    tries << LoudnessTry{check->section, measured.loudness.lufs, measured.loudness.truePeakDbtp};
    KeptTry& kept = keptTries_[index];
    if (kept.index < 0 || betterTry(tries.last(), tries[kept.index], check->loudness)) {
        if (kept.index >= 0) {
            abandonOutput(kept.target);
        }
        kept.target = std::exchange(check->target, OutputTarget());
        kept.outcome = check->outcome;
        kept.index = int(tries.size()) - 1;
    } else {
        abandonOutput(check->target);
    }
    // A gain settled on the section's samples is what Play plays: the encodes only
    // lower it, for the encoder's own peaks.
    const LoudnessCheck verdict =
        checkLoudness(tries, check->loudness,
                      settledGains_.contains(index) ? GainSteps::DownOnly : GainSteps::UpAndDown);
    if (verdict.verdict == LoudnessCheck::Verdict::EncodeAgain) {
        items_[index].section = verdict.section;
        dispose();
        startEncode(index, true);
    } else {
        // The section of the result kept is the one written.
        items_[index].section = tries[kept.index].section;
        EncodeOutcome outcome = kept.outcome;
        outcome.warning = joined(outcome.warning, verdict.warning);
        const OutputTarget target = kept.target;
        keptTries_.remove(index);
        tries_.remove(index);
        settle(index, target, outcome);
        dispose();
    }
    schedule();
}

void BatchRun::dropKeptTry(int index) {
    const auto it = keptTries_.find(index);
    if (it != keptTries_.end()) {
        if (it->index >= 0) {
            abandonOutput(it->target);
        }
        keptTries_.erase(it);
    }
    tries_.remove(index);
}

bool BatchRun::keepEarlierTry(int index, const QString& reason) {
    const auto it = keptTries_.find(index);
    if (stopped_ || it == keptTries_.end() || it->index < 0) {
        return false;
    }
    const QList<LoudnessTry> tries = tries_.take(index);
    const KeptTry kept = *it;
    keptTries_.erase(it);
    const LoudnessTarget target = items_[index].request->loudness.value_or(kPeaksOnly);
    const LoudnessTry& best = tries[kept.index];
    // It was encoded again because it missed: its ceiling, or its target.
    QString miss;
    if (!holdsCeiling(best, target) && best.truePeakDbtp) {
        miss = QStringLiteral("its true peak is %1 dBTP")
                   .arg(decibelText(*best.truePeakDbtp, target.peakCeilingDbtp - kPeakMarginDb));
    } else if (best.lufs && std::isfinite(target.lufs)) {
        miss = QStringLiteral("evened out to %1 LUFS").arg(decibelText(*best.lufs, target.lufs));
    }
    items_[index].section = best.section;
    EncodeOutcome outcome = kept.outcome;
    outcome.warning =
        joined(outcome.warning,
               miss.isEmpty()
                   ? QStringLiteral("kept as first made: encoding it again failed (%1)").arg(reason)
                   : QStringLiteral("%1: encoding it again to put that right failed (%2)")
                         .arg(miss, reason));
    settle(index, kept.target, outcome);
    return true;
}

void BatchRun::fail(int index, const QString& reason) {
    if (keepEarlierTry(index, reason)) {
        return;
    }
    dropKeptTry(index);
    BatchItem& item = items_[index];
    item.reason = reason;
    item.state = ItemState::Failed;
    Q_EMIT itemFinished(index);
}

void BatchRun::stalled(int index) {
    std::unique_ptr<Encode> encode =
        takeOut(running_, [index](const auto& e) { return e->index == index; });
    if (!encode) {
        return;
    }
    QProcess* process = encode->process.release();
    process->disconnect(this);
    killChildGroup(*process);
    // The run ends once the kill has been collected, without waiting for it here.
    process->setParent(this);
    dying_.push_back(process);
    connect(process, &QProcess::finished, this, [this, process] {
        dying_.erase(std::remove(dying_.begin(), dying_.end(), process), dying_.end());
        process->deleteLater();
        checkFinished();
    });
    abandonOutput(encode->target);
    // This runs in the timer's own signal: it goes when the signal is done.
    encode->stallTimer.release()->deleteLater();
    fail(index, kStalled);
    schedule();
}

void BatchRun::checkFinished() {
    if (finished_ || !running_.empty() || !dying_.empty() || !analysing_.empty() ||
        !cancelled_.empty() || !checking_.empty() || !finishing_.empty() || !probing_.empty() ||
        !settling_.empty()) {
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

void BatchRun::stop() {
    if (finished_ || stopped_) {
        return;
    }
    stopped_ = true;
    if (probe_) {
        probe_->close();
    }
    // An analysis sees the stop within a tenth of a second and ends its ffmpeg; the
    // run finishes once every one has, without waiting for them here.
    for (auto& [index, job] : std::exchange(analysing_, {})) {
        job->disconnect(this);
        AnalysisJob* raw = job.get();
        connect(raw, &AnalysisJob::finished, this, [this, raw] {
            const auto it = std::find_if(cancelled_.begin(), cancelled_.end(),
                                         [raw](const auto& j) { return j.get() == raw; });
            if (it != cancelled_.end()) {
                it->release()->deleteLater();
                cancelled_.erase(it);
            }
            checkFinished();
        });
        job->cancel();
        cancelled_.push_back(std::move(job));
        BatchItem& item = items_[index];
        item.reason = kStopped;
        item.state = ItemState::Stopped;
        Q_EMIT itemFinished(index);
    }
    // A song whose length is being read ends at once; the run finishes once its
    // read has.
    for (auto& probe : probing_) {
        if (!probe->stopped) {
            probe->stopped = true;
            *probe->cancel = true;
            markStopped(probe->index);
        }
    }
    for (auto& settle : settling_) {
        if (!settle->stopped) {
            settle->stopped = true;
            *settle->cancel = true;
            markStopped(settle->index);
        }
    }
    // A result being finished either takes its place before it sees the stop or
    // goes with its temporary file; its item ends when its finishing has.
    for (auto& finish : finishing_) {
        finish->work->cancel = true;
    }
    // A result being checked goes at once; its check ends on its own and the run
    // finishes once every one has.
    // The best results kept while their section is encoded again go too.
    for (const int index : keptTries_.keys()) {
        dropKeptTry(index);
    }
    for (auto& check : checking_) {
        if (check->stopped) {
            continue;
        }
        check->stopped = true;
        *check->cancel = true;
        abandonOutput(check->target);
        BatchItem& item = items_[check->index];
        item.reason = kStopped;
        item.state = ItemState::Stopped;
        Q_EMIT itemFinished(check->index);
    }
    auto encodes = std::move(running_);
    running_.clear();
    // The encoders are killed, not waited for: each partial file goes once its
    // encoder has been collected and can no longer write it.
    for (auto& encode : encodes) {
        encode->stallTimer.reset();
        encode->process->disconnect(this);
        dismissChild(std::move(encode->process),
                     [target = encode->target]() mutable { abandonOutput(target); });
    }
    for (QProcess* process : std::exchange(dying_, {})) {
        process->disconnect(this);
        dismissChild(std::unique_ptr<QProcess>(process));
    }
    for (auto& encode : encodes) {
        BatchItem& item = items_[encode->index];
        item.reason = kStopped;
        item.state = ItemState::Stopped;
        Q_EMIT itemFinished(encode->index);
    }
    checkFinished();
}

}  // namespace pelloran
