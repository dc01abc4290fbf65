// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing times into a song as people type and read them.
#include "convert/run/songtime.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pelloran {

QString formatSongTime(double seconds) {
    // Tenths, rounded once, so that 59.96 reads "1:00.0" and not "0:60.0".
    const auto tenths = static_cast<long long>(std::llround(std::max(0.0, seconds) * 10));
    // 3725.04 s gives 37250 tenths: 37250 / 36000 = 1 hour, (37250 / 600) % 60 = 2 minutes, 37250
    // % 600 = 50 tenths, so "1:02:05.0". A negative input is clamped to 0 first and reads
    // "0:00.0".
    const long long hours = tenths / 36000;
    const long long minutes = (tenths / 600) % 60;
    const long long secondTenths = tenths % 600;
    const QString secondsText = QStringLiteral("%1.%2")
                                    .arg(secondTenths / 10, 2, 10, QLatin1Char('0'))
                                    .arg(secondTenths % 10);
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secondsText);
    }
    // Under an hour the minutes are not padded, so the text is "1:15.3" and not "01:15.3".
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

std::optional<double> parseSongTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?|\.\d+)\s*$)"));
    // Group 1 holds hours and can match only when minutes do; group 2 holds minutes; group 3 holds
    // seconds, written as "5", "5.", "5.5" or ".5".
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const bool hasMinutes = match.capturedLength(2) > 0;
    const bool hasHours = match.capturedLength(1) > 0;
    const double secs = match.captured(3).toDouble();
    const double minutes = hasMinutes ? match.captured(2).toDouble() : 0;
    // The limit of 60 holds only for a field with a larger one before it, so "75" alone is 75
    // seconds and "75:00" is 75 minutes.
    if ((hasMinutes && secs >= 60) || (hasHours && minutes >= 60)) {
        return std::nullopt;
    }
    const double hours = hasHours ? match.captured(1).toDouble() : 0;
    const double seconds = hours * 3600 + minutes * 60 + secs;
    // Only a finite total is returned, so each value handed back can be used as a time.
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace pelloran
