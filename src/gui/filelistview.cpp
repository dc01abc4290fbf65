// SPDX-License-Identifier: GPL-3.0-or-later
// The view of the list of input files.
#include "gui/filelistview.h"

#include "core/failure.h"
#include "gui/entrystate.h"

#include <QAccessible>
#include <QDropEvent>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <utility>

namespace pelloran {

namespace {

// What a mark shows: the icon, the tool tip and the description screen readers read.
// A change of marks on more rows than this is told to screen readers for the rows in
// view and the current one only (the others are read afresh when they are reached).
constexpr int kDescribedRows = 100;

// The entries with the icon of each one's mark.
class MarkedEntries : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Only the decoration role is replaced: the icon comes from the state EntryList stores under
    // StateRole. Every other role passes through unchanged.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DecorationRole) {
            const QIcon icon = entryStateIcon(EntryState(index.data(EntryList::StateRole).toInt()));
            // A state with no icon yields an empty QVariant, so the view draws no icon for that
            // row.
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

// The view shows the identity proxy, not model_ itself. The accessors below work on model_ with
// index - 1; proxy rows equal model rows, so both address the same entry.
FileListView::FileListView(QWidget* parent) : QTableView(parent), model_(new EntryList(this)) {
    auto* shown = new MarkedEntries(this);
    shown->setSourceModel(model_);
    setModel(shown);
    connect(model_, &EntryList::entriesChanged, this, &FileListView::entriesChanged);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets the same fixed height: the font's height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionsMovable(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    // Single-shot: AddEntries starts it only when it is idle, so the first call of a burst sets
    // the deadline, and paths added within those 100 ms go in the same append.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(100);
    connect(&flushTimer_, &QTimer::timeout, this, [this] { flushPending(); });
    connect(shown, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                // Only a change that names AccessibleDescriptionRole among its roles is passed on;
                // a change whose roles list is empty is not.
                if (roles.contains(Qt::AccessibleDescriptionRole)) {
                    describedChanged(first.row(), last.row());
                }
            });
}

// A screen reader speaks the new description of the entry that has the focus, and
// forgets what it read of the others.
void FileListView::describedChanged(int first, int last) {
    // Nothing is sent while no assistive tool is listening.
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
    if (!table || !table->tableInterface()) {
        return;
    }
    QList<int> rows;
    // Rows 0 to 99 (a difference of 99) are all described; rows 0 to 100 are 101 rows and take the
    // branch below.
    if (last - first < kDescribedRows) {
        for (int row = first; row <= last; ++row) {
            rows << row;
        }
    } else {
        // rowAt(0) is the top row in view, or -1 over empty space; max with first keeps the range
        // within the changed rows.
        const int top = std::max(first, rowAt(0));
        const int bottom = rowAt(viewport()->height() - 1);
        // bottom is -1 when the viewport's last pixel lies below the last row; then at most
        // kDescribedRows rows from top are taken. For example, if rows 0 to 500 change and rows 40
        // to 60 are in view, rows 40 to 60 are described, plus the current row.
        const int end = std::min(last, bottom < 0 ? top + kDescribedRows - 1 : bottom);
        for (int row = top; row <= end; ++row) {
            rows << row;
        }
        const int current = currentIndex().row();
        if (current >= first && current <= last && !rows.contains(current)) {
            rows << current;
        }
    }
    for (const int row : rows) {
        // Column 0 is the list's only column.
        if (QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 0)) {
            QAccessibleEvent event(cell, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void FileListView::flushPending() const {
    if (!pending_.isEmpty()) {
        QStringList rows;
        // pending_ is emptied before append, so a call back into the view from the model's signals
        // finds nothing pending and adds no row twice. pending_ is mutable so const readers can
        // flush.
        rows.swap(pending_);
        model_->append(rows);
    }
}

void FileListView::checkIndex(int index) const {
    // Flushing first means pending paths count as entries, so an index just added through
    // AddEntries is valid.
    flushPending();
    if (index < 1 || index > EntryCount()) {
        throw Failure(QStringLiteral("Index out of bounds"));
    }
}

void FileListView::AddEntry(const QString& path) {
    // Flushing first keeps the entries in call order when AddEntry follows AddEntries.
    flushPending();
    model_->append({path});
}

void FileListView::AddEntries(const QStringList& paths) {
    // The paths reach the model when the timer fires or when any accessor flushes them first.
    pending_ += paths;
    if (!flushTimer_.isActive()) {
        flushTimer_.start();
    }
}

int FileListView::EntryCount() const {
    flushPending();
    return model_->rowCount();
}

QString FileListView::EntryText(int index) const {
    checkIndex(index);
    return model_->paths()[index - 1];
}

void FileListView::SetEntryText(int index, const QString& text) {
    checkIndex(index);
    model_->setPath(index - 1, text);
}

void FileListView::RemoveEntry(int index) {
    checkIndex(index);
    model_->remove(index - 1);
}

void FileListView::InsertEntry(int index, const QString& path,
                               const std::optional<SectionRequest>& section) {
    flushPending();
    // Accepts EntryCount() + 1, which appends: with 3 entries, index 4 adds a fourth.
    if (index < 1 || index > EntryCount() + 1) {
        throw Failure(QStringLiteral("Index out of bounds"));
    }
    model_->insert(index - 1, path, section);
}

void FileListView::MoveEntry(int from, int to) {
    checkIndex(from);
    checkIndex(to);
    model_->move(from - 1, to - 1);
}

void FileListView::ClearEntries() {
    // Pending paths are dropped unflushed; a timer still running then finds nothing to append.
    pending_.clear();
    model_->clearAll();
}

int FileListView::SelectedEntryIndex() const {
    flushPending();
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Single selection allows at most one selected row; row r is entry r + 1, and 0 means none is
    // selected.
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void FileListView::SelectEntry(int index) {
    checkIndex(index);
    const QModelIndex i = model()->index(index - 1, 0);
    selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FileListView::EnsureEntryVisible(int index) {
    checkIndex(index);
    scrollTo(model()->index(index - 1, 0));
}

int FileListView::HitTestEntry(const QPoint& viewportPoint) const {
    flushPending();
    const QModelIndex i = indexAt(viewportPoint);
    return i.isValid() ? i.row() + 1 : 0;
}

QRect FileListView::entryRect(int index) const {
    checkIndex(index);
    return visualRect(model()->index(index - 1, 0));
}

void FileListView::SetEntryMarks(const QList<EntryMark>& marks) {
    flushPending();
    model_->setMarks(marks);
}

void FileListView::SetEntryMark(int index, const EntryMark& mark) {
    checkIndex(index);
    model_->setMark(index - 1, mark);
}

void FileListView::ClearEntryMarks() {
    model_->clearMarks();
}

EntryMark FileListView::EntryMarkAt(int index) const {
    checkIndex(index);
    return model_->mark(index - 1);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    // The signal goes out before the view handles the key, so the window sees the key before the
    // selection moves.
    Q_EMIT keyDown(event->key(), event->modifiers());
    QTableView::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    Q_EMIT doubleClicked();
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    // -1 when the press is over no row.
    pressedRow_ = indexAt(event->position().toPoint()).row();
    leftPressedRow_ = false;
    QTableView::mousePressEvent(event);
    Q_EMIT mouseDown(event->button(), event->position().toPoint());
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    // The view's own rubber band and drag start stay off: moves belong to the
    // window's reordering.
    if (event->buttons() != Qt::NoButton &&
        indexAt(event->position().toPoint()).row() != pressedRow_) {
        // For example, a press on row 3 followed by a move over row 4 with the button still held
        // makes the release no click.
        leftPressedRow_ = true;
    }
    Q_EMIT mouseMoved(event->buttons(), event->position().toPoint());
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    // A press and release over the same row: the view handles the release as usual.
    if (!leftPressedRow_) {
        QTableView::mouseReleaseEvent(event);
    } else {
        // An entry was dragged: it stays selected, whatever row the pointer is over
        // now that the list has scrolled under it.
        const QModelIndex current = selectionModel()->currentIndex();
        const QItemSelection selected = selectionModel()->selection();
        QTableView::mouseReleaseEvent(event);
        // When the base release moved the selection to the row under the pointer, the selection
        // and current index saved before it are put back.
        if (selectionModel()->selection() != selected) {
            selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
            selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect);
        }
    }
    // Reset for the next press.
    pressedRow_ = -1;
    leftPressedRow_ = false;
    Q_EMIT mouseUp(event->button(), event->position().toPoint());
}

QStringList FileListView::localPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        // Only local files with a non-empty path are kept; other URLs are skipped. Null data or
        // data without URLs gives an empty list.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that carries no local file is refused, so the pointer shows that nothing can be
    // dropped here.
    if (localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    // The check is repeated on every move over the list.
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
    // The view adds nothing itself: the window decides what the dropped paths become.
    Q_EMIT pathsDropped(paths);
}

}  // namespace pelloran
