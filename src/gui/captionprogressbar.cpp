// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/captionprogressbar.h"

namespace pelloran {

CaptionProgressBar::CaptionProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    setCaption(QStringLiteral("Progress Bar"));
}

void CaptionProgressBar::setCaption(const QString& caption) {
    caption_ = caption;
    // The bar's format treats "%" as the start of a placeholder.
    QString format = caption;
    format.replace(QLatin1Char('%'), QStringLiteral("%%"));
    setFormat(format);
}

}  // namespace pelloran
