// SPDX-License-Identifier: GPL-3.0-or-later
// The one folder walk both faces use: a folder and all below it.
#include "filelist/folderwalk.h"

#include "core/systemerror.h"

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

// QFile::encodeName gives the path in the file system's 8-bit encoding, as the POSIX calls need
// it.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Sorts names as a case-insensitive listing does, with a stable tie-break.
void sortNames(QStringList& names) {
    // Names that differ only in case, such as "A" and "a", compare equal without case. The
    // case-sensitive tie-break then puts "A" first, so the order is strict and repeatable.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}

// Wildcard matching of whole names without regard to letter case. The common
// "*.ext" and "*" patterns skip the regular expression.
class Wildcard {
public:
    // "*" matches everything. "*.mp3" becomes the suffix ".mp3", checked with endsWith. A pattern
    // with another wildcard after the first character, such as "*.m?a", goes through the regular
    // expression.
    explicit Wildcard(const QString& p) {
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

// The names a walk takes: any of the endings, or every name.
class NameMatch {
public:
    // Each ending becomes the pattern "*." plus the ending. A "*" anywhere in the list empties the
    // patterns and stops, so {"mp3", "*"} matches every name, just as an empty list does.
    explicit NameMatch(const QStringList& extensions) {
        for (const QString& extension : extensions) {
            if (extension == QLatin1String("*")) {
                patterns_.clear();
                return;
            }
            patterns_.append(Wildcard(QStringLiteral("*.") + extension));
        }
    }
    bool matches(const QString& name) const {
        if (patterns_.isEmpty()) {
            return true;
        }
        return std::any_of(patterns_.begin(), patterns_.end(),
                           [&](const Wildcard& w) { return w.matches(name); });
    }

private:
    QList<Wildcard> patterns_;
};

// The same ordering as sortNames, applied to whole paths.
bool byPath(const WalkEntry& a, const WalkEntry& b) {
    const int c = a.path.compare(b.path, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.path < b.path;
}

}  // namespace

// A part that is "*", or that is empty after its prefix is stripped (such as "." or "*."), makes
// the whole result {}, which means every file, even if earlier parts were kept. Duplicates are
// compared without case, and the first spelling wins: "MP3 mp3" gives {"MP3"}.
QStringList parseExtensionList(const QString& text) {
    QStringList extensions;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (QString part : text.split(separators, Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1String("*."))) {
            part.remove(0, 2);
        } else if (part.startsWith(QLatin1Char('.'))) {
            part.remove(0, 1);
        }
        if (part.isEmpty() || part == QLatin1String("*")) {
            return {};
        }
        if (!extensions.contains(part, Qt::CaseInsensitive)) {
            extensions << part;
        }
    }
    return extensions;
}

bool WalkFolder(const QString& folder, const WalkRules& rules,
                const std::function<void(const QList<WalkEntry>&)>& found,
                const std::function<bool()>& cancelled) {
    // The cancelled function may be empty, so it is tested before it is called.
    const auto stop = [&] { return cancelled && cancelled(); };
    const QString notUtf8 = QStringLiteral("the name is not valid UTF-8 and cannot be handled");
    const NameMatch match(rules.extensions);
    // Folders are identified by device and inode, so a second path to the same folder, through a
    // link, is recognised.
    std::set<std::pair<dev_t, ino_t>> walked;
    QString top = folder;
    // Trailing slashes are chopped, but "/" keeps its only character. If stat fails here, the top
    // folder is not recorded, and opendir below reports it.
    while (top.size() > 1 && top.endsWith(QLatin1Char('/'))) {
        top.chop(1);
    }
    struct stat topStat {};
    if (::stat(native(top).constData(), &topStat) == 0) {
        walked.insert({topStat.st_dev, topStat.st_ino});
    }
    QStringList queue{top};
    // The queue grows while it is read, and next only moves forward, which gives the breadth-first
    // order.
    for (qsizetype next = 0; next < queue.size(); ++next) {
        if (stop()) {
            return false;
        }
        const QString current = queue[next];
        // This avoids "//" when the folder is "/".
        const QString base = current.endsWith(QLatin1Char('/')) ? current : current + u'/';
        DIR* dir = ::opendir(native(current).constData());
        // An unreadable folder is reported with errno as left out, and the walk goes on with the
        // next queued folder.
        if (!dir) {
            found({{current,
                    QStringLiteral("the folder cannot be read (%1)").arg(systemErrorText(errno))}});
            continue;
        }
        // fstatat with the directory's descriptor looks each name up inside this folder without
        // building a path string.
        const int fd = ::dirfd(dir);
        QStringList subfolders;
        QList<WalkEntry> inFolder;
        while (const dirent* entry = ::readdir(dir)) {
            if (stop()) {
                ::closedir(dir);
                return false;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            const QByteArray raw(entry->d_name);
            const QString name = QFile::decodeName(raw);
            const bool skippedName = (rules.skipDotFiles && name.startsWith(QLatin1Char('.'))) ||
                                     name.startsWith(QLatin1Char('~'));
            const bool wanted = !skippedName && match.matches(name);
            // A plain file that is not wanted needs no closer look.
            if (entry->d_type == DT_REG && !wanted) {
                continue;
            }
            // A name whose bytes do not survive decode and encode cannot be reached through a
            // QString path.
            const bool handled = QFile::encodeName(name) == raw;
            struct stat st {};
            int statError = 0;
            if (::fstatat(fd, entry->d_name, &st, 0) != 0) {
                statError = errno;
            }
            // Folders take this branch whatever their name, so wanted only decides for entries
            // that are not folders.
            if (statError == 0 && S_ISDIR(st.st_mode)) {
                if (!handled) {
                    inFolder.append({base + shownName(raw), notUtf8});
                } else if (walked.insert({st.st_dev, st.st_ino}).second) {
                    subfolders << name;
                }
                continue;
            }
            if (!wanted) {
                continue;
            }
            if (!handled) {
                inFolder.append({base + shownName(raw), notUtf8});
            } else if (statError != 0) {
                inFolder.append({base + name, QStringLiteral("it cannot be looked at (%1)")
                                                  .arg(systemErrorText(statError))});
            } else if (!S_ISREG(st.st_mode)) {
                inFolder.append({base + name, QStringLiteral("it is not a regular file")});
            } else {
                inFolder.append({base + name, QString()});
            }
        }
        ::closedir(dir);
        // All entries share base, so sorting by path orders them by name within the folder.
        std::sort(inFolder.begin(), inFolder.end(), byPath);
        if (!inFolder.isEmpty()) {
            found(inFolder);
        }
        // Subfolders go to the end of the queue in name order, after every folder already queued.
        sortNames(subfolders);
        for (const QString& name : subfolders) {
            queue << base + name;
        }
    }
    return true;
}

// Runs without a cancelled check and gathers every batch into one list.
QList<WalkEntry> WalkFolder(const QString& folder, const WalkRules& rules) {
    QList<WalkEntry> entries;
    WalkFolder(folder, rules, [&](const QList<WalkEntry>& some) { entries << some; });
    return entries;
}

}  // namespace pelloran
