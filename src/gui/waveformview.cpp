// SPDX-License-Identifier: GPL-3.0-or-later
// The song's waveform with the ringtone's section as a band over it.
#include "gui/waveformview.h"

#include "convert/run/songtime.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

// How close (in pixels) to an edge of the band a press grabs that edge.
constexpr int kEdgeGrip = 4;

// The numbers on the marks of the suggestions: small and bold.
QFont markFont(QFont font) {
    // Four fifths of the widget's point size, never below 6 points. This also covers a font sized
    // in pixels, whose pointSizeF() is -1.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.8));
    font.setBold(true);
    return font;
}

// A song's length to the second: "3:02", from an hour on "1:02:03".
QString wholeSongTime(double seconds) {
    // Rounds to the nearest whole second, with negative times taken as 0. For example, 182.4 s
    // gives 182, which is "3:02", and 3723 s gives 1 h 2 min 3 s, which is "1:02:03".
    const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    const long long hours = whole / 3600;
    const long long minutes = (whole / 60) % 60;
    const long long secs = whole % 60;
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secs, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}

// The view as screen readers know it: its spoken text is its name, and its value
// (which, while the song is analysed, says how far that has got).
class WaveformViewAccessible : public QAccessibleWidget {
public:
    explicit WaveformViewAccessible(WaveformView* view)
        : QAccessibleWidget(view, QAccessible::Graphic) {}

    WaveformView* view() const { return static_cast<WaveformView*>(widget()); }

    // The name is always spokenText(). Without a waveform the value is message() instead, which
    // can carry the percentage that spokenText() leaves out.
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return view()->spokenText();
            case QAccessible::Value:
                return view()->hasWaveform() ? view()->spokenText() : view()->message();
            default:
                return QAccessibleWidget::text(t);
        }
    }
};

// Returns nullptr for every other class, so Qt builds their accessible interfaces as usual.
QAccessibleInterface* waveformViewFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(WaveformView::staticMetaObject.className())) {
        return new WaveformViewAccessible(static_cast<WaveformView*>(object));
    }
    return nullptr;
}

}  // namespace

WaveformView::WaveformView(QWidget* parent)
    : QWidget(parent),
      scrollBar_(new QScrollBar(Qt::Horizontal, this)),
      fitButton_(new QToolButton(this)) {
    // A function-local static runs the installation once per process, however many views are made.
    static const bool installed = [] {
        QAccessible::installFactory(waveformViewFactory);
        return true;
    }();
    Q_UNUSED(installed)
    setMouseTracking(true);
    // paintEvent() fills the whole widget itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleDescription(
        tr("The song's waveform; the shaded band is the part that becomes the ringtone. Left "
           "and Right move it, with Shift by a second; Shift+Alt with them changes its length; "
           "plus and minus zoom, 0 shows the whole song"));
    // Both are for the mouse: the keys scroll with the band and "0" fits.
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setAccessibleName(tr("Position in the song"));
    scrollBar_->hide();
    fitButton_->setFocusPolicy(Qt::NoFocus);
    fitButton_->setText(tr("Fit"));
    fitButton_->setToolTip(tr("Show the whole song (0); zoom with Ctrl+wheel or + and -"));
    fitButton_->setAutoRaise(true);
    fitButton_->hide();
    connect(fitButton_, &QToolButton::clicked, this, &WaveformView::fitSong);
    // The bar's value is in pixels, so for example value 300 at 50 pixels a second puts viewStart_
    // at 6 s. scrolling_ ignores the values that updateScrollBar() sets itself; otherwise those
    // values would move the view back to a rounded pixel.
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (!scrolling_ && pixelsPerSecond() > 0) {
            viewStart_ = value / pixelsPerSecond();
            clampView();
            update();
        }
    });
    // spoken_ holds what was last announced, so that tellSpokenText() announces only a change.
    spoken_ = spokenText();
    spokenTimer_.setSingleShot(true);
    // A zero-interval single shot gathers several changes in one pass of the event loop into one
    // announcement.
    spokenTimer_.setInterval(0);
    connect(&spokenTimer_, &QTimer::timeout, this, &WaveformView::tellSpokenText);
    // Only section edits made in the view emit sectionChanged; the other setters call
    // noteSpokenText() themselves.
    connect(this, &WaveformView::sectionChanged, this, &WaveformView::noteSpokenText);
}

QString WaveformView::spokenText() const {
    if (!hasWaveform_) {
        // How far an analysis has got is for the eye: it would be read out at every step.
        return analysing_ && problem_.isEmpty() ? tr("Analysing...") : message();
    }
    // The band's start and end go through formatSongTime, and the song's length through
    // wholeSongTime.
    return tr("Section %1 to %2 of %3")
        .arg(formatSongTime(section_.start), formatSongTime(section_.start + bandLength()),
             wholeSongTime(waveform_.seconds));
}

void WaveformView::noteSpokenText() {
    // Nothing is queued unless an assistive tool is active.
    if (QAccessible::isActive()) {
        spokenTimer_.start();
    }
}

