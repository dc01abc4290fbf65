// SPDX-License-Identifier: GPL-3.0-or-later
// Hearing a section before it is encoded: the same seek, length, fades, gain and
// limiter as the encoder's, written as raw PCM for a sound output.
#pragma once

#include "convert/encoder.h"

#include <QStringList>

namespace pelloran {

// ffmpeg's arguments that write `section` of `input` to standard output as PCM
// (signed 16-bit little-endian, one channel, `sampleRate`), through the filter
// chain sectionArguments makes for the encoder. Empty when the section cannot be
// made (sectionArguments' problem).
QStringList previewArguments(const QString& input, const Section& section, int sampleRate);

}  // namespace pelloran
