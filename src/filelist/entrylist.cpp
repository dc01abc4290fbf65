// SPDX-License-Identifier: GPL-3.0-or-later
// The list of input files: its entries, their order, and the changes to them.
#include "filelist/entrylist.h"

#include "convert/run/batch.h"

#include <algorithm>
#include <utility>

namespace pelloran {

namespace {

// What a mark shows: the icon, the tool tip and the description screen readers read.
const QList<int> kMarkRoles = {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole,
                               EntryList::StateRole};

}  // namespace

// A zero-interval single-shot timer: several removals in one go cost one keepOnly once control
// returns to the event loop. A path still held by another row keeps its analysis.
EntryList::EntryList(QObject* parent) : QAbstractListModel(parent) {
    pruneTimer_.setSingleShot(true);
    pruneTimer_.setInterval(0);
    connect(&pruneTimer_, &QTimer::timeout, this, [this] {
        if (!analyses_.isEmpty()) {
            analyses_.keepOnly(QSet<QString>(paths_.cbegin(), paths_.cend()));
        }
    });
}

// Once the run is over, Waiting and Running items both read as never converted; Stopped also shows
// as Waiting, and Skipped as Converted.
EntryMark entryMark(const BatchItem& item, bool runEnded) {
    switch (item.state) {
        case ItemState::Waiting:
        case ItemState::Running:
            if (runEnded) {
                return {EntryState::Waiting, QStringLiteral("Not converted: the run was stopped")};
            }
            return item.state == ItemState::Waiting
                       ? EntryMark{EntryState::Waiting, QStringLiteral("Waiting to be converted")}
                       : EntryMark{EntryState::Converting, QStringLiteral("Being converted")};
        case ItemState::Converted:
            if (!item.warning.isEmpty()) {
                return {EntryState::ConvertedWithWarning,
                        QStringLiteral("Converted to %1, with a warning: %2")
                            .arg(item.output, item.warning)};
            }
            return {EntryState::Converted, QStringLiteral("Converted to %1").arg(item.output)};
        case ItemState::Failed:
            return {EntryState::Failed, QStringLiteral("Not converted: ") + item.reason};
        case ItemState::Stopped:
            return {EntryState::Waiting, QStringLiteral("Not converted: ") + item.reason};
        case ItemState::Skipped:
            return {EntryState::Converted, QStringLiteral("Skipped: ") + item.reason};
    }
    // Reached only by a state outside the listed ones; gives a None mark.
    return {};
}

int EntryList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(paths_.size());
}

QVariant EntryList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= paths_.size()) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return paths_[index.row()];
    }
    if (role == StateRole) {
        // Rows beyond marks_ read as None (0), since mark() uses value().
        return static_cast<int>(mark(index.row()).state);
    }
    // marks_ may be shorter than paths_; a row without a mark, or with a None mark, has no tool
    // tip.
    if (index.row() < marks_.size() && marks_[index.row()].state != EntryState::None) {
        // A screen reader reads the state and the result or reason in the same words.
        if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
            return marks_[index.row()].toolTip;
        }
    }
    return {};
}

QVariant EntryList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return header_;
    }
    return {};
}

Qt::ItemFlags EntryList::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

void EntryList::setHeaderText(const QString& text) {
    header_ = text;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

void EntryList::append(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    const int first = static_cast<int>(paths_.size());
    // Example: with 3 rows, appending 2 announces rows 3 to 4.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(paths.size()) - 1);
    paths_ += paths;
    // New rows get no section, keeping one section slot per row.
    sections_.resize(paths_.size());
    endInsertRows();
    changed();
}

// No bounds check: `row` must lie from 0 to the row count.
void EntryList::insert(int row, const QString& path, const std::optional<SectionRequest>& section) {
    beginInsertRows(QModelIndex(), row, row);
    paths_.insert(row, path);
    sections_.insert(row, section);
    endInsertRows();
    changed();
}

void EntryList::setPath(int row, const QString& path) {
    paths_[row] = path;
    // The old path's analysis may now be unneeded, so a prune is queued.
    sections_[row].reset();
    pruneTimer_.start();
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
    changed();
}

void EntryList::remove(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    paths_.removeAt(row);
    sections_.removeAt(row);
    endRemoveRows();
    pruneTimer_.start();
    changed();
}

void EntryList::clearAll() {
    // The marks go inside the reset, so changed() then finds none to clear.
    beginResetModel();
    paths_.clear();
    sections_.clear();
    marks_.clear();
    endResetModel();
    pruneTimer_.start();
    changed();
}

void EntryList::move(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= paths_.size() || to >= paths_.size()) {
        return;
    }
    // Qt names the row a moved row goes before.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    paths_.move(from, to);
    sections_.move(from, to);
    endMoveRows();
    changed();
}

std::optional<SectionRequest> EntryList::section(int row) const {
    // Any out-of-range row, including the -1 of a missing path, gives none.
    return row >= 0 && row < sections_.size() ? sections_[row] : std::nullopt;
}

void EntryList::setSection(int row, const std::optional<SectionRequest>& section) {
    // An unchanged section emits no sectionChanged.
    if (row < 0 || row >= sections_.size() || sections_[row] == section) {
        return;
    }
    sections_[row] = section;
    Q_EMIT sectionChanged(row);
}

std::optional<SectionRequest> EntryList::sectionOf(const QString& path) const {
    return section(static_cast<int>(paths_.indexOf(path)));
}

void EntryList::setSectionOf(const QString& path, const std::optional<SectionRequest>& section) {
    // Each matching row gets the section and its own sectionChanged.
    for (int row = 0; row < paths_.size(); ++row) {
        if (paths_[row] == path) {
            setSection(row, section);
        }
    }
}

void EntryList::changed() {
    // Marks go before entriesChanged, so listeners never see marks of the old rows.
    clearMarks();
    Q_EMIT entriesChanged();
}

void EntryList::setMarks(const QList<EntryMark>& marks) {
    // Marks beyond the row count are dropped; a shorter list leaves the later rows unmarked.
    const QList<EntryMark> before = std::exchange(marks_, marks.mid(0, paths_.size()));
    // Only the rows whose mark changed, from the first to the last of them.
    const int rows =
        static_cast<int>(std::min(std::max(before.size(), marks_.size()), paths_.size()));
    int first = 0;
    while (first < rows && before.value(first) == marks_.value(first)) {
        ++first;
    }
    int last = rows - 1;
    while (last > first && before.value(last) == marks_.value(last)) {
        --last;
    }
    // first == rows means no mark changed, so nothing is emitted.
    if (first < rows) {
        Q_EMIT dataChanged(index(first), index(last), kMarkRoles);
    }
}

void EntryList::setMark(int row, const EntryMark& mark) {
    if (row < 0 || row >= paths_.size()) {
        return;
    }
    if (marks_.size() <= row) {
        // Grows with None marks, so any existing row can be marked.
        marks_.resize(row + 1);
    }
    if (marks_[row] == mark) {
        return;
    }
    marks_[row] = mark;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, kMarkRoles);
}

void EntryList::clearMarks() {
    if (!marks_.isEmpty()) {
        setMarks({});
    }
}

}  // namespace pelloran
