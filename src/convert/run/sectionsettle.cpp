// SPDX-License-Identifier: GPL-3.0-or-later
// Settling a section's gain on its own samples.
#include "convert/run/sectionsettle.h"

#include "convert/measure/sectionrender.h"
#include "convert/run/encodeargs.h"
#include "convert/run/loudnesscheck.h"

namespace pelloran {

// Each pass makes and meters the section, adds the result to every try so far, and lets
// checkLoudness either keep one of those tries or name the next section to make; the loop ends
// only on Keep, a chain problem, a render error or cancellation.
SettledSection settleSection(const QString& path, const Section& section,
                             const LoudnessTarget& target, const std::atomic<bool>* cancel) {
    SettledSection settled;
    // Set before the loop so that on an error or a cancel the caller still gets the section as
    // asked.
    settled.section = section;
    LoudnessTarget withHeadroom = target;
    // Settling aims under a lowered ceiling: a ceiling of -1.0 dBTP becomes -1.5 dBTP, leaving
    // room for what the encoder adds.
    withHeadroom.peakCeilingDbtp -= kEncoderHeadroomDb;
    QList<LoudnessTry> tries;
    Section next = section;
    while (true) {
        const SectionArguments args = sectionArguments(next);
        if (!args.problem.isEmpty()) {
            settled.error = args.problem;
            return settled;
        }
        const RenderedLoudness made =
            measureRendered(path, next.start, next.length, args.chain, cancel);
        if (made.cancelled) {
            settled.cancelled = true;
            return settled;
        }
        if (!made.error.isEmpty()) {
            settled.error = made.error;
            return settled;
        }
        tries << LoudnessTry{next, made.loudness.lufs, made.loudness.truePeakDbtp};
        const LoudnessCheck check = checkLoudness(tries, withHeadroom);
        if (check.verdict == LoudnessCheck::Verdict::Keep) {
            // The kept try need not be the last one made, so the section is taken from the list by
            // index.
            settled.section = tries[check.keep].section;
            return settled;
        }
        next = check.section;
    }
}

}  // namespace pelloran
