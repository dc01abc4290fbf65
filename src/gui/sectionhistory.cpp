// SPDX-License-Identifier: GPL-3.0-or-later
// The Ringtone editor's history of section changes, for undo and redo.
#include "gui/sectionhistory.h"

#include <utility>

namespace pelloran {

namespace {

// The id of steps that may take in the next move of the same drag.
constexpr int kBandDrag = 1;
// QUndoStack only offers a step to mergeWith when both have the same id other than -1. Keeping
// these two ids apart is what the static_cast in each mergeWith relies on.
constexpr int kListDrag = 2;

}  // namespace

SectionChange::SectionChange(RingtoneEditor* editor, const QString& what, EntrySections before,
                             EntrySections after, int drag)
    : QUndoCommand(what),
      editor_(editor),
      before_(std::move(before)),
      after_(std::move(after)),
      drag_(drag) {}

void SectionChange::undo() {
    editor_->restoreSections(before_);
}

void SectionChange::redo() {
    // QUndoStack::push calls redo at once, but the change was already made before the push. The
    // first call is therefore skipped, and exchange clears the flag so that later redos apply
    // after.
    if (std::exchange(made_, false)) {
        return;
    }
    editor_->restoreSections(after_);
}

int SectionChange::id() const {
    // With -1, a change that belongs to no drag is never merged with another step.
    return drag_ != 0 ? kBandDrag : -1;
}

bool SectionChange::mergeWith(const QUndoCommand* other) {
    const auto* next = static_cast<const SectionChange*>(other);
    if (next->drag_ != drag_) {
        return false;
    }
    // For each entry the merged step keeps the earliest before and takes the latest after. For
    // example, if two moves of drag 3 touch entry 5, undo restores entry 5 as it was before the
    // first move.
    for (auto it = next->after_.cbegin(); it != next->after_.cend(); ++it) {
        if (!before_.contains(it.key())) {
            before_.insert(it.key(), next->before_.value(it.key()));
        }
        after_.insert(it.key(), it.value());
    }
    return true;
}

EntryRemoval::EntryRemoval(RingtoneEditor* editor, const QString& what, QList<RemovedEntry> entries)
    : QUndoCommand(what), editor_(editor), entries_(std::move(entries)) {}

void EntryRemoval::undo() {
    editor_->restoreEntries(entries_);
}

void EntryRemoval::redo() {
    if (std::exchange(made_, false)) {
        return;
    }
    editor_->takeEntries(entries_);
}

EntryMove::EntryMove(RingtoneEditor* editor, int first, int second, int drag)
    : QUndoCommand(QObject::tr("Move Entry")),
      editor_(editor),
      swaps_{{first, second}},
      drag_(drag) {}

void EntryMove::undo() {
    // Swaps are undone last first, because each later swap acted on the list that the earlier ones
    // left.
    for (auto it = swaps_.crbegin(); it != swaps_.crend(); ++it) {
        editor_->swapInList(it->second, it->first);
    }
}

void EntryMove::redo() {
    if (std::exchange(made_, false)) {
        return;
    }
    for (const auto& [first, second] : std::as_const(swaps_)) {
        editor_->swapInList(first, second);
    }
}

int EntryMove::id() const {
    return kListDrag;
}

bool EntryMove::mergeWith(const QUndoCommand* other) {
    const auto* next = static_cast<const EntryMove*>(other);
    if (next->drag_ != drag_) {
        return false;
    }
    // Appending keeps the swaps in the order they were made, which redo replays and undo reverses.
    swaps_ += next->swaps_;
    return true;
}

}  // namespace pelloran
