// SPDX-License-Identifier: GPL-3.0-or-later
// Paths as text, and the folders the program knows.
#include "convert/results/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace pelloran {

namespace {

constexpr QChar kSep = QLatin1Char('/');

// Replaces every non-overlapping pair of separators by one, left to right.
QString collapsePairs(const QString& text) {
    // A text without any "//" is returned as it is, with no copy built.
    if (!text.contains(QLatin1String("//"))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    // One pass over pairs: "a///b" keeps its first "/", skips the second and keeps the third,
    // giving "a//b", not "a/b".
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == kSep && i + 1 < text.size() && text[i + 1] == kSep) {
            ++i;
        }
    }
    return out;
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
    // `dot >= 1` keeps a leading-dot name whole: ".bashrc" stays ".bashrc", "a.b.mp3" gives "a.b".
    return dot >= 1 ? name.left(dot) : name;
}

QString CollapseSlashes(const QString& path) {
    // One leading separator is an ordinary absolute path and stays single; a network
    // style path (two or more in front) keeps exactly two.
    if (path.size() < 2 || path[0] != kSep || path[1] != kSep) {
        return collapsePairs(path);
    }
    // Example: "///srv//x" skips to index 3, then "//" + "srv/x" gives "//srv/x".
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
    // stat() follows links, so a link whose target is gone counts as missing.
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

QString GetDesktopFolder() {
    // Not QDir::homePath(): without HOME it answers "/", which is nobody's folder.
    QString home = qEnvironmentVariable("HOME");
    // `!= true` also clears HOME when it cannot be looked at (nullopt), not only when it is no
    // folder.
    if (!home.startsWith(kSep) || IsFolder(home) != true) {
        home.clear();
    }
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Trailing separators go so that the comparisons below match, but a lone "/" stays "/" and is
    // then refused.
    while (desktop.size() > 1 && desktop.endsWith(kSep)) {
        desktop.chop(1);
    }
    // Canonical paths resolve links, so a desktop that is a link to the home folder is not taken.
    const bool usable = desktop.startsWith(kSep) && desktop != QString(kSep) &&
                        IsFolder(desktop) == true &&
                        (home.isEmpty() || QFileInfo(desktop).canonicalFilePath() !=
                                               QFileInfo(home).canonicalFilePath());
    QString folder = usable ? desktop : home;
    // An empty folder stays empty rather than becoming "/".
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
    // An empty override means none was set.
    if (!g_programFolder.isEmpty()) {
        return g_programFolder;
    }
    // Without an application object there is no executable path, so the working folder is used.
    QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    while (folder.size() > 1 && folder.endsWith(kSep)) {
        folder.chop(1);
    }
    return folder;
}

}  // namespace pelloran
