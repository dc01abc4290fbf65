// SPDX-License-Identifier: GPL-3.0-or-later
// ffmpeg's arguments for one file: the encode's, the section's seek, length and
// filter chain, and the preview's.
#pragma once

#include "convert/results/outputformat.h"
#include "convert/run/section.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pelloran {

// A path as an argument that ffmpeg can never take for an option or a protocol.
QString encoderPathArgument(const QString& path);

// The encoder's arguments for one file: input, one channel, the rate, the format's
// container and encoder (for M4R an MP4 of the iPod kind, brand "M4A ", typed as
// audio, with the AAC encoder; for Ogg libvorbis, the rate its nominal one, kept
// within what it takes, at 44.1 or 48 kHz; for MP3 libmp3lame with ID3v2.3 tags),
// written to `output` (which may already exist: it is ours), and its progress report
// on standard output. The input's tags go with it, in the format's own way. `extra`
// goes just before the output (a length limit, a filter), `inputExtra` just before
// the input (a seek).
QStringList encoderArguments(const QString& input, const QString& output, const QString& bitRate,
                             const QString& aacEncoder, const QStringList& extra = {},
                             const QStringList& inputExtra = {},
                             OutputFormat format = OutputFormat::M4r);

// The encoder arguments that make a section: a seek that goes before the input (so
// that ffmpeg does not decode what it skips), and after it the length and the
// section's filter chain. The chain is what the result and the preview both hear:
// the downmix to the one channel the result holds, in floating point as the AAC
// encoder's own (the two channels' sum over the square root of 2), then, each only
// when asked, a DC offset taken out, the gain, the limiter (at the section's
// ceiling) and the fades. The encode is given the chain only when it does more than
// the downmix, which the encoder's own "-ac 1" does alike. A fade longer than the
// section is as long as the section; a fade-out ends where the section's length
// ends (so a section cut short by the song's end is not faded). `problem` says why a
// section cannot be made (a start before the song, a length of 0 or less, a
// negative fade, a fade-out without a length, a gain out of range); the arguments
// and the chain are then empty.
struct SectionArguments {
    QStringList input;
    QStringList output;
    QString chain;  // the whole chain, the downmix first, given to the encode or not
    QString problem;
};
SectionArguments sectionArguments(const Section& section);

// ffmpeg's arguments for hearing a section before it is encoded: the section as
// sectionArguments makes it (seek, length and the whole chain, downmix included),
// and only after the chain the conversion to `sampleRate` and 16 bits, written as
// raw PCM (signed, little-endian, one channel) to standard output.
// `problem` says why there are none (the section's, or a sample rate of 0 or less).
struct PreviewArguments {
    QStringList arguments;
    QString problem;
};
PreviewArguments previewArguments(const QString& input, const Section& section, int sampleRate);

}  // namespace pelloran
