// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary results and tool folders: made so that a later run can tell them from
// everything else, and held so that it can tell a killed run's from a live one's.
//
// A name proves that this program made the entry: ".pelloran-<pid>-<random>-<check>.tmp"
// for a result beside its destination, "pelloran-<pid>-<random>-<check>" for a tool
// folder, where <check> is a digest of the kind of entry, the user's id and <random>.
// A file that merely looks like one (".pelloran-123-abc.tmp") carries no valid check.
// An advisory lock (flock) on the entry proves that its run is alive: the run takes
// it when it makes the entry and holds it until the entry is gone, and the kernel
// lets it go when the run ends, however it ends. A lock is seen by every process on
// the machine, also in another PID namespace, where a process id means nothing.
// The <pid> part is for people reading a folder listing only.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace pelloran {

// An open descriptor holding an exclusive flock; closed (and the lock let go) when
// the last owner drops it.
class HeldLock {
public:
    explicit HeldLock(int fd) : fd_(fd) {}
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

// A new entry, made exclusively and locked; on failure the path is empty and
// `error` holds the errno of the cause.
struct HeldEntry {
    QString path;
    std::shared_ptr<HeldLock> lock;
    int error = 0;
    bool ok() const { return !path.isEmpty(); }
};

// A new empty temporary result (mode 0600) in `folder`.
HeldEntry createTemporaryResult(const QString& folder);
// A new private tool folder (mode 0700) in `folder`.
HeldEntry createToolFolder(const QString& folder);

// New names of either kind, as the two functions above make them, for this process.
QString newTemporaryResultName();
QString newToolFolderName();

// The process id in `name` when this program, run by this user, made the name;
// nullopt for any other name.
std::optional<qint64> temporaryResultOwner(const QString& name);
std::optional<qint64> toolFolderOwner(const QString& name);

// True only when no process with this id exists any more (this process and any
// that cannot be asked count as alive).
bool processIsGone(qint64 pid);

// Removes from `folder` the temporary results that no run holds: names this
// program made, regular files of this user only, each locked before it goes, never
// through a link, never anything else. Errors are ignored (an unreadable folder
// simply keeps its files).
void removeLeftovers(const QString& folder);
// The same for tool folders under the temporary folder `folder`.
void removeLeftoverToolFolders(const QString& folder);

}  // namespace pelloran
