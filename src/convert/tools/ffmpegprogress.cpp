// SPDX-License-Identifier: GPL-3.0-or-later
// Reading ffmpeg's progress report, a line of "key=value" at a time.
#include "convert/tools/ffmpegprogress.h"

#include <QRegularExpression>
#include <QString>

namespace pelloran {

// Appends to pending and handles each complete line; a trailing partial line waits for the next
// call. For example, with seconds at 1.5, the line "out_time_us=2000000" gives 2.0 and true, and a
// repeat of it gives false.
bool readEncoderProgress(EncoderProgress& progress, const QByteArray& more) {
    // A report line is short; a stream without line ends is no report.
    constexpr qsizetype kLongestLine = 4096;
    progress.pending += more;
    const std::optional<double> before = progress.seconds;
    qsizetype start = 0;
    for (qsizetype end = progress.pending.indexOf('\n'); end >= 0;
         end = progress.pending.indexOf('\n', start)) {
        const QByteArray line = progress.pending.mid(start, end - start).trimmed();
        start = end + 1;
        const qsizetype eq = line.indexOf('=');
        // Lines with no '=', or with '=' first, have no key and are skipped.
        if (eq <= 0) {
            continue;
        }
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "progress") {
            // Each report block ends with a progress line, so "continue" after an "end" sets ended
            // back to false.
            progress.ended = value == "end";
        } else if (key == "out_time_us") {
            bool ok = false;
            const qlonglong us = value.toLongLong(&ok);
            // A value that does not parse, or a negative one, keeps the earlier seconds.
            if (ok && us >= 0) {
                progress.seconds = double(us) / 1e6;
            }
        } else if (key == "out_time") {
            static const QRegularExpression time(
                QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d(?:\\.\\d+)?)$"));
            const QRegularExpressionMatch m = time.match(QString::fromLatin1(value));
            if (m.hasMatch()) {
                // "00:01:02.500000" gives 0*3600 + 1*60 + 62.5... that is, 62.5 seconds.
                progress.seconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 +
                                   m.captured(3).toDouble();
            }
        }
    }
    // Only the consumed lines are dropped; the unfinished tail stays for the next call.
    progress.pending.remove(0, start);
    if (progress.pending.size() > kLongestLine) {
        progress.pending.clear();
    }
    return progress.seconds && (!before || *progress.seconds > *before);
}

}  // namespace pelloran
