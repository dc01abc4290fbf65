// SPDX-License-Identifier: GPL-3.0-or-later
// How one encode ended: the audit of what the encoder wrote, and the outcome
// carried out (the result in place, or dropped with the reason).
#pragma once

#include "convert/results/outputcommit.h"
#include "convert/results/outputformat.h"
#include "convert/run/section.h"
#include "convert/tools/ffmpegprogress.h"
#include "convert/tools/process.h"

#include <QString>

#include <atomic>
#include <optional>

namespace pelloran {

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

}  // namespace pelloran
