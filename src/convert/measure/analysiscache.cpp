// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis cache's file format, its folder and its pruning.
#include "convert/measure/analysiscache.h"

#include "convert/results/ownfiles.h"
#include "convert/tools/aacencoder.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace pelloran {

namespace {

// An entry whose magic or version differs is taken as absent, so any change to the layout below
// needs a new kVersion.
constexpr quint32 kMagic = 0x504c4e41;  // "PLNA"
constexpr quint32 kVersion = 4;
// One entry at most (some fifty hours of song).
constexpr qint64 kMaxCacheBytes = 64 * 1024 * 1024;

// Folds a timespec into a single nanosecond count, the form in which the key and the pruning
// compare times.
qint64 nanoseconds(const struct timespec& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The flag and a value are written even for none (0.0 then), so the reader always consumes 1 + 8
// bytes; doubles are still at full precision here.
void writeOptional(QDataStream& out, const std::optional<double>& v) {
    out << bool(v.has_value()) << (v ? *v : 0.0);
}

bool readOptional(QDataStream& in, std::optional<double>& v) {
    bool has = false;
    double value = 0;
    in >> has >> value;
    v.reset();
    if (has) {
        // A stored NaN or infinity fails the whole parse instead of being kept.
        if (!std::isfinite(value)) {
            return false;
        }
        v = value;
    }
    return true;
}

// An array as QDataStream writes it (a 32-bit count, then the values), its count
// checked against what is left before anything is made of that size.
template <typename T>
bool readArray(QDataStream& in, QVector<T>& values, qint64 bytesEach) {
    quint32 count = 0;
    in >> count;
    // Example: a count of 1,000,000 floats needs 4,000,000 bytes. When fewer remain, the entry is
    // rejected before resize, so a damaged count cannot make a huge allocation.
    if (in.status() != QDataStream::Ok ||
        qint64(count) * bytesEach > in.device()->bytesAvailable()) {
        return false;
    }
    values.resize(qsizetype(count));
    for (T& v : values) {
        in >> v;
    }
    return in.status() == QDataStream::Ok;
}

}  // namespace

// The folder sits beside the encoder's cache file. With no such file the text is empty, and
// analyseFile then neither reads nor writes the cache.
QString analysisCacheFolder() {
    const QString encoderCache = encoderCacheFile();
    if (encoderCache.isEmpty()) {
        return QString();
    }
    return QFileInfo(encoderCache).absolutePath() + QStringLiteral("/analysis");
}

// The key ties an entry to the file's canonical path, size, times, device and inode. A rewrite
// that restores size and mtime still changes ctime, so it no longer matches.
std::optional<AnalysisKey> analysisKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    struct stat st {};
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    AnalysisKey key;
    key.path = canonical;
    key.size = qint64(st.st_size);
    key.modifiedNs = nanoseconds(st.st_mtim);
    key.device = quint64(st.st_dev);
    key.inode = quint64(st.st_ino);
    key.changedNs = nanoseconds(st.st_ctim);
    return key;
}

QString analysisCacheFile(const QString& folder, const AnalysisKey& key) {
    // The name is the first 40 hex digits of the path's SHA-256, so each path has one entry file
    // that a new store replaces. The full key stored inside must still match when it is read.
    const QByteArray hash =
        QCryptographicHash::hash(key.path.toUtf8(), QCryptographicHash::Sha256).toHex().left(40);
    return folder + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".analysis");
}

QByteArray serializeAnalysis(const AnalysisKey& key, const SongAnalysis& a) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << kVersion << key.path << key.size << key.modifiedNs << key.device
            << key.inode << key.changedNs << qint32(a.sampleRate) << a.frames
            << a.fileFiguresMeasured;
        writeOptional(out, a.whole.lufs);
        writeOptional(out, a.whole.truePeakDbtp);
        // Only the arrays and bpm drop to single precision. parseAnalysis switches at the same
        // point, so the order of fields here and there must stay in step.
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << a.peaks << a.energy << a.blockLoudness << a.chroma << a.beats << a.bars << a.bpm;
    }
    // The payload's SHA-1 goes in the last 20 bytes, and parseAnalysis checks it before it reads
    // any field.
    return payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
}

