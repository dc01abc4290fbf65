// SPDX-License-Identifier: GPL-3.0-or-later
// The bit-rate text that follows "-ab" on the encoder's command line.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelloran {

// The constant rates offered in the window, fastest first.
const QStringList& bitRateChoices();

// The encoder's rate for a rate text as the window's list shows it, as the user
// types it in the window or gives it to pelloran-convert: one of bitRateChoices(),
// bare or followed by "k" or "kbps" (any letter case, spaces allowed around):
// "128 kbps", "128kbps", "128k" and "128" all give "128k". nullopt for a text that is
// no such rate ("abc", "-filter_complex", "0", "100 kbps", "400 kbps", the empty text).
std::optional<QString> constantBitRate(const QString& text);

// constantBitRate of the text; for a text that is no rate, the text with every
// " kbps" (any letter case) made "k" and the surrounding spaces gone.
QString getBitRate(const QString& text);

// A rate ExifTool read for one file: the rate text the encoder takes, and a
// warning when the file's header gives a rate outside the offered ones (8 to 320
// kbps, a damaged header's), which then gives way to the fallback.
struct ProbedRate {
    QString rate;
    QString warning;  // empty when the rate is the file's own, or it has none
    bool own = true;  // false: `rate` is the fallback
};

// The rate from ExifTool's answer to "-s3 -AudioBitrate" ("192 kbps", "131.123
// kbps"): the number followed by "k"; `fallback` when the answer holds no rate, and
// `fallback` with a warning when the rate lies outside bitRateChoices().
ProbedRate bitRateFromProbeValue(const QString& answer, const QString& fallback);

}  // namespace pelloran
