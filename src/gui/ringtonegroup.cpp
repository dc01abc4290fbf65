// SPDX-License-Identifier: GPL-3.0-or-later
// The "Ringtone" group's controls: the waveform and the section's fields.
#include "gui/ringtonegroup.h"

#include "convert/results/outputformat.h"
#include "convert/run/songtime.h"
#include "gui/sectionplayer.h"
#include "gui/waveformview.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelloran {

namespace {

// Seconds shown as m:ss.s; typed as seconds ("75.5") or m:ss ("1:15.5").
class SongTimeSpinBox : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    // The box shows its value in the same notation its parser reads back, so a shown time can be
    // typed again as it stands.
    QString textFromValue(double value) const override { return formatSongTime(value); }
    // Text that does not parse keeps the current value rather than turning into zero or the
    // minimum.
    double valueFromText(const QString& text) const override {
        return parseSongTime(text).value_or(value());
    }
    // A parsed time past maximum() is Intermediate, not Invalid, so the user can keep editing it;
    // fixup then caps it. Text that does not parse is Intermediate only while it holds nothing but
    // digits, colons, dots and spaces.
    QValidator::State validate(QString& text, int&) const override {
        if (const std::optional<double> seconds = parseSongTime(text)) {
            return *seconds <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
        }
        // Partial input on its way to a time ("1:", "", ".").
        static const QRegularExpression partial(QStringLiteral(R"(^\s*[\d:.]*\s*$)"));
        // For example "1:" or "." is Intermediate, while "1a" is Invalid and the keystroke is
        // refused.
        return partial.match(text).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
    }
    // Caps a time typed past the maximum at the maximum (with a maximum of 200, "300" becomes the
    // text for 200); text that does not parse is left as it is.
    void fixup(QString& text) const override {
        if (const std::optional<double> seconds = parseSongTime(text)) {
            text = formatSongTime(std::min(*seconds, maximum()));
        }
    }
};

// Shared setup for the four section fields; it reparents the box to `parent`. Without keyboard
// tracking, valueChanged fires on Enter, focus loss or a step, not on each keystroke, so a
// half-typed "1:" never moves the section.
QDoubleSpinBox* secondsBox(QDoubleSpinBox* box, QWidget* parent) {
    box->setParent(parent);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setKeyboardTracking(false);
    box->setAccelerated(true);
    return box;
}

// A plain number with an " s" suffix, unlike the start box, which reads and writes m:ss.
QDoubleSpinBox* plainSecondsBox(QWidget* parent) {
    QDoubleSpinBox* box = secondsBox(new QDoubleSpinBox, parent);
    box->setSuffix(QStringLiteral(" s"));
    return box;
}

}  // namespace