// A screen reader reads the new name of the control that has the focus.
void WaveformView::tellSpokenText() {
    const QString now = spokenText();
    // Nothing is announced when the text has not changed, for example after setMaximumLength()
    // left the section as it was.
    if (now == spoken_) {
        return;
    }
    spoken_ = now;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void WaveformView::setWaveform(const SongWaveform& waveform) {
    // Keeps the current request, clamped to the new song by the overload below.
    setWaveform(waveform, section_);
}

void WaveformView::setWaveform(const SongWaveform& waveform, const SectionRequest& section) {
    waveform_ = waveform;
    // A non-finite length becomes 0 and a negative one 0. With a length of 0, x positions fall
    // back to the plot's left edge, the view does not zoom and the mouse does nothing.
    waveform_.seconds = std::isfinite(waveform.seconds) ? std::max(0.0, waveform.seconds) : 0;
    hasWaveform_ = true;
    analysing_ = false;
    peaksSoFar_.clear();
    analysedFraction_.reset();
    problem_.clear();
    drag_ = Drag::None;
    playhead_.reset();
    suggestions_.clear();
    currentSuggestion_ = -1;
    // A zoom_ of 0 means fitted: the new song is shown whole, from its start.
    zoom_ = 0;
    viewStart_ = 0;
    // Clamped to the new song's length and to maximumLength_ before anything is drawn.
    section_ = clampSection(section, waveform_.seconds, maximumLength_);
    setToolTip(QString());
    scrollBar_->show();
    fitButton_->show();
    // The bar's range depends on hasWaveform_ and zoom_, so it is updated after they are set.
    updateScrollBar();
    update();
    noteSpokenText();
}

void WaveformView::clear() {
    waveform_ = SongWaveform();
    hasWaveform_ = false;
    analysing_ = false;
    peaksSoFar_.clear();
    analysedFraction_.reset();
    problem_.clear();
    drag_ = Drag::None;
    playhead_.reset();
    suggestions_.clear();
    // The same resets as in setWaveform(), but back to the "No song selected" state with the
    // scroll bar and Fit button hidden.
    currentSuggestion_ = -1;
    zoom_ = 0;
    viewStart_ = 0;
    scrollBar_->hide();
    fitButton_->hide();
    setToolTip(QString());
    unsetCursor();
    update();
    noteSpokenText();
}

void WaveformView::showProblem(const QString& text) {
    // clear() empties problem_, so the text is set after it.
    clear();
    problem_ = text;
    // Whole, also when the view is too small for it.
    setToolTip(text);
    noteSpokenText();
}

void WaveformView::setAnalysing(bool analysing) {
    // Starting an analysis clears any earlier problem so that the message shows progress; ending
    // one drops the partial peaks and fraction.
    analysing_ = analysing;
    if (analysing) {
        problem_.clear();
    } else {
        peaksSoFar_.clear();
        analysedFraction_.reset();
    }
    update();
    noteSpokenText();
}

void WaveformView::showProgress(const QVector<float>& peaks, std::optional<double> fraction) {
    // Once a waveform is shown, late progress reports do not replace it.
    if (hasWaveform_) {
        return;
    }
    analysing_ = true;
    problem_.clear();
    peaksSoFar_ = peaks;
    analysedFraction_.reset();
    // A non-finite fraction is dropped, so the message says "Analysing..." with no number. A
    // fraction out of range is clamped, so 1.3 becomes 1.
    if (fraction && std::isfinite(*fraction)) {
        analysedFraction_ = std::clamp(*fraction, 0.0, 1.0);
    }
    update();
    noteSpokenText();
}

QString WaveformView::message() const {
    // Precedence: with a waveform no text, then a problem, then "No song selected", then
    // "Analysing..." with or without a percentage.
    if (hasWaveform_) {
        return {};
    }
    if (!problem_.isEmpty()) {
        return problem_;
    }
    if (!analysing_) {
        return tr("No song selected");
    }
    if (!analysedFraction_) {
        return tr("Analysing...");
    }
    // Whole percents, and never 100 before the analysis has ended.
    const int percent = std::min(99, static_cast<int>(std::floor(*analysedFraction_ * 100)));
    // For example, a fraction of 0.456 gives 45, and a fraction of 1.0 gives 99.
    return tr("Analysing... %1 %").arg(percent);
}

void WaveformView::setSection(const SectionRequest& section) {
    // Without a waveform the song's length is taken as 0.
    section_ = clampSection(section, hasWaveform_ ? waveform_.seconds : 0, maximumLength_);
    // During a drag the view is not scrolled under the pointer; mouseReleaseEvent() brings the
    // band into sight afterwards.
    if (drag_ == Drag::None) {
        ensureBandVisible();
    }
    update();
    noteSpokenText();
}

// The path for the user's own edits, by mouse and keys. Unlike setSection(), it emits
// sectionChanged, and only when the clamped request differs from the current one.
void WaveformView::editSection(SectionRequest next) {
    next = clampSection(next, waveform_.seconds, maximumLength_);
    if (next != section_) {
        section_ = next;
        if (drag_ == Drag::None) {
            ensureBandVisible();
        }
        update();
        Q_EMIT sectionChanged(section_);
    }
}

void WaveformView::setSuggestions(const QVector<double>& starts, int current) {
    suggestions_ = starts;
    // A current index outside the list leaves no mark highlighted.
    currentSuggestion_ = current >= 0 && current < starts.size() ? current : -1;
    update();
}

// Marks are numbered by their place in `starts`, from 1, and only those inside the visible seconds
// are made. The 1e-9 slack keeps a mark that lies exactly on the view's edge. Each box is the
// numeral's width plus 8 pixels, and one text line plus 6 pixels high.
QVector<WaveformView::SuggestionMark> WaveformView::suggestionMarks() const {
    QVector<SuggestionMark> marks;
    if (!hasWaveform_) {
        return marks;
    }
    const QRect plot = plotRect();
    const QFontMetrics metrics(markFont(font()));
    const double from = viewStart_;
    const double to = viewStart_ + visibleSeconds();
    for (int i = 0; i < suggestions_.size(); ++i) {
        const double at = suggestions_[i];
        if (at < from - 1e-9 || at > to + 1e-9) {
            continue;
        }
        const int x = xForSeconds(at);
        // A pennant: a point at the start, the number beside it.
        const int width = metrics.horizontalAdvance(QString::number(i + 1)) + 8;
        marks.append({i + 1, QRect(x, plot.top(), width, metrics.height() + 6)});
    }
    // Sorted from left to right, because `starts` need not be in order.
    std::sort(marks.begin(), marks.end(), [](const SuggestionMark& a, const SuggestionMark& b) {
        return a.rect.left() < b.rect.left();
    });
    return marks;
}

void WaveformView::setPlayhead(std::optional<double> seconds) {
    // A playhead is shown only over a waveform; a non-finite time hides it.
    if (seconds && (!hasWaveform_ || !std::isfinite(*seconds))) {
        seconds.reset();
    }
    if (seconds) {
        seconds = std::clamp(*seconds, 0.0, waveform_.seconds);
    }
    // An unchanged position does not repaint.
    if (seconds == playhead_) {
        return;
    }
    playhead_ = seconds;
    // A zoomed view turns the page as playing goes on past it.
    if (playhead_ && drag_ == Drag::None && !isFit() &&
        (*playhead_ < viewStart_ || *playhead_ > viewStart_ + visibleSeconds())) {
        // The new page starts a tenth of the view, at most one second, before the playhead. For
        // example, in a 20 s view a playhead at 45 s scrolls the view to 43 s.
        scrollTo(*playhead_ - std::min(visibleSeconds() / 10, 1.0));
    }
    update();
}

void WaveformView::setMaximumLength(double seconds) {
    maximumLength_ = seconds;
    // Re-clamps the current section to the new limit, so a band longer than the limit is shortened
    // at once.
    section_ = clampSection(section_, hasWaveform_ ? waveform_.seconds : 0, maximumLength_);
    update();
    noteSpokenText();
}

QRect WaveformView::plotRect() const {
    // The 1-pixel border that paintEvent() draws is left out.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (!hasWaveform_) {
        return inner;
    }
    // Above the ruler and the scroll bar.
    return inner.adjusted(0, 0, 0, -(rulerRect().height() + scrollBar_->sizeHint().height()));
}

