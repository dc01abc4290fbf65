// Small scripts that stand in for ffmpeg or ExifTool in tests.
#pragma once

#include <QString>

namespace pelloran::testing {

// Writes an executable /bin/sh script with the given body into `folder` and
// returns its path.
QString writeScript(const QString& folder, const QString& name, const QString& body);

// An ffmpeg stand-in in `folder`: answers the encoder question; an encode marks
// itself with the files "encoding" (removed when done) and "NAME.running", takes
// the seconds in the input's name ("2.5s.mp3") or else `seconds`, and then writes a
// real one-channel AAC ringtone to its output.
QString standInEncoder(const QString& folder, double seconds = 0);

}  // namespace pelloran::testing