// Only the start box is a SongTimeSpinBox; length and fades are plain seconds boxes.
RingtoneGroup::RingtoneGroup(QWidget* parent)
    : QGroupBox(tr("Ringtone"), parent),
      view_(new WaveformView(this)),
      startBox_(secondsBox(new SongTimeSpinBox, this)),
      lengthBox_(plainSecondsBox(this)),
      fadeInBox_(plainSecondsBox(this)),
      fadeOutBox_(plainSecondsBox(this)),
      playButton_(new QPushButton(tr("Play"), this)),
      bestPartButton_(new QPushButton(tr("Best Part"), this)),
      useForAllButton_(new QPushButton(tr("Use For All"), this)),
      statusLine_(new QLabel(this)),
      wholeSongsLabel_(new QLabel(tr("Whole songs will be converted"), this)),
      phoneBox_(new QComboBox(this)),
      soundBox_(new QComboBox(this)) {
    // The waveform's accessible name is the section it shows, and "Play" reads "Stop"
    // while playing: these two are also known by object names that stay.
    view_->setObjectName(QStringLiteral("waveform"));
    playButton_->setObjectName(QStringLiteral("playButton"));
    startBox_->setObjectName(QStringLiteral("startBox"));
    lengthBox_->setObjectName(QStringLiteral("lengthBox"));
    fadeInBox_->setObjectName(QStringLiteral("fadeInBox"));
    fadeOutBox_->setObjectName(QStringLiteral("fadeOutBox"));
    startBox_->setToolTip(tr("Where the ringtone starts in the song (seconds, or m:ss)"));
    // These ranges are set again by every showSection, which also bounds the start by the song.
    lengthBox_->setRange(0, maximumLength_);
    fadeInBox_->setRange(0, maximumLength_);
    fadeOutBox_->setRange(0, maximumLength_);

    auto* fields = new QGridLayout;
    // Each label sits in an even column with its box to its right; as the box's buddy, the label's
    // shortcut focuses the box, and the accessible name is the caption without its colon ("Start:"
    // gives "Start").
    const auto addField = [&](int row, int column, const QString& text, QDoubleSpinBox* box) {
        auto* label = new QLabel(text, this);
        label->setBuddy(box);
        box->setAccessibleName(QString(text).remove(QLatin1Char(':')));
        fields->addWidget(label, row, column * 2);
        fields->addWidget(box, row, column * 2 + 1);
    };
    addField(0, 0, tr("Start:"), startBox_);
    addField(0, 1, tr("Length:"), lengthBox_);
    addField(1, 0, tr("Fade in:"), fadeInBox_);
    addField(1, 1, tr("Fade out:"), fadeOutBox_);
    // Only the box columns (1 and 3) stretch, so the labels keep their natural width.
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);

    // What the results are for: the phone (by its format) and the kind of sound.
    phoneBox_->setObjectName(QStringLiteral("phoneBox"));
    soundBox_->setObjectName(QStringLiteral("soundBox"));
    // format() turns the current index back into an OutputFormat by a plain cast, so the items
    // must be added in exactly this order.
    for (const OutputFormat format : {OutputFormat::M4r, OutputFormat::Ogg, OutputFormat::Mp3}) {
        phoneBox_->addItem(formatCaption(format));
    }
    // soundKind() casts the index the same way, so this order has to match SoundKind's values.
    for (const SoundKind kind : {SoundKind::Ringtone, SoundKind::Notification, SoundKind::Alarm}) {
        soundBox_->addItem(kindName(kind));
    }
    phoneBox_->setToolTip(tr("The phone the results are made for, by their format"));
    soundBox_->setToolTip(
        tr("What the results are on the phone: a ringtone, a notification (5 seconds) or an "
           "alarm (60 seconds)"));
    auto* purpose = new QHBoxLayout;
    // Same as addField, in one row: each combo box gets stretch 1, so the two share the spare
    // width.
    const auto addChoice = [&](const QString& text, QComboBox* box) {
        auto* label = new QLabel(text, this);
        label->setBuddy(box);
        box->setAccessibleName(QString(text).remove(QLatin1Char(':')));
        purpose->addWidget(label);
        purpose->addWidget(box, 1);
    };
    addChoice(tr("Phone:"), phoneBox_);
    addChoice(tr("Sound:"), soundBox_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(playButton_);
    buttons->addWidget(bestPartButton_);
    buttons->addWidget(useForAllButton_);

    // Hidden, the line keeps its room: the waveform does not jump.
    QSizePolicy keepRoom = wholeSongsLabel_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    wholeSongsLabel_->setSizePolicy(keepRoom);
    wholeSongsLabel_->hide();

    auto* layout = new QVBoxLayout(this);
    // Stretch 1 gives the waveform all the height the other rows do not need.
    layout->addWidget(view_, 1);
    layout->addWidget(wholeSongsLabel_);
    layout->addLayout(fields);
    layout->addLayout(purpose);
    layout->addLayout(buttons);
    // Room for two lines, so that the waveform keeps its size whatever is said.
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setWordWrap(true);
    statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    statusLine_->setMinimumHeight(2 * statusLine_->fontMetrics().height());
    layout->addWidget(statusLine_);

    // These three go straight to fieldEdited; the length box is connected apart because its value
    // must also be remembered.
    for (QDoubleSpinBox* box : {startBox_, fadeInBox_, fadeOutBox_}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, &RingtoneGroup::fieldEdited);
    }
    // The typed length is kept before the view clamps it, so a later start that leaves more room
    // can give it back.
    connect(lengthBox_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        wantedLength_ = value;
        fieldEdited();
    });
    // A band dragged in the view updates the fields through bandMoved, without being written back
    // into the view.
    connect(view_, &WaveformView::sectionChanged, this, &RingtoneGroup::bandMoved);
    // A click beside the band is passed on only when the Play button could play too: a waveform,
    // no analysis and a sound output.
    connect(view_, &WaveformView::playFromRequested, this, [this](double seconds) {
        if (playbackAvailable_ && view_->hasWaveform() && !analysing_) {
            Q_EMIT playFromRequested(seconds);
        }
    });
    connect(playButton_, &QPushButton::clicked, this, &RingtoneGroup::playPressed);
    connect(bestPartButton_, &QPushButton::clicked, this, &RingtoneGroup::bestPartRequested);
    connect(useForAllButton_, &QPushButton::clicked, this, &RingtoneGroup::useForAllRequested);
    // activated fires only on a user's choice, not on setCurrentIndex, which is why setFormat and
    // setSoundKind emit nothing.
    connect(phoneBox_, &QComboBox::activated, this,
            [this](int index) { Q_EMIT formatChosen(OutputFormat(index)); });
    connect(soundBox_, &QComboBox::activated, this,
            [this](int index) { Q_EMIT soundKindChosen(SoundKind(index)); });

    // At first there is no waveform, so the fields come up blank and disabled.
    showSection(view_->section());
    updateState();
}