QRect WaveformView::rulerRect() const {
    if (!hasWaveform_) {
        return {};
    }
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    // One text line plus 6 pixels, directly above the scroll bar's row.
    const int height = fontMetrics().height() + 6;
    const int bottom = inner.bottom() - scrollBar_->sizeHint().height();
    return QRect(inner.left(), bottom - height + 1, inner.width(), height);
}

double WaveformView::fitSecondsPerPixel() const {
    // These are the seconds per pixel that show the whole song across the plot. For example, 180 s
    // over 600 pixels gives 0.3; the result is 0 without a song.
    const int width = std::max(1, plotRect().width());
    return hasWaveform_ && waveform_.seconds > 0 ? waveform_.seconds / width : 0;
}

double WaveformView::secondsPerPixel() const {
    const double fit = fitSecondsPerPixel();
    // zoom_ counts only while it is finer than fit; 0, or anything at or coarser than fit, shows
    // the whole song.
    return zoom_ > 0 && zoom_ < fit ? zoom_ : fit;
}

bool WaveformView::isFit() const {
    return !(zoom_ > 0 && zoom_ < fitSecondsPerPixel());
}

double WaveformView::pixelsPerSecond() const {
    const double perPixel = secondsPerPixel();
    return perPixel > 0 ? 1.0 / perPixel : 0;
}

double WaveformView::visibleSeconds() const {
    // Never more than the song, so at fit the visible seconds equal the song's length.
    return hasWaveform_ ? std::min(waveform_.seconds, plotRect().width() * secondsPerPixel()) : 0;
}

void WaveformView::clampView() {
    // `last` is the latest start that still fills the view. A fitted view, or a non-finite start,
    // always begins at 0.
    const double last = hasWaveform_ ? std::max(0.0, waveform_.seconds - visibleSeconds()) : 0;
    viewStart_ = isFit() || !std::isfinite(viewStart_) ? 0 : std::clamp(viewStart_, 0.0, last);
}

void WaveformView::setSecondsPerPixel(double seconds) {
    zoomAround(seconds, plotRect().center().x());
}

// Keeps the second under anchorX at the same x. For example, at 0.3 s a pixel with viewStart_ 0,
// an anchor 100 pixels in is at 30 s; zooming to 0.15 gives viewStart_ = 30 - 100 * 0.15 = 15
// before clamping.
void WaveformView::zoomAround(double secondsPerPixel, int anchorX) {
    if (!hasWaveform_ || waveform_.seconds <= 0 || !std::isfinite(secondsPerPixel)) {
        return;
    }
    const double anchor = secondsAtX(anchorX);
    const double offset = (anchorX - plotRect().left()) * 1.0;
    // Never finer than kFinestZoom; a zoom at or beyond fit is stored as 0, which means fitted.
    zoom_ = std::max(kFinestZoom, secondsPerPixel);
    if (zoom_ >= fitSecondsPerPixel()) {
        zoom_ = 0;
    }
    // this-> reaches the method, which the parameter of the same name hides, so the new scale is
    // the one actually in effect.
    viewStart_ = anchor - offset * this->secondsPerPixel();
    clampView();
    updateScrollBar();
    update();
}

// Where zooming in or out keeps the song in place: the playhead while it is in
// sight, else the band while it is, else the middle of the view.
void WaveformView::zoomIn() {
    const double from = viewStart_;
    const double to = viewStart_ + visibleSeconds();
    const double middle = section_.start + bandLength() / 2;
    // Defaults to the middle of the view, unless the playhead or the band's middle is in sight, as
    // checked below.
    double anchor = from + (to - from) / 2;
    if (playhead_ && *playhead_ >= from && *playhead_ <= to) {
        anchor = *playhead_;
    } else if (middle >= from && middle <= to) {
        anchor = middle;
    }
    // Halving the seconds per pixel doubles the magnification.
    zoomAround(secondsPerPixel() / 2, xForSeconds(anchor));
}

void WaveformView::zoomOut() {
    // Zooming out anchors on the middle of the view.
    zoomAround(secondsPerPixel() * 2, xForSeconds(viewStart_ + visibleSeconds() / 2));
}

