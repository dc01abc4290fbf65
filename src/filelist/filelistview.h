// The list of input files: a one-column report view whose rows are the data. Each
// row holds exactly one text, the full path of an input file.
#pragma once

#include <QTreeWidget>

namespace pelloran {

class FileListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);

    // Entries are addressed from 1 to EntryCount().
    void AddEntry(const QString& path);
    int EntryCount() const;
    // Throws Failure for an index that does not exist.
    QString EntryText(int index) const;
    void SetEntryText(int index, const QString& text);
    void RemoveEntry(int index);
    void ClearEntries();
    // 0 when no entry is selected.
    int SelectedEntryIndex() const;
    void SelectEntry(int index);
    void EnsureEntryVisible(int index);
    // The entry under a point of the list's viewport, or 0.
    int HitTestEntry(const QPoint& viewportPoint) const;
    QStringList entries() const;

Q_SIGNALS:
    // Raw input, handed to the window's event procedures.
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void doubleClicked();
    void mouseDown(Qt::MouseButton button, const QPoint& viewportPoint);
    void mouseMoved(Qt::MouseButtons buttons, const QPoint& viewportPoint);
    void mouseUp(Qt::MouseButton button, const QPoint& viewportPoint);
    // Local paths dropped on the list, in the order the drag source lists them.
    void pathsDropped(const QStringList& paths);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    // The local file paths a drag carries (empty: not a drag of files).
    static QStringList localPaths(const QMimeData* data);

private:
    QTreeWidgetItem* itemAt1(int index) const;
};

}  // namespace pelloran
