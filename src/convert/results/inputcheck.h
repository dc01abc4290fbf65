// SPDX-License-Identifier: GPL-3.0-or-later
// Whether an input can be converted, looked at by its path only: a regular file that
// can be read, under a name the program can open again.
#pragma once

#include <QByteArray>
#include <QString>

namespace pelloran {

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

}  // namespace pelloran
