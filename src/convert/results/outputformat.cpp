// SPDX-License-Identifier: GPL-3.0-or-later
// The phone formats and the kinds of sound, with their names and suffixes.
#include "convert/results/outputformat.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pelloran {

namespace {

// What each format is called and how ffmpeg writes it, in OutputFormat's order.
struct FormatFacts {
    OutputFormat format;
    const char* extension;  // also the settings' value and pelloran-convert's word
    const char* caption;
    const char* label;  // how messages name the file type
    const char* muxer;
    const char* encoder;  // none: the tool session's AAC encoder
};
constexpr FormatFacts kFormats[] = {
    // The iPod kind of MP4: brand "M4A ", typed as audio.
    {OutputFormat::M4r, "m4r", "iPhone (.m4r)", "MP4", "ipod", nullptr},
    {OutputFormat::Ogg, "ogg", "Android (.ogg)", "Ogg", "ogg", "libvorbis"},
    {OutputFormat::Mp3, "mp3", "MP3 (.mp3)", "MP3", "mp3", "libmp3lame"},
};

const FormatFacts& facts(OutputFormat format) {
    return *std::find_if(std::begin(kFormats), std::end(kFormats),
                         [format](const FormatFacts& f) { return f.format == format; });
}

// Each kind of sound: its name (the settings' value and the window's caption), the
// length and fade-out it has unless the user gives them.
struct KindFacts {
    SoundKind kind;
    const char* name;
    double length;
    double fadeOut;
};
constexpr KindFacts kKinds[] = {
    {SoundKind::Ringtone, "Ringtone", kRingtoneLimitSeconds, kDefaultFadeOutSeconds},
    {SoundKind::Notification, "Notification", 5.0, kDefaultFadeOutSeconds / 2},
    {SoundKind::Alarm, "Alarm", 60.0, kDefaultFadeOutSeconds},
};

const KindFacts& facts(SoundKind kind) {
    return *std::find_if(std::begin(kKinds), std::end(kKinds),
                         [kind](const KindFacts& k) { return k.kind == kind; });
}

}  // namespace

QString formatExtension(OutputFormat format) {
    return QLatin1String(facts(format).extension);
}

std::optional<OutputFormat> formatFromText(const QString& text) {
    for (const FormatFacts& f : kFormats) {
        if (text.compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0) {
            return f.format;
        }
    }
    return std::nullopt;
}

QString formatCaption(OutputFormat format) {
    return QLatin1String(facts(format).caption);
}

QString formatLabel(OutputFormat format) {
    return QLatin1String(facts(format).label);
}

QString formatMuxer(OutputFormat format) {
    return QLatin1String(facts(format).muxer);
}

QString formatEncoder(OutputFormat format, const QString& aacEncoder) {
    const char* encoder = facts(format).encoder;
    return encoder ? QString(QLatin1String(encoder)) : aacEncoder;
}

QString encoderRate(OutputFormat format, const QString& rate) {
    if (format != OutputFormat::Ogg || !rate.endsWith(QLatin1Char('k'))) {
        return rate;
    }
    bool ok = false;
    const double kbps = rate.chopped(1).toDouble(&ok);
    if (!ok || !std::isfinite(kbps)) {
        return rate;
    }
    const double bits =
        std::clamp(kbps * 1000, double(kLowestVorbisRate), double(kHighestVorbisRate));
    return bits == kbps * 1000 ? rate : QStringLiteral("%1k").arg(bits / 1000);
}

QString kindName(SoundKind kind) {
    return QLatin1String(facts(kind).name);
}

std::optional<SoundKind> kindFromText(const QString& text) {
    for (const KindFacts& k : kKinds) {
        if (text.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) {
            return k.kind;
        }
    }
    return std::nullopt;
}

double kindLength(SoundKind kind) {
    return facts(kind).length;
}

double kindFadeOut(SoundKind kind) {
    return facts(kind).fadeOut;
}

QString kindPhoneFolder(SoundKind kind) {
    return kindName(kind) + QLatin1Char('s');
}

}  // namespace pelloran
