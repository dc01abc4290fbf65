// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/analysiscache.h"

#include "convert/paths.h"
#include "convert/tools.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cmath>

namespace pelloran {

namespace {

// The entry's file name is the first 40 hex digits of the SHA-256 of the canonical path, so size
// and modification time are not part of the name. A changed file overwrites its old entry, and
// parseAnalysis compares the stored key to catch a stale entry or a clash of names.
QString cacheFileFor(const QString& folder, const AnalysisKey& key) {
    const QByteArray hash =
        QCryptographicHash::hash(key.path.toUtf8(), QCryptographicHash::Sha256).toHex().left(40);
    return folder + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".analysis");
}

// Every entry starts with these two words. An entry whose version differs is refused, so any
// change to the layout written below needs a new kVersion.
constexpr quint32 kMagic = 0x504c4e41;  // "PLNA"
constexpr quint32 kVersion = 2;
// The same limit applies to reading an entry and to storing one.
constexpr qint64 kMaxCacheBytes = 64 * 1024 * 1024;

// The double is written even when there is no value, so the reader can always read the same two
// fields in the same order.
void writeOptional(QDataStream& out, const std::optional<double>& v) {
    out << bool(v.has_value()) << (v ? *v : 0.0);
}

// A present value that is not finite returns false, and parseAnalysis then drops the whole entry.
// When the flag is clear, the double that was read is discarded and `v` stays empty.
bool readOptional(QDataStream& in, std::optional<double>& v) {
    bool has = false;
    double value = 0;
    in >> has >> value;
    v.reset();
    if (has) {
        if (!std::isfinite(value)) {
            return false;
        }
        v = value;
    }
    return true;
}

// QDir::Time sorts newest first, so every entry from index kAnalysisCacheEntries on is older than
// the ones kept. Hidden files are listed too, so none of them escapes pruning.
void pruneCache(const QString& folder) {
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*.analysis")}, QDir::Files | QDir::Hidden, QDir::Time);
    for (qsizetype i = kAnalysisCacheEntries; i < entries.size(); ++i) {
        QFile::remove(entries[i].absoluteFilePath());
    }
}

}  // namespace

QString analysisCacheFolder() {
    const QString encoderCache = encoderCacheFile();
    if (encoderCache.isEmpty()) {
        return QString();
    }
    return QFileInfo(encoderCache).absolutePath() + QStringLiteral("/analysis");
}

// canonicalFilePath is empty for a path that does not exist, and anything but a regular file gives
// no key. The time is in nanoseconds: 1 s and 5 ns give 1000000005.
std::optional<AnalysisKey> analysisKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    struct stat st {};
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return AnalysisKey{canonical, qint64(st.st_size),
                       qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The payload is a header, the key, the counts and the two optionals as doubles, then the arrays.
// The 20-byte SHA-1 of the payload is appended to it.
QByteArray serializeAnalysis(const AnalysisKey& key, const SongAnalysis& a) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << kVersion << key.path << key.size << key.modifiedNs << qint32(a.sampleRate)
            << a.frames << a.truePeakMeasured;
        writeOptional(out, a.whole.lufs);
        writeOptional(out, a.whole.truePeakDbtp);
        // The arrays are stored as 32-bit floats, and the optionals above stay at double
        // precision. parseAnalysis must switch precision at exactly the same point.
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << a.peaks << a.energy << a.blockLoudness << a.chroma;
    }
    return payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
}

std::optional<SongAnalysis> parseAnalysis(const QByteArray& data, const AnalysisKey& key) {
    constexpr int kHashBytes = 20;
    // The data must be larger than the hash alone.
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
    in >> stored.path >> stored.size >> stored.modifiedNs >> rate >> a.frames >> a.truePeakMeasured;
    a.sampleRate = rate;
    if (!readOptional(in, a.whole.lufs) || !readOptional(in, a.whole.truePeakDbtp)) {
        return std::nullopt;
    }
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    in >> a.peaks >> a.energy >> a.blockLoudness >> a.chroma;
    // atEnd refuses trailing bytes. A key that differs means the file has changed since the entry
    // was written, and consistent() refuses arrays that do not fit `frames`.
    if (in.status() != QDataStream::Ok || !in.atEnd() || !(stored == key) || !a.consistent()) {
        return std::nullopt;
    }
    return a;
}

std::optional<SongAnalysis> cachedAnalysis(const QString& folder, const AnalysisKey& key) {
    if (const std::optional<QByteArray> bytes =
            readSmallFile(cacheFileFor(folder, key), kMaxCacheBytes)) {
        return parseAnalysis(*bytes, key);
    }
    return std::nullopt;
}

// Storing is best effort: an oversized entry or a folder that cannot be made is skipped without
// any report. Pruning runs only after a successful write.
void storeAnalysis(const QString& folder, const AnalysisKey& key, const SongAnalysis& analysis) {
    const QByteArray data = serializeAnalysis(key, analysis);
    if (data.size() <= kMaxCacheBytes && QDir().mkpath(folder)) {
        if (replaceFile(cacheFileFor(folder, key), data)) {
            pruneCache(folder);
        }
    }
}

}  // namespace pelloran
