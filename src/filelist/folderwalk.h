// SPDX-License-Identifier: GPL-3.0-or-later
// Walking a folder tree for files: the breadth-first folder list, one folder's
// matching files, and the tests that keep odd entries out.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelloran {

// Folder paths, each ending with "/", in walking order.
using FolderList = QStringList;

// Attribute bits as the walk compares them.
namespace attr {
constexpr int ReadOnly = 1;
constexpr int Hidden = 2;
constexpr int System = 4;
constexpr int Directory = 16;
constexpr int Archive = 32;
constexpr int ReparsePoint = 1024;
}  // namespace attr

// The attributes of a path (a name starting with "." is hidden, a file the user
// cannot write is read-only, every regular file has the archive bit, a symbolic link
// is a reparse point); -1 when the path cannot be looked at.
int FileAttributes(const QString& path);

// True only for an existing regular file (or a link to one): never a folder, FIFO,
// socket or device.
bool IsExistingFile(const QString& path);

// True when a character is below 32, from 127 to 159, or "?".
bool HasUnusualCharacters(const QString& name);

// The names of the files directly in `folder` that match the wildcard pattern
// (letter case ignored; "*.*" is every file), hidden ones included, sorted without
// regard to letter case, keeping only IsExistingFile ones.
QStringList ListFilesInFolder(const QString& folder, const QString& pattern);

// Appends to `folders` every subfolder of its folders, level by level (only the
// direct ones when `recurse` is false). Folders that cannot be listed are dropped.
void GetSubDirectories2016(FolderList& folders, bool recurse);

// The files a folder scan adds for `folder` and `pattern`: the folder, then its
// subfolders breadth first; in each, the matching files in listing order, except
// names starting with "~" and hidden files (names starting with ".").
// The paths are handed to `add` folder by folder, as soon as each folder is listed.
void WalkFolderFiles(const QString& folder, const QString& pattern,
                     const std::function<void(const QStringList&)>& add);

// One thing the terminal program's folder search met: a file to convert (no reason),
// or something it had to leave out, with the reason.
struct SearchEntry {
    QString path;
    QString reason;
};

// The terminal program's search of `folder` for files matching `pattern`. It keeps
// the file rules of WalkFolderFiles (breadth first, the same order; no "~" names, no
// hidden files) but enters every subfolder it can read, whatever its name, depth or
// path length, links to folders included; a folder reached a second time (a link
// loop, or two links to one folder) is not walked again. What it has to leave out
// comes in walk order with the reason: a folder that cannot be read, a subfolder or
// matching file whose name is not valid UTF-8 (shown with its bad bytes as \xNN, in
// the folder it is in), a matching entry that is no regular file.
QList<SearchEntry> SearchEveryFolder(const QString& folder, const QString& pattern);

}  // namespace pelloran
