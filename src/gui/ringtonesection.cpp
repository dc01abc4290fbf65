// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ringtonesection.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pelloran {

bool operator==(const RingtoneSection& a, const RingtoneSection& b) {
    return a.start == b.start && a.length == b.length && a.fadeIn == b.fadeIn &&
           a.fadeOut == b.fadeOut;
}

namespace {

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

RingtoneSection clampSection(RingtoneSection section, double songSeconds, double maximumLength) {
    double longest = std::max(0.0, finiteOr(maximumLength, kDefaultMaximumRingtoneLength));
    double shortest = kMinimumRingtoneLength;
    section.start = std::max(0.0, finiteOr(section.start, 0));
    songSeconds = finiteOr(songSeconds, 0);
    if (songSeconds > 0) {
        shortest = std::min(shortest, songSeconds);
        section.start = std::min(section.start, songSeconds - shortest);
        longest = std::min(longest, songSeconds - section.start);
    }
    shortest = std::min(shortest, longest);
    section.length = std::clamp(finiteOr(section.length, longest), shortest, longest);
    section.fadeIn = std::clamp(finiteOr(section.fadeIn, 0), 0.0, section.length);
    section.fadeOut = std::clamp(finiteOr(section.fadeOut, 0), 0.0, section.length);
    return section;
}

QString formatSongTime(double seconds) {
    // Tenths, rounded once, so that 59.96 reads "1:00.0" and not "0:60.0".
    const auto tenths = static_cast<long long>(std::llround(std::max(0.0, seconds) * 10));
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
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

std::optional<double> parseSongTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?|\.\d+)\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const bool hasMinutes = match.capturedLength(2) > 0;
    const bool hasHours = match.capturedLength(1) > 0;
    const double secs = match.captured(3).toDouble();
    const double minutes = hasMinutes ? match.captured(2).toDouble() : 0;
    if ((hasMinutes && secs >= 60) || (hasHours && minutes >= 60)) {
        return std::nullopt;
    }
    const double hours = hasHours ? match.captured(1).toDouble() : 0;
    return hours * 3600 + minutes * 60 + secs;
}

}  // namespace pelloran
