// SPDX-License-Identifier: GPL-3.0-or-later
// One file's encode: the encoder's argument list, and the output that only replaces
// the destination once the encoder has succeeded.
#pragma once

#include "convert/process.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelloran {

class HeldLock;

// A path as an argument that ffmpeg can never take for an option or a protocol.
QString encoderPathArgument(const QString& path);

// The encoder's arguments for one file: input, one channel, the rate, MP4 with the
// AAC encoder, written to `output` (which may already exist: it is ours). `extra`
// goes just before the output (a length limit, a filter).
QStringList encoderArguments(const QString& input, const QString& output, const QString& bitRate,
                             const QString& aacEncoder, const QStringList& extra = {});

// Arguments that keep the first `seconds` of the input, fading out over the last
// second when there is more than one.
QStringList cutArguments(double seconds);

// Where one encode writes: a temporary file beside the destination, under a short
// name of this program's (see convert/leftovers.h), locked for as long as the
// target lives, so that a result name of 255 bytes still works.
struct OutputTarget {
    QString finalPath;
    QString tempPath;
    std::shared_ptr<HeldLock> tempLock;  // marks the temporary file as a live run's
    QString failure;                     // non-empty: do not encode, this is why
    bool ok() const { return failure.isEmpty(); }
};

inline const QString kReplacesInput = QStringLiteral("the output would replace the input file");
inline const QString kNoSaveOption = QStringLiteral("no save option is selected");

// Checks the pair (the input must be a regular file, see inputProblem) and creates
// the temporary file exclusively.
OutputTarget prepareOutput(const QString& input, const QString& output);

// Moves the temporary file into place when the encoder succeeded and its result is
// sound; otherwise removes it and leaves any earlier result as it was. Sound means:
// the encoder exited 0 without a fatal line ("Error writing trailer ..."), the
// file is a complete MP4 with one AAC audio stream (auditMp4File), and its length
// is close to the input's as the encoder reported it, or to `cutSeconds` when the
// run kept only that much. The file reaches the disk (fsync) before the rename, the
// folder after it. Returns the empty text on success, else a one-line reason.
QString finishOutput(OutputTarget& target, const RunResult& run,
                     std::optional<double> cutSeconds = std::nullopt);

// Drops the temporary file of a target that will not be finished.
void abandonOutput(OutputTarget& target);

// The encoder's last meaningful error line, for a failure's reason.
QString lastErrorLine(const QByteArray& errorOutput);

// A line by which an encoder that exited 0 says its result is broken (a failed
// write of the trailer or of the file's end); empty when there is none.
QString fatalEncoderLine(const QByteArray& errorOutput);

// Why the encoder failed, in plain words, followed by ffmpeg's own in brackets for
// the common cases: "the disk is full (No space left on device)", "not an audio
// file ffmpeg can read (Invalid argument)", "the file cannot be read (Permission
// denied)" ...; lastErrorLine for the rest; empty when the output says nothing.
QString encoderFailureReason(const QByteArray& errorOutput);

// The input's length as the encoder reported it ("Duration: 00:03:25.51").
struct InputLength {
    std::optional<double> seconds;  // none when not reported, "N/A" or only estimated
    bool incomplete = false;        // the encoder warned that the file is shorter than it says
};
InputLength reportedInputLength(const QByteArray& errorOutput);

// Why a result of `resultSeconds` does not fit the input (or the cut), or empty
// when it does: within half a second or 2 % of the expected length.
QString lengthProblem(double resultSeconds, const InputLength& input,
                      std::optional<double> cutSeconds);

}  // namespace pelloran
