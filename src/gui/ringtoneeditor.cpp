// SPDX-License-Identifier: GPL-3.0-or-later
// The "Ringtone" group's behaviour for the list's selected entry.
#include "gui/ringtoneeditor.h"

#include "convert/run/encodeargs.h"
#include "convert/run/loudnesscheck.h"
#include "convert/run/sectionresolve.h"
#include "convert/run/sectionsettle.h"
#include "convert/run/songtime.h"
#include "convert/tools/toollookup.h"
#include "core/modalui.h"
#include "gui/filelistview.h"
#include "gui/ringtonegroup.h"
#include "gui/sectionhistory.h"
#include "gui/sectionplayer.h"
#include "gui/waveformview.h"

#include "core/background.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelloran {

namespace {

SongWaveform waveformOf(const SongAnalysis& analysis) {
    SongWaveform waveform;
    waveform.seconds = analysis.seconds();
    waveform.peaks = analysis.peaks;
    waveform.rms.reserve(analysis.energy.size());
    for (const float meanSquare : analysis.energy) {
        waveform.rms.append(std::sqrt(std::max(0.0f, meanSquare)));
    }
    waveform.peaksPerSecond = kPeaksPerSecond;
    return waveform;
}

QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

bool undoOrRedoKey(const QKeyEvent* key) {
    const QKeySequence pressed(key->keyCombination());
    return undoKeys().contains(pressed) || redoKeys().contains(pressed);
}

}  // namespace

CutFrom cutFromSetting(const QString& text) {
    return text == QStringLiteral("Start") ? CutFrom::Start : CutFrom::BestPart;
}

QList<QKeySequence> undoKeys() {
    return {QKeySequence(Qt::CTRL | Qt::Key_Z)};
}

QList<QKeySequence> redoKeys() {
    return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)};
}

double longestSection(SoundKind kind) {
    return std::max(kRingtoneLimitSeconds, kindLength(kind));
}

RingtoneEditor::RingtoneEditor(RingtoneGroup* group, FileListView* list, SectionPlayer* player,
                               QObject* parent)
    : QObject(parent),
      group_(group),
      list_(list),
      player_(player),
      entries_(list->entryList()),
      analyses_(list->entryList()->analyses()) {
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &RingtoneEditor::refresh);
    QAbstractItemModel* model = list_->model();
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RingtoneEditor::scheduleRefresh);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &RingtoneEditor::scheduleRefresh);
    // Reordering swaps the paths of two entries (dataChanged); only a removal can
    // take a path out of the list.
    connect(model, &QAbstractItemModel::rowsInserted, this, &RingtoneEditor::scheduleRefresh);
    connect(model, &QAbstractItemModel::dataChanged, this, &RingtoneEditor::scheduleRefresh);
    const auto removed = [this] {
        // The shown entry went, and its section with it: an entry of the same path
        // added again is shown afresh.
        const QStringList& paths = list_->entryList()->paths();
        if (!shownPath_.isEmpty() && !paths.contains(shownPath_)) {
            show(QString());
        }
        group_->setUseForAllEnabled(!paths.isEmpty());
        scheduleRefresh();
    };
    connect(model, &QAbstractItemModel::rowsRemoved, this, removed);
    connect(model, &QAbstractItemModel::modelReset, this, removed);

    connect(&analyses_, &AnalysisScheduler::progressed, this, &RingtoneEditor::analysisProgressed);
    connect(&analyses_, &AnalysisScheduler::finished, this, &RingtoneEditor::analysisFinished);
    connect(&analyses_, &AnalysisScheduler::busyChanged, this, &RingtoneEditor::analysingChanged);

    group_->setPlayer(player);
    group_->clear();
    // Each change of sections is a step of the history.
    connect(group_, &RingtoneGroup::sectionEdited, this, [this](const SectionRequest& section) {
        recordEdit(tr("Change Section"), [&] { sectionEdited(section); });
    });
    connect(group_, &RingtoneGroup::bestPartRequested, this,
            [this] { recordEdit(tr("Best Part"), [&] { bestPart(); }); });
    connect(group_, &RingtoneGroup::useForAllRequested, this,
            [this] { recordEdit(tr("Use For All"), [&] { useForAll(); }); });
    group_->watchSectionInput(this);
    connect(group_, &RingtoneGroup::playRequested, this, &RingtoneEditor::play);
    connect(group_, &RingtoneGroup::playFromRequested, this, &RingtoneEditor::playFrom);
    connect(player, &SectionPlayer::failed, this, &RingtoneEditor::playFailed);
    group_->setUseForAllEnabled(false);
}

