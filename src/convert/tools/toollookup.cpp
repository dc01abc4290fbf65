// SPDX-License-Identifier: GPL-3.0-or-later
// Looking for a tool where the user, the program folder or PATH puts it.
#include "convert/tools/toollookup.h"

#include "convert/results/paths.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace pelloran {

// A function-local static, so it is built on the first call and every caller gets the same Tool by
// reference; here the program name and the Debian package are both "ffmpeg".
const Tool& ffmpegTool() {
    static const Tool tool{QStringLiteral("ffmpeg"), QStringLiteral("PELLORAN_FFMPEG"),
                           QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg")};
    return tool;
}

const Tool& exiftoolTool() {
    static const Tool tool{QStringLiteral("exiftool"), QStringLiteral("PELLORAN_EXIFTOOL"),
                           QStringLiteral("ExifTool"), QStringLiteral("libimage-exiftool-perl")};
    return tool;
}

namespace {

// Why the file at `path` cannot be run as a tool; empty when it can.
QString unusableBecause(const QString& path) {
    // The checks run in this order and the first one that fails gives the reason, so a folder is
    // reported as a folder, not as "not executable".
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("does not exist");
    }
    if (info.isDir()) {
        return QStringLiteral("is a folder, not a program");
    }
    if (!info.isFile()) {
        return QStringLiteral("is not a regular file");
    }
    if (!info.isExecutable()) {
        return QStringLiteral("is not executable");
    }
    return QString();
}

}  // namespace

ToolLookup findTool(const Tool& tool) {
    const QByteArray variable = tool.envVariable.toLatin1();
    const QString given = qEnvironmentVariable(variable.constData());
    // A set variable decides on its own: an unusable value returns its problem and an empty path,
    // and the program folder and PATH are not tried.
    if (!given.isEmpty()) {
        const QString why = unusableBecause(given);
        if (!why.isEmpty()) {
            return {QString(), badToolVariableMessage(tool, given, why)};
        }
        // Made absolute against the current directory, so a relative value such as "bin/ffmpeg"
        // still names the same file later.
        return {QFileInfo(given).absoluteFilePath(), QString()};
    }
    const QString bundled = ProgramFolder() + QStringLiteral("/tools/") + tool.name;
    if (unusableBecause(bundled).isEmpty()) {
        return {bundled, QString()};
    }
    // Empty when the name is not on PATH; the problem stays empty, so callers fall back to
    // missingToolMessage().
    return {QStandardPaths::findExecutable(tool.name), QString()};
}

QString locateTool(const Tool& tool) {
    return findTool(tool).path;
}

QString missingToolMessage(const Tool& tool) {
    return QStringLiteral("%1 was not found. Please install it: sudo apt-get install %2")
        .arg(tool.label, tool.package);
}

// For example PELLORAN_FFMPEG=/opt/x with what "does not exist" gives: PELLORAN_FFMPEG is set to
// "/opt/x", which does not exist. Set it to the path of the ffmpeg program, ...
QString badToolVariableMessage(const Tool& tool, const QString& value, const QString& what) {
    return QStringLiteral(
               "%1 is set to \"%2\", which %3. Set it to the path of the %4 program, or unset "
               "it to use the one installed on the system.")
        .arg(tool.envVariable, value, what, tool.label);
}

}  // namespace pelloran
