// SPDX-License-Identifier: GPL-3.0-or-later
// The one folder walk both the window and pelloran-convert use: a folder and all
// its subfolders, breadth first, for files with the wanted endings, with what it has
// to leave out and why.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelloran {

// What a walk takes.
struct WalkRules {
    // File endings without the dot ("mp3", "m4a"), letter case ignored; an ending
    // may hold the wildcards "*" and "?". Empty, or "*" among them: every file.
    QStringList extensions;
    // Names starting with "." (hidden files, "._song.mp3" resource files) are passed
    // over. Names starting with "~" (temporary files) always are.
    bool skipDotFiles = true;
};

// "mp3,flac, m4a" (or "*.mp3 .flac") -> {"mp3", "flac", "m4a"}; "*" -> {} (every
// file). Empty parts are dropped.
QStringList parseExtensionList(const QString& text);

// One thing the walk met: a file to take (no reason), or something it had to leave
// out, with the reason.
struct WalkEntry {
    QString path;
    QString reason;
    bool leftOut() const { return !reason.isEmpty(); }
};

// Walks `folder` and every subfolder it can read, whatever its name, depth or path
// length, links to folders included; a folder reached a second time (a link loop,
// or two links to one folder) is not walked again. Folders are listed breadth
// first, in case-insensitive name order. What is left out comes in walk order with
// its reason: a folder that cannot be read, a subfolder or matching file whose name
// is not valid UTF-8 (shown with its bad bytes as \xNN), a matching entry that is no
// regular file. The entries of each folder are handed to `found` as soon as the
// folder is listed. `cancelled` is asked between entries; once it says true the walk
// ends at once and WalkFolder returns false.
bool WalkFolder(const QString& folder, const WalkRules& rules,
                const std::function<void(const QList<WalkEntry>&)>& found,
                const std::function<bool()>& cancelled = {});

// The whole walk as one list.
QList<WalkEntry> WalkFolder(const QString& folder, const WalkRules& rules);

}  // namespace pelloran
