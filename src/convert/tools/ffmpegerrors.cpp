// SPDX-License-Identifier: GPL-3.0-or-later
// What ffmpeg says on its standard error, read for people: the reason of a failure in
// plain words, and the input's length as ffmpeg reported it.
#include "convert/tools/ffmpegerrors.h"

#include "convert/results/outputcommit.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace pelloran {
namespace {

// The lines of an encoder's output, trimmed: carriage returns (its progress lines)
// count as line ends, blank lines go, and so do the lines indented by four spaces or
// more, which hold the files' tags and stream details (a song titled "No space left
// on device" says nothing about the disk).
QStringList outputLines(const QByteArray& errorOutput) {
    QString text = QString::fromLocal8Bit(errorOutput);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !line.startsWith(QLatin1String("    "))) {
            lines << trimmed;
        }
    }
    return lines;
}

// Lines ffmpeg prints on its way out whatever happened: never the reason.
bool isClosingNoise(const QString& line) {
    static const QRegularExpression noise(QStringLiteral(
        "^(Conversion failed!|size=|video:\\d|Last message repeated|Press \\[q\\])|\\] Qavg: "));
    return noise.match(line).hasMatch();
}

struct PlainReason {
    const char* ffmpegText;
    const char* reason;
};

// Failures of writing (or reading) the disk, whenever they happen.
const PlainReason kDiskFailures[] = {
    {"No space left on device", kDiskFullReason},
    {"Disk quota exceeded", "the disk quota is used up"},
    {"File too large", "the result is too large for the file system"},
    {"Read-only file system", "the folder is on a read-only file system"},
    {"Input/output error", "the disk reported a read or write error"},
};

// Failures before ffmpeg could open the input: they are the input's.
const PlainReason kInputFailures[] = {
    {"Invalid data found when processing input", "not an audio file ffmpeg can read"},
    {"Invalid argument", "not an audio file ffmpeg can read"},
    {"Permission denied", "the file cannot be read"},
    {"No such file or directory", "the file was not found"},
    {"Is a directory", "it is a folder, not a file"},
};

// Failures after the input was opened.
const PlainReason kLaterFailures[] = {
    {"does not contain any stream", "not an audio file ffmpeg can read"},
    {"matches no streams", "not an audio file ffmpeg can read"},
    {"Permission denied", "the result cannot be written"},
};

}  // namespace

// What ffmpeg says in a line, without the path it puts in front
// ("file:/music/a.mp3: Invalid argument" -> "Invalid argument").
QString ffmpegWords(const QString& line) {
    const qsizetype colon = line.lastIndexOf(QLatin1String(": "));
    if (line.contains(QLatin1String("file:")) && colon > 0 && colon + 2 < line.size()) {
        return line.mid(colon + 2);
    }
    return line;
}

QString withFfmpegWords(const char* reason, const QString& words) {
    return QStringLiteral("%1 (%2)").arg(QLatin1String(reason), words);
}

QString withoutFileScheme(const QString& line) {
    static const QRegularExpression scheme(QStringLiteral("(^|\\s)file:(?=/)"));
    QString plain = line;
    plain.replace(scheme, QStringLiteral("\\1"));
    return plain;
}

QString lastErrorLine(const QByteArray& errorOutput) {
    const QStringList lines = outputLines(errorOutput);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (isClosingNoise(*it)) {
            continue;
        }
        // "file:/music/a.mp3: Invalid argument" names the file the caller knows already.
        if (it->startsWith(QLatin1String("file:"))) {
            return ffmpegWords(*it);
        }
        return withoutFileScheme(*it);
    }
    return QString();
}

QString fatalEncoderLine(const QByteArray& errorOutput) {
    static const QRegularExpression fatal(QStringLiteral(
        "^(Error writing trailer|Error closing file|av_interleaved_write_frame\\(\\)|"
        "Error muxing a packet|Error submitting a packet to the muxer)"));
    for (const QString& line : outputLines(errorOutput)) {
        if (fatal.match(line).hasMatch()) {
            return line;
        }
    }
    return QString();
}

