// SPDX-License-Identifier: GPL-3.0-or-later
// What a run made of each list entry, shown beside its path: an icon (waiting,
// converting, converted, converted with a warning, failed) and a tool tip with the
// reason or the warning. The marks belong to the list as it stood when the run
// started: any change of the list takes them away.
#pragma once

#include "filelist/entrylist.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

namespace pelloran {

class BatchRun;
class FileListView;

// The icon of a state, drawn once (a null icon for None).
QIcon entryStateIcon(EntryState state);

// Keeps the list's marks in step with a run.
class EntryStates : public QObject {
    Q_OBJECT
public:
    explicit EntryStates(FileListView* list, QObject* parent = nullptr);

    // A run is taken from the list as it stands: the old marks go.
    void begin();
    // Marks the entries with `run`'s items (item i is entry i + 1) as they change,
    // unless the list has changed since begin().
    void follow(BatchRun* run);

private:
    void mark(int index);
    void markAll();
    void listChanged();

    FileListView* list_;
    QPointer<BatchRun> run_;
    bool changed_ = true;
};

}  // namespace pelloran
