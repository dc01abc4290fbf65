/*
 * Plans and runs command-line conversions. planBatch expands the given paths into BatchItems with
 * absolute inputs and outputs, marking missing files and duplicate outputs as already done with a
 * reason. runBatch then starts worker threads that pull item indices from a shared atomic counter
 * and run convertItem on every item not yet done. Workers post onStart and onDone back to the
 * calling thread, whose event loop runs until the last worker finishes; resultLine formats an item
 * once it is done.
 */
#include "cli/batch.h"

#include "convert/bitrate.h"
#include "convert/encoder.h"
#include "convert/outputdest.h"
#include "convert/paths.h"
#include "convert/process.h"
#include "filelist/folderwalk.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <memory>

namespace pelloran {

QList<BatchItem> planBatch(const CliOptions& options) {
    QList<BatchItem> items;
    // The extension "*" becomes "*.*"; any other value, for example "mp3", becomes "*.mp3".
    const QString pattern = options.extension == QLatin1String("*")
                                ? QStringLiteral("*.*")
                                : QStringLiteral("*.") + options.extension;
    for (const QString& path : options.paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (IsFolder(absolute) == true) {
            WalkFolderFiles(absolute, pattern, [&](const QStringList& found) {
                for (const QString& f : found) {
                    // A walked file uses the found path both as shown and as input.
                    items.append({f, f, {}, {}, {}, false, false});
                }
            });
        } else {
            BatchItem item{path, absolute, {}, {}, {}, false, false};
            // A missing path is refused here rather than by the encoder. Setting done keeps it out
            // of the output check below and away from the workers.
            if (!FileExists(absolute)) {
                item.reason = QStringLiteral("no such file or folder");
                item.done = true;
            }
            items.append(item);
        }
    }
    // Without an output folder, every result goes beside its input.
    const SaveChoice choice =
        options.outputFolder.isEmpty() ? SaveChoice::BesideInput : SaveChoice::Folder;
    const QString folder = options.outputFolder.isEmpty()
                               ? QString()
                               : QFileInfo(options.outputFolder).absoluteFilePath();
    QHash<QString, QString> claimed;  // output -> the input that writes it
    for (BatchItem& item : items) {
        if (item.done) {
            continue;
        }
        // cleanPath makes spellings such as "out/./a.m4r" and "out/a.m4r" the same key, so they
        // collide.
        item.output = QDir::cleanPath(outputPathFor(item.input, choice, folder));
        // The first input to claim an output keeps it. Later inputs fail, naming the first input
        // as it was shown.
        if (const auto it = claimed.constFind(item.output); it != claimed.constEnd()) {
            item.reason = QStringLiteral("%1 is already the output of %2").arg(item.output, *it);
            item.done = true;
            continue;
        }
        claimed.insert(item.output, item.shown);
    }
    return items;
}

void convertItem(BatchItem& item, const CliOptions& options, const ToolSession& tools) {
    OutputTarget target = prepareOutput(item.input, item.output);
    // When prepareOutput fails, no encoder runs and only reason is set, so converted stays false.
    if (!target.ok()) {
        item.reason = target.failure;
        return;
    }
    // With the same-rate option the input is probed through exiftool, with options.bitRate passed
    // along; otherwise the fixed rate is used as is.
    item.rate = options.sameBitRate ? getAudioBitRate(tools.exiftool(), item.input, options.bitRate)
                                    : options.bitRate;
    const QStringList extra =
        options.maxSeconds ? cutArguments(*options.maxSeconds) : QStringList();
    const RunResult run = RunAndWait(
        tools.ffmpeg(),
        encoderArguments(item.input, target.tempPath, item.rate, tools.aacEncoder(), extra),
        nullptr, QString(), 0, 0);
    // The encoder wrote to target.tempPath; finishOutput turns the run into the final reason,
    // where empty means success.
    item.reason = finishOutput(target, run);
    item.converted = item.reason.isEmpty();
}

QString resultLine(const BatchItem& item) {
    if (item.converted) {
        // For example: "converted a.mp3 -> /out/a.m4r (128k)".
        return QStringLiteral("converted %1 -> %2 (%3)").arg(item.shown, item.output, item.rate);
    }
    return QStringLiteral("failed %1: %2").arg(item.shown, item.reason);
}

void runBatch(QList<BatchItem>& items, const CliOptions& options, const ToolSession& tools,
              int jobs, const std::atomic<bool>& interrupt, const std::function<void(int)>& onStart,
              const std::function<void(int)>& onDone) {
    // receiver belongs to the calling thread, so the lambdas posted to it with invokeMethod run
    // there, inside loop, never on a worker.
    QObject receiver;
    QEventLoop loop;
    // Each fetch-and-increment hands out a distinct index, so no two workers touch the same item.
    std::atomic<int> next{0};
    // Counts the workers that have not finished. Only the finished connections, which run on the
    // calling thread, change it.
    int running = jobs;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int w = 0; w < jobs; ++w) {
        // The workers capture locals by reference. Those locals stay alive because every thread is
        // waited for before this function returns.
        workers.emplace_back(QThread::create([&] {
            for (;;) {
                // Interrupt is checked before each index is taken, so no new item starts once it
                // is set. Items never reached keep done false.
                if (interrupt) {
                    return;
                }
                const int i = next++;
                if (i >= items.size()) {
                    return;
                }
                // Items that planBatch refused are reported as done without starting.
                if (items[i].done) {
                    QMetaObject::invokeMethod(&receiver, [&, i] { onDone(i); });
                    continue;
                }
                QMetaObject::invokeMethod(&receiver, [&, i] { onStart(i); });
                convertItem(items[i], options, tools);
                // A conversion that fails after an interrupt reports "interrupted" instead of the
                // encoder's reason; one that succeeded stays converted.
                if (interrupt && !items[i].converted) {
                    items[i].reason = QStringLiteral("interrupted");
                }
                items[i].done = true;
                QMetaObject::invokeMethod(&receiver, [&, i] { onDone(i); });
            }
        }));
        // The decrement runs on the calling thread, and the loop quits when the last worker ends.
        QObject::connect(workers.back().get(), &QThread::finished, &receiver, [&] {
            if (--running == 0) {
                loop.quit();
            }
        });
    }
    // Once interrupted, children that a worker started a moment later go too.
    QTimer reaper;
    // The check repeats every 50 ms because a worker may start an encoder just after the interrupt
    // was seen.
    QObject::connect(&reaper, &QTimer::timeout, &receiver, [&] {
        if (interrupt) {
            killRunningChildren();
        }
    });
    reaper.start(50);
    for (auto& worker : workers) {
        worker->start();
    }
    // With jobs at 0 there is no thread and exec would never return, so it is skipped.
    if (running > 0) {
        loop.exec();
    }
    // The waits make sure every thread has ended before the captured locals go out of scope.
    for (auto& worker : workers) {
        worker->wait();
    }
    // onDone calls posted just before the loop quit may still be queued. Sending them now delivers
    // every report before receiver is destroyed.
    QCoreApplication::sendPostedEvents(&receiver);
}

}  // namespace pelloran
