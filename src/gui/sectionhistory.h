// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of the Ringtone editor's history: sections changed (by the band, a field,
// Best Part or Use For All), entries taken out of the list and entries moved in it. Each step is
// pushed once its change has been made, and only undoes and redoes it.
#pragma once

#include "gui/ringtoneeditor.h"

#include <QUndoCommand>

#include <utility>

namespace pelloran {

class SectionChange : public QUndoCommand {
public:
    // `drag` is the band's drag the change belongs to (0 for none): the moves of one
    // drag make one step.
    SectionChange(RingtoneEditor* editor, const QString& what, EntrySections before,
                  EntrySections after, int drag);

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    RingtoneEditor* editor_;
    EntrySections before_;
    EntrySections after_;
    int drag_;
    bool made_ = true;  // pushed after the change was made
};

class EntryRemoval : public QUndoCommand {
public:
    EntryRemoval(RingtoneEditor* editor, const QString& what, QList<RemovedEntry> entries);

    void undo() override;
    void redo() override;

private:
    RingtoneEditor* editor_;
    QList<RemovedEntry> entries_;  // by index, first to last
    bool made_ = true;
};

// Entries moved in the list by a drag: the swaps of one drag (the number of its
// press) make one step, undone in the opposite order.
class EntryMove : public QUndoCommand {
public:
    EntryMove(RingtoneEditor* editor, int first, int second, int drag);

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    RingtoneEditor* editor_;
    QList<std::pair<int, int>> swaps_;  // entries swapped (1 for the first), in order
    int drag_;
    bool made_ = true;
};

}  // namespace pelloran
