// SPDX-License-Identifier: GPL-3.0-or-later
// Finding ffmpeg and ExifTool, their run folder, and ffmpeg's AAC encoder.
#include "convert/tools/tools.h"

#include "convert/results/leftovers.h"
#include "convert/results/paths.h"
#include "convert/tools/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace pelloran {

// A function-local static, built once on the first call and shared by reference with every caller.
const Tool& ffmpegTool() {
    static const Tool tool{QStringLiteral("ffmpeg"), QStringLiteral("PELLORAN_FFMPEG"),
                           QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg")};
    return tool;
}

const Tool& exiftoolTool() {
    static const Tool tool{QStringLiteral("exiftool"), QStringLiteral("PELLORAN_EXIFTOOL"),
                           QStringLiteral("ExifTool"), QStringLiteral("libimage-exiftool-perl")};
    return tool;
}

namespace {

// The text for an errno value, from strerror, decoded from the local 8-bit encoding.
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the file at `path` cannot be run as a tool; empty when it can.
QString unusableBecause(const QString& path) {
    // The checks run in this order and the first one that fails gives the reason.
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("does not exist");
    }
    if (info.isDir()) {
        return QStringLiteral("is a folder, not a program");
    }
    if (!info.isFile()) {
        return QStringLiteral("is not a regular file");
    }
    if (!info.isExecutable()) {
        return QStringLiteral("is not executable");
    }
    return QString();
}

// The cache file's first line must equal this exactly, or parseEncoderCache() reads no entries;
// changing the text therefore drops every existing cache.
const char* const kCacheHeader = "pelloran aac-encoder cache 1";
// rememberEncoder() keeps at most this many entries and drops the oldest ones at the end of the
// list.
constexpr int kCacheEntries = 16;
// Passed to readSmallFile() as the size limit for reading the cache file.
constexpr qint64 kCacheMaxBytes = 64 * 1024;

// The cache's key for an ffmpeg file: the file it is (links followed) as it is now.
std::optional<EncoderCacheEntry> cacheKey(const QString& ffmpeg) {
    // canonicalFilePath() follows links and is empty for a file that does not exist, so a missing
    // ffmpeg gets no key and nothing is looked up or remembered for it.
    const QString path = QFileInfo(ffmpeg).canonicalFilePath();
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    EncoderCacheEntry key;
    key.path = path;
    key.size = st.st_size;
    // Seconds and nanoseconds are joined into one nanosecond count, e.g. 12 s and 500000000 ns
    // give 12500000000. Replacing the ffmpeg file changes its size or time, so an old entry stops
    // matching it.
    key.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return key;
}

QList<EncoderCacheEntry> readEncoderCache() {
    // An unreadable file is treated as an empty cache.
    const std::optional<QByteArray> text = readSmallFile(encoderCacheFile(), kCacheMaxBytes);
    return text ? parseEncoderCache(*text) : QList<EncoderCacheEntry>();
}

QString cachedEncoder(const EncoderCacheEntry& key) {
    // Path, size and time must all match; the list is newest first, so the first match is the
    // latest answer for that file as it is now.
    for (const EncoderCacheEntry& entry : readEncoderCache()) {
        if (entry.path == key.path && entry.size == key.size && entry.modified == key.modified) {
            return entry.encoder;
        }
    }
    return QString();
}

// Best effort: a cache that cannot be written is simply not there next time.
void rememberEncoder(const EncoderCacheEntry& entry) {
    // Read, change, rewrite: any older entry for the same path is dropped, the new entry goes to
    // the front, and the list is cut to kCacheEntries.
    QList<EncoderCacheEntry> entries = readEncoderCache();
    entries.removeIf([&](const EncoderCacheEntry& e) { return e.path == entry.path; });
    entries.prepend(entry);
    while (entries.size() > kCacheEntries) {
        entries.removeLast();
    }
    const QString file = encoderCacheFile();
    // No cache file name (neither XDG_CACHE_HOME nor HOME is absolute) or a folder that cannot be
    // made means nothing is written.
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath())) {
        return;
    }
    replaceFile(file, formatEncoderCache(entries));
}

// The arguments for asking ffmpeg which encoders it has, without its banner and without reading
// standard input.
const QStringList kEncoderQuestion = {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                      QStringLiteral("-encoders")};

}  // namespace

