// SPDX-License-Identifier: GPL-3.0-or-later
// Paths as text, and the folders the program knows (the desktop, its own).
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

// The desktop folder followed by "/", or the home folder followed by "/" when the
// desktop folder does not exist or is the home folder itself. Empty when there is
// neither (HOME unset or not a folder): never the root folder in place of a home.
QString GetDesktopFolder();

// The folder of the running executable, without a trailing "/".
QString ProgramFolder();
// Makes ProgramFolder() answer with the given folder (tests); empty restores it.
void SetProgramFolder(const QString& folder);

}  // namespace pelloran
