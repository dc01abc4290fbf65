// SPDX-License-Identifier: GPL-3.0-or-later
// Where a converted file goes: its folder and its name.
#include "convert/results/outputdest.h"

#include "convert/results/paths.h"
#include "core/systemerror.h"

#include <QFile>

#include <unistd.h>
#include <cerrno>
#include <climits>

namespace pelloran {

// Example: input "/music/Song.flac", Folder with text "/out/", mark " (Alarm)" and extension "m4r"
// give "/out//Song (Alarm).m4r" before CollapseSlashes. A folder text from folderBoxText already
// ends in "/", which is why CollapseSlashes is applied.
QString outputPathFor(const QString& inputPath, SaveChoice choice, const QString& folderText,
                      const QString& extension, const QString& nameMark, const QString& baseName) {
    const QString name =
        (baseName.isEmpty() ? RemoveExtension(GetFileNameFromPath(inputPath)) : baseName) +
        nameMark + QLatin1Char('.') + extension;
    switch (choice) {
        case SaveChoice::Folder:
            return CollapseSlashes(folderText + QLatin1Char('/') + name);
        case SaveChoice::BesideInput:
            return CollapseSlashes(GetFolderOfPath(inputPath) + QLatin1Char('/') + name);
        case SaveChoice::Neither:
            break;
    }
    return QString();
}

// Ringtone gives an empty mark; Alarm gives " (Alarm)".
QString kindNameMark(SoundKind kind) {
    return kind == SoundKind::Ringtone ? QString() : QStringLiteral(" (%1)").arg(kindName(kind));
}

QString absoluteFolder(const QString& folderText, QString* problem) {
    if (folderText.isEmpty()) {
        *problem = QStringLiteral("no output folder is named");
        return QString();
    }
    if (folderText.startsWith(QLatin1Char('/'))) {
        return folderText;
    }
    // Not QDir::currentPath(): it answers "" for a working folder it cannot name,
    // and "" + "/" + name is a path in the root folder.
    char here[PATH_MAX];
    // getcwd fails with ENOENT when the folder was deleted, and with ERANGE or ENAMETOOLONG when
    // its path does not fit in PATH_MAX.
    if (!::getcwd(here, sizeof here)) {
        const int error = errno;
        if (error == ENOENT) {
            *problem = QStringLiteral("the working folder no longer exists");
        } else if (error == ERANGE || error == ENAMETOOLONG) {
            *problem = QStringLiteral("the working folder's path is longer than the system allows");
        } else {
            *problem = QStringLiteral("the working folder cannot be named (%1)")
                           .arg(systemErrorText(error));
        }
        return QString();
    }
    // Linux names a working folder outside the process's root "(unreachable)/...".
    if (here[0] != '/') {
        *problem = QStringLiteral("the working folder cannot be reached from here");
        return QString();
    }
    // Example: working folder "/home/a" and text "tones" give "/home/a/tones".
    return QFile::decodeName(here) + QLatin1Char('/') + folderText;
}

// "/a" becomes "/a/", while "/a/" is returned unchanged.
QString folderBoxText(const QString& chosenFolder) {
    return chosenFolder.endsWith(QLatin1Char('/')) ? chosenFolder : chosenFolder + QLatin1Char('/');
}

}  // namespace pelloran
