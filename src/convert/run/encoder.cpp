// SPDX-License-Identifier: GPL-3.0-or-later
// One file's encode: ffmpeg's arguments, the preview's, the temporary output and its commit,
// parsing ffmpeg's progress, and the verdict on the result's length.
#include "convert/run/encoder.h"

#include "convert/measure/songmeter.h"
#include "convert/results/audiocheck.h"
#include "convert/results/leftovers.h"
#include "convert/results/paths.h"
#include "convert/run/sectionrequest.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelloran {

QString encoderPathArgument(const QString& path) {
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

QStringList encoderArguments(const QString& input, const QString& output, const QString& bitRate,
                             const QString& aacEncoder, const QStringList& extra,
                             const QStringList& inputExtra, OutputFormat format) {
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-progress"),
                     QStringLiteral("pipe:1")};
    args += inputExtra;
    args += QStringList{QStringLiteral("-i"),
                        encoderPathArgument(input),
                        QStringLiteral("-vn"),
                        QStringLiteral("-ac"),
                        QStringLiteral("1"),
                        QStringLiteral("-ab"),
                        encoderRate(format, bitRate),
                        QStringLiteral("-f"),
                        formatMuxer(format),
                        QStringLiteral("-acodec"),
                        formatEncoder(format, aacEncoder)};
    QStringList after = extra;
    if (format == OutputFormat::Ogg) {
        // libvorbis takes every rate it is given only at 44.1 and 48 kHz: a song at
        // another rate is brought to the nearer of the two, at the end of any chain.
        const QString rates = QStringLiteral("aformat=sample_rates=44100|48000");
        const qsizetype filter = after.indexOf(QStringLiteral("-af"));
        if (filter >= 0 && filter + 1 < after.size()) {
            after[filter + 1] += QLatin1Char(',') + rates;
        } else {
            after << QStringLiteral("-af") << rates;
        }
    } else if (format == OutputFormat::Mp3) {
        // ID3v2.3: the version every phone's media scanner reads.
        args << QStringLiteral("-id3v2_version") << QStringLiteral("3");
    }
    args += after;
    args << QStringLiteral("-y") << encoderPathArgument(output);
    return args;
}

Section cutSection(double seconds) {
    Section section;
    section.length = seconds;
    section.fadeOut = seconds > kDefaultFadeOutSeconds ? kDefaultFadeOutSeconds : 0.0;
    return section;
}

namespace {

QString number(double value) {
    return QString::number(value, 'f', 3);
}

}  // namespace

SectionArguments sectionArguments(const Section& section) {
    SectionArguments args;
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!finite(section.start) || section.start < 0) {
        args.problem = QStringLiteral("the section cannot start at %1 s").arg(section.start);
    } else if (section.length && (!finite(*section.length) || *section.length <= 0)) {
        args.problem = QStringLiteral("the section's length must be more than 0 s, not %1 s")
                           .arg(*section.length);
    } else if (!finite(section.fadeIn) || section.fadeIn < 0) {
        args.problem = QStringLiteral("a fade cannot last %1 s").arg(section.fadeIn);
    } else if (!finite(section.fadeOut) || section.fadeOut < 0) {
        args.problem = QStringLiteral("a fade cannot last %1 s").arg(section.fadeOut);
    } else if (section.fadeOut > 0 && !section.length) {
        args.problem = QStringLiteral("a fade-out needs the section's length");
    } else if (!finite(section.gainDb) || std::abs(section.gainDb) > kLargestGainDb) {
        args.problem = QStringLiteral("a gain of %1 dB is out of range (%2 to %3 dB)")
                           .arg(section.gainDb)
                           .arg(-kLargestGainDb)
                           .arg(kLargestGainDb);
    } else if (section.limiter && (!finite(section.ceilingDb) || section.ceilingDb > 0 ||
                                   section.ceilingDb < kLowestCeilingDb)) {
        args.problem = QStringLiteral("a limiter cannot hold the peaks at %1 dBFS (%2 to 0 dBFS)")
                           .arg(section.ceilingDb)
                           .arg(kLowestCeilingDb);
    }
    if (!args.problem.isEmpty()) {
        return args;
    }
    if (section.start > 0) {
        args.input << QStringLiteral("-ss") << number(section.start);
    }
    // The downmix goes first and in floating point: an integer one halves the sum of
    // the channels, 3 dB below what the float encode keeps, and one after the
    // limiter would make peaks of its own.
    QStringList filters{QStringLiteral("aformat=sample_fmts=fltp:channel_layouts=mono")};
    if (section.removeDc) {
        filters << QStringLiteral("highpass=f=%1:p=1").arg(kDcCutHz);
    }
    if (section.gainDb != 0) {
        filters << QStringLiteral("volume=%1dB").arg(number(section.gainDb));
    }
    if (section.limiter) {
        filters << QStringLiteral("alimiter=limit=%1:level=false:latency=true")
                       .arg(number(std::pow(10.0, section.ceilingDb / 20.0)));
    }
    const double length = section.length.value_or(0);
    const auto fade = [&](double seconds) {
        return section.length ? std::min(seconds, length) : seconds;
    };
    // A fade written as 0.000 would be afade's default of a second: fades shorter
    // than the arguments' precision are left out.
    constexpr double kShortestFade = 0.0005;
    if (section.fadeIn >= kShortestFade) {
        filters << QStringLiteral("afade=t=in:st=0:d=%1").arg(number(fade(section.fadeIn)));
    }
    if (section.fadeOut >= kShortestFade && length >= kShortestFade) {
        const double d = fade(section.fadeOut);
        filters << QStringLiteral("afade=t=out:st=%1:d=%2").arg(number(length - d), number(d));
    }
    args.chain = filters.join(QLatin1Char(','));
    if (section.length) {
        args.output << QStringLiteral("-t") << number(length);
    }
    if (filters.size() > 1) {
        args.output << QStringLiteral("-af") << args.chain;
    }
    return args;
}