RingtoneEditor::~RingtoneEditor() {
    stopAll();
}

std::optional<SectionRequest> RingtoneEditor::sectionOf(const QString& path) const {
    return list_->entryList()->sectionOf(path);
}

QHash<QString, SectionRequest> RingtoneEditor::ownSections() const {
    QHash<QString, SectionRequest> sections;
    const EntryList* entries = list_->entryList();
    for (int row = entries->rowCount() - 1; row >= 0; --row) {
        if (const std::optional<SectionRequest> own = entries->section(row)) {
            sections.insert(entries->path(row), *own);
        }
    }
    return sections;
}

bool RingtoneEditor::isAnalysing() const {
    return analyses_.isBusy();
}

void RingtoneEditor::stopAll() {
    refreshTimer_.stop();
    cancelSettling();
    if (player_) {
        player_->stop();
    }
    if (entries_) {  // the list may have gone first (the window closes)
        analyses_.clear();
    }
}

void RingtoneEditor::scheduleRefresh() {
    refreshTimer_.start();
}

// After any change of the list or its selection: the selected entry is shown. (The
// sections and analyses of entries that went, went with their rows.)
void RingtoneEditor::refresh() {
    const QStringList& entries = list_->entries();
    const int selected = list_->SelectedEntryIndex();
    show(selected > 0 && selected <= entries.size() ? entries[selected - 1] : QString());
    group_->setUseForAllEnabled(!entries.isEmpty());
}

// The song of `path`: at once when it was analysed before, else as far as its
// analysis has got, which goes ahead of every other waiting one. The analysis of the
// entry shown before goes on in the background.
void RingtoneEditor::show(const QString& path) {
    if (path == shownPath_) {
        return;
    }
    cancelSettling();
    if (player_ && player_->isPlaying()) {
        player_->stop();
    }
    shownPath_ = path;
    shownAnalysis_.reset();
    suggestions_.clear();
    suggestion_ = -1;
    group_->clear();
    if (path.isEmpty()) {
        return;
    }
    if (analyses_.result(path)) {
        showResult(path);
        return;
    }
    group_->setAnalysing(true);
    analyses_.request(path, true);
    analysisProgressed(path);
}

// The shown entry's finished analysis: its waveform and section, or why there is none.
void RingtoneEditor::showResult(const QString& path) {
    const AnalysisResult* result = analyses_.result(path);
    if (!result) {
        return;
    }
    if (result->analysis) {
        shownAnalysis_ = result->analysis;
        group_->setWaveform(waveformOf(*shownAnalysis_), shownSection(path, *shownAnalysis_));
        suggest(*group_->section().length);
    } else {
        group_->showProblem(QStringLiteral("Cannot analyse this song: %1").arg(result->error));
    }
}

void RingtoneEditor::analysisProgressed(const QString& path) {
    if (path != shownPath_ || shownAnalysis_) {
        return;
    }
    if (const std::optional<AnalysisProgress> progress = analyses_.progress(path)) {
        group_->setAnalysisProgress(progress->peaks, progress->fraction);
    }
}

void RingtoneEditor::analysisFinished(const QString& path) {
    const AnalysisResult* result = analyses_.result(path);
    if (result && result->analysis) {
        placeBestPart(path, *result->analysis);
    }
    if (path == shownPath_ && !shownAnalysis_) {
        showResult(path);
    }
}

// A section Use For All asked for is placed on the song's best part.
void RingtoneEditor::placeBestPart(const QString& path, const SongAnalysis& analysis) {
    std::optional<SectionRequest> own = sectionOf(path);
    if (!own || !own->bestStart) {
        return;
    }
    own->start = analysis.bestPart(own->length.value_or(analysis.seconds())).start;
    own->bestStart = false;
    list_->entryList()->setSectionOf(path,
                                     clampSection(*own, analysis.seconds(), longestSection(kind_)));
}

