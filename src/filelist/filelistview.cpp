/*
 * A one-column tree widget showing a list of path texts, addressed from 1, with 0 meaning no entry
 * for the selection and hit tests; an index out of range throws Failure. Key presses, clicks and
 * releases go through the widget's usual handling and are also emitted as signals, while mouse
 * moves are only emitted, which keeps the widget's own drag selection off. A drag is accepted only
 * when it carries local file paths, and a drop hands them on through pathsDropped without adding
 * any entry itself.
 */
#include "filelistview.h"

#include "failure.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace pelloran {

// Drops must be accepted on the viewport too, since the events arrive there. Paths are never cut
// with an ellipsis; the horizontal scroll bar reaches wider text.
FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setHeaderHidden(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
}

QTreeWidgetItem* FileListView::itemAt1(int index) const {
    // Valid indices run from 1 to the count: with 3 entries, 0 and 4 both throw.
    if (index < 1 || index > topLevelItemCount()) {
        throw Failure(QStringLiteral("Index out of bounds"));
    }
    return topLevelItem(index - 1);
}

void FileListView::AddEntry(const QString& path) {
    auto* item = new QTreeWidgetItem(QStringList{path});
    // Neither editable nor draggable.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    addTopLevelItem(item);
}

int FileListView::EntryCount() const {
    return topLevelItemCount();
}

QString FileListView::EntryText(int index) const {
    return itemAt1(index)->text(0);
}

void FileListView::SetEntryText(int index, const QString& text) {
    itemAt1(index)->setText(0, text);
}

void FileListView::RemoveEntry(int index) {
    // Deleting a QTreeWidgetItem also takes it out of the tree.
    delete itemAt1(index);
}

void FileListView::ClearEntries() {
    clear();
}

int FileListView::SelectedEntryIndex() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Single selection, so the first selected item is the only one; 0 when none is selected.
    return selected.isEmpty() ? 0 : indexOfTopLevelItem(selected.first()) + 1;
}

void FileListView::SelectEntry(int index) {
    QTreeWidgetItem* item = itemAt1(index);
    setCurrentItem(item);
    // setCurrentItem moves the focus, and setSelected makes sure the row is selected too.
    item->setSelected(true);
}

void FileListView::EnsureEntryVisible(int index) {
    scrollToItem(itemAt1(index));
}

int FileListView::HitTestEntry(const QPoint& viewportPoint) const {
    QTreeWidgetItem* item = itemAt(viewportPoint);
    // The point is in viewport coordinates; the empty space below the last row gives 0.
    return item ? indexOfTopLevelItem(item) + 1 : 0;
}

QStringList FileListView::entries() const {
    QStringList texts;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        texts << topLevelItem(i)->text(0);
    }
    return texts;
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    // Emitted before the widget's handling, so listeners see the key before Qt moves the current
    // item.
    Q_EMIT keyDown(event->key(), event->modifiers());
    QTreeWidget::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    Q_EMIT doubleClicked();
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    QTreeWidget::mousePressEvent(event);
    // Emitted after the widget's handling, so the selection has already moved to the clicked row.
    Q_EMIT mouseDown(event->button(), event->position().toPoint());
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    // The list's own rubber-band and drag handling stays off: moves belong to the
    // window's reordering.
    Q_EMIT mouseMoved(event->buttons(), event->position().toPoint());
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    Q_EMIT mouseUp(event->button(), event->position().toPoint());
}

QStringList FileListView::localPaths(const QMimeData* data) {
    QStringList paths;
    // Null data, or data without URLs, gives an empty list.
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        // Only local file URLs with a non-empty path count; any other URL is dropped.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    // Enter and move check alike, so a drag without local files is never offered a drop.
    if (localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileListView::dropEvent(QDropEvent* event) {
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The paths are only emitted; the view adds no entry itself.
    Q_EMIT pathsDropped(paths);
}

}  // namespace pelloran
