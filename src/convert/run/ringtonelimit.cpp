// SPDX-License-Identifier: GPL-3.0-or-later
// Results too long to be an iPhone ringtone, and what is said about them.
#include "convert/run/ringtonelimit.h"

namespace pelloran {

int resultsTooLongForRingtones(const QList<BatchItem>& items) {
    int count = 0;
    for (const BatchItem& item : items) {
        // Only converted items whose result length is known are counted. The slack lets a result
        // run up to kRingtoneLimitSeconds + 0.1 s without being counted, so one cut to the limit
        // whose last frame runs a few hundredths over still passes.
        if (item.converted() && item.resultSeconds &&
            *item.resultSeconds > kRingtoneLimitSeconds + kRingtoneLimitSlack) {
            ++count;
        }
    }
    return count;
}

int resultsTooLongForRingtones(const BatchRun& run) {
    const BatchSettings& settings = run.settings();
    // Both the M4R format and the Ringtone kind must be set. An M4R run of any other kind returns
    // 0 without looking at its items.
    if (settings.format != OutputFormat::M4r || settings.kind != SoundKind::Ringtone) {
        return 0;
    }
    return resultsTooLongForRingtones(run.items());
}

QString tooLongForRingtonesText(int count, const QString& remedy) {
    if (count <= 0) {
        return QString();
    }
    const QString limit = QString::number(kRingtoneLimitSeconds);
    // The count picks singular or plural wording: a count of 3 gives "3 results are … makes them
    // fit".
    const QString results =
        count == 1 ? QStringLiteral("1 result is") : QStringLiteral("%1 results are").arg(count);
    const QString them = count == 1 ? QStringLiteral("it fit") : QStringLiteral("them fit");
    return QStringLiteral(
               "%1 longer than %2 seconds: an iPhone takes ringtones of at most %2 "
               "seconds. %3 makes %4.")
        .arg(results, limit, remedy, them);
}

}  // namespace pelloran