// The entry's own section, or where a run would cut the song.
SectionRequest RingtoneEditor::shownSection(const QString& path,
                                            const SongAnalysis& analysis) const {
    if (const std::optional<SectionRequest> own = sectionOf(path)) {
        return *own;
    }
    SectionRequest section = kindSection(kind_, cutFrom_ == CutFrom::BestPart);
    if (section.bestStart) {
        // The shown song's first suggestion is its best part, worked out once.
        const double length = section.length.value_or(kRingtoneLimitSeconds);
        const QVector<SongSuggestion> parts =
            &analysis == &*shownAnalysis_ ? suggestionsFor(length) : analysis.suggestions(length);
        section.start = parts.isEmpty() ? 0 : parts.first().start;
        section.bestStart = false;
    }
    return clampSection(section, analysis.seconds(), longestSection(kind_));
}

void RingtoneEditor::setSoundKind(SoundKind kind) {
    if (kind == kind_) {
        return;
    }
    kind_ = kind;
    group_->setMaximumLength(longestSection(kind));
    if (!shownPath_.isEmpty() && shownAnalysis_ && !sectionOf(shownPath_)) {
        group_->setSection(shownSection(shownPath_, *shownAnalysis_));
    }
}

void RingtoneEditor::sectionEdited(const SectionRequest& section) {
    if (shownPath_.isEmpty()) {
        return;
    }
    list_->entryList()->setSectionOf(shownPath_, section);
}

const QVector<SongSuggestion>& RingtoneEditor::suggestionsFor(double length) const {
    if (!shownAnalysis_) {
        suggestions_.clear();
    } else if (suggestions_.isEmpty() || length != suggestedLength_) {
        suggestions_ = shownAnalysis_->suggestions(length);
        suggestedLength_ = length;
    }
    return suggestions_;
}

void RingtoneEditor::suggest(double length) {
    suggestionsFor(length);
    suggestion_ = -1;
    QVector<double> starts;
    for (const SongSuggestion& s : suggestions_) {
        starts << s.start;
    }
    group_->setSuggestions(starts);
}

// The best part, or, pressed again while the section is where the last press put
// it, the next suggestion (after the last, the best part again). A suggestion late
// in the song may be shorter; the next has the length asked for at first.
void RingtoneEditor::bestPart() {
    if (shownPath_.isEmpty() || !shownAnalysis_) {
        return;
    }
    SectionRequest section = group_->section();
    const double length = *section.length;
    const bool next = suggestion_ >= 0 && section == suggested_;
    if (!next) {
        suggest(length);
        suggestion_ = 0;
    } else {
        suggestion_ = (suggestion_ + 1) % int(suggestions_.size());
    }
    if (!suggestions_.isEmpty()) {
        section.start = suggestions_[suggestion_].start;
        section.length = suggestions_[suggestion_].length;
    } else {
        section.start = 0;
    }
    section = clampSection(section, shownAnalysis_->seconds(), longestSection(kind_));
    list_->entryList()->setSectionOf(shownPath_, section);
    group_->setSection(section);
    suggested_ = group_->section();
    const QString span =
        QStringLiteral("%1 to %2")
            .arg(formatSongTime(section.start), formatSongTime(section.start + *section.length));
    group_->announce(suggestion_ > 0 ? QStringLiteral("Suggestion %1 of %2: %3")
                                           .arg(suggestion_ + 1)
                                           .arg(suggestions_.size())
                                           .arg(span)
                                     : QStringLiteral("Best part: %1").arg(span));
    if (!suggestions_.isEmpty()) {
        group_->showSuggestion(suggestion_, int(suggestions_.size()));
    }
}

// Every entry gets its own best part of the shown section's length and fades: songs
// analysed already at once, the others as their analyses come, in the list's order
// (the run places any that are still waiting).
void RingtoneEditor::useForAll() {
    const SectionRequest pattern = group_->section();
    const QStringList& entries = list_->entries();
    QSet<QString> seen;
    // The songs given their best part, now or once analysed: not those whose
    // analysis failed.
    int given = 0;
    for (const QString& path : entries) {
        if ((path == shownPath_ && shownAnalysis_) || seen.contains(path)) {
            continue;
        }
        seen.insert(path);
        SectionRequest best = pattern;
        best.bestStart = true;
        list_->entryList()->setSectionOf(path, best);
        if (const AnalysisResult* result = analyses_.result(path)) {
            if (result->analysis) {
                placeBestPart(path, *result->analysis);
                ++given;
            }
        } else {
            analyses_.request(path);
            ++given;
        }
    }
    if (shownAnalysis_ && !shownPath_.isEmpty()) {
        suggestion_ = -1;  // the best part itself, not the next suggestion
        bestPart();
        ++given;
    }
    group_->announce(given == 1 ? QStringLiteral("Best part given to 1 song")
                                : QStringLiteral("Best part given to %1 songs").arg(given));
}

