// SPDX-License-Identifier: GPL-3.0-or-later
// Times into a song as people type and read them, the same in the window and in
// pelloran-convert.
#pragma once

#include <QString>

#include <optional>

namespace pelloran {

// "m:ss.s" (75.25 -> "1:15.3"); from an hour on "h:mm:ss.s".
QString formatSongTime(double seconds);
// Seconds from "75", "75.5", ".5", "1:15", "1:15.5" or "1:02:03", spaces allowed
// around; nothing for anything else (negative values, seconds fields of 60 or more,
// minutes of 60 or more after hours, letters, empty text, a number too large to hold).
std::optional<double> parseSongTime(const QString& text);

}  // namespace pelloran
