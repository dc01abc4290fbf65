/*
 * Turns an input path and the window's save choice into an output path, and reads stored setting
 * texts as booleans and 16-bit integers. Numbers are read in the C locale after trimming.
 * Unreadable or out-of-range text throws Failure instead of falling back to a default.
 */
#include "outputdest.h"

#include "failure.h"
#include "paths.h"
#include "progress.h"

#include <QLocale>

#include <cmath>

namespace pelloran {

QString outputPathFor(const QString& inputPath, SaveChoice choice, const QString& folderText) {
    const QString base = RemoveExtension(GetFileNameFromPath(inputPath));
    switch (choice) {
        case SaveChoice::Folder:
            return NormalizeBackslashes(folderText + QLatin1Char('/') + base +
                                        QStringLiteral(".m4r"));
        case SaveChoice::BesideInput:
            return NormalizeBackslashes(GetFolderOfPath(inputPath) + QLatin1Char('/') + base +
                                        QStringLiteral(".m4r"));
        // Neither, and any value outside the enum, falls out of the switch and gets the empty
        // string.
        case SaveChoice::Neither:
            break;
    }
    return QString();
}

QString folderBoxText(const QString& chosenFolder) {
    // A folder that already ends in '/' is kept as is, so this call never adds a second slash.
    return chosenFolder.endsWith(QLatin1Char('/')) ? chosenFolder : chosenFolder + QLatin1Char('/');
}

namespace {

// The C locale reads the text the same way under every system locale. isfinite refuses an infinite
// or NaN result, even when the conversion reports success.
bool parseNumber(const QString& text, double* value) {
    bool ok = false;
    *value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(*value);
}

}  // namespace

bool booleanValue(const QString& text) {
    const QString t = text.trimmed();
    // The words match whatever their case once surrounding spaces are trimmed, so " true " counts.
    // Only other text is read as a number, where "0" is false and "2.5" is true.
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    double value = 0;
    if (!parseNumber(t, &value)) {
        throw Failure(QStringLiteral("Type mismatch"));
    }
    return value != 0;
}

int integer16Value(const QString& text) {
    double value = 0;
    if (!parseNumber(text, &value)) {
        throw Failure(QStringLiteral("Type mismatch"));
    }
    // nearbyint follows the current rounding mode, normally to nearest with ties to even. "2.5"
    // gives 2 and "32767.4" gives 32767, while "32767.5" rounds to 32768 and throws Overflow.
    const double rounded = std::nearbyint(value);
    if (rounded < -32768 || rounded > 32767) {
        throw Failure(QStringLiteral("Overflow"));
    }
    return static_cast<int>(rounded);
}

}  // namespace pelloran
