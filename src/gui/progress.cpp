// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/progress.h"

#include <cmath>

namespace pelloran {

qint32 roundHalfEven(double value) {
    return static_cast<qint32>(std::nearbyint(value));
}

ProgressTick progressForCycle(int n, const QString& caption, int current, int total) {
    ProgressTick tick;
    if (n < 50) {
        return tick;
    }
    const int waited = n - 50;
    tick.caption = caption + (caption.isEmpty() ? QString() : QStringLiteral(", ")) +
                   QStringLiteral("Please wait.. ") + QString::number(waited);
    if (waited % 150 == 0 && total != 0) {
        const double share = 100.0 / total;
        const qint32 step = roundHalfEven(share / 10.0);
        const qint32 ceiling = roundHalfEven(share + current - step);
        const double t = static_cast<double>(waited / 150) * step + current;
        tick.value = t >= ceiling ? ceiling : static_cast<int>(t);
    }
    return tick;
}

QString captionAfterWait(const QString& caption) {
    return caption.isEmpty() ? QStringLiteral("Progress Bar") : caption;
}

}  // namespace pelloran
