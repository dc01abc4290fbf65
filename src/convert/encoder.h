// One file's encode: the encoder's argument list, and the output that only replaces
// the destination once the encoder has succeeded.
#pragma once

#include "convert/process.h"

#include <QString>
#include <QStringList>

namespace pelloran {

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

// Where one encode writes: a temporary file beside the destination.
struct OutputTarget {
    QString finalPath;
    QString tempPath;
    QString failure;  // non-empty: do not encode, this is why
    bool ok() const { return failure.isEmpty(); }
};

inline const QString kReplacesInput = QStringLiteral("the output would replace the input file");
inline const QString kNoSaveOption = QStringLiteral("no save option is selected");

// Checks the pair and creates the temporary file exclusively.
OutputTarget prepareOutput(const QString& input, const QString& output);

// Moves the temporary file into place when the encoder succeeded and wrote
// something; otherwise removes it. Returns the empty text on success, else a
// one-line reason.
QString finishOutput(OutputTarget& target, const RunResult& run);

// Drops the temporary file of a target that will not be finished.
void abandonOutput(OutputTarget& target);

// The encoder's last meaningful error line, for a failure's reason.
QString lastErrorLine(const QByteArray& errorOutput);

}  // namespace pelloran
