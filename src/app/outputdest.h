// Where a converted file goes, and the texts the window stores its choices as.
#pragma once

#include <QString>

namespace pelloran {

enum class SaveChoice { Folder, BesideInput, Neither };

// The output path of one input: the base name (name up to its last dot) with ".m4r",
// in the folder text (Folder) or in the input's own folder (BesideInput). Empty when
// neither save option is selected.
QString outputPathFor(const QString& inputPath, SaveChoice choice, const QString& folderText);

// A folder chosen with "..." as the folder box shows it: with a trailing "/".
QString folderBoxText(const QString& chosenFolder);

// "True"/"False" and numbers (0 false, anything else true), as stored settings are
// read; any other text throws Failure ("Type mismatch").
bool booleanValue(const QString& text);
// The number in the text rounded half to even, as a 16-bit integer; anything else
// throws Failure.
int integer16Value(const QString& text);

inline QString booleanText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

}  // namespace pelloran
