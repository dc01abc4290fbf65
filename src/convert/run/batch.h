// SPDX-License-Identifier: GPL-3.0-or-later
// One conversion run over a fixed list of planned inputs (convert/run/runplan.h):
// the encoders that work through them, several at once, on Qt's event loop, and
// what each reports. The window and pelloran-convert both convert through it.
#pragma once

#include "convert/run/encodeoutcome.h"
#include "convert/run/loudnesscheck.h"
#include "convert/run/runplan.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QProcess;
class QTimer;

namespace pelloran {

class AnalysisJob;
class BitRateProbe;
class ToolSession;

// For tests: called on the pool's thread with the temporary file of each sound
// result just before it is synced and moved into place (none: nothing is called).
// Set it while no run finishes a result.
void setBeforeResultMovedHook(std::function<void(const QString&)> hook);

// The encoders at once for a request of `jobs` (0: one per processor), kept within
// what the open-file limit allows.
int encoderCount(int jobs);
// Raises the soft limit of open files to the hard one.
void raiseOpenFileLimit();

// Runs the planned items: probes the rates (one ExifTool for the run, only for
// "same bit rate"), starts the biggest files first, up to the encoder count at once,
// and reports each item as it starts and ends. An item with a section request that
// needs an analysis (SectionRequest::needsAnalysis) is analysed first, on the
// background pool (an analysis takes an encoder's place), and then encoded as the
// section resolveSection makes of it; a failed analysis fails the item with its
// reason. One that needs only the song's length (a known start with a fade-out)
// takes it from the container instead (containerLength), and is analysed only when
// the container gives none; when the song then ends before the section does (its
// header claims more than it holds), the section is encoded again to where the
// song ends, its fade-out with it, and the item says so in its warning. Each
// result is finished off this thread, on the background pool: audited, synced and
// moved into place. A result evened out to a loudness target is measured as
// written, off this thread too, before it replaces anything, and encoded again
// with its gain put right where checkLoudness says so. The tool folder goes with
// the run.
class BatchRun : public QObject {
    Q_OBJECT
public:
    // Items from planBatch; start() checks their inputs.
    BatchRun(QList<BatchItem> items, BatchSettings settings, std::unique_ptr<ToolSession> tools,
             QObject* parent = nullptr);
    // A complete plan: its inputs are checked already.
    BatchRun(RunPlan plan, BatchSettings settings, std::unique_ptr<ToolSession> tools,
             QObject* parent = nullptr);
    ~BatchRun() override;

    void start();
    // Ends the running encoders and analyses (without waiting for them) and removes
    // their partial files once they are collected; nothing more is started. Finished
    // results stay. A result being finished when the stop comes either took its
    // place already (it counts, converted) or is dropped with its temporary file, the
    // earlier file of its name left as it was (stopped); its item ends once its
    // finishing has. finished() follows at once, or, while an analysis or a
    // finishing runs, once each has seen the stop (a tenth of a second, or the
    // disk's fsync).
    void stop();

    const QList<BatchItem>& items() const { return items_; }
    const BatchSettings& settings() const { return settings_; }
    bool isFinished() const { return finished_; }
    bool wasStopped() const { return stopped_; }
    int convertedCount() const;
    // Items left alone as their result was newer (BatchSettings::skipExisting).
    int skippedCount() const;
    // Converted items that carry a warning.
    int warningCount() const;
    int encoders() const { return jobs_; }
    // Something the run has to say once about many items (why their bit rate could
    // not be read), or empty.
    QString notice() const;

Q_SIGNALS:
    void itemStarted(int index);
    // The encoder of a running item reported how far it has got.
    void itemProgress(int index);
    void itemFinished(int index);
    void finished();

private:
    struct Encode;
    struct Check;
    struct Finish;
    struct LengthProbe;
    struct Settle;
    void schedule();
    // The first encode of an item: once its section is settled, where it has one.
    void encodeSettled(int index, bool announced = false);
    void settleEnded(Settle* settle);
    void startEncode(int index, bool announced = false);
    void announce(int index);
    void startAnalysis(int index, bool announced = false);
    void analysisEnded(int index);
    void startLengthProbe(int index);
    void lengthProbed(LengthProbe* probe);
    void encodeEnded(int index);
    void startFinish(std::unique_ptr<Finish> finish);
    void finishEnded(Finish* finish);
    void settle(int index, OutputTarget target, const EncodeOutcome& outcome);
    void startCheck(int index, OutputTarget target, const EncodeOutcome& outcome,
                    const Section& section, const LoudnessTarget& loudness);
    void checkEnded(Check* check);
    void finishItem(int index, const EncodeOutcome& outcome);
    void markStopped(int index);
    void fail(int index, const QString& reason);
    void stalled(int index);
    void takeRate(int index, const QString& rate, const QString& warning, bool ownRate);
    void checkFinished();

    QList<BatchItem> items_;
    BatchSettings settings_;
    std::unique_ptr<ToolSession> tools_;
    std::unique_ptr<BitRateProbe> probe_;
    QList<int> order_;  // biggest first
    int nextToProbe_ = 0;
    int nextToStart_ = 0;
    QList<bool> rateKnown_;
    QString probeProblem_;  // why ExifTool was given up on
    int unreadRates_ = 0;   // files that took the fallback for it
    std::vector<std::unique_ptr<Encode>> running_;
    std::vector<QProcess*> dying_;  // ended for standing still, not yet collected
    std::vector<std::pair<int, std::unique_ptr<AnalysisJob>>> analysing_;
    std::vector<std::unique_ptr<AnalysisJob>> cancelled_;  // stopped, not yet ended
    // Results evened out whose loudness is measured before they count.
    std::vector<std::unique_ptr<Check>> checking_;
    std::vector<std::unique_ptr<Check>> spent_;  // ended in their own signal
    // Results being audited, synced and moved into place.
    std::vector<std::unique_ptr<Finish>> finishing_;
    // Songs whose length is read from their container (stopped ones until they end).
    std::vector<std::unique_ptr<LengthProbe>> probing_;
    // Per item whose section was made from its container's length: that length.
    QHash<int, double> headerLengths_;
    // Sections being made and settled before their first encode (stopped ones
    // until they end).
    std::vector<std::unique_ptr<Settle>> settling_;
    // Per item evened out: what each encode measured, and the best result so far,
    // still in its temporary file, until the last encode has been measured.
    struct KeptTry {
        OutputTarget target;
        EncodeOutcome outcome;
        int index = -1;  // into tries_
    };
    QHash<int, QList<LoudnessTry>> tries_;
    QHash<int, KeptTry> keptTries_;
    QSet<int> settledGains_;  // items whose gain was settled on their own samples
    void dropKeptTry(int index);
    // An encode again that failed leaves the best result made before it: that one is
    // finished instead, saying what it misses and why (`reason`). False when there
    // is none.
    bool keepEarlierTry(int index, const QString& reason);
    int jobs_ = 1;
    int started_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
    bool inputsChecked_ = false;
};

}  // namespace pelloran