QString encoderFailureReason(const QByteArray& errorOutput) {
    const QStringList lines = outputLines(errorOutput);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        for (const PlainReason& p : kDiskFailures) {
            if (it->contains(QLatin1String(p.ffmpegText))) {
                return withFfmpegWords(p.reason, ffmpegWords(*it));
            }
        }
    }
    const QString last = lastErrorLine(errorOutput);
    const bool inputOpened = std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.startsWith(QLatin1String("Input #"));
    });
    const auto matches = [&last](const PlainReason& p) {
        return last.contains(QLatin1String(p.ffmpegText));
    };
    if (inputOpened && last.contains(QLatin1String("Error while processing the decoded data"))) {
        // A layout of many channels that ffmpeg's one-channel downmix has no rule for.
        static const QRegularExpression channels(
            QStringLiteral("^Stream #0:\\d+.*: Audio: .*?, (\\d+) channels"));
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = channels.match(line);
            if (m.hasMatch()) {
                return QStringLiteral("%1 channels: ffmpeg cannot fold this layout to one channel")
                    .arg(m.captured(1));
            }
            if (line.startsWith(QLatin1String("Output #"))) {
                break;
            }
        }
    }
    if (inputOpened) {
        for (const PlainReason& p : kLaterFailures) {
            if (matches(p)) {
                return withFfmpegWords(p.reason, last);
            }
        }
    } else {
        for (const PlainReason& p : kInputFailures) {
            if (matches(p)) {
                return withFfmpegWords(p.reason, last);
            }
        }
    }
    return last;
}

QString plainInputFailure(const QString& ffmpegWords) {
    for (const PlainReason& p : kDiskFailures) {
        if (ffmpegWords.contains(QLatin1String(p.ffmpegText))) {
            return withFfmpegWords(p.reason, ffmpegWords);
        }
    }
    for (const PlainReason& p : kInputFailures) {
        if (ffmpegWords.contains(QLatin1String(p.ffmpegText))) {
            return withFfmpegWords(p.reason, ffmpegWords);
        }
    }
    return ffmpegWords;
}

InputLength reportedInputLength(const QByteArray& errorOutput) {
    static const QRegularExpression duration(
        QStringLiteral("^Duration: (\\d+):(\\d\\d):(\\d\\d(?:\\.\\d+)?)"));
    InputLength length;
    bool estimated = false;
    for (const QString& line : outputLines(errorOutput)) {
        if (line.contains(QLatin1String("Estimating duration from bitrate")) ||
            line.contains(QLatin1String("using bitrate for duration"))) {
            estimated = true;
        }
        if (line.contains(QLatin1String("filesize and duration do not match"))) {
            length.incomplete = true;
        }
        if (!length.seconds && line.startsWith(QLatin1String("Duration: "))) {
            const QRegularExpressionMatch m = duration.match(line);
            if (m.hasMatch()) {
                length.seconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 +
                                 m.captured(3).toDouble();
            } else {
                estimated = true;  // "Duration: N/A": nothing to compare with
            }
        }
    }
    if (estimated) {
        length.seconds.reset();
    }
    return length;
}

std::optional<long long> reportedInputRate(const QByteArray& errorOutput) {
    static const QRegularExpression stream(
        QStringLiteral("^Stream #0:\\d+.*: Audio: .*?, (\\d+) Hz"));
    for (const QString& line : outputLines(errorOutput)) {
        if (line.startsWith(QLatin1String("Output #"))) {
            break;
        }
        const QRegularExpressionMatch m = stream.match(line);
        if (m.hasMatch()) {
            return m.captured(1).toLongLong();
        }
    }
    return std::nullopt;
}

QString sampleRateProblem(long long rate) {
    if (rate >= kLowestSampleRate && rate <= kHighestSampleRate) {
        return QString();
    }
    return QStringLiteral(
               "its header gives a sample rate of %1 Hz, which no sound file has (1 kHz to "
               "768 kHz)")
        .arg(rate);
}

}  // namespace pelloran
