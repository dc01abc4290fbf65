// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own small files (its caches): read without ever waiting on what is
// not a small regular file, and replaced whole.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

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