void RingtoneEditor::play(const SectionRequest& section) {
    cancelSettling();
    if (shownPath_.isEmpty() || !shownAnalysis_ || !player_) {
        return;
    }
    const ToolLookup ffmpeg = findTool(ffmpegTool());
    if (ffmpeg.path.isEmpty()) {
        playFailed(ffmpeg.problem.isEmpty() ? missingToolMessage(ffmpegTool()) : ffmpeg.problem);
        return;
    }
    SectionRequest request = section;
    if (evenLoudness_) {
        request.loudness = LoudnessTarget{};
    }
    const ResolvedSection resolved = resolveSection(request, *shownAnalysis_);
    if (!resolved.section) {
        playFailed(resolved.problem);
        return;
    }
    // The section is made and settled as the run makes it before it is encoded,
    // then played through the same chain.
    const QString path = absolute(shownPath_);
    const QString program = ffmpeg.path;
    const LoudnessTarget target = request.loudness.value_or(kPeaksOnly);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<SettledSection>();
    settling_.reset(watcher);
    settleCancel_ = cancel;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, program] {
        const SettledSection settled = watcher->result();
        // This runs in the watcher's own signal: it goes once the signal is done.
        watcher->disconnect(this);
        settling_.release()->deleteLater();
        settleCancel_.reset();
        if (settled.cancelled || !player_ || absolute(shownPath_) != path) {
            return;
        }
        // A section that cannot be made here is played as it is: ffmpeg says why
        // if it cannot be played either.
        const PreviewArguments preview =
            previewArguments(path, settled.section, SectionPlayer::kDefaultSampleRate);
        if (!preview.problem.isEmpty()) {
            playFailed(preview.problem);
            return;
        }
        player_->play(program, preview.arguments, SectionPlayer::kDefaultSampleRate,
                      settled.section.start);
    });
    const Section wanted = *resolved.section;
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [path, wanted, target, cancel] {
        return settleSection(path, wanted, target, cancel.get());
    }));
}

void RingtoneEditor::cancelSettling() {
    if (!settling_) {
        return;
    }
    *settleCancel_ = true;
    settling_->disconnect(this);
    // Its work ends at the next stretch of samples; the watcher goes now.
    settling_.release()->deleteLater();
    settleCancel_.reset();
}

// The song from a point, as long as a ringtone may be, without fades.
void RingtoneEditor::playFrom(double seconds) {
    if (!shownAnalysis_) {
        return;
    }
    const double maximum = group_->maximumLength();
    play(clampSection(SectionRequest{false, seconds, maximum, 0, 0, {}}, shownAnalysis_->seconds(),
                      maximum));
}

// Also the end of playing in the background: the box waits for any dialog open.
void RingtoneEditor::playFailed(const QString& message) {
    const QString text = QStringLiteral("The section cannot be played: %1").arg(message);
    showWhenNoDialog(this,
                     [text] { modalUi().message(text, applicationTitle(), MessageIcon::Warning); });
}

// ---------------------------------------------------------------------------------
// History

void RingtoneEditor::recordEdit(const QString& what, const std::function<void()>& edit) {
    const QHash<QString, SectionRequest> before = ownSections();
    edit();
    const QHash<QString, SectionRequest> after = ownSections();
    EntrySections was;
    EntrySections now;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || !(*old == *it)) {
            was.insert(it.key(),
                       old == before.cend() ? std::nullopt : std::optional<SectionRequest>(*old));
            now.insert(it.key(), *it);
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key())) {
            was.insert(it.key(), *it);
            now.insert(it.key(), std::nullopt);
        }
    }
    if (!was.isEmpty()) {
        history_.push(new SectionChange(this, what, was, now, drag_));
    }
}

void RingtoneEditor::restoreSections(const EntrySections& sections) {
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        list_->entryList()->setSectionOf(it.key(), *it);
    }
    // A best part still to be placed (Use For All) is placed now, or once analysed.
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!*it || !(*it)->bestStart) {
            continue;
        }
        if (const AnalysisResult* result = analyses_.result(it.key())) {
            if (result->analysis) {
                placeBestPart(it.key(), *result->analysis);
            }
        } else {
            analyses_.request(it.key());
        }
    }
    if (!shownPath_.isEmpty() && sections.contains(shownPath_)) {
        if (shownAnalysis_) {
            group_->setSection(shownSection(shownPath_, *shownAnalysis_));
        }
        return;
    }
    // One entry's section changed back: that entry is shown.
    if (sections.size() == 1) {
        const int index = static_cast<int>(list_->entries().indexOf(sections.cbegin().key())) + 1;
        if (index > 0) {
            list_->SelectEntry(index);
        }
    }
}

