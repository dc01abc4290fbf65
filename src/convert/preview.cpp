// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/preview.h"

namespace pelloran {

// When sectionArguments reports a problem, an empty list is returned. Otherwise the section's
// input options go before -i and its output options go after the channel and rate settings. The
// result is sent to standard output as one channel of raw 16-bit little-endian PCM.
QStringList previewArguments(const QString& input, const Section& section, int sampleRate) {
    const SectionArguments made = sectionArguments(section);
    if (!made.problem.isEmpty()) {
        return {};
    }
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"), QStringLiteral("error")};
    args << made.input << QStringLiteral("-i") << encoderPathArgument(input)
         << QStringLiteral("-vn") << QStringLiteral("-ac") << QStringLiteral("1")
         << QStringLiteral("-ar") << QString::number(sampleRate) << made.output
         << QStringLiteral("-f") << QStringLiteral("s16le") << QStringLiteral("-c:a")
         << QStringLiteral("pcm_s16le") << QStringLiteral("pipe:1");
    return args;
}

}  // namespace pelloran