// The cases are checked in order, and only the last one, a normal exit with code 0, can return an
// encoder.
QString encoderFromAnswer(const CommandStatus& status, const QString& output, const QString& shown,
                          int timeoutMs, QString* problem) {
    const QString tool = QStringLiteral("%1 (%2)").arg(ffmpegTool().label, shown);
    // A timeout is tested before a crash because the time limit ends the child with kill(), which
    // would otherwise be reported as a signal.
    if (!status.started) {
        *problem = QStringLiteral("%1 could not be started: %2.").arg(tool, status.startError);
    } else if (status.timedOut) {
        *problem = QStringLiteral(
                       "%1 did not answer within %2 seconds when asked which encoders it "
                       "offers.")
                       .arg(tool, QString::number(timeoutMs / 1000.0));
    } else if (status.crashed) {
        *problem = QStringLiteral("Asking %1 which encoders it offers was interrupted (signal %2).")
                       .arg(tool)
                       .arg(status.exitCode);
    } else if (status.exitCode != 0) {
        // The last line of the merged output is added to the message, e.g. output ending in
        // "Unrecognized option" gives "(exit code 1: Unrecognized option)".
        QStringList lines = splitLines(output.trimmed());
        *problem =
            QStringLiteral("%1 failed when asked which encoders it offers (exit code %2%3).")
                .arg(tool)
                .arg(status.exitCode)
                .arg(lines.last().isEmpty() ? QString() : QStringLiteral(": ") + lines.last());
    } else {
        // A clean exit with no usable encoder still fails: it returns empty and sets the no-AAC
        // message.
        const QString encoder = chooseAacEncoder(output);
        if (encoder.isEmpty()) {
            *problem = noAacEncoderMessage();
        }
        return encoder;
    }
    return QString();
}

ToolLookup findTool(const Tool& tool) {
    const QByteArray variable = tool.envVariable.toLatin1();
    const QString given = qEnvironmentVariable(variable.constData());
    if (!given.isEmpty()) {
        const QString why = unusableBecause(given);
        if (!why.isEmpty()) {
            return {QString(), badToolVariableMessage(tool, given, why)};
        }
        return {QFileInfo(given).absoluteFilePath(), QString()};
    }
    const QString bundled = ProgramFolder() + QStringLiteral("/tools/") + tool.name;
    if (unusableBecause(bundled).isEmpty()) {
        return {bundled, QString()};
    }
    return {QStandardPaths::findExecutable(tool.name), QString()};
}

QString locateTool(const Tool& tool) {
    return findTool(tool).path;
}

// A line counts only when its first field starts with 'A' and it has a second field, the encoder's
// name; an empty line simplifies to a single field and is skipped.
QString chooseAacEncoder(const QString& encoderList) {
    bool haveAac = false;
    for (const QString& line : splitLines(encoderList)) {
        // " A..... aac                  AAC (Advanced Audio Coding)"
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 2 || !fields[0].startsWith(QLatin1Char('A'))) {
            continue;
        }
        // libvo_aacenc is returned as soon as it is seen, while "aac" is only noted, so
        // libvo_aacenc wins wherever it stands in the list.
        if (fields[1] == QLatin1String("libvo_aacenc")) {
            return fields[1];
        }
        haveAac = haveAac || fields[1] == QLatin1String("aac");
    }
    return haveAac ? QStringLiteral("aac") : QString();
}

QString missingToolMessage(const Tool& tool) {
    return QStringLiteral("%1 was not found. Please install it: sudo apt-get install %2")
        .arg(tool.label, tool.package);
}

QString badToolVariableMessage(const Tool& tool, const QString& value, const QString& what) {
    return QStringLiteral(
               "%1 is set to \"%2\", which %3. Set it to the path of the %4 program, or unset "
               "it to use the one installed on the system.")
        .arg(tool.envVariable, value, what, tool.label);
}

QString noAacEncoderMessage() {
    return QStringLiteral(
        "The ffmpeg on this computer offers no AAC encoder. Please install Debian's ffmpeg: "
        "sudo apt-get install ffmpeg");
}

// Each line after the header holds four tab-separated fields: encoder, size, time and the
// percent-encoded path. A line is kept only when the encoder is 1 to 32 lowercase letters, digits
// or underscores, both numbers parse, the size is not negative and the path is absolute.
QList<EncoderCacheEntry> parseEncoderCache(const QByteArray& text) {
    static const QRegularExpression encoderName(QStringLiteral("^[a-z0-9_]{1,32}$"));
    QList<EncoderCacheEntry> entries;
    // The text ends with a newline, so the last item is empty; it has one field and is skipped.
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kCacheHeader) {
        return entries;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        if (fields.size() != 4) {
            continue;
        }
        EncoderCacheEntry entry;
        bool sizeOk = false;
        bool modifiedOk = false;
        entry.encoder = QString::fromLatin1(fields[0]);
        entry.size = fields[1].toLongLong(&sizeOk);
        entry.modified = fields[2].toLongLong(&modifiedOk);
        // This undoes formatEncoderCache()'s encoding, so a path with a tab or a newline in it
        // cannot break the line layout.
        entry.path = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3]));
        if (encoderName.match(entry.encoder).hasMatch() && sizeOk && modifiedOk &&
            entry.size >= 0 && entry.path.startsWith(QLatin1Char('/'))) {
            entries << entry;
        }
    }
    return entries;
}

