// SPDX-License-Identifier: GPL-3.0-or-later
// One input of a run and what becomes of it (its output, section, state and
// reason), and the settings a whole run shares.
#pragma once

#include "convert/results/outputdest.h"
#include "convert/results/outputformat.h"
#include "convert/run/section.h"
#include "convert/run/sectionrequest.h"

#include <QString>

#include <optional>

namespace pelloran {

struct BatchSettings {
    bool sameBitRate = true;
    QString constantRate = QStringLiteral("128k");  // also the fallback of sameBitRate
    SaveChoice save = SaveChoice::BesideInput;
    QString folder;  // with SaveChoice::Folder: as typed, absolute or relative
    OutputFormat format = OutputFormat::M4r;  // the results' format (and extension)
    SoundKind kind = SoundKind::Ringtone;     // what the results are for on the phone
    int jobs = 0;                             // encoders at once; 0: one per processor
    // An encoder whose progress report has not advanced for this long is ended
    // (milliseconds; 0 or less: never).
    int stallMs = 60000;
    // An input whose result exists and is newer than the input is left alone
    // (ItemState::Skipped).
    bool skipExisting = false;
    // How the results are named (convert/results/outputname.h); empty: as the input.
    QString namePattern;
};

// Stopped: the run was stopped while the item's encoder ran (its partial result is
// gone, and it is no failure of the item). Skipped: its result was there already,
// newer than the input, and the run left both alone.
enum class ItemState { Waiting, Running, Converted, Failed, Stopped, Skipped };

struct BatchItem {
    QString shown;   // the input as the user named it
    QString input;   // absolute path
    QString output;  // absolute path, empty when refused before planning
    QString rate;
    bool rateForEncoder = false;     // `rate` is the format's encoder's own (looked at once)
    bool fallbackRate = false;       // `rate` is the run's fallback, not the file's own
    std::optional<Section> section;  // the part of the input to convert; none: all
    // A section that only an analysis of the input can make (the best part, a
    // loudness target): the run analyses the input first and sets `section`.
    std::optional<SectionRequest> request;
    QString reason;    // why it failed
    QString warning;   // converted, but something about it is odd
    qint64 bytes = 0;  // the input's size when the run looked at it
    ItemState state = ItemState::Waiting;
    double doneSeconds = 0;                 // audio converted so far (progress report)
    std::optional<double> expectedSeconds;  // the input's length as its header gives it
    std::optional<double> resultSeconds;    // the result's length, once converted
    bool replacedEarlier = false;           // converted over an earlier file of its name

    bool done() const {
        return state == ItemState::Converted || state == ItemState::Failed ||
               state == ItemState::Stopped || state == ItemState::Skipped;
    }
    bool converted() const { return state == ItemState::Converted; }
    // What is encoded of the input, as encodedPart decides it.
    void setPart(const EncodedPart& part) {
        section = part.section;
        request = part.request;
    }
    // The section as far as it is known before any analysis: `section`, else the
    // request's as it stands (a best part counted from the song's start); none: all.
    std::optional<Section> plannedSection() const {
        return section   ? section
               : request ? std::optional<Section>(plainSection(*request))
                         : std::nullopt;
    }
    static BatchItem failed(const QString& shown, const QString& input, const QString& reason);
};

inline const QString kAlreadyAnOutput = QStringLiteral("%1 is already the output of %2");
inline const QString kOutputIsAnInput = QStringLiteral("its output %1 is an input of this run");
inline const QString kNoOutputPath = QStringLiteral("its output path cannot be formed: %1");
// The reason a stopped item gives.
inline const QString kStopped = QStringLiteral("stopped before it was converted");
// The reason a skipped item gives.
inline const QString kUpToDate = QStringLiteral("its result %1 is newer than the input");
inline const QString kStalled = QStringLiteral("the encoder stopped making progress");

}  // namespace pelloran
