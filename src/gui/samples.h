// SPDX-License-Identifier: GPL-3.0-or-later
// The example files in the program folder's "Samples" folder: recorded once in a
// scrambled text under "Snapshot", loaded back into the list on request.
#pragma once

#include <QString>
#include <QStringList>

namespace pelloran {

// The key both routines use (a build setting).
QString snapshotKey();

// Adds the key's codes to the codes of the text's UTF-8 bytes (wrapping past 255),
// one key character per byte; the result holds only codes 1 to 255, one character
// each. UnscrambleText returns exactly the text that was scrambled.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);

QString samplesFolder();  // program folder + "/Samples"

// The full paths of the sample files, in listing order, joined with "|".
QString sampleListText();

// Stores the scrambled sample list under "Snapshot".
void RecordSampleFiles();

// The paths a record names: split at every "|" (the empty record names none).
QStringList recordedSamplePaths(const QString& record);

// The sample files to load: the recorded paths, unless none of them exists any more
// while the Samples folder holds files (the program was moved, or built and then
// installed); then the folder's files. The record itself is never changed.
QStringList samplePathsToLoad();

inline const QString kOpenSamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

}  // namespace pelloran
