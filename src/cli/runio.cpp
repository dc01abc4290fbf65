// SPDX-License-Identifier: GPL-3.0-or-later
// pelloran-convert's side of a run: its inputs, its progress lines and its summary.
#include "cli/runio.h"

#include "convert/results/paths.h"
#include "filelist/folderwalk.h"

#include <QDir>
#include <QFileInfo>

namespace pelloran {

namespace {

// The absolute path of an input as given, or the empty text when it cannot be
// formed (a relative path below a working folder too deep to name).
QString absoluteInput(const QString& path) {
    // An absolute input only has its dots and doubled slashes tidied, so "/music/./a/../b.mp3"
    // becomes "/music/b.mp3".
    if (path.startsWith(QLatin1Char('/'))) {
        return QDir::cleanPath(path);
    }
    // A relative input is joined to the working folder, so "a.flac" under "/home/x" becomes
    // "/home/x/a.flac". An empty or non-absolute working folder gives the empty text, which the
    // caller turns into a failed item.
    const QString here = QDir::currentPath();
    if (here.isEmpty() || !here.startsWith(QLatin1Char('/'))) {
        return QString();
    }
    return QDir::cleanPath(here + QLatin1Char('/') + path);
}

}  // namespace

std::optional<QList<BatchItem>> collectInputs(const CliOptions& options,
                                              const std::function<bool()>& cancelled) {
    QList<BatchItem> items;
    WalkRules rules;
    rules.extensions = options.extensions;
    for (const QString& path : options.paths) {
        // Inputs keep the order of the paths given, and a folder's entries go in at its place
        // among them.
        const QString absolute = absoluteInput(path);
        if (absolute.isEmpty()) {
            items.append(BatchItem::failed(
                path, path,
                QStringLiteral("its full path cannot be formed (the current folder's path is "
                               "too long)")));
            continue;
        }
        if (IsFolder(absolute) == true) {
            // What the search leaves out comes as a failed item with its reason.
            const auto take = [&](const QList<WalkEntry>& entries) {
                for (const WalkEntry& found : entries) {
                    if (found.leftOut()) {
                        items.append(BatchItem::failed(found.path, found.path, found.reason));
                        continue;
                    }
                    BatchItem item;
                    item.shown = found.path;
                    item.input = found.path;
                    items.append(item);
                }
            };
            // A false from the walk ends the whole collection with nullopt, and items already
            // gathered from earlier paths are dropped with it.
            if (!WalkFolder(absolute, rules, take, cancelled)) {
                return std::nullopt;
            }
            continue;
        }
        // QFileInfo::exists follows links, so a dangling symbolic link would look absent. It is
        // still taken as an input, which leaves its failure to the conversion.
        if (!QFileInfo::exists(absolute) && !QFileInfo(absolute).isSymLink()) {
            items.append(
                BatchItem::failed(path, absolute, QStringLiteral("no such file or folder")));
            continue;
        }
        // A file named directly is shown as the user typed it, but it is converted from its
        // absolute path.
        BatchItem item;
        item.shown = path;
        item.input = absolute;
        items.append(item);
    }
    return items;
}

QString nothingFoundText(const CliOptions& options) {
    // With extensions {"mp3", "flac"} and paths {"/a", "/b"}, this gives "no files ending in .mp3,
    // .flac in /a, /b". With no extensions it gives "no files in /a, /b".
    const QString what = options.extensions.isEmpty()
                             ? QStringLiteral("no files")
                             : QStringLiteral("no files ending in .%1")
                                   .arg(options.extensions.join(QStringLiteral(", .")));
    return QStringLiteral("%1 in %2").arg(what, options.paths.join(QStringLiteral(", ")));
}

BatchSettings batchSettings(const CliOptions& options) {
    BatchSettings settings;
    settings.sameBitRate = options.sameBitRate;
    settings.constantRate = options.bitRate;
    // An empty output folder means each result is saved beside its input.
    if (options.outputFolder.isEmpty()) {
        settings.save = SaveChoice::BesideInput;
    } else {
        settings.save = SaveChoice::Folder;
        settings.folder = options.outputFolder;  // planning makes it absolute, or says why not
    }
    settings.jobs = options.jobs;
    settings.format = options.format;
    settings.kind = options.kind;
    settings.skipExisting = options.skipExisting;
    settings.namePattern = options.namePattern;
    return settings;
}

QString resultLine(const BatchItem& item) {
    // The note in brackets is the item's rate, followed by "; warning: ..." when a warning exists.
    // Every piece taken from outside is escaped, so the whole result stays on one line.
    if (item.converted()) {
        const QString note = item.warning.isEmpty() ? item.rate
                                                    : item.rate + QStringLiteral("; warning: ") +
                                                          escapeControlCharacters(item.warning);
        return QStringLiteral("converted %1 -> %2 (%3)")
            .arg(escapeControlCharacters(item.shown), escapeControlCharacters(item.output), note);
    }
    if (item.state == ItemState::Skipped) {
        return QStringLiteral("skipped %1: %2")
            .arg(escapeControlCharacters(item.shown), escapeControlCharacters(item.reason));
    }
    return QStringLiteral("failed %1: %2")
        .arg(escapeControlCharacters(item.shown), escapeControlCharacters(item.reason));
}

}  // namespace pelloran
