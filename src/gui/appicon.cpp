// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, drawn at the usual sizes.
#include "gui/appicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pelloran {

namespace {

// Drawing uses a 64 by 64 grid scaled to the pixmap, so at size 16 one unit is a quarter of a
// pixel.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    QLinearGradient back(0, 0, 0, 64);
    back.setColorAt(0, QColor(0x2b, 0x6c, 0xb0));
    back.setColorAt(1, QColor(0x1a, 0x3f, 0x73));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The bell.
    QPainterPath bell;
    bell.moveTo(20, 42);
    bell.cubicTo(24, 38, 22, 18, 32, 16);
    bell.cubicTo(42, 18, 40, 38, 44, 42);
    bell.closeSubpath();
    p.setBrush(QColor(0xff, 0xd1, 0x4d));
    p.drawPath(bell);
    p.drawEllipse(QPointF(32, 45), 4, 4);
    p.drawEllipse(QPointF(32, 14), 2.5, 2.5);

    // Sound waves on both sides.
    QPen wave(QColor(0xff, 0xff, 0xff, 210), 2.5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree. The left arc runs from 120 to 240 degrees, and the
    // right arc from -60 to 60 degrees.
    p.drawArc(QRectF(6, 18, 16, 22), 120 * 16, 120 * 16);
    p.drawArc(QRectF(42, 18, 16, 22), -60 * 16, 120 * 16);
    return pixmap;
}

}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    // One pixmap per size is drawn, so each size is rendered directly rather than scaled from
    // another.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addPixmap(drawIcon(size));
    }
    return icon;
}

}  // namespace pelloran
