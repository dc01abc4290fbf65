// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/waveformview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

// How close (in pixels) to an edge of the band a press grabs that edge.
constexpr int kEdgeGrip = 4;

// A song's length to the second: "3:02", from an hour on "1:02:03".
QString wholeSongTime(double seconds) {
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

QAccessibleInterface* waveformViewFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(WaveformView::staticMetaObject.className())) {
        return new WaveformViewAccessible(static_cast<WaveformView*>(object));
    }
    return nullptr;
}

}  // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(waveformViewFactory);
        return true;
    }();
    Q_UNUSED(installed)
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleDescription(
        tr("The song's waveform; the shaded band is the part that becomes the ringtone"));
    spoken_ = spokenText();
    spokenTimer_.setSingleShot(true);
    spokenTimer_.setInterval(0);
    connect(&spokenTimer_, &QTimer::timeout, this, &WaveformView::tellSpokenText);
    connect(this, &WaveformView::sectionChanged, this, &WaveformView::noteSpokenText);
}

QString WaveformView::spokenText() const {
    if (!hasWaveform_) {
        // How far an analysis has got is for the eye: it would be read out at every step.
        return analysing_ && problem_.isEmpty() ? tr("Analysing...") : message();
    }
    return tr("Section %1 to %2 of %3")
        .arg(formatSongTime(section_.start), formatSongTime(section_.start + section_.length),
             wholeSongTime(waveform_.seconds));
}

void WaveformView::noteSpokenText() {
    if (QAccessible::isActive()) {
        spokenTimer_.start();
    }
}

