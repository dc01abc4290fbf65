// SPDX-License-Identifier: GPL-3.0-or-later
// The progress bar's creep while one encoder runs: pure arithmetic, one call per
// 100 ms cycle of the wait.
#pragma once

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

// Rounds to the nearest whole number, halves to the even neighbour.
qint32 roundHalfEven(double value);

struct ProgressTick {
    std::optional<QString> caption;
    std::optional<int> value;
};

// What the bar shows after cycle n (1, 2, ...) of a wait that began with `caption`
// and `current`, for a bar whose full range stands for `total` items. From cycle 50
// the caption counts "Please wait.. 0", "1", ...; every 150 cycles from 50 on the
// value creeps one step further, never past the ceiling. A total of 0 leaves the
// value alone.
ProgressTick progressForCycle(int n, const QString& caption, int current, int total);

// The caption left on the bar when the wait ends.
QString captionAfterWait(const QString& caption);

}  // namespace pelloran