PreviewArguments previewArguments(const QString& input, const Section& section, int sampleRate) {
    PreviewArguments preview;
    const SectionArguments sectionArgs = sectionArguments(section);
    if (!sectionArgs.problem.isEmpty()) {
        preview.problem = sectionArgs.problem;
        return preview;
    }
    if (sampleRate <= 0) {
        preview.problem = QStringLiteral("a sample rate of %1 Hz cannot be played").arg(sampleRate);
        return preview;
    }
    QStringList& args = preview.arguments;
    args << QStringLiteral("-nostdin") << QStringLiteral("-hide_banner")
         << QStringLiteral("-loglevel") << QStringLiteral("error");
    args += sectionArgs.input;
    args << QStringLiteral("-i") << encoderPathArgument(input) << QStringLiteral("-vn");
    if (section.length) {
        args << QStringLiteral("-t") << number(*section.length);
    }
    // The whole chain, downmix included, as the encode has it; the sound output's
    // rate and 16 bits only after it.
    args << QStringLiteral("-af")
         << sectionArgs.chain +
                QStringLiteral(",aresample=%1,aformat=sample_fmts=s16").arg(sampleRate);
    args << QStringLiteral("-f") << QStringLiteral("s16le") << QStringLiteral("-acodec")
         << QStringLiteral("pcm_s16le") << QStringLiteral("pipe:1");
    return preview;
}

namespace {

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString formatSeconds(double seconds) {
    return QString::number(seconds, 'f', 1);
}

}  // namespace

struct OutputFolder {
    int fd = -1;
    QString path;
    ~OutputFolder() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

namespace {

QByteArray tempName(const OutputTarget& target) {
    return QFile::encodeName(QFileInfo(target.tempPath).fileName());
}

}  // namespace

QString outputFolderProblem(const OutputTarget& target) {
    if (!target.folder || target.folder->fd < 0) {
        return QString();
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(target.folder->fd, &held) != 0) {
        return QString();
    }
    if (held.st_nlink == 0) {
        return QStringLiteral("the output folder %1 was removed during the conversion")
            .arg(target.folder->path);
    }
    if (::stat(QFile::encodeName(target.folder->path).constData(), &named) != 0) {
        return QStringLiteral("the output folder %1 was moved or renamed during the conversion")
            .arg(target.folder->path);
    }
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        return QStringLiteral("the output folder %1 was replaced during the conversion")
            .arg(target.folder->path);
    }
    return QString();
}

