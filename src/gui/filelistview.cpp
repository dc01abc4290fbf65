// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/filelistview.h"

#include "core/failure.h"

#include <QAccessible>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <utility>

namespace pelloran {

namespace {

// What a mark shows: the icon, the tool tip and the description screen readers read.
const QList<int> kMarkRoles = {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole};

// A change of marks on more rows than this is told to screen readers for the rows in
// view and the current one only (the others are read afresh when they are reached).
constexpr int kDescribedRows = 100;

}  // namespace

int EntryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

QVariant EntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= texts_.size()) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return texts_[index.row()];
    }
    if (index.row() < marks_.size() && marks_[index.row()].state != EntryState::None) {
        if (role == Qt::DecorationRole) {
            return entryStateIcon(marks_[index.row()].state);
        }
        // A screen reader reads the state and the result or reason in the same words.
        if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
            return marks_[index.row()].toolTip;
        }
    }
    return {};
}

QVariant EntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return header_;
    }
    return {};
}

Qt::ItemFlags EntryModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

void EntryModel::setHeaderText(const QString& text) {
    header_ = text;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

void EntryModel::append(const QStringList& texts) {
    if (texts.isEmpty()) {
        return;
    }
    const int first = static_cast<int>(texts_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(texts.size()) - 1);
    texts_ += texts;
    endInsertRows();
    changed();
}

void EntryModel::insert(int row, const QString& text) {
    beginInsertRows(QModelIndex(), row, row);
    texts_.insert(row, text);
    endInsertRows();
    changed();
}

void EntryModel::setText(int row, const QString& text) {
    texts_[row] = text;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
    changed();
}

void EntryModel::remove(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    texts_.removeAt(row);
    endRemoveRows();
    changed();
}

void EntryModel::clearAll() {
    beginResetModel();
    texts_.clear();
    marks_.clear();
    endResetModel();
    changed();
}

void EntryModel::changed() {
    clearMarks();
    Q_EMIT entriesChanged();
}

void EntryModel::setMarks(const QList<EntryMark>& marks) {
    const QList<EntryMark> before = std::exchange(marks_, marks.mid(0, texts_.size()));
    // Only the rows whose mark changed, from the first to the last of them.
    const int rows =
        static_cast<int>(std::min(std::max(before.size(), marks_.size()), texts_.size()));
    int first = 0;
    while (first < rows && before.value(first) == marks_.value(first)) {
        ++first;
    }
    int last = rows - 1;
    while (last > first && before.value(last) == marks_.value(last)) {
        --last;
    }
    if (first < rows) {
        Q_EMIT dataChanged(index(first), index(last), kMarkRoles);
    }
}

void EntryModel::setMark(int row, const EntryMark& mark) {
    if (row < 0 || row >= texts_.size()) {
        return;
    }
    if (marks_.size() <= row) {
        marks_.resize(row + 1);
    }
    if (marks_[row] == mark) {
        return;
    }
    marks_[row] = mark;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, kMarkRoles);
}

void EntryModel::clearMarks() {
    if (!marks_.isEmpty()) {
        setMarks({});
    }
}

FileListView::FileListView(QWidget* parent) : QTableView(parent), model_(new EntryModel(this)) {
    setModel(model_);
    connect(model_, &EntryModel::entriesChanged, this, &FileListView::entriesChanged);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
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
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(100);
    connect(&flushTimer_, &QTimer::timeout, this, [this] { flushPending(); });
    connect(model_, &EntryModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                if (roles.contains(Qt::AccessibleDescriptionRole)) {
                    describedChanged(first.row(), last.row());
                }
            });
}

// A screen reader speaks the new description of the entry that has the focus, and
// forgets what it read of the others.
void FileListView::describedChanged(int first, int last) {
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
    if (!table || !table->tableInterface()) {
        return;
    }
    QList<int> rows;
    if (last - first < kDescribedRows) {
        for (int row = first; row <= last; ++row) {
            rows << row;
        }
    } else {
        const int top = std::max(first, rowAt(0));
        const int bottom = rowAt(viewport()->height() - 1);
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
        if (QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 0)) {
            QAccessibleEvent event(cell, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void FileListView::flushPending() const {
    if (!pending_.isEmpty()) {
        QStringList rows;
        rows.swap(pending_);
        model_->append(rows);
    }
}

void FileListView::checkIndex(int index) const {
    flushPending();
    if (index < 1 || index > EntryCount()) {
        throw Failure(QStringLiteral("Index out of bounds"));
    }
}

void FileListView::AddEntry(const QString& path) {
    flushPending();
    model_->append({path});
}

void FileListView::AddEntries(const QStringList& paths) {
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
    return model_->texts()[index - 1];
}

void FileListView::SetEntryText(int index, const QString& text) {
    checkIndex(index);
    model_->setText(index - 1, text);
}

void FileListView::RemoveEntry(int index) {
    checkIndex(index);
    model_->remove(index - 1);
}

void FileListView::InsertEntry(int index, const QString& path) {
    flushPending();
    if (index < 1 || index > EntryCount() + 1) {
        throw Failure(QStringLiteral("Index out of bounds"));
    }
    model_->insert(index - 1, path);
}

void FileListView::ClearEntries() {
    pending_.clear();
    model_->clearAll();
}

int FileListView::SelectedEntryIndex() const {
    flushPending();
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void FileListView::SelectEntry(int index) {
    checkIndex(index);
    const QModelIndex i = model_->index(index - 1);
    selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FileListView::EnsureEntryVisible(int index) {
    checkIndex(index);
    scrollTo(model_->index(index - 1));
}

int FileListView::HitTestEntry(const QPoint& viewportPoint) const {
    flushPending();
    const QModelIndex i = indexAt(viewportPoint);
    return i.isValid() ? i.row() + 1 : 0;
}

QRect FileListView::entryRect(int index) const {
    checkIndex(index);
    return visualRect(model_->index(index - 1));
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
    Q_EMIT keyDown(event->key(), event->modifiers());
    QTableView::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    Q_EMIT doubleClicked();
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    Q_EMIT mouseDown(event->button(), event->position().toPoint());
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    // The view's own rubber band and drag start stay off: moves belong to the
    // window's reordering.
    Q_EMIT mouseMoved(event->buttons(), event->position().toPoint());
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    Q_EMIT mouseUp(event->button(), event->position().toPoint());
}

QStringList FileListView::localPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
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
    Q_EMIT pathsDropped(paths);
}

}  // namespace pelloran
