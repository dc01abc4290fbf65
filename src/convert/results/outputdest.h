// SPDX-License-Identifier: GPL-3.0-or-later
// Where a converted file goes.
#pragma once

#include "convert/results/outputformat.h"

#include <QString>

namespace pelloran {

enum class SaveChoice { Folder, BesideInput, Neither };

// Why an input gets no result, whatever its content.
inline const QString kReplacesInput = QStringLiteral("the output would replace the input file");
inline const QString kNoSaveOption = QStringLiteral("no save option is selected");

// The output path of one input: the base name (`baseName`, else the input's name up
// to its last dot), `nameMark`, "." and `extension` (".m4r" unless told), in the
// folder text (Folder) or in the input's own folder (BesideInput). Empty when
// neither save option is selected.
QString outputPathFor(const QString& inputPath, SaveChoice choice, const QString& folderText,
                      const QString& extension = QStringLiteral("m4r"),
                      const QString& nameMark = QString(), const QString& baseName = QString());
// What marks a result's name with its kind, so that a song's notification, alarm and
// ringtone stand side by side in one folder: " (Notification)", " (Alarm)"; nothing
// for a ringtone.
QString kindNameMark(SoundKind kind);

// The folder as an absolute path: the text itself when it starts with "/", else the
// working folder followed by the text. Empty, with *problem saying why, when the
// text is empty or the working folder cannot be named (it was deleted, or its path
// is longer than the system allows): a relative folder is then nowhere.
QString absoluteFolder(const QString& folderText, QString* problem);

// A folder chosen with "..." as the folder box shows it: with a trailing "/".
QString folderBoxText(const QString& chosenFolder);

}  // namespace pelloran
