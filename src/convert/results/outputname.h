// SPDX-License-Identifier: GPL-3.0-or-later
// A result's name made from a pattern the user chooses: "{artist} - {title}" fed by
// the input's tags.
#pragma once

#include "convert/results/outputformat.h"

#include <QString>

namespace pelloran {

// The pattern that names every result as the input is named.
inline const QString kDefaultNamePattern = QStringLiteral("{name}");

// The tags a name can be made of; an empty one is missing.
struct SongTags {
    QString title;
    QString artist;
    QString album;
    QString track;
};

// The input's tags as FFmpeg's libraries read them (the file's own, else its first
// audio stream's); a track given as "3/12" is "3". All empty when the file cannot
// be read or is no regular file.
SongTags readSongTags(const QString& path);

// Why the pattern cannot name a result (a field other than {name} {title} {artist}
// {album} {track} {kind}, a brace left open), or empty when it can. The empty
// pattern is the default.
QString namePatternProblem(const QString& pattern);
// True when the pattern takes a field from the input's tags.
bool namePatternUsesTags(const QString& pattern);

// The result's name without its extension: each field of the pattern replaced by
// its value, a missing tag by `inputName` (the input's name without its extension),
// {kind} by the kind's word ("Ringtone"). Every character a file name cannot hold
// ("/", and what a phone's or another system's file system refuses: \ : * ? " < >
// | and control characters) becomes "_"; spaces and dots at either end go. A name
// left empty is `inputName`. The default pattern (and the empty one)
// gives `inputName` itself, untouched. A valid pattern is assumed.
QString patternName(const QString& pattern, const QString& inputName, const SongTags& tags,
                    SoundKind kind);

// What the pattern's names are followed by: the kind's mark (kindNameMark) unless
// the pattern says the kind itself.
QString patternNameMark(const QString& pattern, SoundKind kind);

}  // namespace pelloran
