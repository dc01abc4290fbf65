/*
 * Builds ffmpeg's command line for one encode and handles the output file around it. prepareOutput
 * checks the destination and creates a hidden temporary file beside it, and the encoder is given
 * that temporary path. finishOutput then turns the run's outcome into a failure reason, or on
 * success moves the temporary file onto the final path. abandonOutput deletes the temporary file
 * when the encode is dropped, and lastErrorLine picks a readable reason out of ffmpeg's error
 * output.
 */
#include "convert/encoder.h"

#include "convert/paths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelloran {

// With the "file:" protocol prefix, ffmpeg reads the absolute path as a plain file name even when
// it contains a colon.
QString encoderPathArgument(const QString& path) {
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

// "-f mp4" sets the container explicitly, because the temporary output name ends in random letters
// rather than an extension. `extra` is placed before "-y" and the output path, so it acts as
// output options.
QStringList encoderArguments(const QString& input, const QString& output, const QString& bitRate,
                             const QString& aacEncoder, const QStringList& extra) {
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-i"),
                     encoderPathArgument(input), QStringLiteral("-vn"),
                     QStringLiteral("-ac"),      QStringLiteral("1"),
                     QStringLiteral("-ab"),      bitRate,
                     QStringLiteral("-f"),       QStringLiteral("mp4"),
                     QStringLiteral("-acodec"),  aacEncoder};
    args += extra;
    args << QStringLiteral("-y") << encoderPathArgument(output);
    return args;
}

// Example: 30 gives "-t 30.000 -af afade=t=out:st=29.000:d=1", a one-second fade-out at the end.
// For 1 second or less there is only the cut.
QStringList cutArguments(double seconds) {
    const QString length = QString::number(seconds, 'f', 3);
    QStringList args{QStringLiteral("-t"), length};
    if (seconds > 1.0) {
        args << QStringLiteral("-af")
             << QStringLiteral("afade=t=out:st=%1:d=1").arg(QString::number(seconds - 1.0, 'f', 3));
    }
    return args;
}

namespace {

// Device and inode catch a hard link or a symlink to the input. If either file does not exist, as
// an output usually does not yet, the result is false.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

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
    // Anything other than a definite true from IsFolder counts as a missing folder.
    if (IsFolder(out.absolutePath()) != true) {
        target.failure = QStringLiteral("the folder %1 does not exist").arg(out.absolutePath());
        return target;
    }
    if (IsFolder(output) == true) {
        target.failure = QStringLiteral("a folder named %1 is in the way").arg(out.fileName());
        return target;
    }
    // The temporary file sits in the output's own folder, named with a leading dot, so the later
    // rename stays on one file system. mkstemp creates it exclusively and fills in the X's.
    QByteArray pattern = QFile::encodeName(out.absolutePath() + QStringLiteral("/.") +
                                           out.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        const int error = errno;
        target.failure = QStringLiteral("cannot write to %1: %2")
                             .arg(out.absolutePath(), QString::fromLocal8Bit(std::strerror(error)));
        return target;
    }
    ::close(fd);
    target.tempPath = QFile::decodeName(pattern);
    return target;
}

void abandonOutput(OutputTarget& target) {
    if (!target.tempPath.isEmpty()) {
        ::unlink(QFile::encodeName(target.tempPath).constData());
        target.tempPath.clear();
    }
}

// Reasons are checked in order: not started, crashed, nonzero exit, then an empty output. The
// rename happens only when none of them applies.
QString finishOutput(OutputTarget& target, const RunResult& run) {
    QString reason;
    if (!run.started) {
        reason = QStringLiteral("the encoder could not be started");
    } else if (run.crashed) {
        reason = QStringLiteral("the encoder was stopped (signal %1)").arg(run.exitCode - 128);
    } else if (run.exitCode != 0) {
        reason = lastErrorLine(run.errorOutput);
        if (reason.isEmpty()) {
            reason = QStringLiteral("the encoder failed with exit code %1").arg(run.exitCode);
        }
    } else if (QFileInfo(target.tempPath).size() <= 0) {
        reason = QStringLiteral("the encoder wrote no audio");
    }
    if (reason.isEmpty()) {
        // The mode of a fresh file, not mkstemp's private 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(QFile::encodeName(target.tempPath).constData(), 0666 & ~mask);
        if (std::rename(QFile::encodeName(target.tempPath).constData(),
                        QFile::encodeName(target.finalPath).constData()) != 0) {
            const int error = errno;
            reason = QStringLiteral("cannot write %1: %2")
                         .arg(target.finalPath, QString::fromLocal8Bit(std::strerror(error)));
        } else {
            // Clearing the path keeps abandonOutput below from deleting the renamed file. On any
            // failure it removes the temporary file.
            target.tempPath.clear();
        }
    }
    abandonOutput(target);
    return reason;
}

// Carriage returns become line breaks because ffmpeg separates its progress lines with them. Lines
// are scanned from the last one back, skipping ffmpeg's closing "Conversion failed!".
QString lastErrorLine(const QByteArray& errorOutput) {
    QString text = QString::fromLocal8Bit(errorOutput);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (line.isEmpty() || line == QLatin1String("Conversion failed!")) {
            continue;
        }
        // "file:/music/a.mp3: Invalid argument" names the file the caller knows already.
        if (line.startsWith(QLatin1String("file:"))) {
            // lastIndexOf finds the last ": ", so a colon inside the path does no harm:
            // "file:/music/a.mp3: Invalid argument" gives "Invalid argument".
            const qsizetype colon = line.lastIndexOf(QLatin1String(": "));
            if (colon > 0 && colon + 2 < line.size()) {
                return line.mid(colon + 2);
            }
        }
        return line;
    }
    return QString();
}

}  // namespace pelloran