OutputTarget prepareOutput(const QString& input, const QString& output) {
    OutputTarget target;
    target.finalPath = output;
    if (output.isEmpty()) {
        target.failure = kNoSaveOption;
        return target;
    }
    const QFileInfo in(input);
    const QFileInfo out(output);
    if (in.absoluteFilePath() == out.absoluteFilePath() || sameFile(input, output)) {
        target.failure = kReplacesInput;
        return target;
    }
    const QString problem = inputProblem(input);
    if (!problem.isEmpty()) {
        target.failure = problem;
        return target;
    }
    if (IsFolder(out.absolutePath()) != true) {
        target.failure = QStringLiteral("the folder %1 does not exist").arg(out.absolutePath());
        return target;
    }
    if (IsFolder(output) == true) {
        target.failure = QStringLiteral("a folder named %1 is in the way").arg(out.fileName());
        return target;
    }
    // Held as a path, not opened for reading: a folder one may write to but not list
    // still takes results.
    auto folder = std::make_shared<OutputFolder>();
    folder->path = out.absolutePath();
    folder->fd =
        ::open(QFile::encodeName(folder->path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    HeldEntry temp;
    if (folder->fd < 0) {
        temp.error = errno;
    } else {
        temp = createTemporaryResult(folder->path);
    }
    if (!temp.ok()) {
        target.failure = QStringLiteral("cannot write to %1: %2")
                             .arg(out.absolutePath(), systemError(temp.error));
        return target;
    }
    target.tempPath = temp.path;
    target.tempLock = std::move(temp.lock);
    target.folder = std::move(folder);
    return target;
}

void abandonOutput(OutputTarget& target) {
    if (!target.tempPath.isEmpty()) {
        // Through the folder held open: found wherever the folder went meanwhile.
        if (target.folder && target.folder->fd >= 0) {
            ::unlinkat(target.folder->fd, tempName(target).constData(), 0);
        } else {
            ::unlink(QFile::encodeName(target.tempPath).constData());
        }
        target.tempPath.clear();
    }
    target.folder.reset();
}

namespace {

// The file mode mask of this process, read without changing it: umask() tells it
// only by setting another, and threads creating files meanwhile would get that one.
std::optional<mode_t> fileModeMask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    QByteArray status;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && status.size() < 64 * 1024) {
        status.append(buffer, got);
    }
    ::close(fd);
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("Umask:")) {
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok && mask <= 0777) {
                return static_cast<mode_t>(mask);
            }
        }
    }
    return std::nullopt;
}

// Makes the finished temporary file a result: its bytes on the disk, the mode of a
// fresh file, its final name, and the folder's entry on the disk too. A `cancel`
// set by the time the bytes are on the disk leaves it where it is (*stopped).
QString commitOutput(const OutputTarget& target, const std::atomic<bool>* cancel, bool* stopped) {
    const QByteArray temp = QFile::encodeName(target.tempPath);
    const QByteArray finalName = QFile::encodeName(target.finalPath);
    const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return error == ENOSPC ? withFfmpegWords("the disk is full", systemError(error))
                               : QStringLiteral("cannot write %1: %2")
                                     .arg(target.finalPath, systemError(error));
    }
    // The mode of a fresh file, not mkstemp's private 0600; private it stays when
    // the mask cannot be read.
    if (const std::optional<mode_t> mask = fileModeMask()) {
        ::fchmod(fd, 0666 & ~*mask);
    }
    ::close(fd);
    if (cancel && cancel->load()) {
        *stopped = true;
        return QString();
    }
    if (std::rename(temp.constData(), finalName.constData()) != 0) {
        const int error = errno;
        return QStringLiteral("cannot write %1: %2").arg(target.finalPath, systemError(error));
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(target.finalPath).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The result is in place already: a folder that cannot be synced stays as it is.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return QString();
}

}  // namespace

// The longest an encoder's frame lasts: 1152 samples (MP3) at 7350 Hz, the lowest
// rate AAC has, twice for the rounding of a section's ends.
constexpr double kLongestFrameSeconds = 2 * 1152 / 7350.0;