std::optional<SongAnalysis> parseAnalysis(const QByteArray& data, const AnalysisKey& key) {
    constexpr int kHashBytes = 20;
    if (data.size() <= kHashBytes || data.size() > kMaxCacheBytes) {
        return std::nullopt;
    }
    const QByteArray payload = data.left(data.size() - kHashBytes);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != data.right(kHashBytes)) {
        return std::nullopt;
    }
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    AnalysisKey stored;
    SongAnalysis a;
    in >> magic >> version;
    if (magic != kMagic || version != kVersion) {
        return std::nullopt;
    }
    qint32 rate = 0;
    in >> stored.path >> stored.size >> stored.modifiedNs >> stored.device >> stored.inode >>
        stored.changedNs >> rate >> a.frames >> a.fileFiguresMeasured;
    a.sampleRate = rate;
    if (!readOptional(in, a.whole.lufs) || !readOptional(in, a.whole.truePeakDbtp)) {
        return std::nullopt;
    }
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    if (!readArray(in, a.peaks, 4) || !readArray(in, a.energy, 4) ||
        !readArray(in, a.blockLoudness, 4) || !readArray(in, a.chroma, 1) ||
        !readArray(in, a.beats, 4) || !readArray(in, a.bars, 4)) {
        return std::nullopt;
    }
    in >> a.bpm;
    // atEnd rejects trailing bytes. The stored key must equal the requested one, so another path
    // with the same hash prefix, or a changed file, gives no result.
    if (in.status() != QDataStream::Ok || !in.atEnd() || !(stored == key) || !a.consistent()) {
        return std::nullopt;
    }
    return a;
}

std::optional<SongAnalysis> cachedAnalysis(const QString& folder, const AnalysisKey& key) {
    const QString file = analysisCacheFile(folder, key);
    const std::optional<QByteArray> bytes = readSmallFile(file, kMaxCacheBytes);
    std::optional<SongAnalysis> analysis = bytes ? parseAnalysis(*bytes, key) : std::nullopt;
    if (analysis) {
        // Used now: pruning takes the entries used longest ago first. Best effort (a
        // folder that cannot be written keeps its times), and never through a link.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    return analysis;
}

void storeAnalysis(const QString& folder, const AnalysisKey& key, const SongAnalysis& analysis) {
    const QByteArray data = serializeAnalysis(key, analysis);
    // An entry over the cap is never written, since parseAnalysis and readSmallFile would refuse
    // it anyway. mkpath also creates any missing parent folders.
    if (data.size() <= kMaxCacheBytes && QDir().mkpath(folder)) {
        // Pruned even when the entry could not be written: a full disk is one reason.
        replaceFile(analysisCacheFile(folder, key), data);
        pruneAnalysisCache(folder);
    }
}

void pruneAnalysisCache(const QString& folder, qint64 maxBytes) {
    // The entries' names, and those of the files replaceFile() writes them to first.
    const QRegularExpression entryName(QStringLiteral("^[0-9a-f]{40}\\.analysis$"));
    const QRegularExpression leftoverName(
        QStringLiteral("^\\.[0-9a-f]{40}\\.analysis\\.[A-Za-z0-9]{6}$"));
    struct Entry {
        QByteArray path;
        qint64 bytes = 0;
        qint64 usedNs = 0;
    };
    std::vector<Entry> entries;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // replaceFile's half-written files are removed only once they are older than
    // kAnalysisLeftoverSeconds, so a store still in progress keeps its file.
    const qint64 leftoverBefore = nanoseconds(now) - qint64(kAnalysisLeftoverSeconds) * 1000000000;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st {};
        // lstat, so links and anything else that is not a regular file are neither counted nor
        // removed.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (entryName.match(name).hasMatch()) {
            // The modification time serves as the time of last use, because cachedAnalysis sets it
            // to now on each hit.
            entries.push_back({path, qint64(st.st_size), nanoseconds(st.st_mtim)});
        } else if (leftoverName.match(name).hasMatch() &&
                   nanoseconds(st.st_mtim) < leftoverBefore) {
            ::unlink(path.constData());
        }
    }
    // Most recently used first. Ties are ordered by path, so the same folder always prunes the
    // same way.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.usedNs != b.usedNs ? a.usedNs > b.usedNs : a.path < b.path;
    });
    // The most recently used are kept while they fit; from the first that does not,
    // everything used earlier goes.
    qint64 kept = 0;
    bool full = false;
    for (const Entry& e : entries) {
        // Example: with maxBytes 100 and entries of 60, 30, 20 and 5 (newest first), 60 and 30 are
        // kept. The 20 overflows, and from then on the 5 goes too, though it would fit.
        full = full || kept + e.bytes > maxBytes;
        if (full) {
            ::unlink(e.path.constData());
        } else {
            kept += e.bytes;
        }
    }
}

}  // namespace pelloran
