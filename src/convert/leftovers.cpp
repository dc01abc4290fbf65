// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/leftovers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <limits>

namespace pelloran {

namespace {

// Takes capture 1 as the owner's process id. Both patterns allow at most ten digits with no
// leading zero, so the number fits in qint64, and a failed conversion still gives nullopt rather
// than zero.
std::optional<qint64> ownerFrom(const QRegularExpression& pattern, const QString& name) {
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 pid = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

// Calls `remove(folderFd, name)` for each entry of `folder` whose name has a gone
// owner and that is of the given file type and belongs to this user.
template <typename Remove>
void sweep(const QString& folder, std::optional<qint64> (*owner)(const QString&), mode_t type,
           Remove remove) {
    // The folder is opened once, and each fstatat and each removal by descriptor goes through this
    // fd, so every entry is judged relative to the same directory.
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // Names are only collected while readdir walks the folder, and removed after the walk ends, so
    // nothing is unlinked from the stream being read.
    QList<QByteArray> gone;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // fromLatin1 turns each byte into one character. A name with bytes outside ASCII cannot
        // match the ASCII-only patterns.
        const std::optional<qint64> pid = owner(QString::fromLatin1(name));
        if (!pid) {
            continue;
        }
        // With AT_SYMLINK_NOFOLLOW a link reports as a link, so its S_IFMT never equals S_IFREG or
        // S_IFDIR and it is skipped. The pid check comes last because it calls kill.
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            (st.st_mode & S_IFMT) != type || st.st_uid != ::geteuid() || !processIsGone(*pid)) {
            continue;
        }
        gone << name;
    }
    for (const QByteArray& name : gone) {
        remove(fd, name);
    }
    ::closedir(dir);  // closes fd too
}

}  // namespace

// mkstemps fills the six X's with letters or digits, which is what temporaryResultOwner's pattern
// expects after the pid.
QByteArray temporaryResultTemplate() {
    return ".pelloran-" + QByteArray::number(qint64(::getpid())) + "-XXXXXX.tmp";
}

QByteArray toolFolderTemplate() {
    return "pelloran-" + QByteArray::number(qint64(::getpid())) + "-XXXXXX";
}

std::optional<qint64> temporaryResultOwner(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\.pelloran-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}\\.tmp$"));
    return ownerFrom(pattern, name);
}

std::optional<qint64> toolFolderOwner(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^pelloran-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}$"));
    return ownerFrom(pattern, name);
}

// Ids outside pid_t's range and this process's own id are never called gone, so the cast below
// cannot wrap. Signal 0 sends nothing: only ESRCH counts as gone, while success or EPERM (the
// process exists, but is someone else's) count as alive.
bool processIsGone(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid()) {
        return false;
    }
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void removeLeftovers(const QString& folder) {
    sweep(folder, &temporaryResultOwner, S_IFREG,
          [](int fd, const QByteArray& name) { ::unlinkat(fd, name.constData(), 0); });
}

void removeLeftoverToolFolders(const QString& folder) {
    // The removal goes by path, not through the descriptor, because QDir::removeRecursively takes
    // a path.
    sweep(folder, &toolFolderOwner, S_IFDIR, [&folder](int, const QByteArray& name) {
        QDir(folder + QLatin1Char('/') + QFile::decodeName(name)).removeRecursively();
    });
}

}  // namespace pelloran
