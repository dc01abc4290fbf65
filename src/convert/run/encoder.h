// SPDX-License-Identifier: GPL-3.0-or-later
// One file's encode: the encoder's argument list, and the output that only replaces
// the destination once the encoder has succeeded.
#pragma once

#include "convert/results/outputformat.h"
#include "convert/tools/ffmpegerrors.h"
#include "convert/tools/process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace pelloran {

class HeldLock;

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

// Where the limiter holds the peaks (dBFS) unless a section says otherwise; half a
// decibel below -1 dBTP, as the limiter measures samples, not the peaks between them.
constexpr double kLimiterCeilingDb = -1.5;
// The lowest ceiling the limiter takes (its limit of 1/16).
constexpr double kLowestCeilingDb = -24.0;
// The largest gain, up or down, a section may ask for.
constexpr double kLargestGainDb = 60;

// The part of a song that one result holds, with what is done to it on the way.
struct Section {
    double start = 0;                      // seconds into the song
    std::optional<double> length;          // seconds; none: to the song's end
    double fadeIn = 0;                     // seconds
    double fadeOut = 0;                    // seconds, ending where the section ends
    double gainDb = 0;                     // a gain applied to the whole section
    bool limiter = false;                  // peaks kept at or below ceilingDb
    double ceilingDb = kLimiterCeilingDb;  // where the limiter holds the peaks (dBFS)
    bool removeDc = false;                 // a DC offset taken out before the gain
    bool operator==(const Section& o) const {
        return start == o.start && length == o.length && fadeIn == o.fadeIn &&
               fadeOut == o.fadeOut && gainDb == o.gainDb && limiter == o.limiter &&
               ceilingDb == o.ceilingDb && removeDc == o.removeDc;
    }
};

// The first `seconds` of a song, fading out over the last second when there is
// more than one.
Section cutSection(double seconds);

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

// Where one encode writes: a temporary file beside the destination, under a short
// name of this program's (see convert/results/leftovers.h), locked for as long as the
// target lives, so that a result name of 255 bytes still works. The folder is held
// open for as long as the target lives too, so that the temporary file can be found
// and removed even when the folder is renamed meanwhile.
struct OutputFolder;
struct OutputTarget {
    QString finalPath;
    QString tempPath;
    std::shared_ptr<HeldLock> tempLock;  // marks the temporary file as a live run's
    QString failure;                     // non-empty: do not encode, this is why
    std::shared_ptr<OutputFolder> folder;
    bool ok() const { return failure.isEmpty(); }
};

// Why the folder of a prepared target is no longer where the result goes (removed,
// moved or renamed, or replaced by another), or empty when it still is.
QString outputFolderProblem(const OutputTarget& target);

// What the encoder's progress report ("-progress pipe:1") said so far: how much of
// the input it has read and converted, and whether it finished.
struct EncoderProgress {
    std::optional<double> seconds;  // "out_time_us"/"out_time"; none before the first
    bool ended = false;             // "progress=end"
    QByteArray pending;             // a line not yet complete
};
// Takes more of the report; true when the seconds advanced.
bool readEncoderProgress(EncoderProgress& progress, const QByteArray& more);

// How one encode ended: why it failed (empty: it is converted), a warning for a
// result that is sound but not what one would expect, and the result's length.
struct EncodeOutcome {
    QString reason;
    QString warning;
    std::optional<double> resultSeconds;
    bool replacedEarlier = false;  // the result took the place of a file of its name
    bool stopped = false;          // the run was stopped before the result took its place
    bool converted() const { return reason.isEmpty() && !stopped; }
};

inline const QString kReplacesInput = QStringLiteral("the output would replace the input file");
inline const QString kNoSaveOption = QStringLiteral("no save option is selected");

// Checks the pair (the input must be a regular file, see inputProblem) and creates
// the temporary file exclusively.
OutputTarget prepareOutput(const QString& input, const QString& output);

// Moves the temporary file into place when the encoder succeeded and its result is
// sound; otherwise removes it and leaves any earlier result as it was. Sound means:
// the output folder is still the one named, the encoder exited 0 without a fatal
// line ("Error writing trailer ..."), its progress report came to its end, the
// file is a complete file of the format with one audio stream of its codec
// (auditResultFile), and the file holds what the encoder read (judgeLengths). The file reaches the
// disk (fsync) before the rename, the folder after it. With a section, the result holds the
// section, ending at the song's end when the song ends first; a section that starts past the song's
// end fails.
EncodeOutcome finishOutput(OutputTarget& target, const RunResult& run,
                           const EncoderProgress& progress,
                           const std::optional<Section>& section = std::nullopt,
                           OutputFormat format = OutputFormat::M4r);

// finishOutput in two steps, for a result that is checked further before it
// counts: whether the temporary file is sound (the target is left as it is), and
// then the outcome carried out: a converted one's file moved into place (or why
// that failed), any other's dropped; the target is closed either way. Both block
// on the disk (the audit reads the file, the move waits for fsync): a window runs
// them off its thread. A `cancel` set before the move drops the file instead and
// gives a stopped outcome: the earlier file of its name stays as it was.
EncodeOutcome auditOutput(const OutputTarget& target, const RunResult& run,
                          const EncoderProgress& progress,
                          const std::optional<Section>& section = std::nullopt,
                          OutputFormat format = OutputFormat::M4r);
EncodeOutcome settleOutput(OutputTarget& target, EncodeOutcome outcome,
                           const std::atomic<bool>* cancel = nullptr);

// Drops the temporary file of a target that will not be finished.
void abandonOutput(OutputTarget& target);

// The three lengths of one encode: what the input's header claims, what the
// encoder read of it (its progress report), and what the result holds.
struct EncodeLengths {
    std::optional<double> header;
    std::optional<double> read;
    std::optional<double> result;
    std::optional<int> resultSampleRate;  // the result's audio track's, when it gives one
    int frameSamples = 1024;              // samples in one of the codec's frames
};
struct LengthVerdict {
    QString problem;  // the result cannot count
    QString warning;  // it counts, but holds less than the header promised
};
// The result must hold what the encoder read, within two of its codec's frames (and
// a hundredth of a second) at the result's sample rate, or at the lowest rate AAC
// has when the result gives none; when the encoder read clearly less than the header claims (or
// than the section of `length` from `start`, where the header claims more), the result counts with
// a warning.
LengthVerdict judgeLengths(const EncodeLengths& lengths, std::optional<double> length,
                           double start = 0);

}  // namespace pelloran
