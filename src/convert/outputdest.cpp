// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/outputdest.h"

#include "convert/paths.h"

namespace pelloran {

// Only the file name without its extension is kept, and ".m4r" is always added. Folder uses the
// folder text and BesideInput uses the input's own folder, each joined by a slash through
// CollapseSlashes. Neither returns an empty string.
QString outputPathFor(const QString& inputPath, SaveChoice choice, const QString& folderText) {
    const QString base = RemoveExtension(GetFileNameFromPath(inputPath));
    switch (choice) {
        case SaveChoice::Folder:
            return CollapseSlashes(folderText + QLatin1Char('/') + base + QStringLiteral(".m4r"));
        case SaveChoice::BesideInput:
            return CollapseSlashes(GetFolderOfPath(inputPath) + QLatin1Char('/') + base +
                                   QStringLiteral(".m4r"));
        case SaveChoice::Neither:
            break;
    }
    return QString();
}

// "/tones" becomes "/tones/", and "/tones/" is returned as it is.
QString folderBoxText(const QString& chosenFolder) {
    return chosenFolder.endsWith(QLatin1Char('/')) ? chosenFolder : chosenFolder + QLatin1Char('/');
}

}  // namespace pelloran
