// SPDX-License-Identifier: GPL-3.0-or-later
// The names that mark a temporary result or a tool folder as this program's own.
// Each carries the id of the process that made it, so that a later run can clear
// what a killed run left behind, and nothing that a running one still uses.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelloran {

// mkstemps() templates for this process, with their suffix lengths:
// ".pelloran-<pid>-XXXXXX.tmp" beside a result, "pelloran-<pid>-XXXXXX" for the
// tool folder in the temporary folder.
QByteArray temporaryResultTemplate();
constexpr int kTemporaryResultSuffix = 4;  // ".tmp"
QByteArray toolFolderTemplate();

// The owner's process id when `name` is a temporary result's (or a tool folder's)
// name; nullopt for any other name.
std::optional<qint64> temporaryResultOwner(const QString& name);
std::optional<qint64> toolFolderOwner(const QString& name);

// True only when no process with this id exists any more (this process and any
// that cannot be asked count as alive).
bool processIsGone(qint64 pid);

// Removes from `folder` the temporary results of this program whose process is
// gone: regular files of this user only, never through a link, never anything
// else. Errors are ignored (an unreadable folder simply keeps its files).
void removeLeftovers(const QString& folder);
// The same for tool folders under the temporary folder `folder`.
void removeLeftoverToolFolders(const QString& folder);

}  // namespace pelloran
