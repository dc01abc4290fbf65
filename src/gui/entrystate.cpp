// SPDX-License-Identifier: GPL-3.0-or-later
// What a run made of each list entry: its icon and its words.
#include "gui/entrystate.h"

#include "convert/run/batch.h"
#include "gui/filelistview.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pelloran {

namespace {

// Drawn on a 16 x 16 grid, scaled to the size asked for.
QPixmap drawState(EntryState state, int size) {
    QPixmap pixmap(size, size);
    // The pixmap starts fully transparent, so everything outside the drawn shape shows the row
    // beneath; None therefore gives an empty but valid pixmap.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The 16-unit grid is mapped onto `size`: at size 48 the factor is 3.0, so the disc QRectF(1,
    // 1, 14, 14) covers pixels 3 to 45.
    p.scale(size / 16.0, size / 16.0);
    const QColor white(Qt::white);
    switch (state) {
        case EntryState::None:
            // entryStateIcon returns before drawing None, so this case is only reached by direct
            // calls.
            break;
        case EntryState::Waiting:  // an empty ring
            p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.6));
            p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
            break;
        case EntryState::Converting: {  // a blue disc with an arrow to the right
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2a, 0x6f, 0xd6));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            QPainterPath arrow;
            arrow.moveTo(6, 4.5);
            arrow.lineTo(11.5, 8);
            arrow.lineTo(6, 11.5);
            arrow.closeSubpath();
            p.setBrush(white);
            p.drawPath(arrow);
            break;
        }
        case EntryState::Converted: {  // a green disc with a tick
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2e, 0x9e, 0x44));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            p.setPen(QPen(white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5.5)}));
            break;
        }
        case EntryState::ConvertedWithWarning: {  // an amber triangle with "!"
            QPainterPath triangle;
            triangle.moveTo(8, 1);
            triangle.lineTo(15.5, 14.5);
            triangle.lineTo(0.5, 14.5);
            triangle.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xe0, 0x9b, 0x12));
            p.drawPath(triangle);
            p.setBrush(Qt::black);
            // The bar of the "!" is 1.8 wide from x 7.1, so it is centred on x 8, the triangle's
            // apex; the dot below it is centred on x 8 as well.
            p.drawRect(QRectF(7.1, 5, 1.8, 5.2));
            p.drawEllipse(QRectF(7.05, 11.2, 1.9, 1.9));
            break;
        }
        case EntryState::Failed: {  // a red disc with a cross
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xd0, 0x30, 0x30));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            p.setPen(QPen(white, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
            p.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
            break;
        }
    }
    return pixmap;
}

}  // namespace

QIcon entryStateIcon(EntryState state) {
    // Each state's icon is drawn on its first request only, then reused from this static cache
    // keyed by the enum's int value.
    static QHash<int, QIcon> icons;
    if (state == EntryState::None) {
        return QIcon();
    }
    // operator[] inserts a null icon on the first lookup, so isNull tells a state not drawn yet;
    // the three sizes let QIcon pick the nearest one for the view.
    QIcon& icon = icons[static_cast<int>(state)];
    if (icon.isNull()) {
        for (const int size : {16, 32, 48}) {
            icon.addPixmap(drawState(state, size));
        }
    }
    return icon;
}

EntryStates::EntryStates(FileListView* list, QObject* parent) : QObject(parent), list_(list) {
    // Any change of the list's entries stops this object following the run (see listChanged).
    connect(list, &FileListView::entriesChanged, this, &EntryStates::listChanged);
}

void EntryStates::begin() {
    if (run_) {
        // The old run's late signals must not mark the list of the new run.
        run_->disconnect(this);
    }
    run_ = nullptr;
    list_->ClearEntryMarks();
    // changed_ starts true, so follow() does nothing until begin() has been called.
    changed_ = false;
}

void EntryStates::follow(BatchRun* run) {
    if (changed_ || !run) {
        return;
    }
    run_ = run;
    connect(run, &BatchRun::itemStarted, this, &EntryStates::mark);
    connect(run, &BatchRun::itemFinished, this, &EntryStates::mark);
    connect(run, &BatchRun::finished, this, &EntryStates::markAll);
    // Marks every item once right away, covering items whose state changed before these
    // connections were made.
    markAll();
}

void EntryStates::mark(int index) {
    // Item i is entry i + 1: item 0 marks entry 1. The bound check keeps SetEntryMark, which
    // throws Failure for an entry that does not exist, from being reached for an item beyond the
    // list.
    if (run_ && index + 1 <= list_->EntryCount()) {
        list_->SetEntryMark(index + 1, entryMark(run_->items()[index], run_->isFinished()));
    }
}

void EntryStates::markAll() {
    if (!run_) {
        return;
    }
    // One mark per item, in item order, handed over in a single call.
    QList<EntryMark> marks;
    marks.reserve(run_->items().size());
    for (const BatchItem& item : run_->items()) {
        marks.append(entryMark(item, run_->isFinished()));
    }
    list_->SetEntryMarks(marks);
}

// The marks went with the change; this run marks no more.
void EntryStates::listChanged() {
    // changed_ stays true until the next begin(), so a later follow() is ignored; run_ is a
    // QPointer, so a deleted run also leaves mark and markAll doing nothing.
    changed_ = true;
    if (run_) {
        run_->disconnect(this);
        run_ = nullptr;
    }
}

}  // namespace pelloran