// A screen reader reads the new name of the control that has the focus.
void WaveformView::tellSpokenText() {
    const QString now = spokenText();
    if (now == spoken_) {
        return;
    }
    spoken_ = now;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void WaveformView::setWaveform(const RingtoneWaveform& waveform) {
    setWaveform(waveform, section_);
}

void WaveformView::setWaveform(const RingtoneWaveform& waveform, const RingtoneSection& section) {
    waveform_ = waveform;
    waveform_.seconds = std::isfinite(waveform.seconds) ? std::max(0.0, waveform.seconds) : 0;
    hasWaveform_ = true;
    analysing_ = false;
    peaksSoFar_.clear();
    analysedFraction_.reset();
    problem_.clear();
    drag_ = Drag::None;
    section_ = clampSection(section, waveform_.seconds, maximumLength_);
    update();
    noteSpokenText();
}

void WaveformView::clear() {
    waveform_ = RingtoneWaveform();
    hasWaveform_ = false;
    analysing_ = false;
    peaksSoFar_.clear();
    analysedFraction_.reset();
    problem_.clear();
    drag_ = Drag::None;
    unsetCursor();
    update();
    noteSpokenText();
}

void WaveformView::showProblem(const QString& text) {
    clear();
    problem_ = text;
    noteSpokenText();
}

void WaveformView::setAnalysing(bool analysing) {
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
    if (hasWaveform_) {
        return;
    }
    analysing_ = true;
    problem_.clear();
    peaksSoFar_ = peaks;
    analysedFraction_.reset();
    if (fraction && std::isfinite(*fraction)) {
        analysedFraction_ = std::clamp(*fraction, 0.0, 1.0);
    }
    update();
    noteSpokenText();
}

QString WaveformView::message() const {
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
    return tr("Analysing... %1 %").arg(percent);
}

void WaveformView::setSection(const RingtoneSection& section) {
    section_ = clampSection(section, hasWaveform_ ? waveform_.seconds : 0, maximumLength_);
    update();
    noteSpokenText();
}

void WaveformView::setMaximumLength(double seconds) {
    maximumLength_ = seconds;
    section_ = clampSection(section_, hasWaveform_ ? waveform_.seconds : 0, maximumLength_);
    update();
    noteSpokenText();
}

QRect WaveformView::plotRect() const {
    return rect().adjusted(1, 1, -1, -1);
}

int WaveformView::xForSeconds(double seconds) const {
    const QRect plot = plotRect();
    if (!hasWaveform_ || waveform_.seconds <= 0) {
        return plot.left();
    }
    const double fraction = std::clamp(seconds / waveform_.seconds, 0.0, 1.0);
    return plot.left() + static_cast<int>(std::lround(fraction * plot.width()));
}

double WaveformView::secondsAtX(int x) const {
    const QRect plot = plotRect();
    if (!hasWaveform_ || plot.width() <= 0) {
        return 0;
    }
    const double fraction = std::clamp(double(x - plot.left()) / plot.width(), 0.0, 1.0);
    return fraction * waveform_.seconds;
}

QRect WaveformView::bandRect() const {
    if (!hasWaveform_) {
        return {};
    }
    const QRect plot = plotRect();
    const int left = xForSeconds(section_.start);
    const int right = std::max(left + 1, xForSeconds(section_.start + section_.length));
    return QRect(QPoint(left, plot.top()), QPoint(right - 1, plot.bottom()));
}

QSize WaveformView::minimumSizeHint() const {
    return {200, 60};
}

QSize WaveformView::sizeHint() const {
    return {400, 90};
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect plot = plotRect();
    if (!hasWaveform_) {
        if (analysing_ && !peaksSoFar_.isEmpty()) {
            // The song decoded so far, over its share of the width.
            QRect soFar = plot;
            if (analysedFraction_) {
                soFar.setWidth(static_cast<int>(std::lround(*analysedFraction_ * plot.width())));
            }
            paintPeaks(painter, soFar, peaksSoFar_);
        }
        paintMessage(painter, plot);
        paintFocus(painter);
        return;
    }
    paintPeaks(painter, plot, waveform_.peaks);
    paintBand(painter, plot);
    paintFocus(painter);
}

void WaveformView::paintFocus(QPainter& painter) const {
    if (!hasFocus()) {
        return;
    }
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(2, 2, -2, -2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void WaveformView::paintMessage(QPainter& painter, const QRect& plot) const {
    const QString text = message();
    if (!peaksSoFar_.isEmpty()) {
        // Over the waveform so far: on a patch of the background, to stay readable.
        const QFontMetrics metrics(font());
        const QSize size(metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth(),
                         metrics.height() + 6);
        QRect patch(QPoint(0, 0), size);
        patch.moveCenter(plot.center());
        painter.fillRect(patch, palette().base());
    }
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(plot, Qt::AlignCenter, text);
}

void WaveformView::paintPeaks(QPainter& painter, const QRect& area,
                              const QVector<float>& peaks) const {
    const qsizetype count = peaks.size();
    if (count == 0 || area.width() <= 0) {
        return;
    }
    const double middle = area.top() + area.height() / 2.0;
    const double half = area.height() / 2.0 - 1;
    // Each pixel column shows the highest peak of the stretch of song it covers.
    const double perColumn = double(count) / area.width();
    QColor colour = palette().color(QPalette::Text);
    colour.setAlpha(170);
    painter.setPen(colour);
    for (int column = 0; column < area.width(); ++column) {
        auto first = static_cast<qsizetype>(std::floor(column * perColumn));
        auto last = static_cast<qsizetype>(std::ceil((column + 1) * perColumn));
        first = std::clamp<qsizetype>(first, 0, count - 1);
        last = std::clamp<qsizetype>(last, first + 1, count);
        float peak = 0;
        for (qsizetype i = first; i < last; ++i) {
            peak = std::max(peak, std::clamp(peaks[i], 0.0f, 1.0f));
        }
        const int reach = std::max(0, static_cast<int>(std::lround(peak * half)));
        const int x = area.left() + column;
        const int mid = static_cast<int>(std::lround(middle));
        painter.drawLine(x, mid - reach, x, mid + reach);
    }
}

void WaveformView::setBandActive(bool active) {
    if (bandActive_ != active) {
        bandActive_ = active;
        update();
    }
}

void WaveformView::paintBand(QPainter& painter, const QRect& plot) const {
    const QRect band = bandRect();
    // An inactive band (whole songs are converted) in the greys of a disabled control.
    const QColor colour = bandActive_ ? palette().color(QPalette::Highlight)
                                      : palette().color(QPalette::Disabled, QPalette::Text);
    QColor fill = colour;
    fill.setAlpha(bandActive_ ? 70 : 40);
    painter.fillRect(band, fill);
    QColor line = colour;
    painter.setPen(QPen(line, 2));
    painter.drawLine(band.topLeft(), band.bottomLeft());
    painter.drawLine(band.topRight(), band.bottomRight());
    // The fades as ramps from the bottom of the band to its top.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(line, 1));
    const int fadeInEnd = xForSeconds(section_.start + section_.fadeIn);
    const int fadeOutStart = xForSeconds(section_.start + section_.length - section_.fadeOut);
    if (fadeInEnd > band.left()) {
        painter.drawLine(band.left(), plot.bottom(), fadeInEnd, plot.top());
    }
    if (fadeOutStart < band.right()) {
        painter.drawLine(fadeOutStart, plot.top(), band.right(), plot.bottom());
    }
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
    return Drag::Move;
}

void WaveformView::updateCursor(Drag hit) {
    switch (hit) {
        case Drag::None:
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
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int x = event->position().toPoint().x();
    drag_ = hitTest(x);
    if (drag_ == Drag::None) {
        return;
    }
    const QRect band = bandRect();
    if (drag_ == Drag::Move && (x < band.left() || x > band.right())) {
        // A click beside the band centres the band there; the drag goes on from there.
        grabOffset_ = section_.length / 2;
        dragTo(x);
    } else {
        grabOffset_ = secondsAtX(x) - section_.start;
    }
    updateCursor(drag_);
    event->accept();
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if (drag_ == Drag::None) {
        updateCursor(hitTest(x));
        return;
    }
    dragTo(x);
    event->accept();
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && drag_ != Drag::None) {
        dragTo(event->position().toPoint().x());
        drag_ = Drag::None;
        updateCursor(hitTest(event->position().toPoint().x()));
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void WaveformView::leaveEvent(QEvent* event) {
    if (drag_ == Drag::None) {
        unsetCursor();
    }
    QWidget::leaveEvent(event);
}

void WaveformView::dragTo(int x) {
    const double song = waveform_.seconds;
    const double at = secondsAtX(x);
    RingtoneSection next = section_;
    const double end = section_.start + section_.length;
    const double shortest = std::min(kMinimumRingtoneLength, song);
    switch (drag_) {
        case Drag::None:
            return;
        case Drag::Move:
            next.start = std::clamp(at - grabOffset_, 0.0, std::max(0.0, song - section_.length));
            break;
        case Drag::StartEdge: {
            const double earliest = std::max(0.0, end - maximumLength_);
            next.start = std::clamp(at, earliest, std::max(earliest, end - shortest));
            next.length = end - next.start;
            break;
        }
        case Drag::EndEdge: {
            const double longest = std::min(maximumLength_, song - section_.start);
            next.length = std::clamp(at - section_.start, std::min(shortest, longest), longest);
            break;
        }
    }
    next = clampSection(next, song, maximumLength_);
    if (next != section_) {
        section_ = next;
        update();
        Q_EMIT sectionChanged(section_);
    }
}

}  // namespace pelloran
