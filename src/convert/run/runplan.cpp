// SPDX-License-Identifier: GPL-3.0-or-later
// Planning a run: output paths compared by what they name, and the inputs checked.
#include "convert/run/runplan.h"

#include "convert/results/inputcheck.h"
#include "convert/results/leftovers.h"
#include "convert/results/outputdest.h"
#include "convert/results/outputname.h"
#include "convert/results/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

namespace pelloran {

namespace {

// What a path names, for comparing two of them: the device and inode of the file
// when it exists (through any link, or a hard link), else its folder resolved
// (links, "." and "..") followed by its name.
class PathIdentity {
public:
    // Two links to one existing file give the same "device:inode" key. For a file that does not
    // exist yet, each folder text is resolved once and cached, so many outputs bound for one
    // folder share one resolution.
    QString of(const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            return QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino);
        }
        const QString folder = GetFolderOfPath(path);
        auto it = folders_.constFind(folder);
        if (it == folders_.constEnd()) {
            // canonicalFilePath is empty for a folder that does not exist. Then the text is only
            // cleaned of "." and "..", and links are not followed.
            QString resolved = QFileInfo(folder).canonicalFilePath();
            if (resolved.isEmpty()) {
                resolved = QDir::cleanPath(folder);
            }
            it = folders_.insert(folder, resolved);
        }
        return *it + QLatin1Char('/') + GetFileNameFromPath(path);
    }

private:
    QHash<QString, QString> folders_;
};

}  // namespace

namespace {
bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}
}  // namespace

void planBatch(QList<BatchItem>& items, const BatchSettings& settings,
               const std::atomic<bool>* cancelled) {
    // A folder typed as a relative path is taken from the working folder, now; when
    // that folder cannot be named, or the name pattern names nothing, no output path
    // can be formed at all.
    QString folder;
    QString pathProblem;
    if (settings.save == SaveChoice::Folder) {
        folder = absoluteFolder(settings.folder, &pathProblem);
    }
    // A folder problem takes precedence over a pattern problem. Either one fails every waiting
    // item below with kNoOutputPath.
    if (pathProblem.isEmpty()) {
        pathProblem = namePatternProblem(settings.namePattern);
    }
    // readSongTags is called per item only when the pattern uses tags; otherwise an empty SongTags
    // is passed.
    const bool tagged = namePatternUsesTags(settings.namePattern);
    const QString nameMark = patternNameMark(settings.namePattern, settings.kind);
    PathIdentity identity;
    QSet<QString> inputs;
    // All waiting inputs are gathered before any output is formed. This way an output is refused
    // when it names any input of the run, including one listed after it.
    for (const BatchItem& item : items) {
        if (isCancelled(cancelled)) {
            return;
        }
        if (!item.done()) {
            inputs.insert(identity.of(QDir::cleanPath(item.input)));
        }
    }
    QHash<QString, QString> claimed;  // the output's identity -> the input that writes it
    // Outputs are claimed in list order. Of two items naming the same output, the first keeps it,
    // and the later one fails with kAlreadyAnOutput, which names the first item's shown text.
    for (BatchItem& item : items) {
        if (isCancelled(cancelled)) {
            return;
        }
        if (item.done()) {
            continue;
        }
        const QString input = QDir::cleanPath(item.input);
        const QString name =
            patternName(settings.namePattern, RemoveExtension(GetFileNameFromPath(input)),
                        tagged ? readSongTags(input) : SongTags(), settings.kind);
        const QString output = outputPathFor(input, settings.save, folder,
                                             formatExtension(settings.format), nameMark, name);
        QString reason;
        if (!pathProblem.isEmpty()) {
            reason = kNoOutputPath.arg(pathProblem);
        } else if (output.isEmpty()) {
            reason = kNoSaveOption;
        } else if (!output.startsWith(QLatin1Char('/'))) {
            reason = kNoOutputPath.arg(QStringLiteral("the input's folder is not known"));
        } else {
            // The output is stored before the checks below, so an item failed by them still
            // carries the path it would have written.
            item.output = QDir::cleanPath(output);
            const QString key = identity.of(item.output);
            // The comparison is by identity, so an output reached through a link to the input's
            // folder matches the input and fails as kReplacesInput.
            if (key == identity.of(input)) {
                reason = kReplacesInput;
            } else if (inputs.contains(key)) {
                reason = kOutputIsAnInput.arg(item.output);
            } else if (const auto it = claimed.constFind(key); it != claimed.constEnd()) {
                reason = kAlreadyAnOutput.arg(item.output, *it);
            } else {
                // A skipped item keeps its claim, so no later item can be planned to write over
                // that output.
                claimed.insert(key, item.shown);
                // reason stays empty here, so the Failed branch below cannot overwrite the Skipped
                // state.
                if (settings.skipExisting && resultIsNewer(input, item.output)) {
                    item.reason = kUpToDate.arg(item.output);
                    item.state = ItemState::Skipped;
                }
            }
        }
        if (!reason.isEmpty()) {
            item.reason = reason;
            item.state = ItemState::Failed;
        }
    }
}

