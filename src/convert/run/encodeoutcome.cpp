// SPDX-License-Identifier: GPL-3.0-or-later
// Auditing an encode's output and carrying out its outcome.
#include "convert/run/encodeoutcome.h"

#include "convert/results/audiocheck.h"
#include "convert/results/lengthverdict.h"
#include "convert/tools/ffmpegerrors.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace pelloran {

namespace {

// Seconds with one decimal for the reasons, so 12.345 reads as "12.3".
QString formatSeconds(double seconds) {
    return QString::number(seconds, 'f', 1);
}

}  // namespace

// The longest an encoder's frame lasts: 1152 samples (MP3) at 7350 Hz, the lowest
// rate AAC has, twice for the rounding of a section's ends.
constexpr double kLongestFrameSeconds = 2 * 1152 / 7350.0;

// Judges the temporary file without moving it. The checks run in a fixed order and the first that
// fails gives the one reason, so the file itself is read only once the start, the folder, the exit
// status and the progress report have all passed. An empty reason means converted.
EncodeOutcome auditOutput(const OutputTarget& target, const RunResult& run,
                          const EncoderProgress& progress, const std::optional<Section>& section,
                          OutputFormat format) {
    // The input's length as the encoder's log gives it, when it gives one.
    const std::optional<double> header = reportedInputLength(run.errorOutput).seconds;
    const double start = section ? section->start : 0;
    // Past the song's end the encoder reads nothing and says so only with a time of 0.
    const bool headerEndsFirst = header && *header <= start;
    // A section from 0 never counts as past the end. With a start of 30 s and a header of 25 s,
    // headerEndsFirst holds. Without that, a reported time of 1 ms or less after the report has
    // ended stands for nothing read.
    const bool pastTheEnd =
        start > 0 && progress.ended && (headerEndsFirst || progress.seconds.value_or(0) <= 0.001);
    EncodeOutcome outcome;
    QString& reason = outcome.reason;
    if (!run.started) {
        reason = QStringLiteral("the encoder could not be started");
        if (!run.startError.isEmpty()) {
            reason += QStringLiteral(" (%1)").arg(run.startError);
        }
    } else if (const QString moved = outputFolderProblem(target); !moved.isEmpty()) {
        reason = moved;
    } else if (run.crashed) {
        // The signal is taken as the exit code less 128: 137 gives 9.
        reason = QStringLiteral("the encoder was stopped (signal %1)").arg(run.exitCode - 128);
    } else if (run.exitCode != 0) {
        reason = encoderFailureReason(run.errorOutput);
        if (reason.isEmpty()) {
            reason = QStringLiteral("the encoder failed with exit code %1").arg(run.exitCode);
        }
    } else if (const QString fatal = fatalEncoderLine(run.errorOutput); !fatal.isEmpty()) {
        // Exit 0 with a fatal line still fails; ffmpeg's own line in plain words is used when no
        // better reason is found.
        reason = encoderFailureReason(run.errorOutput);
        if (reason.isEmpty()) {
            reason = ffmpegWords(fatal);
        }
    } else if (pastTheEnd && header && !headerEndsFirst && section && section->length &&
               start + *section->length <= *header && *section->length < kLongestFrameSeconds) {
        // Nothing read of a short section that lies within the song: too short for a
        // frame.
        reason = kSectionUnderOneFrame;
    } else if (pastTheEnd) {
        reason = QStringLiteral("the section starts at %1 s, past the end of the song")
                     .arg(formatSeconds(start));
        // With a start of 40 s and a header of 35 s, the reason ends "(35.0 s)".
        if (headerEndsFirst) {
            reason += QStringLiteral(" (%1 s)").arg(formatSeconds(*header));
        } else if (header) {
            // Nothing read of a longer section: the song ends before its header says.
            reason += QStringLiteral(", which holds less than the %1 s its header gives")
                          .arg(formatSeconds(*header));
        }
    } else if (QFileInfo(target.tempPath).size() <= 0) {
        // An absent or empty temporary file.
        reason = QStringLiteral("the encoder wrote no audio");
    } else if (!progress.ended || !progress.seconds) {
        reason = QStringLiteral("the encoder did not report how much audio it read");
    } else {
        const ResultAudit audit = auditResultFile(target.tempPath, format);
        if (!audit.ok()) {
            reason = QStringLiteral("the encoder's result ") + audit.problem;
        } else {
            outcome.resultSeconds = audit.seconds;
            // The section's length and start let the verdict expect a section cut short by the
            // song's end.
            const LengthVerdict verdict = judgeLengths(
                {header, progress.seconds, audit.seconds, audit.sampleRate, audit.frameSamples},
                section ? section->length : std::nullopt, start);
            reason = verdict.problem;
            outcome.warning = verdict.warning;
        }
    }
    return outcome;
}

// cancel is read twice: here, before anything is moved, and by commitOutput once the bytes are on
// the disk. Either sets stopped and leaves the earlier file alone.
EncodeOutcome settleOutput(OutputTarget& target, EncodeOutcome outcome,
                           const std::atomic<bool>* cancel) {
    if (outcome.converted() && cancel && cancel->load()) {
        outcome.stopped = true;
    }
    if (outcome.converted()) {
        // Looked at before the rename, and with lstat, so a link of the final name also counts as
        // an earlier file replaced.
        struct stat earlier {};
        const bool existed =
            ::lstat(QFile::encodeName(target.finalPath).constData(), &earlier) == 0;
        outcome.reason = commitOutput(target, cancel, &outcome.stopped);
        if (outcome.converted()) {
            // Cleared so abandonOutput does not unlink by the temporary name; it then only lets
            // the folder go.
            target.tempPath.clear();
            outcome.replacedEarlier = existed;
        }
    }
    abandonOutput(target);
    // A failed or stopped outcome carries no warning, length or replacement, even when the audit
    // set them.
    if (!outcome.converted()) {
        outcome.warning.clear();
        outcome.resultSeconds.reset();
        outcome.replacedEarlier = false;
    }
    return outcome;
}

EncodeOutcome finishOutput(OutputTarget& target, const RunResult& run,
                           const EncoderProgress& progress, const std::optional<Section>& section,
                           OutputFormat format) {
    // No cancel is passed, so the move is never stopped once the audit passes.
    return settleOutput(target, auditOutput(target, run, progress, section, format));
}

}  // namespace pelloran
