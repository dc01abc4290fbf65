// SPDX-License-Identifier: GPL-3.0-or-later
// The AAC encoder in ffmpeg's list of encoders, the question's arguments and the
// reading of its answer, and the cache file of answers (its format, place and size).
#include "convert/tools/aacencoder.h"

#include "convert/results/ownfiles.h"
#include "convert/tools/toollookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <optional>

namespace pelloran {

namespace {

const char* const kCacheHeader = "pelloran aac-encoder cache 1";
constexpr int kCacheEntries = 16;
constexpr qint64 kCacheMaxBytes = 64 * 1024;

// The cache's key for an ffmpeg file: the file it is (links followed) as it is now.
std::optional<EncoderCacheEntry> cacheKey(const QString& ffmpeg) {
    // canonicalFilePath follows links and is empty for a file that does not exist, which then
    // gives no key.
    const QString path = QFileInfo(ffmpeg).canonicalFilePath();
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    EncoderCacheEntry key;
    key.path = path;
    key.size = st.st_size;
    // The modification time in nanoseconds: 12 s and 500 ns give 12000000500. An ffmpeg replaced
    // at the same path matches only if both its size and its time match too.
    key.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return key;
}

QList<EncoderCacheEntry> readEncoderCache() {
    // The cache file is read whole on each lookup, up to kCacheMaxBytes; when no text comes back
    // there are no entries.
    const std::optional<QByteArray> text = readSmallFile(encoderCacheFile(), kCacheMaxBytes);
    return text ? parseEncoderCache(*text) : QList<EncoderCacheEntry>();
}

QString cachedEncoder(const EncoderCacheEntry& key) {
    // Path, size and time must all match. The first match wins, and entries are kept newest first.
    for (const EncoderCacheEntry& entry : readEncoderCache()) {
        if (entry.path == key.path && entry.size == key.size && entry.modified == key.modified) {
            return entry.encoder;
        }
    }
    return QString();
}

// Best effort: a cache that cannot be written is simply not there next time.
void rememberEncoder(const EncoderCacheEntry& entry) {
    QList<EncoderCacheEntry> entries = readEncoderCache();
    // One entry per path: an older answer for the same path is dropped whatever its size or time,
    // and the new one goes to the front.
    entries.removeIf([&](const EncoderCacheEntry& e) { return e.path == entry.path; });
    entries.prepend(entry);
    // Past kCacheEntries the oldest entries, at the end, are dropped.
    while (entries.size() > kCacheEntries) {
        entries.removeLast();
    }
    const QString file = encoderCacheFile();
    // With no cache location, or a folder that cannot be made, the cache is left as it was.
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath())) {
        return;
    }
    replaceFile(file, formatEncoderCache(entries));
}

const QStringList kEncoderQuestion = {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                      QStringLiteral("-encoders")};

}  // namespace

QString rememberedAacEncoder(const QString& ffmpeg) {
    const std::optional<EncoderCacheEntry> key = cacheKey(ffmpeg);
    return key ? cachedEncoder(*key) : QString();
}

void rememberAacEncoder(const QString& ffmpeg, const QString& encoder) {
    if (const std::optional<EncoderCacheEntry> key = cacheKey(ffmpeg)) {
        EncoderCacheEntry entry = *key;
        entry.encoder = encoder;
        rememberEncoder(entry);
    }
}

const QStringList& encoderQuestionArguments() {
    return kEncoderQuestion;
}

QString encoderFromAnswer(const CommandStatus& status, const QString& output, const QString& shown,
                          int timeoutMs, QString* problem) {
    // Messages name the tool by its label, followed by `shown` in parentheses.
    const QString tool = QStringLiteral("%1 (%2)").arg(ffmpegTool().label, shown);
    // The checks run from a failed start through timeout and crash to the exit code; only a clean
    // exit has its output read for encoders.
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
        // The last line of the trimmed output is added to the message when it is not empty.
        QStringList lines = splitLines(output.trimmed());
        *problem =
            QStringLiteral("%1 failed when asked which encoders it offers (exit code %2%3).")
                .arg(tool)
                .arg(status.exitCode)
                .arg(lines.last().isEmpty() ? QString() : QStringLiteral(": ") + lines.last());
    } else {
        // A clean answer that offers no AAC encoder still sets *problem while returning empty.
        const QString encoder = chooseAacEncoder(output);
        if (encoder.isEmpty()) {
            *problem = noAacEncoderMessage();
        }
        return encoder;
    }
    return QString();
}

QString chooseAacEncoder(const QString& encoderList) {
    bool haveAac = false;
    for (const QString& line : splitLines(encoderList)) {
        // " A..... aac                  AAC (Advanced Audio Coding)"
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 2 || !fields[0].startsWith(QLatin1Char('A'))) {
            continue;
        }
        if (fields[1] == QLatin1String("libvo_aacenc")) {
            return fields[1];
        }
        haveAac = haveAac || fields[1] == QLatin1String("aac");
    }
    return haveAac ? QStringLiteral("aac") : QString();
}

QString noAacEncoderMessage() {
    return QStringLiteral(
        "The ffmpeg on this computer offers no AAC encoder. Please install Debian's ffmpeg: "
        "sudo apt-get install ffmpeg");
}

QList<EncoderCacheEntry> parseEncoderCache(const QByteArray& text) {
    static const QRegularExpression encoderName(QStringLiteral("^[a-z0-9_]{1,32}$"));
    QList<EncoderCacheEntry> entries;
    const QList<QByteArray> lines = text.split('\n');
    // Any first line other than the exact header makes the whole file count as empty.
    if (lines.isEmpty() || lines.first() != kCacheHeader) {
        return entries;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        // Each line splits on tabs into encoder, size, time and percent-encoded path. The empty
        // piece after the final newline has one field, so it is skipped like any other malformed
        // line.
        if (fields.size() != 4) {
            continue;
        }
        EncoderCacheEntry entry;
        bool sizeOk = false;
        bool modifiedOk = false;
        entry.encoder = QString::fromLatin1(fields[0]);
        entry.size = fields[1].toLongLong(&sizeOk);
        entry.modified = fields[2].toLongLong(&modifiedOk);
        entry.path = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3]));
        // An entry is kept only with an encoder name of 1 to 32 lowercase letters, digits or
        // underscores, numeric size and time, a size of 0 or more and an absolute path.
        if (encoderName.match(entry.encoder).hasMatch() && sizeOk && modifiedOk &&
            entry.size >= 0 && entry.path.startsWith(QLatin1Char('/'))) {
            entries << entry;
        }
    }
    return entries;
}

QByteArray formatEncoderCache(const QList<EncoderCacheEntry>& entries) {
    QByteArray text = QByteArray(kCacheHeader) + '\n';
    for (const EncoderCacheEntry& e : entries) {
        // The path is percent-encoded except for '/', so a tab or a newline in it cannot split
        // fields: "/opt/my ffmpeg" is written as "/opt/my%20ffmpeg", which parseEncoderCache
        // decodes back.
        text += e.encoder.toLatin1() + '\t' + QByteArray::number(e.size) + '\t' +
                QByteArray::number(e.modified) + '\t' + e.path.toUtf8().toPercentEncoding("/") +
                '\n';
    }
    return text;
}

QString encoderCacheFile() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset or relative XDG_CACHE_HOME is passed over for HOME/.cache: with HOME=/home/u the
    // file is /home/u/.cache/pelloran/aac-encoders.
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

}  // namespace pelloran