bool resultIsNewer(const QString& input, const QString& output) {
    struct stat in {};
    struct stat out {};
    // If either file cannot be stat'ed, or the output is not a regular file (a folder, for
    // instance), the result is not newer.
    if (::stat(QFile::encodeName(input).constData(), &in) != 0 ||
        ::stat(QFile::encodeName(output).constData(), &out) != 0 || !S_ISREG(out.st_mode)) {
        return false;
    }
    // Seconds are compared first, then nanoseconds. Equal times count as not newer, so an output
    // stamped at the same instant as its input is converted again.
    return out.st_mtim.tv_sec > in.st_mtim.tv_sec ||
           (out.st_mtim.tv_sec == in.st_mtim.tv_sec && out.st_mtim.tv_nsec > in.st_mtim.tv_nsec);
}

QString skipCountText(int converted, int skipped, int failed) {
    // The failed part is added only for a count above 0: (3, 2, 0) gives "3 converted, 2 skipped".
    QString text = QStringLiteral("%1 converted, %2 skipped").arg(converted).arg(skipped);
    if (failed > 0) {
        text += QStringLiteral(", %1 failed").arg(failed);
    }
    return text;
}

bool checkInputs(QList<BatchItem>& items, const std::atomic<bool>* cancelled) {
    QSet<QString> destinations;
    for (BatchItem& item : items) {
        if (isCancelled(cancelled)) {
            return false;
        }
        if (item.done()) {
            continue;
        }
        // A failed input is neither sized nor counted toward the folders to clear.
        if (const QString problem = inputProblem(item.input); !problem.isEmpty()) {
            item.reason = problem;
            item.state = ItemState::Failed;
            continue;
        }
        item.bytes = QFileInfo(item.input).size();
        // The set holds each output folder once, so removeLeftovers runs once per folder however
        // many items write there.
        destinations.insert(QFileInfo(item.output).absolutePath());
    }
    // Leftovers are removed only after every item has been looked at. A cancel here returns false
    // after the folders already visited have been cleared.
    for (const QString& folder : destinations) {
        if (isCancelled(cancelled)) {
            return false;
        }
        removeLeftovers(folder);
    }
    return true;
}

RunPlan planRun(QList<BatchItem> items, const BatchSettings& settings,
                const std::atomic<bool>* cancelled) {
    RunPlan plan;
    planBatch(items, settings, cancelled);
    // checkInputs is skipped once planning was cancelled, since a cancelled planBatch leaves later
    // items without output paths. complete is true only when neither step stopped.
    plan.complete = !isCancelled(cancelled) && checkInputs(items, cancelled);
    plan.items = std::move(items);
    return plan;
}

}  // namespace pelloran
