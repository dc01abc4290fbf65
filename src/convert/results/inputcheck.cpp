// SPDX-License-Identifier: GPL-3.0-or-later
// Looking at an input's path before anything opens it.
#include "convert/results/inputcheck.h"

#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace pelloran {

namespace {

// The separator that tells an absolute shown folder from a relative one, and the one trimmed from
// its end.
constexpr QChar kSep = QLatin1Char('/');

}  // namespace

// Follows links through stat, so a link to a readable regular file passes. The checks run in a
// fixed order: the path can be looked at, then its type, then read access. Only a path that passes
// all three gives the empty text.
QString inputProblem(const QString& path) {
    if (path.isEmpty()) {
        return QStringLiteral("the file does not exist");
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        // Kept before lstat runs, because lstat may overwrite errno.
        const int error = errno;
        struct stat link {};
        // stat fails on a dangling link while lstat still finds the link itself; that case is
        // worded apart from plain absence.
        if ((error == ENOENT || error == ENOTDIR) && ::lstat(native.constData(), &link) == 0 &&
            S_ISLNK(link.st_mode)) {
            return QStringLiteral("it is a link to a file that does not exist");
        }
        switch (error) {
            case ENOENT:
            case ENOTDIR:
                return QStringLiteral("the file does not exist");
            case EACCES:
                return QStringLiteral("the file cannot be reached (permission denied)");
            case ELOOP:
                return QStringLiteral("it is a link that leads round in a circle");
            case ENAMETOOLONG:
                return QStringLiteral("its path is too long");
            default:
                return QStringLiteral("the file cannot be looked at (%1)")
                    .arg(systemErrorText(error));
        }
    }
    struct stat link {};
    // The second lstat only picks the wording, e.g. "it is a link to a folder, not to a file".
    const bool viaLink = ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode);
    const QString what = viaLink ? QStringLiteral("it is a link to %1, not to a file")
                                 : QStringLiteral("it is %1, not a file");
    if (S_ISDIR(st.st_mode)) {
        return what.arg(QStringLiteral("a folder"));
    }
    if (S_ISFIFO(st.st_mode)) {
        return what.arg(QStringLiteral("a named pipe (FIFO)"));
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return what.arg(QStringLiteral("a device"));
    }
    if (S_ISSOCK(st.st_mode)) {
        return what.arg(QStringLiteral("a socket"));
    }
    if (!S_ISREG(st.st_mode)) {
        return what.arg(QStringLiteral("something other than a file"));
    }
    // AT_EACCESS checks with the effective ids, as open would. Only EACCES is reported; any other
    // failure here lets the path through.
    if (::faccessat(AT_FDCWD, native.constData(), R_OK, AT_EACCESS) != 0 && errno == EACCES) {
        return QStringLiteral("the file cannot be read (permission denied)");
    }
    return QString();
}

bool nameCanBeHandled(const QByteArray& nativePath) {
    // A round trip through the program's text form; an invalid UTF-8 byte does not survive it.
    return QFile::encodeName(QFile::decodeName(nativePath)) == nativePath;
}

QString unhandledNameReason(const QByteArray& nativePath) {
    // The folder in front of the first part that does not come back unchanged.
    QByteArray folder;
    // Example: "/music/caf\xe9/x.mp3" splits into "", "music", "caf\xe9", "x.mp3". The loop builds
    // "/", then "/music/", and stops at the third part, so the message names "/music".
    const QList<QByteArray> parts = nativePath.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!nameCanBeHandled(parts[i])) {
            break;
        }
        folder += parts[i];
        if (i + 1 < parts.size()) {
            folder += '/';
        }
    }
    QString shown = QFile::decodeName(folder);
    if (!shown.startsWith(kSep)) {
        // A relative path gets the current folder in front, so the message always shows an
        // absolute folder.
        shown = QDir::current().absoluteFilePath(shown);
    }
    // Trailing separators are trimmed, but a lone "/" is kept, so the root is still shown.
    while (shown.size() > 1 && shown.endsWith(kSep)) {
        shown.chop(1);
    }
    return QStringLiteral("the name is not valid UTF-8 and cannot be handled (in %1)").arg(shown);
}

}  // namespace pelloran
