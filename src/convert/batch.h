// SPDX-License-Identifier: GPL-3.0-or-later
// One conversion run over a fixed list of inputs: which output each input gets,
// and the encoders that work through them, several at once, on Qt's event loop.
// The window and pelloran-convert both convert through it.
#pragma once

#include "convert/encoder.h"
#include "convert/outputdest.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QProcess;
class QTimer;

namespace pelloran {

class BitRateProbe;
class ToolSession;

struct BatchSettings {
    bool sameBitRate = true;
    QString constantRate = QStringLiteral("128k");  // also the fallback of sameBitRate
    SaveChoice save = SaveChoice::BesideInput;
    QString folder;  // with SaveChoice::Folder
    int jobs = 0;    // encoders at once; 0: one per processor
    std::optional<double> maxSeconds;
};

// Stopped: the run was stopped while the item's encoder ran (its partial result is
// gone, and it is no failure of the item).
enum class ItemState { Waiting, Running, Converted, Failed, Stopped };

struct BatchItem {
    QString shown;   // the input as the user named it
    QString input;   // absolute path
    QString output;  // absolute path, empty when refused before planning
    QString rate;
    QString reason;  // why it failed
    ItemState state = ItemState::Waiting;

    bool done() const {
        return state == ItemState::Converted || state == ItemState::Failed ||
               state == ItemState::Stopped;
    }
    bool converted() const { return state == ItemState::Converted; }
    static BatchItem failed(const QString& shown, const QString& input, const QString& reason);
};

inline const QString kAlreadyAnOutput = QStringLiteral("%1 is already the output of %2");
inline const QString kOutputIsAnInput = QStringLiteral("its output %1 is an input of this run");
// The reason a stopped item gives.
inline const QString kStopped = QStringLiteral("stopped before it was converted");

// Gives every waiting item its output path by the save choice, and fails, without
// touching the disk, the items that cannot be converted: no save option, an output
// that is the input itself, an output that an earlier input already claims, and an
// output that is another input of the run (which is never overwritten).
void planBatch(QList<BatchItem>& items, const BatchSettings& settings);

// The encoders at once for a request of `jobs` (0: one per processor), kept within
// what the open-file limit allows.
int encoderCount(int jobs);
// Raises the soft limit of open files to the hard one.
void raiseOpenFileLimit();

// Runs the planned items: probes the rates (one ExifTool for the run, only for
// "same bit rate"), starts the biggest files first, up to the encoder count at once,
// and reports each item as it starts and ends. The tool folder goes with the run.
class BatchRun : public QObject {
    Q_OBJECT
public:
    BatchRun(QList<BatchItem> items, BatchSettings settings, std::unique_ptr<ToolSession> tools,
             QObject* parent = nullptr);
    ~BatchRun() override;

    void start();
    // Ends the running encoders and removes their partial files; nothing more is
    // started. Finished results stay. finished() follows at once.
    void stop();

    const QList<BatchItem>& items() const { return items_; }
    bool isFinished() const { return finished_; }
    bool wasStopped() const { return stopped_; }
    int convertedCount() const;
    int encoders() const { return jobs_; }

Q_SIGNALS:
    void itemStarted(int index);
    // The encoder of a running item reported how far it has got.
    void itemProgress(int index);
    void itemFinished(int index);
    void finished();

private:
    struct Encode;
    void schedule();
    void startEncode(int index);
    void encodeEnded(int index);
    void fail(int index, const QString& reason);
    void checkFinished();

    QList<BatchItem> items_;
    BatchSettings settings_;
    std::unique_ptr<ToolSession> tools_;
    std::unique_ptr<BitRateProbe> probe_;
    QList<int> order_;  // biggest first
    int nextToProbe_ = 0;
    int nextToStart_ = 0;
    QList<bool> rateKnown_;
    std::vector<std::unique_ptr<Encode>> running_;
    int jobs_ = 1;
    int started_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
};

}  // namespace pelloran
