// SPDX-License-Identifier: GPL-3.0-or-later
// Small path and file helpers shared by the conversion, the list and the window.
#include "convert/results/paths.h"

#include "core/failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace pelloran {

namespace {

constexpr QChar kSep = QLatin1Char('/');

// Replaces every non-overlapping pair of separators by one, left to right.
QString collapsePairs(const QString& text) {
    if (!text.contains(QLatin1String("//"))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == kSep && i + 1 < text.size() && text[i + 1] == kSep) {
            ++i;
        }
    }
    return out;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString GetFileNameFromPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(kSep);
    return slash < 0 ? path : path.mid(slash + 1);
}

QString GetFolderOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(kSep);
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString RemoveExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 1 ? name.left(dot) : name;
}

QString CollapseSlashes(const QString& path) {
    // One leading separator is an ordinary absolute path and stays single; a network
    // style path (two or more in front) keeps exactly two.
    if (path.size() < 2 || path[0] != kSep || path[1] != kSep) {
        return collapsePairs(path);
    }
    qsizetype i = 2;
    while (i < path.size() && path[i] == kSep) {
        ++i;
    }
    return QStringLiteral("//") + collapsePairs(path.mid(i));
}

bool FileExists(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

std::optional<bool> IsFolder(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return S_ISDIR(st.st_mode);
}

QString inputProblem(const QString& path) {
    if (path.isEmpty()) {
        return QStringLiteral("the file does not exist");
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        const int error = errno;
        struct stat link {};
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
                return QStringLiteral("the file cannot be looked at (%1)").arg(systemError(error));
        }
    }
    struct stat link {};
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
    if (::faccessat(AT_FDCWD, native.constData(), R_OK, AT_EACCESS) != 0 && errno == EACCES) {
        return QStringLiteral("the file cannot be read (permission denied)");
    }
    return QString();
}

bool nameCanBeHandled(const QByteArray& nativePath) {
    return QFile::encodeName(QFile::decodeName(nativePath)) == nativePath;
}

QString unhandledNameReason(const QByteArray& nativePath) {
    // The folder in front of the first part that does not come back unchanged.
    QByteArray folder;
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
        shown = QDir::current().absoluteFilePath(shown);
    }
    while (shown.size() > 1 && shown.endsWith(kSep)) {
        shown.chop(1);
    }
    return QStringLiteral("the name is not valid UTF-8 and cannot be handled (in %1)").arg(shown);
}

QString GetDesktopFolder() {
    // Not QDir::homePath(): without HOME it answers "/", which is nobody's folder.
    QString home = qEnvironmentVariable("HOME");
    if (!home.startsWith(kSep) || IsFolder(home) != true) {
        home.clear();
    }
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    while (desktop.size() > 1 && desktop.endsWith(kSep)) {
        desktop.chop(1);
    }
    const bool usable = desktop.startsWith(kSep) && desktop != QString(kSep) &&
                        IsFolder(desktop) == true &&
                        (home.isEmpty() || QFileInfo(desktop).canonicalFilePath() !=
                                               QFileInfo(home).canonicalFilePath());
    QString folder = usable ? desktop : home;
    if (!folder.isEmpty() && !folder.endsWith(kSep)) {
        folder += kSep;
    }
    return folder;
}

namespace {
QString g_programFolder;
}

void SetProgramFolder(const QString& folder) {
    g_programFolder = folder;
}

QString ProgramFolder() {
    if (!g_programFolder.isEmpty()) {
        return g_programFolder;
    }
    QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    while (folder.size() > 1 && folder.endsWith(kSep)) {
        folder.chop(1);
    }
    return folder;
}

}  // namespace pelloran

namespace pelloran {

std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // Non-blocking, so that a pipe put in the file's place cannot hold the open up.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // the file got shorter meanwhile: what was read is what there is
        }
        done += n;
    }
    ::close(fd);
    bytes.truncate(done);
    return bytes;
}

bool replaceFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    QByteArray temp = QFile::encodeName(info.absolutePath()) + "/." +
                      QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ::close(fd) == 0 && ok;
    // rename() replaces a link at the destination, not the file it points to.
    ok = ok && std::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
    }
    return ok;
}

}  // namespace pelloran
