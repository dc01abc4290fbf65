// SPDX-License-Identifier: GPL-3.0-or-later
// The window's font.
#include "gui/windowfont.h"

#include <QStringList>

namespace pelloran {

QFont windowFont() {
    // Qt looks a family's substitutes up only when the family itself is missing, so
    // an installed Arial is still used.
    static const bool substituted = [] {
        const QString arial = QStringLiteral("Arial");
        if (!QFont::substitutes(arial).contains(QStringLiteral("Liberation Sans"))) {
            QFont::insertSubstitution(arial, QStringLiteral("Liberation Sans"));
        }
        return true;
    }();
    Q_UNUSED(substituted)
    return QFont(QStringLiteral("Arial"), 9, QFont::Bold);
}

}  // namespace pelloran
