// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/outputformat.h"

#include <algorithm>
#include <cmath>

namespace pelloran {

// M4r, and any value not named in the switch, falls through to "m4r".
QString formatExtension(OutputFormat format) {
    switch (format) {
        case OutputFormat::Ogg:
            return QStringLiteral("ogg");
        case OutputFormat::Mp3:
            return QStringLiteral("mp3");
        case OutputFormat::M4r:
            break;
    }
    return QStringLiteral("m4r");
}

// The text is matched against each format's extension, ignoring case: "MP3" gives Mp3 and "M4R"
// gives M4r. Anything else, including an empty string, gives no value.
std::optional<OutputFormat> formatFromText(const QString& text) {
    for (const OutputFormat format : {OutputFormat::M4r, OutputFormat::Ogg, OutputFormat::Mp3}) {
        if (text.compare(formatExtension(format), Qt::CaseInsensitive) == 0) {
            return format;
        }
    }
    return std::nullopt;
}

QString formatCaption(OutputFormat format) {
    switch (format) {
        case OutputFormat::Ogg:
            return QStringLiteral("Android (.ogg)");
        case OutputFormat::Mp3:
            return QStringLiteral("MP3 (.mp3)");
        case OutputFormat::M4r:
            break;
    }
    return QStringLiteral("iPhone (.m4r)");
}

QString formatLabel(OutputFormat format) {
    switch (format) {
        case OutputFormat::Ogg:
            return QStringLiteral("Ogg");
        case OutputFormat::Mp3:
            return QStringLiteral("MP3");
        case OutputFormat::M4r:
            break;
    }
    return QStringLiteral("MP4");
}

QString formatMuxer(OutputFormat format) {
    switch (format) {
        case OutputFormat::Ogg:
            return QStringLiteral("ogg");
        case OutputFormat::Mp3:
            return QStringLiteral("mp3");
        case OutputFormat::M4r:
            break;
    }
    // The iPod kind of MP4: brand "M4A ", typed as audio.
    return QStringLiteral("ipod");
}

// Only M4r uses the AAC encoder the caller passes. The other formats use fixed library encoders.
QString formatEncoder(OutputFormat format, const QString& aacEncoder) {
    switch (format) {
        case OutputFormat::Ogg:
            return QStringLiteral("libvorbis");
        case OutputFormat::Mp3:
            return QStringLiteral("libmp3lame");
        case OutputFormat::M4r:
            break;
    }
    return aacEncoder;
}

// Only Ogg rates written as "<number>k" are changed. Any other format, any rate without a trailing
// 'k', or a number that does not parse or is not finite is returned as it was given.
QString encoderRate(OutputFormat format, const QString& rate) {
    if (format != OutputFormat::Ogg || !rate.endsWith(QLatin1Char('k'))) {
        return rate;
    }
    bool ok = false;
    const double kbps = rate.chopped(1).toDouble(&ok);
    if (!ok || !std::isfinite(kbps)) {
        return rate;
    }
    // The rate in bits per second is clamped to the Vorbis range. std::clamp returns its input
    // exactly when it is in range, so the comparison below keeps the caller's own text in that
    // case. Otherwise the result is written as the clamped value divided by 1000, followed by "k".
    const double bits =
        std::clamp(kbps * 1000, double(kLowestVorbisRate), double(kHighestVorbisRate));
    return bits == kbps * 1000 ? rate : QStringLiteral("%1k").arg(bits / 1000);
}

QString kindName(SoundKind kind) {
    switch (kind) {
        case SoundKind::Notification:
            return QStringLiteral("Notification");
        case SoundKind::Alarm:
            return QStringLiteral("Alarm");
        case SoundKind::Ringtone:
            break;
    }
    return QStringLiteral("Ringtone");
}

// Kind names are matched ignoring case, so "alarm" gives Alarm. Unknown text gives no value.
std::optional<SoundKind> kindFromText(const QString& text) {
    for (const SoundKind kind : {SoundKind::Ringtone, SoundKind::Notification, SoundKind::Alarm}) {
        if (text.compare(kindName(kind), Qt::CaseInsensitive) == 0) {
            return kind;
        }
    }
    return std::nullopt;
}

double kindLength(SoundKind kind) {
    switch (kind) {
        case SoundKind::Notification:
            return 5.0;
        case SoundKind::Alarm:
            return 60.0;
        case SoundKind::Ringtone:
            break;
    }
    return 40.0;
}

double kindFadeOut(SoundKind kind) {
    return kind == SoundKind::Notification ? 0.5 : 1.0;
}

// A plural is formed by adding 's', so Ringtone gives "Ringtones" and Alarm gives "Alarms".
QString kindPhoneFolder(SoundKind kind) {
    return kindName(kind) + QLatin1Char('s');
}

}  // namespace pelloran