QByteArray formatEncoderCache(const QList<EncoderCacheEntry>& entries) {
    // Only '/' is kept as it is, so a path such as "/opt/my ffmpeg" is written as
    // "/opt/my%20ffmpeg" and cannot hold a tab or a newline.
    QByteArray text = QByteArray(kCacheHeader) + '\n';
    for (const EncoderCacheEntry& e : entries) {
        text += e.encoder.toLatin1() + '\t' + QByteArray::number(e.size) + '\t' +
                QByteArray::number(e.modified) + '\t' + e.path.toUtf8().toPercentEncoding("/") +
                '\n';
    }
    return text;
}

QString encoderCacheFile() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative or unset XDG_CACHE_HOME is ignored and ~/.cache is used instead.
    if (!base.startsWith(QLatin1Char('/'))) {
        // Not QDir::homePath(): without HOME it answers "/".
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(QLatin1Char('/'))) {
            return QString();
        }
        base = home + QStringLiteral("/.cache");
    }
    return base + QStringLiteral("/pelloran/aac-encoders");
}

QString temporaryFolder() {
    for (const QString& candidate : {qEnvironmentVariable("TMPDIR"), QStringLiteral("/tmp")}) {
        // cleanPath() makes "/tmp/" into "/tmp" and "/tmp/.." into "/", so the test below also
        // catches a disguised root.
        const QString folder = QDir::cleanPath(candidate);
        // Never the root folder, whatever TMPDIR says: nothing of ours belongs there.
        if (folder.startsWith(QLatin1Char('/')) && folder != QLatin1String("/") &&
            IsFolder(folder) == true) {
            return folder;
        }
    }
    return QString();
}

// The question is asked, and waited on, only when prepare() found no remembered answer. On failure
// the session is dropped, and its destructor removes the folder.
std::unique_ptr<ToolSession> ToolSession::provision(QString* problem, int questionTimeoutMs) {
    std::unique_ptr<ToolSession> session = prepare(problem);
    if (session && session->needsEncoderQuestion()) {
        CommandStatus status;
        const QString output = GetCommandOutput(session->ffmpeg(), kEncoderQuestion, true, true,
                                                questionTimeoutMs, &status);
        const QString encoder =
            encoderFromAnswer(status, output, session->ffmpegSource_, questionTimeoutMs, problem);
        if (encoder.isEmpty()) {
            return nullptr;
        }
        session->setEncoder(encoder);
    }
    return session;
}

std::unique_ptr<ToolSession> ToolSession::prepare(QString* problem) {
    const ToolLookup ffmpeg = findTool(ffmpegTool());
    // ffmpeg is required; the variable's problem is used when there is one, else the install
    // message.
    if (ffmpeg.path.isEmpty()) {
        *problem = ffmpeg.problem.isEmpty() ? missingToolMessage(ffmpegTool()) : ffmpeg.problem;
        return nullptr;
    }
    // ExifTool is optional; its result is only recorded further down.
    const ToolLookup exiftool = findTool(exiftoolTool());

    const QString tempFolder = temporaryFolder();
    if (tempFolder.isEmpty()) {
        *problem = QStringLiteral(
            "No temporary folder can be had: TMPDIR is not the absolute path of a folder "
            "(other than /), and /tmp is not a folder.");
        return nullptr;
    }
    // Folders of runs that were killed before they could remove their own.
    removeLeftoverToolFolders(tempFolder);

    // If creating the folder fails, this session is destroyed with an empty folder_, so remove()
    // has nothing to delete.
    std::unique_ptr<ToolSession> session(new ToolSession);
    HeldEntry folder = createToolFolder(tempFolder);
    if (!folder.ok()) {
        *problem = QStringLiteral("Cannot create a temporary folder in %1: %2.")
                       .arg(tempFolder, systemError(folder.error));
        return nullptr;
    }
    // From here on, every early return destroys the session, and its destructor deletes this
    // folder.
    session->folder_ = folder.path;
    session->folderLock_ = std::move(folder.lock);
    // A link to the tool, or a copy where links cannot be made; why, when neither.
    const auto place = [](const QString& source, const QString& target) -> QString {
        // When the link cannot be made (for example on a file system without links), the tool is
        // copied instead; when the copy fails too, the link's error is reported.
        if (::symlink(QFile::encodeName(source).constData(),
                      QFile::encodeName(target).constData()) == 0) {
            return QString();
        }
        const QString linkError = systemError(errno);
        QFile copy(source);
        return copy.copy(target) ? QString() : linkError;
    };
    // A failure to place ffmpeg ends the run.
    if (const QString why = place(ffmpeg.path, session->ffmpeg()); !why.isEmpty()) {
        *problem =
            QStringLiteral("Cannot prepare %1 in %2: %3.").arg(ffmpeg.path, session->folder_, why);
        return nullptr;
    }
    // A failure to place ExifTool is only recorded, which makes hasExiftool() false.
    if (exiftool.path.isEmpty()) {
        session->exiftoolProblem_ =
            exiftool.problem.isEmpty() ? missingToolMessage(exiftoolTool()) : exiftool.problem;
    } else if (const QString why =
                   place(exiftool.path, session->folder_ + QStringLiteral("/exiftool"));
               !why.isEmpty()) {
        session->exiftoolProblem_ = QStringLiteral("Cannot prepare %1 in %2: %3.")
                                        .arg(exiftool.path, session->folder_, why);
    }

    session->ffmpegSource_ = ffmpeg.path;
    // The key is the tool as it was found, not the link in the run folder. With no key or no match
    // the encoder is empty and needsEncoderQuestion() becomes true.
    const std::optional<EncoderCacheEntry> key = cacheKey(ffmpeg.path);
    session->encoder_ = key ? cachedEncoder(*key) : QString();
    return session;
}

