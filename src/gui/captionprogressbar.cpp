// SPDX-License-Identifier: GPL-3.0-or-later
// A progress bar with a caption on it that screen readers read.
#include "gui/captionprogressbar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace pelloran {

namespace {

// The bar's value as a number and, as its text, the caption ("Processing: a.mp3
// (about 10 s left)").
class CaptionProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CaptionProgressBarAccessible(CaptionProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    CaptionProgressBar* bar() const { return static_cast<CaptionProgressBar*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? bar()->caption() : QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant&) override {}  // only the run moves it
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }
};

QAccessibleInterface* captionProgressBarFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(CaptionProgressBar::staticMetaObject.className())) {
        return new CaptionProgressBarAccessible(static_cast<CaptionProgressBar*>(object));
    }
    return nullptr;
}

}  // namespace

CaptionProgressBar::CaptionProgressBar(QWidget* parent) : QProgressBar(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(captionProgressBarFactory);
        return true;
    }();
    Q_UNUSED(installed)
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    setCaption(QStringLiteral("Progress Bar"));
}

void CaptionProgressBar::setCaption(const QString& caption) {
    if (caption == caption_) {
        return;
    }
    caption_ = caption;
    // The bar's format treats "%" as the start of a placeholder.
    QString format = caption;
    format.replace(QLatin1Char('%'), QStringLiteral("%%"));
    setFormat(format);
    // The value text is the caption: it changed with it (told as Qt tells a new value).
    if (QAccessible::isActive() && isVisible()) {
        QAccessibleValueChangeEvent event(this, value());
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace pelloran
