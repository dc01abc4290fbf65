// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <set>
#include <utility>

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
        const QString name = QFile::decodeName(entry->d_name);
        // A name the program cannot encode back counts as one with unusual characters.
        if (QFile::encodeName(name) == entry->d_name) {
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
        // A name that does not decode and encode back names no file the program can
        // open again.
        if (QFile::encodeName(name) != entry->d_name) {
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

// A name as the user can be shown it: its valid UTF-8 as text, every other byte as
// \xNN.
QString shownName(const QByteArray& raw) {
    QString shown;
    qsizetype i = 0;
    while (i < raw.size()) {
        qsizetype length = 0;
        for (qsizetype n = 1; n <= 4 && i + n <= raw.size(); ++n) {
            const QByteArray chunk = raw.mid(i, n);
            if (QString::fromUtf8(chunk).toUtf8() == chunk) {
                length = n;
                break;
            }
        }
        if (length > 0) {
            shown += QString::fromUtf8(raw.mid(i, length));
            i += length;
        } else {
            shown +=
                QStringLiteral("\\x") +
                QString::number(static_cast<uchar>(raw[i]), 16).rightJustified(2, u'0').toUpper();
            ++i;
        }
    }
    return shown;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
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
            // Hidden files (dot-names: resource files such as "._song.mp3" that other
            // systems leave on shared drives) are no one's music, whatever their
            // other attributes.
            if (name.startsWith(QLatin1Char('.'))) {
                continue;
            }
            found << NormalizeBackslashes(v + QLatin1Char('/') + name);
        }
        add(found);
    }
}

QList<SearchEntry> SearchEveryFolder(const QString& folder, const QString& pattern) {
    const QString notUtf8 = QStringLiteral("the name is not valid UTF-8 and cannot be handled");
    const Wildcard match(pattern);
    QList<SearchEntry> entries;
    std::set<std::pair<dev_t, ino_t>> walked;
    QString top = folder;
    while (top.size() > 1 && top.endsWith(QLatin1Char('/'))) {
        top.chop(1);
    }
    struct stat topStat {};
    if (::stat(native(top).constData(), &topStat) == 0) {
        walked.insert({topStat.st_dev, topStat.st_ino});
    }
    QStringList queue{top};
    for (qsizetype next = 0; next < queue.size(); ++next) {
        const QString current = queue[next];
        const QString base = current.endsWith(QLatin1Char('/')) ? current : current + u'/';
        DIR* dir = ::opendir(native(current).constData());
        if (!dir) {
            entries.append(
                {current, QStringLiteral("the folder cannot be read (%1)").arg(errnoText(errno))});
            continue;
        }
        const int fd = ::dirfd(dir);
        QStringList files;
        QStringList subfolders;
        QList<SearchEntry> inFolder;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            const QByteArray raw(entry->d_name);
            const QString name = QFile::decodeName(raw);
            const bool handled = QFile::encodeName(name) == raw;
            struct stat st {};
            int statError = 0;
            if (::fstatat(fd, entry->d_name, &st, 0) != 0) {
                statError = errno;
            }
            if (statError == 0 && S_ISDIR(st.st_mode)) {
                if (!handled) {
                    inFolder.append({base + shownName(raw), notUtf8});
                } else if (walked.insert({st.st_dev, st.st_ino}).second) {
                    subfolders << name;
                }
                continue;
            }
            if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('~')) ||
                !match.matches(name)) {
                continue;
            }
            if (!handled) {
                inFolder.append({base + shownName(raw), notUtf8});
            } else if (statError != 0) {
                inFolder.append(
                    {base + name,
                     QStringLiteral("it cannot be looked at (%1)").arg(errnoText(statError))});
            } else if (!S_ISREG(st.st_mode)) {
                inFolder.append({base + name, QStringLiteral("it is not a regular file")});
            } else {
                files << name;
            }
        }
        ::closedir(dir);
        for (const QString& name : files) {
            inFolder.append({base + name, QString()});
        }
        std::sort(inFolder.begin(), inFolder.end(), [](const SearchEntry& a, const SearchEntry& b) {
            const int c = a.path.compare(b.path, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a.path < b.path;
        });
        entries << inFolder;
        sortNames(subfolders);
        for (const QString& name : subfolders) {
            queue << base + name;
        }
    }
    return entries;
}

}  // namespace pelloran
