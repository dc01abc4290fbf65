// SPDX-License-Identifier: GPL-3.0-or-later
// Where one encode writes, and how its result takes the place of the destination:
// a temporary file beside it, made durable (fsync) and then renamed, or dropped.
#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace pelloran {

class HeldLock;

// Where one encode writes: a temporary file beside the destination, under a short
// name of this program's (see convert/results/leftovers.h), locked for as long as the
// target lives, so that a result name of 255 bytes still works. The folder is held
// open for as long as the target lives too, so that the temporary file can be found
// and removed even when the folder is renamed meanwhile.
struct OutputFolder;
struct OutputTarget {
    QString finalPath;
    QString tempPath;
    std::shared_ptr<HeldLock> tempLock;  // marks the temporary file as a live run's
    QString failure;                     // non-empty: do not encode, this is why
    std::shared_ptr<OutputFolder> folder;
    bool ok() const { return failure.isEmpty(); }
};

// Why the folder of a prepared target is no longer where the result goes (removed,
// moved or renamed, or replaced by another), or empty when it still is.
QString outputFolderProblem(const OutputTarget& target);

// The plain reason of a write that failed for lack of room, ffmpeg's or ours.
inline constexpr char kDiskFullReason[] = "the disk is full";

// Checks the pair (the input must be a regular file, see inputProblem) and creates
// the temporary file exclusively.
OutputTarget prepareOutput(const QString& input, const QString& output);

// Makes the finished temporary file the result: its bytes on the disk (fsync), the
// mode of a fresh file, its final name (rename), and the folder's entry on the disk
// too. Empty when it took its place, else why not. A `cancel` set by the time the
// bytes are on the disk leaves it where it is and sets *stopped instead.
QString commitOutput(const OutputTarget& target, const std::atomic<bool>* cancel, bool* stopped);

// Drops the temporary file of a target that will not be finished.
void abandonOutput(OutputTarget& target);

}  // namespace pelloran
