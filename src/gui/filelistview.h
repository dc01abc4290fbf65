// SPDX-License-Identifier: GPL-3.0-or-later
// The list of input files: a one-column report view of the entries' model
// (filelist/entrylist.h). Each row shows exactly one text, the full path of an input
// file, and, after a run has started, what the run made of it (an icon, and a tool
// tip that is also the entry's accessible description).
#pragma once

#include "filelist/entrylist.h"

#include <QAbstractListModel>
#include <QTableView>
#include <QTimer>

namespace pelloran {

// A table view rather than a tree view: appending rows costs the same however long
// the list already is, which keeps a scan of 100,000 files smooth.
class FileListView : public QTableView {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);

    // The entries the view shows (its own).
    EntryList* entryList() const { return model_; }

    // Entries are addressed from 1 to EntryCount().
    void AddEntry(const QString& path);
    // Appends several entries, in order (the same as AddEntry for each). The rows
    // reach the view in batches, at most a tenth of a second later, so that a long
    // scan does not redraw the list for every folder; every operation of the list
    // sees them at once.
    void AddEntries(const QStringList& paths);
    int EntryCount() const;
    // Throws Failure for an index that does not exist.
    QString EntryText(int index) const;
    void SetEntryText(int index, const QString& text);
    void RemoveEntry(int index);
    // Puts an entry back at `index` (1 to EntryCount() + 1), with its section; those
    // from there move down.
    void InsertEntry(int index, const QString& path,
                     const std::optional<SectionRequest>& section = std::nullopt);
    // Moves the entry at `from` to `to`, its section with it.
    void MoveEntry(int from, int to);
    void ClearEntries();
    // 0 when no entry is selected.
    int SelectedEntryIndex() const;
    void SelectEntry(int index);
    void EnsureEntryVisible(int index);
    // The entry under a point of the list's viewport, or 0.
    int HitTestEntry(const QPoint& viewportPoint) const;

    const QStringList& entries() const {
        flushPending();
        return model_->paths();
    }
    void setHeaderText(const QString& text) { model_->setHeaderText(text); }
    QString headerText() const { return model_->headerText(); }
    // Where an entry is drawn, in viewport coordinates.
    QRect entryRect(int index) const;

    // What the last run made of the entries (1 to EntryCount()).
    void SetEntryMarks(const QList<EntryMark>& marks);
    void SetEntryMark(int index, const EntryMark& mark);
    void ClearEntryMarks();
    EntryMark EntryMarkAt(int index) const;

Q_SIGNALS:
    // Raw input, handed to the window's event procedures.
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void doubleClicked();
    void mouseDown(Qt::MouseButton button, const QPoint& viewportPoint);
    void mouseMoved(Qt::MouseButtons buttons, const QPoint& viewportPoint);
    void mouseUp(Qt::MouseButton button, const QPoint& viewportPoint);
    // Local paths dropped on the list, in the order the drag source lists them.
    void pathsDropped(const QStringList& paths);
    // An entry was added or removed, or its text changed.
    void entriesChanged();

public:
    // The local file paths a drag carries (empty: not a drag of files).
    static QStringList localPaths(const QMimeData* data);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void checkIndex(int index) const;
    void flushPending() const;
    void describedChanged(int first, int last);
    EntryList* model_;
    // The row a press began on, and whether the pointer has since been over another
    // (then the press moved an entry, and its release is no click).
    int pressedRow_ = -1;
    bool leftPressedRow_ = false;
    mutable QStringList pending_;
    QTimer flushTimer_;
};

}  // namespace pelloran
