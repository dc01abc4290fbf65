// SPDX-License-Identifier: GPL-3.0-or-later
// The bar's arithmetic during a run: how much of the run's audio is done, and
// about how long the rest will take. Pure functions, fed by the engine's items.
#pragma once

#include "convert/run/batch.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelloran {

// A progress bar with a caption text and a value from 0 to 100.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual QString caption() const = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual int value() const = 0;
    virtual void setValue(int value) = 0;
};

// The share of the run's audio that is done, from 0 to 1. Each item weighs the
// seconds it converts: its length as the encoder read it from the header
// (expectedSeconds), within its section (plannedSection). An item whose
// length is not known yet weighs its file size (`bytes`, one per item) at the
// seconds per byte of the items whose length is known; while no length is known
// at all, the items weigh their sizes. A finished item (converted, failed or
// stopped) is done whole, a running one as far as its encoder has reported
// (doneSeconds).
double runShare(const QList<BatchItem>& items, const QList<qint64>& bytes);

// The bar's value for a share: whole percent, and below 100 while an item is not
// finished.
int barValue(double share, bool allFinished);

// The bar estimates what is left only after this many seconds of a run.
inline constexpr double kTimeLeftAfterSeconds = 3.0;

// " (about 2 min left)" after `elapsed` seconds with `share` done, taking the rest
// to go at the pace so far: under a minute in seconds (rounded up to 5), above in
// whole minutes. Empty in the first `after` seconds of a run and with nothing done
// yet.
QString timeLeftText(double elapsedSeconds, double share, double after = kTimeLeftAfterSeconds);

}  // namespace pelloran
