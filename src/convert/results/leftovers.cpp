// SPDX-License-Identifier: GPL-3.0-or-later
// Naming, holding and clearing away the temporary files and folders of runs.
#include "convert/results/leftovers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <limits>

namespace pelloran {

namespace {

enum class Kind { Result, ToolFolder };

// Eight characters from 36 letters and digits.
constexpr int kRandomLength = 8;
// After this many name clashes, create gives up with EEXIST.
constexpr int kCreateAttempts = 100;

// The check that ties a name's random part to this program, the kind of entry and
// the user who made it.
QString checkFor(Kind kind, const QString& random) {
    // The effective user id is part of the hashed text, so another user's name with the same
    // random part carries a different check. The check is the first 8 hex digits of the SHA-256.
    const QByteArray text = QByteArrayLiteral("pelloran ") +
                            (kind == Kind::Result ? "temporary result " : "tool folder ") +
                            QByteArray::number(qulonglong(::geteuid())) + ' ' + random.toLatin1();
    return QString::fromLatin1(
        QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(8));
}

QString newName(Kind kind) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < kRandomLength; ++i) {
        // bounded(36) matches the 36 characters of `letters` (the terminating NUL is never
        // picked).
        random += QLatin1Char(letters[QRandomGenerator::system()->bounded(36)]);
    }
    const QString stem = QStringLiteral("pelloran-%1-%2-%3")
                             .arg(qint64(::getpid()))
                             .arg(random, checkFor(kind, random));
    // A result's name is hidden and ends in ".tmp": ".pelloran-<pid>-<random>-<check>.tmp"; a tool
    // folder's has neither.
    return kind == Kind::Result ? QLatin1Char('.') + stem + QStringLiteral(".tmp") : stem;
}

std::optional<qint64> ownerOf(Kind kind, const QString& name) {
    static const QRegularExpression result(
        QStringLiteral("^\\.pelloran-([1-9][0-9]{0,9})-([a-z0-9]{8})-([0-9a-f]{8})\\.tmp$"));
    static const QRegularExpression folder(
        QStringLiteral("^pelloran-([1-9][0-9]{0,9})-([a-z0-9]{8})-([0-9a-f]{8})$"));
    const QRegularExpressionMatch match = (kind == Kind::Result ? result : folder).match(name);
    // The check is computed again from the random part. A hand-made name, or another user's, fails
    // here even when it matches the pattern.
    if (!match.hasMatch() || match.captured(3) != checkFor(kind, match.captured(2))) {
        return std::nullopt;
    }
    return match.captured(1).toLongLong();
}

// Locks the freshly made entry open at `fd`. False when another process got there
// first (a sweep that is about to remove it, or already did): the entry is not ours.
bool lockNew(int fd) {
    // Non-blocking: if a sweep already holds the lock, this gives up at once instead of waiting
    // for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    struct stat st {};
    // A link count of 0 means a sweep removed the entry between its creation and this lock. The
    // descriptor then names nothing in the folder.
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

HeldEntry create(Kind kind, const QString& folder) {
    HeldEntry entry;
    // Starts as EEXIST, so running out of attempts on clashes reports EEXIST.
    entry.error = EEXIST;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const QString path = folder + QLatin1Char('/') + newName(kind);
        const QByteArray native = QFile::encodeName(path);
        int fd = -1;
        if (kind == Kind::Result) {
            // O_EXCL and O_NOFOLLOW: an existing name is never reused or followed. The file is
            // created 0600.
            fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        } else if (::mkdir(native.constData(), 0700) == 0) {
            // A folder cannot be created and opened in one call. It is opened after mkdir only to
            // get a descriptor to lock.
            fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            entry.error = errno;
            if (entry.error == EEXIST) {
                continue;
            }
            return entry;
        }
        // Lost to a sweep: the entry is left to that sweep, and a fresh name is tried.
        if (!lockNew(fd)) {
            ::close(fd);
            continue;
        }
        entry.path = path;
        // From here the HeldLock owns the descriptor. Dropping the last shared_ptr closes it and
        // releases the lock.
        entry.lock = std::make_shared<HeldLock>(fd);
        entry.error = 0;
        return entry;
    }
    return entry;
}

// Calls `remove(folderFd, name, path)` for each entry of `folder` that this program
// made, of the given file type, of this user, and that no run holds; the entry is
// locked while it is removed.
template <typename Remove>
void sweep(const QString& folder, Kind kind, mode_t type, Remove remove) {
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
    // The names are gathered first, so removing entries does not happen in the middle of the
    // readdir scan.
    QList<QByteArray> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Names are read as Latin-1. Any name that does not carry a valid check for this kind and
        // user is never touched.
        if (ownerOf(kind, QString::fromLatin1(name))) {
            candidates << name;
        }
    }
    for (const QByteArray& name : candidates) {
        struct stat before {};
        // AT_SYMLINK_NOFOLLOW: a link with a valid name has the link type, so it is skipped, as is
        // an entry of another type or owner.
        if (::fstatat(fd, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0 ||
            (before.st_mode & S_IFMT) != type || before.st_uid != ::geteuid()) {
            continue;
        }
        const int flags =
            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (type == S_IFDIR ? O_DIRECTORY : 0);
        const int entryFd = ::openat(fd, name.constData(), flags);
        if (entryFd < 0) {
            continue;
        }
        struct stat held {};
        // Same device and inode proves the opened entry is the one just checked. The non-blocking
        // lock fails while a live run holds the entry, and such entries are skipped.
        if (::fstat(entryFd, &held) == 0 && held.st_dev == before.st_dev &&
            held.st_ino == before.st_ino && ::flock(entryFd, LOCK_EX | LOCK_NB) == 0) {
            // The entry is removed while this lock is still held, so a creator that locks it
            // afterwards sees a link count of 0.
            remove(fd, name, folder + QLatin1Char('/') + QFile::decodeName(name));
        }
        ::close(entryFd);
    }
    ::closedir(dir);  // closes fd too
}

}  // namespace

HeldLock::~HeldLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

HeldEntry createTemporaryResult(const QString& folder) {
    return create(Kind::Result, folder);
}

HeldEntry createToolFolder(const QString& folder) {
    return create(Kind::ToolFolder, folder);
}

QString newTemporaryResultName() {
    return newName(Kind::Result);
}

QString newToolFolderName() {
    return newName(Kind::ToolFolder);
}

std::optional<qint64> temporaryResultOwner(const QString& name) {
    return ownerOf(Kind::Result, name);
}

std::optional<qint64> toolFolderOwner(const QString& name) {
    return ownerOf(Kind::ToolFolder, name);
}

bool processIsGone(qint64 pid) {
    // The range check keeps pid_t(pid) from truncating. This process is never reported gone.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid()) {
        return false;
    }
    // Signal 0 only tests existence. EPERM (exists, but cannot be signalled) counts as alive.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void removeLeftovers(const QString& folder) {
    sweep(folder, Kind::Result, S_IFREG, [](int fd, const QByteArray& name, const QString&) {
        ::unlinkat(fd, name.constData(), 0);
    });
}

void removeLeftoverToolFolders(const QString& folder) {
    sweep(folder, Kind::ToolFolder, S_IFDIR,
          [](int, const QByteArray&, const QString& path) { QDir(path).removeRecursively(); });
}

}  // namespace pelloran
