// SPDX-License-Identifier: GPL-3.0-or-later
// The line `pelloran-convert --analyse` prints for one file.
#pragma once

#include "convert/measure/analysis.h"

#include <QByteArray>
#include <QString>

namespace pelloran {

// One line of `pelloran-convert --analyse`: a JSON object with "path", "seconds",
// "loudness_lufs", "true_peak_dbtp" (null for silence), "best_start" and
// "best_length" for the wanted length and "suggestions" (a list of "start",
// "length" and "score", best first, the best part among them), or "path" and
// "error".
QByteArray analysisJson(const QString& path, const AnalysisResult& result, double wantedLength);

}  // namespace pelloran