EncodeOutcome auditOutput(const OutputTarget& target, const RunResult& run,
                          const EncoderProgress& progress, const std::optional<Section>& section,
                          OutputFormat format) {
    const std::optional<double> header = reportedInputLength(run.errorOutput).seconds;
    const double start = section ? section->start : 0;
    // Past the song's end the encoder reads nothing and says so only with a time of 0.
    const bool headerEndsFirst = header && *header <= start;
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
        reason = QStringLiteral("the encoder was stopped (signal %1)").arg(run.exitCode - 128);
    } else if (run.exitCode != 0) {
        reason = encoderFailureReason(run.errorOutput);
        if (reason.isEmpty()) {
            reason = QStringLiteral("the encoder failed with exit code %1").arg(run.exitCode);
        }
    } else if (const QString fatal = fatalEncoderLine(run.errorOutput); !fatal.isEmpty()) {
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
        if (headerEndsFirst) {
            reason += QStringLiteral(" (%1 s)").arg(formatSeconds(*header));
        } else if (header) {
            // Nothing read of a longer section: the song ends before its header says.
            reason += QStringLiteral(", which holds less than the %1 s its header gives")
                          .arg(formatSeconds(*header));
        }
    } else if (QFileInfo(target.tempPath).size() <= 0) {
        reason = QStringLiteral("the encoder wrote no audio");
    } else if (!progress.ended || !progress.seconds) {
        reason = QStringLiteral("the encoder did not report how much audio it read");
    } else {
        const ResultAudit audit = auditResultFile(target.tempPath, format);
        if (!audit.ok()) {
            reason = QStringLiteral("the encoder's result ") + audit.problem;
        } else {
            outcome.resultSeconds = audit.seconds;
            const LengthVerdict verdict = judgeLengths(
                {header, progress.seconds, audit.seconds, audit.sampleRate, audit.frameSamples},
                section ? section->length : std::nullopt, start);
            reason = verdict.problem;
            outcome.warning = verdict.warning;
        }
    }
    return outcome;
}

EncodeOutcome settleOutput(OutputTarget& target, EncodeOutcome outcome,
                           const std::atomic<bool>* cancel) {
    if (outcome.converted() && cancel && cancel->load()) {
        outcome.stopped = true;
    }
    if (outcome.converted()) {
        struct stat earlier {};
        const bool existed =
            ::lstat(QFile::encodeName(target.finalPath).constData(), &earlier) == 0;
        outcome.reason = commitOutput(target, cancel, &outcome.stopped);
        if (outcome.converted()) {
            target.tempPath.clear();
            outcome.replacedEarlier = existed;
        }
    }
    abandonOutput(target);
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
    return settleOutput(target, auditOutput(target, run, progress, section, format));
}

LengthVerdict judgeLengths(const EncodeLengths& lengths, std::optional<double> length,
                           double start) {
    // Two of the codec's frames (1024 samples each for AAC); at 7350 Hz, the lowest
    // rate AAC has, when the result does not give its own. The margin is for the
    // rounding of the times.
    const double frameSamples = lengths.frameSamples > 0 ? lengths.frameSamples : 1024;
    constexpr double kLowestAacRate = 7350;
    constexpr double kMargin = 0.01;
    const double rate = lengths.resultSampleRate && *lengths.resultSampleRate > 0
                            ? double(*lengths.resultSampleRate)
                            : kLowestAacRate;
    const double frameTolerance = 2 * frameSamples / rate + kMargin;
    LengthVerdict verdict;
    if (!lengths.read) {
        verdict.problem = QStringLiteral("the encoder did not report how much audio it read");
        return verdict;
    }
    if (!lengths.result) {
        verdict.problem = QStringLiteral("the encoder's result does not say how long it is");
        return verdict;
    }
    if (std::abs(*lengths.result - *lengths.read) > frameTolerance) {
        verdict.problem = QStringLiteral("the result is %1 s long but the encoder read %2 s")
                              .arg(formatSeconds(*lengths.result), formatSeconds(*lengths.read));
        return verdict;
    }
    if (lengths.header && *lengths.header > start) {
        // The section ends at the song's end when the song ends first.
        const double left = *lengths.header - start;
        const double expected = length ? std::min(*length, left) : left;
        const double tolerance = std::max(0.5, expected * 0.005);
        if (*lengths.read < expected - tolerance) {
            verdict.warning =
                QStringLiteral("the input holds %1 s of the %2 s its header gives")
                    .arg(formatSeconds(start + *lengths.read), formatSeconds(*lengths.header));
        }
    }
    return verdict;
}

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
        if (eq <= 0) {
            continue;
        }
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "progress") {
            progress.ended = value == "end";
        } else if (key == "out_time_us") {
            bool ok = false;
            const qlonglong us = value.toLongLong(&ok);
            if (ok && us >= 0) {
                progress.seconds = double(us) / 1e6;
            }
        } else if (key == "out_time") {
            static const QRegularExpression time(
                QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d(?:\\.\\d+)?)$"));
            const QRegularExpressionMatch m = time.match(QString::fromLatin1(value));
            if (m.hasMatch()) {
                progress.seconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 +
                                   m.captured(3).toDouble();
            }
        }
    }
    progress.pending.remove(0, start);
    if (progress.pending.size() > kLongestLine) {
        progress.pending.clear();
    }
    return progress.seconds && (!before || *progress.seconds > *before);
}

}  // namespace pelloran
