// SPDX-License-Identifier: GPL-3.0-or-later
// The bar's arithmetic during a run.
#include "gui/progress.h"

#include "convert/run/section.h"

#include <algorithm>
#include <cmath>

namespace pelloran {

namespace {

// The seconds of a song of `seconds` that a section converts.
double withinSection(double seconds, const std::optional<Section>& section) {
    // Example: a 200 s song with a section from 30 s of length 40 s leaves rest 170 and weighs
    // min(170, 40) = 40; a start past the end weighs 0, and a section without a length runs to the
    // end.
    if (!section) {
        return seconds;
    }
    const double rest = std::max(0.0, seconds - section->start);
    return section->length ? std::min(rest, *section->length) : rest;
}

// A length of zero or below counts as unknown, the same as no length.
bool lengthKnown(const BatchItem& item) {
    return item.expectedSeconds && *item.expectedSeconds > 0;
}

}  // namespace

double runShare(const QList<BatchItem>& items, const QList<qint64>& bytes) {
    // An item with no entry in bytes, or a negative one, weighs 0 bytes.
    const auto size = [&bytes](qsizetype i) {
        return i < bytes.size() ? std::max<double>(0, double(bytes[i])) : 0.0;
    };
    double knownSeconds = 0;
    double knownBytes = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (lengthKnown(items[i]) && size(i) > 0) {
            knownSeconds += *items[i].expectedSeconds;
            knownBytes += size(i);
        }
    }
    // Only items with both a length and a size set the rate: 300 s over 6,000,000 bytes gives
    // 0.00005 s per byte, so an unknown item of 2,000,000 bytes weighs 100 s.
    const double perByte = knownBytes > 0 ? knownSeconds / knownBytes : 0;
    double total = 0;
    double done = 0;
    int finished = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const BatchItem& item = items[i];
        const std::optional<Section> section = item.plannedSection();
        double weight = 0;
        bool inSeconds = true;
        if (lengthKnown(item)) {
            weight = withinSection(*item.expectedSeconds, section);
        } else if (perByte > 0) {
            weight = withinSection(size(i) * perByte, section);
        } else {
            // Weights in bytes cannot be compared with doneSeconds, so such an item adds nothing
            // while running and counts only once it is finished.
            weight = size(i);
            inSeconds = false;
        }
        total += weight;
        if (item.done()) {
            done += weight;
            ++finished;
        } else if (item.state == ItemState::Running && inSeconds && weight > 0) {
            // The reported seconds are capped at the weight: weight 40 with doneSeconds 10 adds
            // 10, with doneSeconds 55 adds 40.
            done += weight * std::min(1.0, std::max(0.0, item.doneSeconds) / weight);
        }
    }
    // With nothing to weigh, the share is the count of finished items: 1 of 4 gives 0.25.
    if (total <= 0) {
        return items.isEmpty() ? 0.0 : double(finished) / double(items.size());
    }
    return std::clamp(done / total, 0.0, 1.0);
}

int barValue(double share, bool allFinished) {
    if (allFinished) {
        return 100;
    }
    // Floor and the cap of 99 keep 100 for the finished run alone: a share of 0.999 shows 99.
    return std::clamp(static_cast<int>(std::floor(share * 100.0)), 0, 99);
}

QString timeLeftText(double elapsedSeconds, double share, double after) {
    if (elapsedSeconds < after || share <= 0 || share >= 1) {
        return QString();
    }
    // At the pace so far: 30 s elapsed with 0.25 done leaves 30 × 0.75 / 0.25 = 90 s, which is
    // shown as lround(1.5) = 2 min.
    const double left = elapsedSeconds * (1.0 - share) / share;
    if (left < 60) {
        // Rounded up to a multiple of 5 and at least 5: 12.3 s gives 15; 58 s rounds up to 60,
        // fails the test below and is shown as 1 min.
        const int seconds = std::max(5, static_cast<int>(std::ceil(left / 5.0)) * 5);
        if (seconds < 60) {
            return QStringLiteral(" (about %1 s left)").arg(seconds);
        }
    }
    const int minutes = std::max(1, static_cast<int>(std::lround(left / 60.0)));
    return QStringLiteral(" (about %1 min left)").arg(minutes);
}

}  // namespace pelloran