void RingtoneEditor::removeEntries(QList<int> indexes, const QString& what) {
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    QList<RemovedEntry> removed;
    const int count = list_->EntryCount();
    for (const int index : std::as_const(indexes)) {
        if (index >= 1 && index <= count) {
            removed.append(
                {index, list_->EntryText(index), list_->entryList()->section(index - 1)});
        }
    }
    if (removed.isEmpty()) {
        return;
    }
    if (removed.size() == count) {
        list_->ClearEntries();
    } else {
        for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
            list_->RemoveEntry(it->index);
        }
    }
    history_.push(new EntryRemoval(this, what, removed));
}

// The entries back where they were, with their sections; one alone is selected.
void RingtoneEditor::restoreEntries(const QList<RemovedEntry>& entries) {
    for (const RemovedEntry& entry : entries) {
        list_->InsertEntry(std::min(entry.index, list_->EntryCount() + 1), entry.path,
                           entry.section);
    }
    if (entries.size() == 1) {
        list_->SelectEntry(std::min(entries.first().index, list_->EntryCount()));
    }
}

// The entries out again: each where it was put back, or where it has gone since.
void RingtoneEditor::takeEntries(const QList<RemovedEntry>& entries) {
    QStringList all;
    for (const RemovedEntry& entry : entries) {
        all << entry.path;
    }
    QStringList listed = list_->entries();
    all.sort();
    listed.sort();
    if (all == listed) {
        list_->ClearEntries();
        return;
    }
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const QStringList& now = list_->entries();
        int index = it->index;
        if (index > now.size() || now[index - 1] != it->path) {
            index = static_cast<int>(now.indexOf(it->path)) + 1;
        }
        if (index > 0) {
            list_->RemoveEntry(index);
        }
    }
}

namespace {

bool changesList(const QUndoCommand* step) {
    return dynamic_cast<const EntryRemoval*>(step) != nullptr ||
           dynamic_cast<const EntryMove*>(step) != nullptr;
}

}  // namespace

bool RingtoneEditor::undoChangesList() const {
    return changesList(history_.command(history_.index() - 1));
}

bool RingtoneEditor::redoChangesList() const {
    return changesList(history_.command(history_.index()));
}

void RingtoneEditor::swapEntries(int first, int second) {
    const int count = list_->EntryCount();
    if (first == second || first < 1 || second < 1 || first > count || second > count) {
        return;
    }
    swapInList(first, second);
    history_.push(new EntryMove(this, first, second, listDrag_));
}

void RingtoneEditor::swapInList(int first, int second) {
    const int low = std::min(first, second);
    const int high = std::max(first, second);
    list_->MoveEntry(low, high);
    if (high - low > 1) {
        list_->MoveEntry(high - 1, low);
    }
    list_->SelectEntry(second);
}

bool RingtoneEditor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (group_->isWaveform(watched)) {
        // The moves from a press of the band to its release are one step, and so are
        // those of a key held down (its repeats); the release itself may still move it.
        const auto* key = type == QEvent::KeyPress || type == QEvent::KeyRelease
                              ? static_cast<QKeyEvent*>(event)
                              : nullptr;
        if (type == QEvent::MouseButtonPress ||
            (key && type == QEvent::KeyPress && !key->isAutoRepeat())) {
            drag_ = ++drags_;
        } else if ((type == QEvent::MouseButtonRelease ||
                    (key && type == QEvent::KeyRelease && !key->isAutoRepeat())) &&
                   drag_ != 0) {
            QMetaObject::invokeMethod(
                this,
                [this, drag = drag_] {
                    if (drag_ == drag) {
                        drag_ = 0;
                    }
                },
                Qt::QueuedConnection);
        }
    } else if (type == QEvent::ShortcutOverride && undoOrRedoKey(static_cast<QKeyEvent*>(event))) {
        // In the section's fields Undo and Redo are the history's, not the typing's:
        // left unaccepted, the keys go to the window's actions.
        return true;
    } else if (type == QEvent::KeyPress) {
        drag_ = 0;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pelloran
