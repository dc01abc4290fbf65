#include "folderwalk.h"

#include "errorreport.h"
#include "eventpump.h"
#include "paths.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace pelloran {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

bool isRootFolder(const QString& folder) {
    return folder == QLatin1String("/");
}

// Sorts names as a case-insensitive listing does, with a stable tie-break.
void sortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}

// Entries of a folder; errno-like failure code in *error (0 when listed).
QStringList readFolder(const QString& folder, bool wantFolders, int* error) {
    QStringList names;
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir) {
        *error = errno;
        return names;
    }
    *error = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            continue;
        }
        bool isFolder = false;
        if (entry->d_type == DT_DIR) {
            isFolder = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::stat(native(folder + QLatin1Char('/') + name).constData(), &st) == 0 &&
                       S_ISDIR(st.st_mode);
        }
        if (isFolder == wantFolders) {
            names << name;
        }
    }
    ::closedir(dir);
    sortNames(names);
    return names;
}

// True when `candidate` (a link to a folder) leads to `folder` or one of the
// folders above it: entering it would walk the same tree again and again.
bool leadsBackUp(const QString& candidate, const QString& folder) {
    struct stat target {};
    if (::stat(native(candidate).constData(), &target) != 0) {
        return true;
    }
    QString up = folder;
    while (up.size() > 1 && up.endsWith(QLatin1Char('/'))) {
        up.chop(1);
    }
    while (!up.isEmpty()) {
        struct stat st {};
        if (::stat(native(up).constData(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino) {
            return true;
        }
        if (up == QLatin1String("/")) {
            break;
        }
        const qsizetype slash = up.lastIndexOf(QLatin1Char('/'));
        up = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : up.left(slash);
    }
    return false;
}

bool isProtected(int attributes) {
    return attributes == 22 || attributes == 1046;
}

QRegularExpression wildcard(const QString& pattern) {
    const QString p = pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                  p, QRegularExpression::UnanchoredWildcardConversion),
                              QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

int FileAttributes(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(native(path).constData(), &st) != 0) {
        return -1;
    }
    int attributes = 0;
    const bool link = S_ISLNK(st.st_mode);
    if (link) {
        attributes |= attr::ReparsePoint;
        struct stat target {};
        if (::stat(native(path).constData(), &target) == 0) {
            st = target;
        }
    }
    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) {
        name.chop(1);
    }
    if (GetFileNameFromPath(name).startsWith(QLatin1Char('.'))) {
        attributes |= attr::Hidden;
    }
    if (S_ISDIR(st.st_mode)) {
        attributes |= attr::Directory;
    } else if (S_ISREG(st.st_mode)) {
        attributes |= attr::Archive;
        if (::faccessat(AT_FDCWD, native(path).constData(), W_OK, AT_EACCESS) != 0) {
            attributes |= attr::ReadOnly;
        }
    }
    return attributes;
}

bool IsExistingFile(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasUnusualCharacters(const QString& name) {
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 32 || (u >= 127 && u <= 159) || u == '?') {
            return true;
        }
    }
    return false;
}

QStringList ListFilesInFolder(const QString& folder, const QString& pattern) {
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    int error = 0;
    const QRegularExpression match = wildcard(pattern);
    QStringList kept;
    for (const QString& name : readFolder(base, false, &error)) {
        if (match.match(name).hasMatch() && IsExistingFile(base + name)) {
            kept << name;
        }
    }
    return kept;
}

void GetSubDirectories2016(FolderList& folders, bool recurse) {
    Procedure proc(procs::GetSubDirectories2016);
    FolderList found;
    const FolderList current = folders;
    for (const QString& v : current) {
        if (stopRequested()) {
            return;
        }
        if (IsFolder(v) != true || v.size() >= 260) {
            continue;
        }
        yieldToEvents();
        if (proc.test(102, [&] { return isProtected(FileAttributes(v)) && !isRootFolder(v); })) {
            continue;
        }
        int error = 0;
        QStringList names;
        proc(104, [&] { names = readFolder(v, true, &error); });
        for (const QString& name : names) {
            yieldToEvents();
            if (name.size() >= 260 || HasUnusualCharacters(name) ||
                name.contains(QLatin1Char('?'))) {
                continue;
            }
            const QString sub = v + name;
            if ((FileAttributes(sub) & attr::ReparsePoint) && leadsBackUp(sub, v)) {
                continue;
            }
            found << sub + QLatin1Char('/');
        }
        if (error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR) {
            folders.removeOne(v);
        }
    }
    if (recurse && !found.isEmpty() && !stopRequested()) {
        GetSubDirectories2016(found, true);
    }
    for (const QString& v : found) {
        if (IsFolder(v) == true) {
            yieldToEvents();
            if (!isProtected(FileAttributes(v)) || isRootFolder(v)) {
                folders << v;
            }
        }
    }
}

void WalkFolderFiles(const QString& folder, const QString& pattern,
                     const std::function<void(const QString&)>& add) {
    FolderList folders{folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')};
    GetSubDirectories2016(folders, true);
    for (QString v : folders) {
        if (stopRequested()) {
            return;
        }
        v.chop(1);
        for (const QString& name : ListFilesInFolder(v, pattern)) {
            if (name.startsWith(QLatin1Char('~'))) {
                continue;
            }
            const QString full = v + QLatin1Char('/') + name;
            if (IsExistingFile(full) && FileAttributes(full) != (attr::Hidden | attr::Archive)) {
                add(NormalizeBackslashes(full));
            }
        }
    }
}

}  // namespace pelloran
