// SPDX-License-Identifier: GPL-3.0-or-later
// What a result is made for: the phone's format (an iPhone's M4R, Android's Ogg
// Vorbis or a plain MP3) and the kind of sound (a ringtone, a notification or an
// alarm), with their names as the window, the settings and pelloran-convert give
// them.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelloran {

enum class OutputFormat { M4r, Ogg, Mp3 };

// "m4r", "ogg", "mp3": the result's extension, the settings' value and the word
// pelloran-convert takes.
QString formatExtension(OutputFormat format);
// The format of one of those words (any letter case); none for another.
std::optional<OutputFormat> formatFromText(const QString& text);
// "iPhone (.m4r)", "Android (.ogg)", "MP3 (.mp3)".
QString formatCaption(OutputFormat format);
// How messages name the file type: "MP4", "Ogg", "MP3".
QString formatLabel(OutputFormat format);
// ffmpeg's muxer and encoder for the format (the AAC encoder is the tool session's).
QString formatMuxer(OutputFormat format);
QString formatEncoder(OutputFormat format, const QString& aacEncoder);

// libvorbis takes a nominal rate for one channel only within these (bits per second)
// and only at the common sample rates: the encode keeps to both.
constexpr int kLowestVorbisRate = 32000;
constexpr int kHighestVorbisRate = 240000;
// The rate text ("128k", "131.2k") brought within what the format's encoder takes.
QString encoderRate(OutputFormat format, const QString& rate);

enum class SoundKind { Ringtone, Notification, Alarm };

// The longest ringtone an iPhone takes, in seconds.
inline constexpr double kRingtoneLimitSeconds = 40.0;

// "Ringtone", "Notification", "Alarm": the settings' value and the window's caption.
QString kindName(SoundKind kind);
// The kind of one of those words (any letter case); none for another.
std::optional<SoundKind> kindFromText(const QString& text);
// The length a sound of the kind has unless the user gives one: an iPhone's limit
// (kRingtoneLimitSeconds, 40 s) for a ringtone, 5 s for a notification, 60 s for an
// alarm.
double kindLength(SoundKind kind);
// The fade-out at its end: kDefaultFadeOutSeconds, half of it for a notification.
double kindFadeOut(SoundKind kind);
// The fade-out a section gets unless the user gives one: a second.
inline constexpr double kDefaultFadeOutSeconds = 1.0;
// The folder on an Android phone that its sound picker lists the kind from:
// "Ringtones", "Notifications", "Alarms".
QString kindPhoneFolder(SoundKind kind);

}  // namespace pelloran
