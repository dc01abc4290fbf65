#include "filelist/folderwalk.h"

#include "convert/paths.h"
#include "core/errorreport.h"
#include "core/eventpump.h"

#include <QFile>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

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

// The names of a folder's subfolders (links to folders included), sorted; the
// failure's errno in *error (0 when listed).
QStringList readSubfolders(const QString& folder, int* error) {
    QStringList names;
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir) {
        *error = errno;
        return names;
    }
    *error = 0;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        // Plain files are passed over without decoding their names.
        if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (entry->d_type != DT_DIR) {
            struct stat st {};
            if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
                continue;
            }
        }
        names << QFile::decodeName(entry->d_name);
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

// Windows-style wildcard matching without regard to letter case; "*.*" is every
// file. The common "*.ext" and "*" patterns skip the regular expression.
class Wildcard {
public:
    explicit Wildcard(const QString& pattern) {
        const QString p = pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
        const QString rest = p.mid(1);
        if (p == QLatin1String("*")) {
            all_ = true;
        } else if (p.startsWith(QLatin1Char('*')) && !rest.contains(QLatin1Char('*')) &&
                   !rest.contains(QLatin1Char('?')) && !rest.contains(QLatin1Char('['))) {
            suffix_ = rest;
        } else {
            // Anchored: the pattern describes the whole name.
            regex_ = QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                        QRegularExpression::CaseInsensitiveOption);
            useRegex_ = true;
        }
    }
    bool matches(const QString& name) const {
        if (all_) {
            return true;
        }
        if (!useRegex_) {
            return name.endsWith(suffix_, Qt::CaseInsensitive);
        }
        return regex_.match(name).hasMatch();
    }

private:
    bool all_ = false;
    bool useRegex_ = false;
    QString suffix_;
    QRegularExpression regex_;
};

// The names of the regular files in `folder` (ending with "/") that match, sorted.
// The entry type from the listing spares a look at each plain file.
QStringList matchingFiles(const QString& folder, const QString& pattern) {
    QStringList names;
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir) {
        return names;
    }
    const Wildcard match(pattern);
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (!match.matches(name)) {
            continue;
        }
        if (entry->d_type != DT_REG) {
            struct stat st {};
            if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
                continue;
            }
        }
        names << name;
    }
    ::closedir(dir);
    sortNames(names);
    return names;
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
    return matchingFiles(base, pattern);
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
        proc(104, [&] { names = readSubfolders(v, &error); });
        for (const QString& name : names) {
            yieldToEvents();
            // HasUnusualCharacters also keeps out names with "?".
            if (name.size() >= 260 || HasUnusualCharacters(name)) {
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
                     const std::function<void(const QStringList&)>& add) {
    FolderList folders{folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')};
    GetSubDirectories2016(folders, true);
    for (QString v : folders) {
        yieldToEvents();
        if (stopRequested()) {
            return;
        }
        v.chop(1);
        QStringList found;
        for (const QString& name : ListFilesInFolder(v, pattern)) {
            if (name.startsWith(QLatin1Char('~'))) {
                continue;
            }
            const QString full = v + QLatin1Char('/') + name;
            // Only a dot-name can be hidden, so only those need a closer look.
            if (name.startsWith(QLatin1Char('.')) &&
                (!IsExistingFile(full) || FileAttributes(full) == (attr::Hidden | attr::Archive))) {
                continue;
            }
            found << NormalizeBackslashes(full);
        }
        add(found);
    }
}

}  // namespace pelloran
