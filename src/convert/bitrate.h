// SPDX-License-Identifier: GPL-3.0-or-later
// The bit-rate text that follows "-ab" on the encoder's command line.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelloran {

// The constant rates offered in the window, fastest first.
const QStringList& bitRateChoices();

// The encoder's rate for a rate text as the list shows it or as the user types it: a
// whole number of kilobits per second from 1 to 320, bare or followed by "k" or
// "kbps" (any letter case, spaces allowed around): "128 kbps", "128kbps", "128k" and
// "128" all give "128k". nullopt for a text that is no such rate ("abc",
// "-filter_complex", "0", "400 kbps", the empty text).
std::optional<QString> constantBitRate(const QString& text);

// constantBitRate of the text; for a text that is no rate, the text with every
// " kbps" (any letter case) made "k" and the surrounding spaces gone.
QString getBitRate(const QString& text);

// The rate text from ExifTool's answer to "-s3 -AudioBitrate" ("192 kbps",
// "131.123 kbps"): the number followed by "k", or `fallback` when the answer holds
// no rate.
QString bitRateFromProbeValue(const QString& answer, const QString& fallback);

}  // namespace pelloran