OutputFormat RingtoneGroup::format() const {
    return OutputFormat(phoneBox_->currentIndex());
}

void RingtoneGroup::setFormat(OutputFormat format) {
    phoneBox_->setCurrentIndex(int(format));
}

SoundKind RingtoneGroup::soundKind() const {
    return SoundKind(soundBox_->currentIndex());
}

void RingtoneGroup::setSoundKind(SoundKind kind) {
    soundBox_->setCurrentIndex(int(kind));
}

void RingtoneGroup::setUseForAllEnabled(bool enabled) {
    useForAllButton_->setEnabled(enabled);
}

// Chains each pair of neighbours with setTabOrder: `previous` to the waveform, then down to "Use
// For All", ten calls for eleven widgets.
void RingtoneGroup::followInTabOrder(QWidget* previous) {
    const QList<QWidget*> order = {previous,    view_,           startBox_,       lengthBox_,
                                   fadeInBox_,  fadeOutBox_,     phoneBox_,       soundBox_,
                                   playButton_, bestPartButton_, useForAllButton_};
    for (int i = 0; i + 1 < order.size(); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
}

// The filter is also installed on the line edit inside each spin box, so it sees the events
// delivered to the text field itself.
void RingtoneGroup::watchSectionInput(QObject* filter) {
    view_->installEventFilter(filter);
    for (QDoubleSpinBox* field : {startBox_, lengthBox_, fadeInBox_, fadeOutBox_}) {
        field->installEventFilter(filter);
        if (auto* edit = field->findChild<QLineEdit*>()) {
            edit->installEventFilter(filter);
        }
    }
}

bool RingtoneGroup::isWaveform(const QObject* object) const {
    return object == view_;
}

void RingtoneGroup::setSectionUsed(bool used) {
    view_->setBandActive(used);
    wholeSongsLabel_->setVisible(!used);
}

bool RingtoneGroup::isSectionUsed() const {
    return view_->isBandActive();
}

// Zero without a waveform; showSection then gives the start box the range 0 to 0.
double RingtoneGroup::songSeconds() const {
    return view_->hasWaveform() ? view_->waveform().seconds : 0;
}

bool RingtoneGroup::hasWaveform() const {
    return view_->hasWaveform();
}

// Keeps the view's current section; the view then fits it to the new song.
void RingtoneGroup::setWaveform(const SongWaveform& waveform) {
    setWaveform(waveform, view_->section());
}

void RingtoneGroup::setWaveform(const SongWaveform& waveform, const SectionRequest& section) {
    // A new song drops the last announcement and the highlighted suggestion before the view shows
    // it.
    analysing_ = false;
    wantedLength_ = section.length.value_or(maximumLength_);
    clearAnnouncement();
    view_->setWaveform(waveform, section);
    showSection(view_->section());
    updateState();
}

// The fields show what the view kept after clamping, not the section passed in; wantedLength_
// follows the request's length, or the maximum when it has none.
void RingtoneGroup::setSection(const SectionRequest& section) {
    wantedLength_ = section.length.value_or(maximumLength_);
    view_->setSection(section);
    showSection(view_->section());
}

SectionRequest RingtoneGroup::section() const {
    return view_->section();
}

void RingtoneGroup::clear() {
    analysing_ = false;
    clearAnnouncement();
    view_->clear();
    showSection(view_->section());
    updateState();
}

void RingtoneGroup::showProblem(const QString& text) {
    analysing_ = false;
    clearAnnouncement();
    view_->showProblem(text);
    showSection(view_->section());
    updateState();
}

void RingtoneGroup::setAnalysing(bool analysing) {
    analysing_ = analysing;
    view_->setAnalysing(analysing);
    showSection(view_->section());
    updateState();
}

// Once the finished waveform is in, late progress reports are ignored.
void RingtoneGroup::setAnalysisProgress(const QVector<float>& peaks,
                                        std::optional<double> fraction) {
    if (view_->hasWaveform()) {
        return;
    }
    const bool was = analysing_;
    analysing_ = true;
    view_->showProgress(peaks, fraction);
    // Only the report that turns analysing on refreshes the fields and buttons; later ones just
    // redraw the view.
    if (!was) {
        showSection(view_->section());
        updateState();
    }
}

// The wanted length is left as it is; only the ranges and the view's section follow the new
// maximum.
void RingtoneGroup::setMaximumLength(double seconds) {
    maximumLength_ = seconds;
    view_->setMaximumLength(seconds);
    showSection(view_->section());
}

void RingtoneGroup::setPlaybackAvailable(bool available, const QString& reason) {
    playbackAvailable_ = available;
    playbackUnavailableReason_ = reason;
    updateState();
}

void RingtoneGroup::setPlaying(bool playing) {
    playing_ = playing;
    if (!playing) {
        // A stopped player leaves no playhead behind in the waveform.
        view_->setPlayhead(std::nullopt);
    }
    updateState();
}

// The old player's connections to this group and to the view (the playhead lambda uses the view as
// its context) are removed before another is taken.
void RingtoneGroup::setPlayer(SectionPlayer* player) {
    if (player_) {
        player_->disconnect(this);
        player_->disconnect(view_);
    }
    player_ = player;
    // Without a player, playback counts as available and nothing as playing.
    if (!player) {
        setPlaybackAvailable(true);
        setPlaying(false);
        return;
    }
    connect(player, &SectionPlayer::playingChanged, this, &RingtoneGroup::setPlaying);
    connect(player, &SectionPlayer::positionChanged, view_,
            [this](double seconds) { view_->setPlayhead(seconds); });
    // Forgetting a destroyed player keeps playPressed from calling stop() on it.
    connect(player, &QObject::destroyed, this, [this] { player_ = nullptr; });
    // Set before setPlaybackAvailable, whose updateState reads it for the button's caption.
    playing_ = player->isPlaying();
    setPlaybackAvailable(player->available(), player->unavailableReason());
}

// Builds the request from the boxes, but takes the length from wantedLength_ rather than from the
// box, which may show a shortened length; the view clamps the request, and that clamped section is
// what the fields show and the signal carries.
void RingtoneGroup::fieldEdited() {
    SectionRequest wanted;
    wanted.start = startBox_->value();
    wanted.length = wantedLength_;
    wanted.fadeIn = fadeInBox_->value();
    wanted.fadeOut = fadeOutBox_->value();
    view_->setSection(wanted);
    const SectionRequest shown = view_->section();
    showSection(shown);
    clearAnnouncement();
    Q_EMIT sectionEdited(shown);
}

void RingtoneGroup::bandMoved(const SectionRequest& section) {
    // The band's own length becomes the wanted length, so a length set by dragging is the one
    // given back later.
    wantedLength_ = section.length.value_or(maximumLength_);
    showSection(section);
    clearAnnouncement();
    Q_EMIT sectionEdited(section);
}

void RingtoneGroup::showSection(const SectionRequest& section) {
    // Without the blockers, setting ranges and values here would emit valueChanged, run
    // fieldEdited and send a sectionEdited the user never made.
    const QSignalBlocker blockStart(startBox_);
    const QSignalBlocker blockLength(lengthBox_);
    const QSignalBlocker blockFadeIn(fadeInBox_);
    const QSignalBlocker blockFadeOut(fadeOutBox_);
    const double song = songSeconds();
    // Resetting every minimum to 0 also undoes the -1 left by an earlier blank display before real
    // values are set.
    startBox_->setRange(0, song > 0 ? song : 0);
    lengthBox_->setRange(0, maximumLength_);
    fadeInBox_->setRange(0, maximumLength_);
    fadeOutBox_->setRange(0, maximumLength_);
    // Without a song (none selected, or its analysis failed) the greyed fields show
    // nothing rather than figures of no song: each holds a value under its range,
    // which a spin box shows as its blank "special value". The section is kept all
    // the same, in the view.
    const bool shown = view_->hasWaveform() || analysing_;
    for (QDoubleSpinBox* box : {startBox_, lengthBox_, fadeInBox_, fadeOutBox_}) {
        box->setSpecialValueText(shown ? QString() : QStringLiteral(" "));
        if (!shown) {
            box->setMinimum(-1);
            box->setValue(-1);
        }
    }
    if (shown) {
        startBox_->setValue(section.start);
        lengthBox_->setValue(section.length.value_or(0));
        fadeInBox_->setValue(section.fadeIn);
        fadeOutBox_->setValue(section.fadeOut);
    }
}

// While playing, "Stop" stops the player if there is one and still emits stopRequested for any
// other listener.
void RingtoneGroup::playPressed() {
    if (playing_) {
        if (player_) {
            player_->stop();
        }
        Q_EMIT stopRequested();
        return;
    }
    // Otherwise the receiver is asked to play the view's current section; nothing is started here.
    Q_EMIT playRequested(section());
}

void RingtoneGroup::updateState() {
    // The fields and "Best Part" need a finished waveform and no analysis running.
    const bool ready = view_->hasWaveform() && !analysing_;
    for (QWidget* w : {static_cast<QWidget*>(startBox_), static_cast<QWidget*>(lengthBox_),
                       static_cast<QWidget*>(fadeInBox_), static_cast<QWidget*>(fadeOutBox_),
                       static_cast<QWidget*>(bestPartButton_)}) {
        w->setEnabled(ready);
    }
    playButton_->setText(playing_ ? tr("Stop") : tr("Play"));
    // A playing section can always be stopped.
    playButton_->setEnabled(playing_ || (ready && playbackAvailable_));
    // The tool tip gives the reason only when playback is unavailable; that reason can be empty.
    playButton_->setToolTip(playbackAvailable_ ? tr("Play the section as the ringtone will sound")
                                               : playbackUnavailableReason_);
    updateStatusLine();
}

void RingtoneGroup::setSuggestions(const QVector<double>& starts) {
    // The view's current highlighted suggestion is kept with the new starts.
    view_->setSuggestions(starts, view_->currentSuggestion());
}

void RingtoneGroup::showSuggestion(int index, int count) {
    // The view keeps the starts it has and only the highlighted index changes; the tool tip counts
    // from 1.
    view_->setSuggestions(view_->suggestions(), index);
    bestPartButton_->setToolTip(tr("Suggestion %1 of %2").arg(index + 1).arg(count));
}

void RingtoneGroup::announce(const QString& text) {
    // Whatever else is said, Best Part's tool tip no longer says what it did last.
    bestPartButton_->setToolTip(QString());
    announcement_ = text;
    // Emptied first, so that the same words said again are a change too.
    statusLine_->clear();
    updateStatusLine();
    // A screen reader reads out the new description of the control with the focus.
    for (QPushButton* button : {bestPartButton_, useForAllButton_}) {
        button->setAccessibleDescription(QString());
        if (button->hasFocus()) {
            button->setAccessibleDescription(text);
        }
    }
}

void RingtoneGroup::clearAnnouncement() {
    // The suggestion shown is no longer the section. (Without a tool tip, the
    // button's description is empty again too.)
    bestPartButton_->setToolTip(QString());
    // The tool tip and the highlight are dropped on every call; the rest runs only while something
    // is announced.
    view_->setSuggestions(view_->suggestions(), -1);
    if (announcement_.isEmpty()) {
        return;
    }
    announcement_.clear();
    for (QPushButton* button : {bestPartButton_, useForAllButton_}) {
        button->setAccessibleDescription(QString());
    }
    updateStatusLine();
}

// What was last done, and why "Play" cannot be used: a disabled button takes no
// focus, and its tool tip shows to no one.
void RingtoneGroup::updateStatusLine() {
    // At most two lines, the announcement before the playback reason, matching the label's minimum
    // height.
    QStringList lines;
    if (!announcement_.isEmpty()) {
        lines << announcement_;
    }
    if (!playbackAvailable_ && !playbackUnavailableReason_.isEmpty()) {
        lines << playbackUnavailableReason_;
    }
    statusLine_->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace pelloran
