// SPDX-License-Identifier: GPL-3.0-or-later
// Results too long to be an iPhone ringtone: which they are, and the one sentence
// both the window and pelloran-convert say about them.
#pragma once

#include "convert/run/batch.h"

#include <QList>
#include <QString>

namespace pelloran {

// The longest ringtone an iPhone takes: kRingtoneLimitSeconds (convert/results/outputformat.h).
// A result this little over the limit is still taken for one cut to it: the
// encoder's last frame may reach a few hundredths of a second further.
inline constexpr double kRingtoneLimitSlack = 0.1;

// Converted items whose result is longer than an iPhone ringtone may be.
int resultsTooLongForRingtones(const QList<BatchItem>& items);
// The same for a run's items, when the run makes iPhone ringtones (M4R, Ringtone);
// 0 for any other run, which the limit does not concern.
int resultsTooLongForRingtones(const BatchRun& run);

// "2 results are longer than 40 seconds: an iPhone takes ringtones of at most 40
// seconds. REMEDY makes them fit." (REMEDY as the face names its cut, for example
// "\"Cut to 40 seconds\""); empty for a count of 0.
QString tooLongForRingtonesText(int count, const QString& remedy);

}  // namespace pelloran
