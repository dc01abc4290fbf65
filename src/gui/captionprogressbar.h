// SPDX-License-Identifier: GPL-3.0-or-later
// A progress bar from 0 to 100 that shows a caption text on the bar. Screen readers
// are given the caption as the bar's value text, and told when it changes.
#pragma once

#include "gui/progress.h"

#include <QProgressBar>

namespace pelloran {

class CaptionProgressBar : public QProgressBar, public ProgressSink {
    Q_OBJECT
public:
    explicit CaptionProgressBar(QWidget* parent = nullptr);

    QString caption() const override { return caption_; }
    void setCaption(const QString& caption) override;
    int value() const override { return QProgressBar::value(); }
    void setValue(int value) override { QProgressBar::setValue(value); }

private:
    QString caption_;
};

}  // namespace pelloran