void WaveformView::fitSong() {
    zoom_ = 0;
    clampView();
    updateScrollBar();
    update();
}

void WaveformView::scrollTo(double seconds) {
    viewStart_ = seconds;
    clampView();
    updateScrollBar();
    update();
}

void WaveformView::updateScrollBar() {
    const bool zoomed = hasWaveform_ && !isFit();
    // scrolling_ stays set while the bar is changed, so that the valueChanged handler leaves
    // viewStart_ alone.
    scrolling_ = true;
    // The range is in pixels: for example, 180 s at 10 pixels a second is 1800 pixels. With a
    // 600-pixel plot the range is 0 to 1200, the page step 600 and the single step 60. At fit the
    // range is 0.
    const int total =
        zoomed ? static_cast<int>(std::ceil(waveform_.seconds * pixelsPerSecond())) : 0;
    const int page = plotRect().width();
    scrollBar_->setRange(0, std::max(0, total - page));
    scrollBar_->setPageStep(std::max(1, page));
    scrollBar_->setSingleStep(std::max(1, page / 10));
    scrollBar_->setValue(zoomed ? static_cast<int>(std::lround(viewStart_ * pixelsPerSecond()))
                                : 0);
    scrollBar_->setEnabled(zoomed);
    fitButton_->setEnabled(zoomed);
    scrolling_ = false;
}

void WaveformView::ensureVisible(double from, double to) {
    // At fit the whole song is in sight already.
    if (isFit()) {
        return;
    }
    const double shown = visibleSeconds();
    // The margin is a tenth of the view, at most one second.
    const double margin = std::min(shown / 10, 1.0);
    // The span cannot fit with a margin on both sides, so only its start is kept in view.
    if (to - from > shown - 2 * margin) {
        // Longer than the view: its start in sight.
        if (from < viewStart_ || from > viewStart_ + shown - margin) {
            scrollTo(from - margin);
        }
        return;
    }
    // For example, in a 20 s view from 0 with a 1 s margin, a span from 25 to 28 s scrolls the
    // view to 28 + 1 - 20 = 9 s.
    if (from < viewStart_) {
        scrollTo(from - margin);
    } else if (to > viewStart_ + shown) {
        scrollTo(to + margin - shown);
    }
}

void WaveformView::ensureBandVisible() {
    ensureVisible(section_.start, section_.start + bandLength());
}

int WaveformView::xForSeconds(double seconds) const {
    const QRect plot = plotRect();
    if (!hasWaveform_ || waveform_.seconds <= 0) {
        return plot.left();
    }
    // The time is clamped to the song. While zoomed, the x can fall outside the plot; drawing
    // there is clipped to the plot.
    const double at = std::clamp(seconds, 0.0, waveform_.seconds);
    return plot.left() + static_cast<int>(std::lround((at - viewStart_) * pixelsPerSecond()));
}

double WaveformView::secondsAtX(int x) const {
    const QRect plot = plotRect();
    if (!hasWaveform_ || plot.width() <= 0) {
        return 0;
    }
    // The inverse of xForSeconds(), clamped to the song; it gives 0 for a plot with no width.
    return std::clamp(viewStart_ + (x - plot.left()) * secondsPerPixel(), 0.0, waveform_.seconds);
}

QRect WaveformView::bandRect() const {
    if (!hasWaveform_) {
        return {};
    }
    const QRect plot = plotRect();
    const int left = xForSeconds(section_.start);
    // The band is at least 1 pixel wide. Its inclusive right edge is one left of the end's x,
    // because QRect counts its right pixel inside.
    const int right = std::max(left + 1, xForSeconds(section_.start + bandLength()));
    return QRect(QPoint(left, plot.top()), QPoint(right - 1, plot.bottom()));
}

QSize WaveformView::minimumSizeHint() const {
    // Room for a waveform over the ruler and the scroll bar.
    return {200, 48 + fontMetrics().height() + 6 + scrollBar_->sizeHint().height()};
}

QSize WaveformView::sizeHint() const {
    return {400, 90};
}

void WaveformView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int barHeight = scrollBar_->sizeHint().height();
    // The Fit button sits at the right of the bottom row, at least as wide as the bar is tall, and
    // the bar fills the rest. The plot's width changes with the size, so the view is re-clamped
    // and the bar's ranges recomputed.
    const int buttonWidth = std::max(fitButton_->sizeHint().width(), barHeight);
    fitButton_->setGeometry(inner.right() - buttonWidth + 1, inner.bottom() - barHeight + 1,
                            buttonWidth, barHeight);
    scrollBar_->setGeometry(inner.left(), inner.bottom() - barHeight + 1,
                            inner.width() - buttonWidth, barHeight);
    clampView();
    updateScrollBar();
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Background and border, then either the progress and message, or the band, waveform, playhead
    // and marks clipped to the plot; the ruler and focus frame are drawn outside the clip.
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect plot = plotRect();
    if (!hasWaveform_) {
        if (analysing_ && !peaksSoFar_.isEmpty()) {
            // The song decoded so far, over its share of the width.
            QRect soFar = plot;
            if (analysedFraction_) {
                // With a known fraction, the partial waveform covers that share of the width;
                // without one it spans the whole plot.
                soFar.setWidth(static_cast<int>(std::lround(*analysedFraction_ * plot.width())));
            }
            if (soFar.width() > 0) {
                // The seconds decoded so far are the peak count divided by the peak rate. For
                // example, 400 peaks at 20 a second is 20 s, which over 200 pixels is 0.1 s a
                // column.
                const double seconds = double(peaksSoFar_.size()) / waveform_.peaksPerSecond;
                paintWave(painter, soFar, peaksSoFar_, {}, 0, seconds / soFar.width(), false);
            }
        }
        paintMessage(painter, plot);
        paintFocus(painter);
        return;
    }
    painter.save();
    painter.setClipRect(plot);
    // The tinted fill goes under the waveform only for an active band; an inactive band gets its
    // grey fill in paintBand(), over the waveform.
    if (bandActive_) {
        paintBandFill(painter);
    }
    paintWave(painter, plot, waveform_.peaks, waveform_.rms, viewStart_, secondsPerPixel(), true);
    paintBand(painter, plot);
    if (playhead_) {
        const int x = xForSeconds(*playhead_);
        painter.setPen(QPen(QColor(226, 60, 40), 2));
        painter.drawLine(x, plot.top(), x, plot.bottom());
    }
    paintSuggestionMarks(painter);
    painter.restore();
    paintRuler(painter);
    paintFocus(painter);
}

