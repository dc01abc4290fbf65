// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says when a run has ended.
#include "gui/runsummary.h"

#include "convert/results/paths.h"
#include "convert/run/batch.h"
#include "convert/run/ringtonelimit.h"
#include "convert/tools/phonesend.h"
#include "core/modalui.h"
#include "gui/desktopnotifier.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace pelloran {

namespace {

// At most this many lines of each list are shown; with 13 failures, ten are listed and then "...
// and 3 more." follows.
constexpr int kShown = 10;

// Empty until setDesktopNotify gives one; while it is empty, notifyRunEnd falls back to
// notifyDesktop.
DesktopNotify g_notify;

// Each line goes on its own line after the heading that the caller has already appended. Lines
// past kShown are only counted: 12 lines give ten and then "\n... and 2 more.".
void appendList(QString& text, const QStringList& lines) {
    for (int i = 0; i < lines.size() && i < kShown; ++i) {
        text += QLatin1Char('\n') + lines[i];
    }
    if (lines.size() > kShown) {
        text += QStringLiteral("\n... and %1 more.").arg(lines.size() - kShown);
    }
}

// Counts the items left in the Failed state. Both the skip sentence and the desktop notification
// take their failure count from here.
int failedCount(const BatchRun& run) {
    int failed = 0;
    for (const BatchItem& item : run.items()) {
        failed += item.state == ItemState::Failed ? 1 : 0;
    }
    return failed;
}

}  // namespace

// Gathers every list in one pass over the items first, then builds the text in a fixed order of
// paragraphs, each preceded by a blank line.
EndBox endBox(const BatchRun& run, const QString& notice) {
    QStringList failures;
    QStringList warnings;
    QStringList replaced;
    const BatchItem* firstResult = nullptr;
    // A file is named by its name, and by its folder too where another input has
    // that name ("d2/song.mp3: ... is already the output of .../d1/song.mp3").
    QHash<QString, int> names;
    // Counts how many inputs share each bare file name, so that named() can tell which names are
    // ambiguous.
    for (const BatchItem& item : run.items()) {
        ++names[GetFileNameFromPath(item.input)];
    }
    // With /a/d1/song.mp3 and /a/d2/song.mp3 both counted twice, this gives "d1/song.mp3" and
    // "d2/song.mp3". A unique name stays bare. When the parent folder has no name, as at the root,
    // the full path is used.
    const auto named = [&names](const QString& path) {
        const QString name = GetFileNameFromPath(path);
        if (names.value(name) < 2) {
            return name;
        }
        const QString folder = QFileInfo(QFileInfo(path).path()).fileName();
        return folder.isEmpty() ? path : folder + QLatin1Char('/') + name;
    };
    for (const BatchItem& item : run.items()) {
        if (item.state == ItemState::Failed) {
            failures << named(item.input) + QStringLiteral(": ") + item.reason;
        }
        // Only converted items can carry a warning line, so a failed item appears once, under
        // failures.
        if (item.converted() && !item.warning.isEmpty()) {
            warnings << named(item.input) + QStringLiteral(": ") + item.warning;
        }
        if (item.converted() && item.replacedEarlier) {
            // Uses the output's bare name, not named(), since these lines name the results and not
            // the inputs.
            replaced << GetFileNameFromPath(item.output);
        }
        // The first converted item in list order decides box.folder.
        if (item.converted() && !firstResult) {
            firstResult = &item;
        }
    }
    const int total = static_cast<int>(run.items().size());
    EndBox box;
    QString& text = box.text;
    text = run.wasStopped() ? QStringLiteral("Stopped.") : QStringLiteral("Done.");
    // The skip sentence appears only when something was skipped; it also reports the converted and
    // failed counts.
    if (run.skippedCount() > 0) {
        text += QStringLiteral("\n\n") +
                skipCountText(run.convertedCount(), run.skippedCount(), failedCount(run)) +
                QLatin1Char('.');
    }
    if (run.wasStopped()) {
        text += QStringLiteral("\n\n%1 of %2 files were converted.")
                    .arg(run.convertedCount())
                    .arg(total);
    }
    if (!failures.isEmpty()) {
        text += QStringLiteral("\n\n%1 of %2 files could not be converted:")
                    .arg(failures.size())
                    .arg(total);
        appendList(text, failures);
    }
    if (!warnings.isEmpty()) {
        text += QStringLiteral("\n\n%1 of %2 files were converted with a warning:")
                    .arg(warnings.size())
                    .arg(total);
        appendList(text, warnings);
    }
    // The run's own notice comes first, then the caller's. Empty ones are left out, so no blank
    // paragraph appears.
    for (const QString& once : {run.notice(), notice}) {
        if (!once.isEmpty()) {
            text += QStringLiteral("\n\n") + once;
        }
    }
    const QString tooLong =
        tooLongForRingtonesText(resultsTooLongForRingtones(run),
                                QStringLiteral("\"Cut to %1 seconds\"").arg(kRingtoneLimitSeconds));
    if (!tooLong.isEmpty()) {
        text += QStringLiteral("\n\n") + tooLong;
    }
    if (!replaced.isEmpty()) {
        text += replaced.size() == 1
                    ? QStringLiteral("\n\nreplaced: 1 earlier result")
                    : QStringLiteral("\n\nreplaced: %1 earlier results").arg(replaced.size());
        appendList(text, replaced);
    }
    // Without any converted item, box.folder stays empty and nothing is said about where results
    // are.
    if (firstResult) {
        box.folder = QFileInfo(firstResult->output).absolutePath();
        // Under SaveChoice::Folder, the folder shown is the absolute folder of the first result's
        // output.
        text += run.settings().save == SaveChoice::Folder
                    ? QStringLiteral("\n\nThe results are in %1.").arg(box.folder)
                    : QStringLiteral("\n\nThe results are beside each original file.");
        if (run.settings().format == OutputFormat::M4r) {
            text += QStringLiteral("\n\n") + iphoneStepsText();
        }
    }
    return box;
}

// When the window is active, nothing is sent. Otherwise the text comes from the converted and
// failed counts.
std::optional<QString> runEndNotification(const BatchRun& run, bool windowActive) {
    if (windowActive) {
        return std::nullopt;
    }
    return runNotificationText(run.convertedCount(), failedCount(run));
}

void setDesktopNotify(DesktopNotify send) {
    g_notify = std::move(send);
}

void notifyRunEnd(const BatchRun& run, bool windowActive) {
    const std::optional<QString> body = runEndNotification(run, windowActive);
    if (!body) {
        return;
    }
    // The bool that either sender returns is ignored here.
    if (g_notify) {
        g_notify(applicationTitle(), *body);
    } else {
        notifyDesktop(applicationTitle(), *body);
    }
}

}  // namespace pelloran
