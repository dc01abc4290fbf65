// SPDX-License-Identifier: GPL-3.0-or-later
// What the "Ringtone" group shows and does for the list: the selected entry's song
// (analysed in the background, drawn as it is decoded, and kept while the entry is
// in the list), the section each entry keeps, "Best Part" (pressed again, the next
// suggestion), "Use For All" and "Play". Each entry's section is its row's in the
// list's model (filelist/entrylist.h); analyses are kept by the entry's path while
// an entry of that path is in the list.
#pragma once

#include "convert/measure/songanalysis.h"
#include "convert/run/sectionrequest.h"
#include "gui/songwaveform.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUndoStack>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace pelloran {

class AnalysisScheduler;
class EntryList;
class FileListView;
class RingtoneGroup;
class SectionPlayer;

// Where an entry without a section of its own is cut: settings key "Cut From".
enum class CutFrom { BestPart, Start };
CutFrom cutFromSetting(const QString& text);

// The sections of some entries by path; nullopt for an entry without its own. An
// entry's section is a fixed start, or "the best part" of the given length (Use For
// All, bestStart) until an analysis of the song has placed it.
using EntrySections = QHash<QString, std::optional<SectionRequest>>;

// An entry taken out of the list: where it was (1 for the first) and its section.
struct RemovedEntry {
    int index = 0;
    QString path;
    std::optional<SectionRequest> section;
};

// The longest section the group takes for a sound of `kind`: an iPhone's 40 seconds,
// or the kind's own length when that is longer.
double longestSection(SoundKind kind);

// The keys of Undo and Redo.
QList<QKeySequence> undoKeys();
QList<QKeySequence> redoKeys();

class RingtoneEditor : public QObject {
    Q_OBJECT
public:
    // `group` and `list` are the window's, `player` (owned by the caller) plays.
    RingtoneEditor(RingtoneGroup* group, FileListView* list, SectionPlayer* player,
                   QObject* parent = nullptr);
    ~RingtoneEditor() override;

    // The section the entry of `path` keeps, when it has one of its own.
    std::optional<SectionRequest> sectionOf(const QString& path) const;
    // "Play" applies the loudness gain while this is on.
    void setEvenLoudness(bool on) { evenLoudness_ = on; }
    // Where a song nobody edited is shown (and cut) from.
    void setCutFrom(CutFrom cutFrom) { cutFrom_ = cutFrom; }
    // The kind of sound songs nobody edited are shown (and cut) as; the group's
    // longest section follows it, and the shown song takes its section at once.
    void setSoundKind(SoundKind kind);
    SoundKind soundKind() const { return kind_; }
    // Whether an analysis runs or waits (songs selected, or "Use For All").
    bool isAnalysing() const;
    // The path whose song the group shows (empty when none).
    QString shownPath() const { return shownPath_; }
    // Ends every analysis and playing (the window closes); waits for nothing.
    void stopAll();
    // The analyses of the list's songs, kept while their entries are in the list.
    const AnalysisScheduler& analyses() const { return analyses_; }

    // Every change of a section (the band, a field, Best Part, Use For All) and every
    // removal of entries, one step each, for Undo and Redo.
    QUndoStack* history() { return &history_; }
    // Takes the entries at `indexes` (1 for the first) out of the list as one step
    // called `what`.
    void removeEntries(QList<int> indexes, const QString& what);
    // A drag in the list begins (a press of an entry): the entries it swaps make one
    // step.
    void beginListDrag() { ++listDrag_; }
    // Swaps the entries at `first` and `second` (1 for the first), with their sections,
    // and selects the one at `second`, as a step of the drag under way.
    void swapEntries(int first, int second);
    // Whether the step Undo (Redo) would take next puts entries back, takes them out or
    // moves them.
    bool undoChangesList() const;
    bool redoChangesList() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // An analysis started or ended.
    void analysingChanged();

private:
    void scheduleRefresh();
    void refresh();
    void show(const QString& path);
    void showResult(const QString& path);
    void analysisProgressed(const QString& path);
    void analysisFinished(const QString& path);
    void placeBestPart(const QString& path, const SongAnalysis& analysis);
    SectionRequest shownSection(const QString& path, const SongAnalysis& analysis) const;
    void sectionEdited(const SectionRequest& section);
    void bestPart();
    // The shown song's suggestions at `length` (kept while the length stays).
    const QVector<SongSuggestion>& suggestionsFor(double length) const;
    // The same, marked on its waveform.
    void suggest(double length);
    void useForAll();
    void play(const SectionRequest& section);
    void playFrom(double seconds);
    void playFailed(const QString& message);
    // Ends the making of a section to be played, if one is under way.
    void cancelSettling();

    friend class SectionChange;
    friend class EntryRemoval;
    friend class EntryMove;
    // The swap itself, for a step done, undone or redone.
    void swapInList(int first, int second);
    // Runs `edit` and records what it did to the sections as the step `what`.
    void recordEdit(const QString& what, const std::function<void()>& edit);
    // The entries' own sections by path (the first row of a path).
    QHash<QString, SectionRequest> ownSections() const;
    // Gives the entries the sections of a step undone or redone, and shows them.
    void restoreSections(const EntrySections& sections);
    void restoreEntries(const QList<RemovedEntry>& entries);
    void takeEntries(const QList<RemovedEntry>& entries);

    RingtoneGroup* group_;
    FileListView* list_;
    QPointer<SectionPlayer> player_;  // a sibling: it may go first
    // The section to be played, being made and settled in the background (Play
    // plays it as the encoder will be given it).
    std::unique_ptr<QObject> settling_;
    std::shared_ptr<std::atomic<bool>> settleCancel_;
    QTimer refreshTimer_;  // list changes are looked at once they have all been made
    QString shownPath_;
    std::optional<SongAnalysis> shownAnalysis_;
    // The shown song's suggestions, for the length they were made for, and the one
    // "Best Part" placed last (none: -1) as it placed it: a press while the section
    // is still there moves on to the next.
    mutable QVector<SongSuggestion> suggestions_;
    mutable double suggestedLength_ = 0;
    int suggestion_ = -1;
    SectionRequest suggested_;
    QPointer<EntryList> entries_;  // the list's rows
    AnalysisScheduler& analyses_;  // the list's
    bool evenLoudness_ = false;
    CutFrom cutFrom_ = CutFrom::BestPart;
    SoundKind kind_ = SoundKind::Ringtone;
    QUndoStack history_;
    // The drag of the band under way (the number of its mouse press; 0 when none): its
    // moves make one step.
    int drag_ = 0;
    int drags_ = 0;
    int listDrag_ = 0;  // the drag of entries in the list under way, or the last
};

}  // namespace pelloran
