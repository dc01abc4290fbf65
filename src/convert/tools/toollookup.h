// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the external tools, ffmpeg and ExifTool: the variable that names one, the
// program folder's tools, or PATH; and what to tell the user when one is missing.
#pragma once

#include <QString>

namespace pelloran {

struct Tool {
    QString name;         // "ffmpeg", "exiftool"
    QString envVariable;  // PELLORAN_FFMPEG, PELLORAN_EXIFTOOL
    QString label;        // how messages name it
    QString package;      // Debian package that brings it
};

const Tool& ffmpegTool();
const Tool& exiftoolTool();

// Where a tool is, or why the path its variable names cannot be used.
struct ToolLookup {
    QString path;     // absolute; empty when not found
    QString problem;  // a message naming the variable and its value, when that is the cause
};

// The tool's path: the environment variable's path when set (a path that names no
// executable file is a problem, never a reason to look elsewhere), else tools/NAME
// in the program folder, else NAME on PATH.
ToolLookup findTool(const Tool& tool);
// findTool(tool).path.
QString locateTool(const Tool& tool);

// The message for a missing tool, naming its Debian package.
QString missingToolMessage(const Tool& tool);
// The message for a tool variable whose value cannot be used; `what` says why
// ("does not exist", "is a folder", ...).
QString badToolVariableMessage(const Tool& tool, const QString& value, const QString& what);

}  // namespace pelloran