void ToolSession::setEncoder(const QString& encoder) {
    encoder_ = encoder;
    // The answer is kept for this session even when no cache key can be made and nothing is
    // remembered.
    if (const std::optional<EncoderCacheEntry> key = cacheKey(ffmpegSource_)) {
        EncoderCacheEntry entry = *key;
        entry.encoder = encoder;
        rememberEncoder(entry);
    }
}

// ---------------------------------------------------------------------------------
// The question without waiting

EncoderQuestion::EncoderQuestion(const ToolSession& session, int timeoutMs, QObject* parent)
    : QObject(parent),
      program_(session.ffmpeg()),
      shown_(session.ffmpegSource()),
      timeoutMs_(timeoutMs) {
    // Single-shot: on expiry it marks the timeout before killing the child, so the finished
    // handler reports a timeout.
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        status_.timedOut = true;
        process_.kill();
    });
    // stderr is merged into stdout, so ffmpeg's error text reaches output_ and the last-line
    // message.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    prepareChildProcess(process_);
    connect(&process_, &QProcess::readyReadStandardOutput, this,
            [this] { output_ += process_.readAllStandardOutput(); });
    // Only a failure to start is handled here; started stays false, so encoderFromAnswer() reports
    // the start error and ignores the output it is given.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            status_.startError = startFailureReason(process_);
            answer(kCreateProcessFailed);
        }
    });
    connect(&process_, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus exitStatus) {
                // Output still buffered when the child ends is read first, so the answer sees all
                // of it.
                output_ += process_.readAllStandardOutput();
                status_.started = true;
                status_.crashed = exitStatus == QProcess::CrashExit;
                status_.exitCode = exitCode;
                answer(QString::fromLocal8Bit(output_));
            });
}

EncoderQuestion::~EncoderQuestion() {
    // cancel() sets done_, so no answered() is emitted while the object is being destroyed.
    cancel();
}

void EncoderQuestion::start() {
    process_.start(program_, kEncoderQuestion);
    // A negative time limit starts no timer, and the child may run for as long as it likes.
    if (timeoutMs_ >= 0) {
        limit_.start(timeoutMs_);
    }
}

void EncoderQuestion::cancel() {
    // Set first, so finished or errorOccurred arriving after the kill reach answer() and do
    // nothing.
    done_ = true;
    limit_.stop();
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();  // reaped by QProcess when it goes
    }
}

void EncoderQuestion::answer(const QString& output) {
    // Guarantees at most one answered() per question, whichever of error, finish or cancel comes
    // first.
    if (done_) {
        return;
    }
    done_ = true;
    // Stopped so the timer cannot kill a child, or mark a timeout, after the answer has been
    // given.
    limit_.stop();
    QString problem;
    const QString encoder = encoderFromAnswer(status_, output, shown_, timeoutMs_, &problem);
    // answer() does not call setEncoder(); the encoder goes out only through this signal.
    Q_EMIT answered(encoder, problem);
}

ToolSession::~ToolSession() {
    remove();
}

void ToolSession::remove() {
    if (!folder_.isEmpty()) {
        // The folder is cleared after removal, so later calls and the destructor do nothing more.
        QDir(folder_).removeRecursively();
        folder_.clear();
    }
    // The lock is released only after the folder is gone, so the folder stays marked as this run's
    // until then.
    folderLock_.reset();
}

}  // namespace pelloran
