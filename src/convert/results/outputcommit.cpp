// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary output beside the destination: prepared, committed or dropped.
#include "convert/results/outputcommit.h"

#include "convert/results/inputcheck.h"
#include "convert/results/leftovers.h"
#include "convert/results/outputdest.h"
#include "convert/results/paths.h"
#include "core/systemerror.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <optional>

namespace pelloran {

namespace {

// True only when both paths can be stat'ed and name one device and inode, so hard links and
// symbolic links to the input count as the same file. An output that does not exist yet gives
// false, and the absolute-path comparison in prepareOutput covers that case.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// Owns the folder's O_PATH descriptor, or -1 when none is held. It is closed once the last
// OutputTarget sharing this object drops it.
struct OutputFolder {
    int fd = -1;
    QString path;
    ~OutputFolder() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

namespace {

QByteArray tempName(const OutputTarget& target) {
    return QFile::encodeName(QFileInfo(target.tempPath).fileName());
}

}  // namespace

// Compares the folder held open with whatever its path names now. No held folder, or an fstat that
// fails, reports nothing.
QString outputFolderProblem(const OutputTarget& target) {
    if (!target.folder || target.folder->fd < 0) {
        return QString();
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(target.folder->fd, &held) != 0) {
        return QString();
    }
    // A link count of zero means the held folder was deleted. This is tested before stat, which
    // would also fail for a deleted folder and wrongly report it as moved.
    if (held.st_nlink == 0) {
        return QStringLiteral("the output folder %1 was removed during the conversion")
            .arg(target.folder->path);
    }
    if (::stat(QFile::encodeName(target.folder->path).constData(), &named) != 0) {
        return QStringLiteral("the output folder %1 was moved or renamed during the conversion")
            .arg(target.folder->path);
    }
    // The path still resolves, but to another folder (another device or inode), so a result
    // renamed there would land somewhere else.
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        return QStringLiteral("the output folder %1 was replaced during the conversion")
            .arg(target.folder->path);
    }
    return QString();
}

// The checks run in order and the first failure wins. On any failure tempPath stays empty, so
// abandonOutput has nothing to unlink.
OutputTarget prepareOutput(const QString& input, const QString& output) {
    OutputTarget target;
    target.finalPath = output;
    if (output.isEmpty()) {
        target.failure = kNoSaveOption;
        return target;
    }
    const QFileInfo in(input);
    const QFileInfo out(output);
    // The path comparison catches a destination spelled like the input; sameFile catches links to
    // it.
    if (in.absoluteFilePath() == out.absoluteFilePath() || sameFile(input, output)) {
        target.failure = kReplacesInput;
        return target;
    }
    const QString problem = inputProblem(input);
    if (!problem.isEmpty()) {
        target.failure = problem;
        return target;
    }
    // Only a definite yes from IsFolder counts as an existing folder.
    if (IsFolder(out.absolutePath()) != true) {
        target.failure = QStringLiteral("the folder %1 does not exist").arg(out.absolutePath());
        return target;
    }
    if (IsFolder(output) == true) {
        target.failure = QStringLiteral("a folder named %1 is in the way").arg(out.fileName());
        return target;
    }
    // Held as a path, not opened for reading: a folder one may write to but not list
    // still takes results.
    auto folder = std::make_shared<OutputFolder>();
    folder->path = out.absolutePath();
    folder->fd =
        ::open(QFile::encodeName(folder->path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    HeldEntry temp;
    if (folder->fd < 0) {
        // A failed open carries its errno through temp.error, so both failures share one message
        // below.
        temp.error = errno;
    } else {
        temp = createTemporaryResult(folder->path);
    }
    if (!temp.ok()) {
        target.failure = QStringLiteral("cannot write to %1: %2")
                             .arg(out.absolutePath(), systemErrorText(temp.error));
        return target;
    }
    // The lock and the folder move into the target only on success, tying both to the target's
    // life.
    target.tempPath = temp.path;
    target.tempLock = std::move(temp.lock);
    target.folder = std::move(folder);
    return target;
}

void abandonOutput(OutputTarget& target) {
    if (!target.tempPath.isEmpty()) {
        // Through the folder held open: found wherever the folder went meanwhile.
        if (target.folder && target.folder->fd >= 0) {
            ::unlinkat(target.folder->fd, tempName(target).constData(), 0);
        } else {
            ::unlink(QFile::encodeName(target.tempPath).constData());
        }
        // Clearing the path makes a second call leave the disk alone. Resetting the folder closes
        // its descriptor once no other target shares it.
        target.tempPath.clear();
    }
    target.folder.reset();
}

namespace {

// The file mode mask of this process, read without changing it: umask() tells it
// only by setting another, and threads creating files meanwhile would get that one.
std::optional<mode_t> fileModeMask() {
    // The mask line looks like "Umask:\t0022" and is parsed as octal. For 0022 that gives 18, and
    // commitOutput then sets 0666 & ~0022 = 0644. Reading stops after 64 KiB, and a missing or
    // malformed line gives none.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    QByteArray status;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && status.size() < 64 * 1024) {
        status.append(buffer, got);
    }
    ::close(fd);
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("Umask:")) {
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok && mask <= 0777) {
                return static_cast<mode_t>(mask);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// The fsync comes before the rename, so the final name never points at bytes not yet on the disk.
// ENOSPC is reported with kDiskFullReason and any other errno as a write failure.
QString commitOutput(const OutputTarget& target, const std::atomic<bool>* cancel, bool* stopped) {
    const QByteArray temp = QFile::encodeName(target.tempPath);
    const QByteArray finalName = QFile::encodeName(target.finalPath);
    const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return error == ENOSPC ? QStringLiteral("%1 (%2)").arg(QLatin1String(kDiskFullReason),
                                                               systemErrorText(error))
                               : QStringLiteral("cannot write %1: %2")
                                     .arg(target.finalPath, systemErrorText(error));
    }
    // The mode of a fresh file, not mkstemp's private 0600; private it stays when
    // the mask cannot be read.
    if (const std::optional<mode_t> mask = fileModeMask()) {
        ::fchmod(fd, 0666 & ~*mask);
    }
    ::close(fd);
    // This is the last point at which cancelling leaves the destination untouched; after the
    // rename nothing is undone. `stopped` must be non-null whenever `cancel` is.
    if (cancel && cancel->load()) {
        *stopped = true;
        return QString();
    }
    // The temporary file lies in the destination's folder, so this rename stays on one file system
    // and replaces an existing destination in a single step.
    if (std::rename(temp.constData(), finalName.constData()) != 0) {
        const int error = errno;
        return QStringLiteral("cannot write %1: %2").arg(target.finalPath, systemErrorText(error));
    }
    // Syncing the folder makes the renamed entry itself durable, not only the file's bytes.
    const QByteArray folder = QFile::encodeName(QFileInfo(target.finalPath).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The result is in place already: a folder that cannot be synced stays as it is.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return QString();
}

}  // namespace pelloran
