// SPDX-License-Identifier: GPL-3.0-or-later
// Small path and file helpers shared by the conversion, the list and the window.
// Paths are plain text with "/" as the only separator; every comparison is exact.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelloran {

// Everything after the last "/"; the whole text when there is none.
QString GetFileNameFromPath(const QString& path);
// Everything up to and including the last "/"; empty when there is none.
QString GetFolderOfPath(const QString& path);
// The name cut before its last dot when that dot is not the first character.
QString RemoveExtension(const QString& name);
// Collapses doubled separators (one pass, left to right); a path that starts with two
// or more separators (//server/share) keeps exactly two of them in front.
QString CollapseSlashes(const QString& path);

// True when the modification time of the path can be read.
bool FileExists(const QString& path);
// True for a folder, false for anything else that exists, nullopt when the path
// cannot be looked at (missing, no permission on a parent ...).
std::optional<bool> IsFolder(const QString& path);

// Why `path` cannot be converted, in one line ("it is a folder, not a file"), or
// the empty text for a regular file (a link to one included) that can be read.
// Only looks at the path, never opens it: a named pipe or a device cannot hold the
// caller up.
QString inputProblem(const QString& path);

// True when a path in the file system's own bytes comes back unchanged from the
// program's text form (QFile::decodeName, then encodeName): false for names that
// are not valid UTF-8, which the program cannot open again by name.
bool nameCanBeHandled(const QByteArray& nativePath);
// "the name is not valid UTF-8 and cannot be handled (in FOLDER)", FOLDER being
// the folder that holds the first part of the path that cannot be handled.
QString unhandledNameReason(const QByteArray& nativePath);

// The desktop folder followed by "/", or the home folder followed by "/" when the
// desktop folder does not exist or is the home folder itself. Empty when there is
// neither (HOME unset or not a folder): never the root folder in place of a home.
QString GetDesktopFolder();

// The folder of the running executable, without a trailing "/".
QString ProgramFolder();
// Makes ProgramFolder() answer with the given folder (tests); empty restores it.
void SetProgramFolder(const QString& folder);

}  // namespace pelloran

namespace pelloran {

// A small file of the program's own (a cache): its bytes when `path` is a regular
// file (a link to one included) of at most `maxBytes`; nullopt for anything else (a
// pipe, a device, a folder, a bigger file), which is never opened in a way that
// could wait or read without end.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes);

// Writes `bytes` to a new file beside `path` and renames it over `path`: a link at
// `path` is replaced itself, never written through, and a reader never sees half a
// file. False when anything fails; nothing is left behind then.
bool replaceFile(const QString& path, const QByteArray& bytes);

}  // namespace pelloran