void WaveformView::paintFocus(QPainter& painter) const {
    if (!hasFocus()) {
        return;
    }
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // Inside the plot when a waveform is shown, else inset in the whole widget.
    option.rect = hasWaveform_ ? plotRect().adjusted(1, 1, -1, -1) : rect().adjusted(2, 2, -2, -2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

QRect WaveformView::messageRect() const {
    // One average character's width of margin on each side.
    const int margin = fontMetrics().averageCharWidth();
    return plotRect().adjusted(margin, 2, -margin, -2);
}

QStringList WaveformView::messageLines() const {
    const QString text = message();
    QStringList lines;
    if (text.isEmpty()) {
        return lines;
    }
    // Long words (paths) are broken where they must be, so nothing is cut off.
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // At least 1 pixel, so that lines are still laid out in a view with no room.
    const qreal width = std::max(1, messageRect().width());
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Lines are cut from the text as they wrap; the spaces they keep at the wrap are trimmed
        // when drawn.
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

void WaveformView::paintMessage(QPainter& painter, const QRect&) const {
    const QStringList lines = messageLines();
    const QFontMetrics metrics(font());
    const QRect area = messageRect();
    const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
    // Centred, or from the top when it is taller than the room (the tool tip and
    // the screen reader have it whole).
    int y = area.top() + std::max(0, (area.height() - height) / 2);
    // Only when a partial waveform is drawn behind; setAnalysing(false) and clear() empty
    // peaksSoFar_, so no patch remains after an analysis.
    if (!peaksSoFar_.isEmpty()) {
        // Over the waveform so far: on a patch of the background, to stay readable.
        int widest = 0;
        for (const QString& line : lines) {
            widest = std::max(widest, metrics.horizontalAdvance(line.trimmed()));
        }
        // The patch is as wide as the widest line plus one character on each side, and 6 pixels
        // taller than the text, centred on it.
        QRect patch(0, 0, widest + 2 * metrics.averageCharWidth(), height + 6);
        patch.moveCenter(QPoint(area.center().x(), y + height / 2));
        painter.fillRect(patch, palette().base());
    }
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    for (const QString& line : lines) {
        painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()),
                         Qt::AlignHCenter | Qt::AlignVCenter, line.trimmed());
        y += metrics.lineSpacing();
    }
}

// Each pixel column shows the stretch of song it covers: its highest peak in a light
// tone, its loudness (RMS) over it in a strong one. Inside the band both take the
// band's colour, so the band stands out over any waveform.
void WaveformView::paintWave(QPainter& painter, const QRect& area, const QVector<float>& peaks,
                             const QVector<float>& rms, double firstSecond, double secondsPerColumn,
                             bool withBand) const {
    const qsizetype count = peaks.size();
    if (count == 0 || area.width() <= 0 || secondsPerColumn <= 0) {
        return;
    }
    // A rate that is not positive falls back to 20, so the index arithmetic below has a rate to
    // use.
    const double rate = waveform_.peaksPerSecond > 0 ? waveform_.peaksPerSecond : 20;
    const double middle = area.top() + area.height() / 2.0;
    // One pixel less than half the height keeps a full peak inside the area.
    const double half = area.height() / 2.0 - 1;
    const int mid = static_cast<int>(std::lround(middle));
    const QColor text = palette().color(QPalette::Text);
    const QColor mark = bandActive_ ? palette().color(QPalette::Highlight)
                                    : palette().color(QPalette::Disabled, QPalette::Text);
    const auto tone = [](QColor colour, int alpha) {
        colour.setAlpha(alpha);
        return colour;
    };
    const QColor peakOut = tone(text, 90);
    const QColor rmsOut = tone(text, 200);
    const QColor peakIn = tone(mark, bandActive_ ? 130 : 90);
    const QColor rmsIn = tone(mark, 255);
    // RMS is drawn only when there is one value per peak; otherwise the columns show peaks alone.
    const bool hasRms = rms.size() == count;
    const double bandFrom = section_.start;
    const double bandTo = section_.start + bandLength();
    for (int column = 0; column < area.width(); ++column) {
        const double from = firstSecond + column * secondsPerColumn;
        const double to = from + secondsPerColumn;
        // A column covers peaks from floor(from * rate) to ceil(to * rate). For example, at rate
        // 20 a 0.3 s column from 6.0 s takes peaks 120 to 125. The loop stops at the first column
        // past the last peak.
        auto first = static_cast<qsizetype>(std::floor(from * rate));
        if (first >= count) {
            break;
        }
        auto last = static_cast<qsizetype>(std::ceil(to * rate));
        first = std::clamp<qsizetype>(first, 0, count - 1);
        // At least one peak per column, so a column narrower than one peak step still shows the
        // peak under it.
        last = std::clamp<qsizetype>(last, first + 1, count);
        float peak = 0;
        double squares = 0;
        for (qsizetype i = first; i < last; ++i) {
            peak = std::max(peak, std::clamp(peaks[i], 0.0f, 1.0f));
            if (hasRms) {
                const double r = std::clamp(rms[i], 0.0f, 1.0f);
                squares += r * r;
            }
        }
        // A column is in the band when its stretch of time overlaps the band's at all.
        const bool inBand = withBand && to > bandFrom && from < bandTo;
        const int x = area.left() + column;
        const int reach = std::max(0, static_cast<int>(std::lround(peak * half)));
        painter.setPen(inBand ? peakIn : peakOut);
        painter.drawLine(x, mid - reach, x, mid + reach);
        if (hasRms) {
            // The column's loudness is the root of the mean of the squared step values. For
            // example, 0.3 and 0.4 give sqrt((0.09 + 0.16) / 2), about 0.354. It is drawn over the
            // peak line in the stronger tone.
            const double loud = std::sqrt(squares / double(last - first));
            const int body = std::max(0, static_cast<int>(std::lround(loud * half)));
            painter.setPen(inBand ? rmsIn : rmsOut);
            painter.drawLine(x, mid - body, x, mid + body);
        }
    }
}

void WaveformView::setBandActive(bool active) {
    // Only a change repaints.
    if (bandActive_ != active) {
        bandActive_ = active;
        update();
    }
}

void WaveformView::paintBandFill(QPainter& painter) const {
    QColor fill = palette().color(QPalette::Highlight);
    // A faint tint, under the waveform, marks the active band.
    fill.setAlpha(45);
    painter.fillRect(bandRect(), fill);
}

void WaveformView::paintBand(QPainter& painter, const QRect& plot) const {
    const QRect band = bandRect();
    // An inactive band (whole songs are converted) in the greys of a disabled control.
    const QColor colour = bandActive_ ? palette().color(QPalette::Highlight)
                                      : palette().color(QPalette::Disabled, QPalette::Text);
    if (!bandActive_) {
        QColor fill = colour;
        fill.setAlpha(40);
        painter.fillRect(band, fill);
    }
    // The fades as ramps from the bottom of the band to its top; what they take away
    // of the sound is dimmed above them.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double left = band.left();
    const double right = band.right() + 1;
    // The fade-in's end is clamped into the band. With no fade-in it equals the left edge, and no
    // ramp is drawn.
    const double fadeInEnd = std::min<double>(right, xForSeconds(section_.start + section_.fadeIn));
    // The fade-out's start is counted back from the band's end and clamped into the band in the
    // same way.
    const double fadeOutStart =
        std::max<double>(left, xForSeconds(section_.start + bandLength() - section_.fadeOut));
    QColor dim = palette().color(QPalette::Base);
    dim.setAlpha(bandActive_ ? 150 : 90);
    const double top = plot.top();
    const double bottom = plot.bottom() + 1;
    const QPen ramp(colour, bandActive_ ? 2 : 1);
    // A ramp from `low` to `high`: the triangle above it, with `corner` at the top,
    // is what the fade takes away.
    const auto drawRamp = [&](QPointF low, QPointF high, QPointF corner) {
        QPainterPath above;
        above.moveTo(low);
        above.lineTo(high);
        above.lineTo(corner);
        above.closeSubpath();
        painter.fillPath(above, dim);
        painter.setPen(ramp);
        painter.drawLine(low, high);
    };
    if (fadeInEnd > left) {
        drawRamp(QPointF(left, bottom), QPointF(fadeInEnd, top), QPointF(left, top));
    }
    if (fadeOutStart < right) {
        drawRamp(QPointF(right, bottom), QPointF(fadeOutStart, top), QPointF(right, top));
    }
    painter.restore();
    // Edges, and a strip along the top that stands out over dark and light waveforms.
    painter.setPen(QPen(colour, 2));
    painter.drawLine(band.topLeft(), band.bottomLeft());
    painter.drawLine(band.topRight(), band.bottomRight());
    // A 4-pixel strip across the band's top.
    painter.fillRect(QRect(band.left(), band.top(), band.width(), 4), colour);
}

// Amber pennants hanging from the top edge, outlined in the window's text colour
// against light and dark waveforms alike: a point at the start, the number beside
// it. The current one is filled whole, the others paler.
void WaveformView::paintSuggestionMarks(QPainter& painter) const {
    const QVector<SuggestionMark> marks = suggestionMarks();
    if (marks.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(markFont(font()));
    const QColor outline = palette().color(QPalette::WindowText);
    for (const SuggestionMark& mark : marks) {
        // The half-pixel inset puts the antialiased outline on pixel centres, so it stays sharp.
        const QRectF r = QRectF(mark.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const double point = 5;
        QPainterPath pennant;
        // The pennant is the box with its bottom raised by `point`, except at the left, where it
        // runs down to the box's corner. That point marks the suggestion's x.
        pennant.moveTo(r.left(), r.top());
        pennant.lineTo(r.right(), r.top());
        pennant.lineTo(r.right(), r.bottom() - point);
        pennant.lineTo(r.left() + point, r.bottom() - point);
        pennant.lineTo(r.left(), r.bottom());
        pennant.closeSubpath();
        // mark.number is the index plus 1, so it is compared with currentSuggestion_ after taking
        // 1 away.
        const bool current = mark.number - 1 == currentSuggestion_;
        QColor fill(current ? QColor(255, 176, 0) : QColor(255, 214, 120));
        painter.setPen(QPen(outline, current ? 1.5 : 1.0));
        painter.setBrush(fill);
        painter.drawPath(pennant);
        // The text colour is fixed, because the fills under it are the same in any palette.
        painter.setPen(QColor(20, 20, 20));
        painter.drawText(QRectF(r.left() + 2, r.top(), r.width() - 2, r.height() - point),
                         Qt::AlignCenter, QString::number(mark.number));
    }
    painter.restore();
}

// Ticks under the waveform, labelled "m:ss" at steps far enough apart for the labels.
void WaveformView::paintRuler(QPainter& painter) const {
    const QRect ruler = rulerRect();
    if (ruler.isEmpty()) {
        return;
    }
    painter.save();
    painter.setClipRect(ruler);
    painter.fillRect(ruler, palette().color(QPalette::Window));
    const QColor ink = palette().color(QPalette::WindowText);
    painter.setPen(palette().mid().color());
    painter.drawLine(ruler.topLeft(), ruler.topRight());
    const RulerSteps steps = rulerSteps();
    const double from = viewStart_;
    const double to = viewStart_ + visibleSeconds();
    // Minor ticks are drawn only when they are at least 4 pixels apart, starting at the first
    // multiple of the step at or after the view's start.
    if (steps.minor > 0 && steps.minor * pixelsPerSecond() >= 4) {
        painter.setPen(palette().mid().color());
        for (auto i = static_cast<long long>(std::ceil(from / steps.minor));
             double(i) * steps.minor <= to + 1e-9; ++i) {
            const int x = xForSeconds(double(i) * steps.minor);
            painter.drawLine(x, ruler.top(), x, ruler.top() + 3);
        }
    }
    painter.setPen(ink);
    for (const RulerLabel& label : rulerLabels()) {
        painter.drawLine(label.x, ruler.top(), label.x, ruler.top() + 6);
        painter.drawText(QRect(label.x + 3, ruler.top() + 2, ruler.width(), ruler.height() - 2),
                         Qt::AlignLeft | Qt::AlignVCenter, label.text);
    }
    painter.restore();
}

WaveformView::RulerSteps WaveformView::rulerSteps() const {
    // A label needs room for itself and a gap; never closer than 60 pixels.
    const QFontMetrics metrics(font());
    // For example, a song of an hour or more needs room for "1:02:03" plus three average
    // characters, and any song needs at least 60 pixels.
    const int room = std::max(60, metrics.horizontalAdvance(wholeSongTime(waveform_.seconds)) +
                                      3 * metrics.averageCharWidth());
    struct Step {
        double seconds;
        int divisions;
    };
    static constexpr Step kSteps[] = {{1, 10},  {2, 4},    {5, 5},    {10, 10},  {15, 3},
                                      {30, 6},  {60, 4},   {120, 4},  {300, 5},  {600, 10},
                                      {900, 3}, {1800, 6}, {3600, 4}, {7200, 4}, {18000, 5}};
    const double perPixel = secondsPerPixel();
    for (const Step& step : kSteps) {
        // The smallest step whose spacing in pixels reaches `room` wins. For example, at 0.1 s a
        // pixel with room 60, the 10 s step is the first to reach it at 100 pixels, giving majors
        // every 10 s and minors every second. Past all the steps, majors fall 36000 s apart.
        if (step.seconds / perPixel >= room) {
            return {step.seconds, step.seconds / step.divisions};
        }
    }
    return {36000, 3600};
}

QVector<WaveformView::RulerLabel> WaveformView::rulerLabels() const {
    QVector<RulerLabel> labels;
    const QRect ruler = rulerRect();
    if (ruler.isEmpty() || waveform_.seconds <= 0 || secondsPerPixel() <= 0) {
        return labels;
    }
    const QFontMetrics metrics(font());
    const double step = rulerSteps().major;
    const double to = viewStart_ + visibleSeconds();
    // The 1e-9 taken off keeps a label at a start that rounding has put a hair past a multiple of
    // the step.
    for (auto i = static_cast<long long>(std::ceil(viewStart_ / step - 1e-9));
         double(i) * step <= to + 1e-9; ++i) {
        const double at = double(i) * step;
        const QString text = wholeSongTime(at);
        const int x = xForSeconds(at);
        // Only labels that fit whole.
        if (x + 3 + metrics.horizontalAdvance(text) <= ruler.right()) {
            labels.append({x, text});
        }
    }
    return labels;
}

WaveformView::Drag WaveformView::hitTest(int x) const {
    if (!hasWaveform_ || waveform_.seconds <= 0) {
        return Drag::None;
    }
    const QRect band = bandRect();
    // The end edge wins where both are in reach (a very narrow band), so that a band
    // at the start of the song can still be made longer.
    if (std::abs(x - (band.right() + 1)) <= kEdgeGrip) {
        return Drag::EndEdge;
    }
    if (std::abs(x - band.left()) <= kEdgeGrip) {
        return Drag::StartEdge;
    }
    // Away from both edges, a press inside the band moves it, and a press outside it is Beside,
    // which becomes a click or a drag once the pointer moves.
    return x < band.left() || x > band.right() ? Drag::Beside : Drag::Move;
}

void WaveformView::updateCursor(Drag hit) {
    switch (hit) {
        case Drag::None:
        case Drag::Beside:
            unsetCursor();
            break;
        case Drag::StartEdge:
        case Drag::EndEdge:
            setCursor(Qt::SizeHorCursor);
            break;
        case Drag::Move:
            setCursor(drag_ == Drag::Move ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
            break;
    }
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the plot is handled; anything else goes to QWidget.
    if (event->button() != Qt::LeftButton || !plotRect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int x = event->position().toPoint().x();
    drag_ = hitTest(x);
    if (drag_ == Drag::None) {
        return;
    }
    pressX_ = x;
    // grabOffset_ keeps the pressed point of the band under the pointer while it is moved: a press
    // 3 s into the band keeps that point 3 s in.
    grabOffset_ = secondsAtX(x) - section_.start;
    updateCursor(drag_);
    event->accept();
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if (drag_ == Drag::None) {
        updateCursor(plotRect().contains(event->position().toPoint()) ? hitTest(x) : Drag::None);
        return;
    }
    if (drag_ == Drag::Beside) {
        // A press beside the band becomes a drag only after the system's drag distance; a shorter
        // movement ends as a click.
        if (std::abs(x - pressX_) < QApplication::startDragDistance()) {
            return;
        }
        // Dragged from beside the band: the band comes there, centred, and follows.
        drag_ = Drag::Move;
        grabOffset_ = bandLength() / 2;
        updateCursor(drag_);
    }
    dragTo(x);
    event->accept();
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && drag_ != Drag::None) {
        const int x = event->position().toPoint().x();
        if (drag_ == Drag::Beside) {
            // A click beside the band: the song from there.
            drag_ = Drag::None;
            // A click beside the band asks for playback from that point and leaves the section
            // unchanged.
            Q_EMIT playFromRequested(secondsAtX(x));
        } else {
            dragTo(x);
            drag_ = Drag::None;
            // The band is brought into sight once the drag ends, because editSection() did not
            // scroll while it went on.
            ensureBandVisible();
        }
        // The cursor is set for what lies under the pointer now.
        updateCursor(hitTest(x));
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void WaveformView::leaveEvent(QEvent* event) {
    // During a drag the drag cursor stays, even outside the view.
    if (drag_ == Drag::None) {
        unsetCursor();
    }
    QWidget::leaveEvent(event);
}

void WaveformView::dragTo(int x) {
    const double song = waveform_.seconds;
    const double at = secondsAtX(x);
    SectionRequest next = section_;
    const double end = section_.start + bandLength();
    const double shortest = std::min(kMinimumSectionSeconds, song);
    switch (drag_) {
        case Drag::None:
        case Drag::Beside:
            return;
        case Drag::Move:
            // Moving clamps the start so that the whole band stays inside the song.
            next.start = std::clamp(at - grabOffset_, 0.0, std::max(0.0, song - bandLength()));
            break;
        case Drag::StartEdge: {
            // The start edge keeps the end fixed. For example, with the end at 40 s and
            // maximumLength_ 30, a pointer at 5 s gives a start of 10 s and a length of 30 s.
            const double earliest = std::max(0.0, end - maximumLength_);
            // The max() keeps the upper bound at or above `earliest`, which std::clamp requires.
            next.start = std::clamp(at, earliest, std::max(earliest, end - shortest));
            next.length = end - next.start;
            break;
        }
        case Drag::EndEdge: {
            const double longest = std::min(maximumLength_, song - section_.start);
            // The end edge keeps the start. The min() keeps the lower bound at or below `longest`,
            // so near the end of the song the band can be shorter than kMinimumSectionSeconds.
            next.length = std::clamp(at - section_.start, std::min(shortest, longest), longest);
            break;
        }
    }
    editSection(next);
}

void WaveformView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    const int key = event->key();
    if (hasWaveform_ && waveform_.seconds > 0 && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        const double sign = key == Qt::Key_Left ? -1 : 1;
        // To the millisecond, so that steps of a tenth stay on tenths.
        const auto tidy = [](double seconds) { return std::round(seconds * 1000) / 1000; };
        SectionRequest next = section_;
        const double song = waveform_.seconds;
        if (modifiers == (Qt::ShiftModifier | Qt::AltModifier)) {
            const double shortest = std::min(kMinimumSectionSeconds, song);
            const double longest = std::min(maximumLength_, song - section_.start);
            // Shift+Alt changes the length by 0.1 s and keeps the start. For example, 24.9 s
            // becomes 25.0 s, within the same bounds as a drag of the end edge.
            next.length =
                std::clamp(tidy(bandLength() + sign * 0.1), std::min(shortest, longest), longest);
        } else if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
            // A plain arrow moves the band by 0.1 s and Shift+arrow by 1 s; the band stays inside
            // the song.
            const double step = modifiers == Qt::ShiftModifier ? 1.0 : 0.1;
            next.start = std::clamp(tidy(section_.start + sign * step), 0.0,
                                    std::max(0.0, song - bandLength()));
        } else {
            // Any other combination with the arrows, Ctrl among them, goes to QWidget.
            QWidget::keyPressEvent(event);
            return;
        }
        editSection(next);
        if (modifiers == (Qt::ShiftModifier | Qt::AltModifier)) {
            // A length changed: its moving end in sight.
            const double end = section_.start + bandLength();
            // The last half second of the band is brought into sight, or the whole band when it is
            // shorter.
            ensureVisible(std::max(section_.start, end - 0.5), end);
        }
        event->accept();
        return;
    }
    // Shift and Ctrl are allowed: "+" is shifted on many keyboards, Ctrl+"+" zooms in
    // many programs.
    if (hasWaveform_ && (modifiers & Qt::AltModifier) == Qt::NoModifier) {
        switch (key) {
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                zoomIn();
                event->accept();
                return;
            case Qt::Key_Minus:
                zoomOut();
                event->accept();
                return;
            case Qt::Key_0:
                fitSong();
                event->accept();
                return;
            default:
                break;
        }
    }
    QWidget::keyPressEvent(event);
}

void WaveformView::wheelEvent(QWheelEvent* event) {
    if (!hasWaveform_ || waveform_.seconds <= 0) {
        QWidget::wheelEvent(event);
        return;
    }
    const QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // A notch of the wheel zooms by a factor of 1.5, around the pointer.
        const double notches = delta.y() / 120.0;
        if (notches != 0) {
            zoomAround(secondsPerPixel() / std::pow(1.5, notches),
                       static_cast<int>(event->position().x()));
        }
        // The event is accepted even for a purely horizontal turn, so that Ctrl+wheel never
        // scrolls a parent.
        event->accept();
        return;
    }
    if (!isFit()) {
        // Zoomed: the wheel scrolls along the song.
        const int along = delta.x() != 0 ? delta.x() : delta.y();
        // One notch scrolls a tenth of the visible seconds. A horizontal turn is used when there
        // is one; a forward turn goes back in the song.
        scrollTo(viewStart_ - along / 120.0 * visibleSeconds() / 10);
        event->accept();
        return;
    }
    // At fit the wheel goes on to the parent, for example to scroll a surrounding page.
    QWidget::wheelEvent(event);
}

}  // namespace pelloran
