// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/analysis.h"

#include "convert/encoder.h"
#include "convert/loudness.h"
#include "convert/paths.h"
#include "convert/process.h"
#include "convert/tools.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <ebur128.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace pelloran {

namespace {

// A block is a tenth of a second of samples at the analysis rate. Momentary loudness, true peak
// and chroma are all reported once per block.
constexpr int kBlockSamples = kAnalysisRate / 10;
// The waveform's peak and energy are taken every kPeakSamples samples, which gives kPeaksPerSecond
// values for each second.
constexpr int kPeakSamples = kAnalysisRate / kPeaksPerSecond;

// This is a ceiling division: 25 frames in steps of 10 take 3 steps, the last one short.
qsizetype stepsFor(qint64 frames, qint64 step) {
    return qsizetype((frames + step - 1) / step);
}

// What the measurement of one span of the song gives, per 100 ms block.
struct SpanResult {
    QVector<float> momentary;
    QVector<float> truePeaks;
    QVector<quint8> chroma;
    // ok stays false when libebur128 could not be set up, and finish turns that into no analysis
    // at all.
    bool ok = false;
};

// Spans of this many samples (whole blocks) are measured on worker threads, several
// at once: the loudness filter, the true peak's oversampling and the spectra cost
// the most, and each needs nothing from other spans but the samples just before.
constexpr qsizetype kSpanSamples = 10 * qsizetype(kAnalysisRate);
// A span's meter first hears this much of what came before: the momentary window
// (400 ms) and the time the weighting filter and the true peak's interpolation
// need to settle (a few ms) are well inside it, as is the chroma's window.
constexpr qsizetype kSpanContext = kAnalysisRate;

// Each span gets a fresh meter. It is fed `before` first, with no readings taken, so the filter
// and the 400 ms window are already full when the span's own blocks start. After each block of the
// span, it reads the momentary loudness and the true peak of that block's samples alone.
void measureSpan(const QVector<float>& before, const QVector<float>& span, SpanResult* out) {
    ebur128_state* state = ebur128_init(1, kAnalysisRate, EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK);
    if (state && ebur128_set_channel(state, 0, EBUR128_DUAL_MONO) == EBUR128_SUCCESS) {
        if (!before.isEmpty()) {
            ebur128_add_frames_float(state, before.constData(), size_t(before.size()));
        }
        for (qsizetype from = 0; from < span.size(); from += kBlockSamples) {
            // Only the song's last block can be shorter than kBlockSamples.
            const qsizetype count = std::min<qsizetype>(kBlockSamples, span.size() - from);
            ebur128_add_frames_float(state, span.constData() + from, size_t(count));
            // -HUGE_VAL is kept when the reading fails and means silence, so gating drops it.
            double momentary = -HUGE_VAL;
            ebur128_loudness_momentary(state, &momentary);
            out->momentary << float(momentary);
            double peak = 0;
            ebur128_prev_true_peak(state, 0, &peak);
            out->truePeaks << float(peak);
        }
        out->ok = true;
    }
    if (state) {
        ebur128_destroy(&state);
    }
    // Chroma is extracted even when the meter failed. Priming it with `before` lets the first
    // frames of the span see the song's preceding samples.
    ChromaExtractor chroma(kAnalysisRate);
    chroma.prime(before.constData(), before.size());
    chroma.add(span.constData(), span.size());
    chroma.finish();
    out->chroma = chroma.frames();
}

// Takes the waveform of 100 ms blocks as they come, and hands spans to the workers
// that measure loudness (libebur128, the one channel counted twice: a mono song is
// heard from both sides), true peaks and chroma. The integrated loudness is gated
// from the blocks' momentary loudness as libebur128 would (see gatedLoudness).
class Meter {
public:
    // The semaphore starts with two permits per thread, and submitSpan takes one for each span in
    // flight.
    Meter() {
        block_.reserve(kBlockSamples);
        const int threads = std::max(1, QThread::idealThreadCount());
        pool_.setMaxThreadCount(threads);
        free_.release(2 * threads);
    }
    // Tasks still queued hold `this` and pointers into spans_, so the pool must drain before the
    // members go away.
    ~Meter() { pool_.waitForDone(); }
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    void add(const float* samples, qsizetype count) {
        while (count > 0) {
            // Each call takes only what fits in the current block, so a block is measured as soon
            // as it is full, whatever the reads' sizes.
            const qsizetype take = std::min<qsizetype>(count, kBlockSamples - block_.size());
            for (qsizetype i = 0; i < take; ++i) {
                // Not-a-number from a broken decode counts as silence.
                block_ << (std::isfinite(samples[i]) ? samples[i] : 0.0f);
            }
            samples += take;
            count -= take;
            if (block_.size() == kBlockSamples) {
                measureBlock();
            }
        }
    }

    // None when the meter could not be set up.
    std::optional<SongAnalysis> finish() {
        // Order matters here. A short last block joins the span first, then the last span is
        // submitted, then finish waits for every worker before the results are read.
        if (!block_.isEmpty()) {
            measureBlock();
        }
        if (!span_.isEmpty()) {
            submitSpan();
        }
        pool_.waitForDone();
        SongAnalysis& a = result_;
        // spans_ is in submission order, so joining the per-span vectors keeps them in time order.
        for (const auto& span : spans_) {
            if (!span->ok) {
                return std::nullopt;
            }
            a.momentary += span->momentary;
            a.truePeaks += span->truePeaks;
            a.chroma += span->chroma;
        }
        // Gating counts only whole blocks (frames / kBlockSamples, rounded down) and covers the
        // song from 0 for its full length.
        a.whole.lufs = gatedLoudness(a.momentary, int(a.frames / kBlockSamples), 0, a.seconds());
        float peak = 0;
        for (const float p : a.truePeaks) {
            peak = std::max(peak, p);
        }
        // The highest linear true peak of any block becomes the whole song's peak in dBTP.
        a.whole.truePeakDbtp = toDecibels(peak);
        return a;
    }

private:
    // Peak and mean-square energy are computed per kPeakSamples step. A short final block gives a
    // short final step whose mean uses its own length.
    void measureBlock() {
        for (qsizetype from = 0; from < block_.size(); from += kPeakSamples) {
            const qsizetype to = std::min<qsizetype>(from + kPeakSamples, block_.size());
            float high = 0;
            double squares = 0;
            for (qsizetype i = from; i < to; ++i) {
                high = std::max(high, std::fabs(block_[i]));
                squares += double(block_[i]) * block_[i];
            }
            result_.peaks << high;
            result_.energy << float(squares / double(to - from));
        }
        // Spans grow by whole blocks, so a span's block readings line up with the song's blocks.
        span_ += block_;
        result_.frames += block_.size();
        block_.clear();
        if (span_.size() >= kSpanSamples) {
            submitSpan();
        }
    }

    void submitSpan() {
        // At most two spans per worker wait or run at once: memory stays bounded
        // when the decoder is faster than the workers.
        free_.acquire();
        // The result is held by unique_ptr, so `out` stays valid while spans_ grows.
        spans_.push_back(std::make_unique<SpanResult>());
        SpanResult* out = spans_.back().get();
        QVector<float> span = std::move(span_);
        span_.clear();
        QVector<float> before = std::move(tail_);
        // tail_ becomes the last kSpanContext samples of before+span. When the span is at least
        // that long, the first mid is empty and everything comes from the span. A short last span
        // keeps the end of `before` in front of it.
        tail_ = before.mid(std::max<qsizetype>(0, before.size() + span.size() - kSpanContext));
        tail_ += span.mid(std::max<qsizetype>(0, span.size() - kSpanContext));
        // The worker needs `this` only for free_. Giving back its permit lets the decoder thread
        // submit the next span.
        pool_.start([this, out, span = std::move(span), before = std::move(before)] {
            measureSpan(before, span, out);
            free_.release();
        });
    }

    QVector<float> block_;
    QVector<float> span_;
    QVector<float> tail_;  // the last samples before span_
    std::vector<std::unique_ptr<SpanResult>> spans_;
    QThreadPool pool_;
    QSemaphore free_;
    SongAnalysis result_;
};

// This is an AnalysisResult holding only an error, with no analysis and no cancel flag.
AnalysisResult failed(const QString& why) {
    AnalysisResult r;
    r.error = why;
    return r;
}

// ffmpeg decodes the first audio stream to mono at kAnalysisRate as raw 32-bit little-endian
// floats on stdout. It ignores video, subtitles and data, and reports only errors on stderr. The
// samples go into the Meter as they arrive.
AnalysisResult decodeAndMeasure(const QString& ffmpeg, const QString& path,
                                const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    Meter meter;
    QProcess process;
    prepareChildProcess(process);
    process.setProgram(ffmpeg);
    process.setArguments({QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                          QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                          encoderPathArgument(path), QStringLiteral("-vn"), QStringLiteral("-sn"),
                          QStringLiteral("-dn"), QStringLiteral("-ac"), QStringLiteral("1"),
                          QStringLiteral("-ar"), QString::number(kAnalysisRate),
                          QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("pipe:1")});
    process.start(QIODevice::ReadOnly);
    // A program that cannot be started is reported with Qt's own error text.
    if (!process.waitForStarted(-1)) {
        return failed(QStringLiteral("ffmpeg could not be started: %1").arg(process.errorString()));
    }
    QByteArray errors;
    QByteArray carry;  // the bytes of a sample cut in two by a read
    QElapsedTimer quiet;
    quiet.start();
    const auto take = [&] {
        QByteArray data = process.readAllStandardOutput();
        if (!data.isEmpty()) {
            quiet.restart();
            if (!carry.isEmpty()) {
                data.prepend(carry);
                carry.clear();
            }
            // Only whole samples go to the meter. With 10 bytes read, 8 are used and 2 are carried
            // to the front of the next read.
            const qsizetype whole =
                data.size() / qsizetype(sizeof(float)) * qsizetype(sizeof(float));
            QVector<float> samples(whole / qsizetype(sizeof(float)));
            std::memcpy(samples.data(), data.constData(), size_t(whole));
            meter.add(samples.constData(), samples.size());
            carry = data.mid(whole);
        }
        // Standard error is kept throughout so that a failure can be explained from ffmpeg's own
        // words.
        keepErrorOutput(errors, process.readAllStandardError());
    };
    const auto stop = [&] {
        // The whole group: a wrapper's own children go with it.
        killChildGroup(process);
        process.waitForFinished(-1);
    };
    // The loop wakes at least every 100 ms, so cancellation and a stalled decoder are both noticed
    // even when no output comes.
    while (process.state() != QProcess::NotRunning) {
        if (cancelled()) {
            stop();
            AnalysisResult r;
            r.cancelled = true;
            return r;
        }
        process.waitForReadyRead(100);
        take();
        // Only a silence longer than kAnalysisStallMs since the last output ends the decode. A
        // slow but steady ffmpeg is never cut off.
        if (quiet.elapsed() > kAnalysisStallMs) {
            stop();
            return failed(
                QStringLiteral("ffmpeg sent nothing for %1 seconds").arg(kAnalysisStallMs / 1000));
        }
    }
    // Output left in the pipe after the process ended is read here, or the song's end would be
    // lost.
    process.waitForFinished(-1);
    take();
    if (cancelled()) {
        AnalysisResult r;
        r.cancelled = true;
        return r;
    }
    // A crash or a non-zero exit discards the measurements. The reason comes from ffmpeg's stderr
    // when it gives one, and otherwise from the exit code or the signal.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString why = encoderFailureReason(errors);
        if (why.isEmpty()) {
            why = process.exitStatus() == QProcess::NormalExit
                      ? QStringLiteral("ffmpeg ended with code %1").arg(process.exitCode())
                      : QStringLiteral("ffmpeg was ended by a signal");
        }
        return failed(why);
    }
    // finish is only reached after a clean exit, and it is where the last spans are measured and
    // joined.
    std::optional<SongAnalysis> analysis = meter.finish();
    if (!analysis) {
        return failed(QStringLiteral("the loudness meter could not be set up"));
    }
    if (analysis->frames == 0) {
        return failed(QStringLiteral("the file holds no audio"));
    }
    AnalysisResult r;
    r.analysis = std::move(analysis);
    return r;
}

QString cacheFileFor(const QString& folder, const AnalysisKey& key) {
    // The file name is the first 40 hex digits of the SHA-256 of the canonical path. Size and time
    // are not part of the name, so a changed file replaces its own entry, and parseAnalysis
    // rejects a stale one.
    const QByteArray hash =
        QCryptographicHash::hash(key.path.toUtf8(), QCryptographicHash::Sha256).toHex().left(40);
    return folder + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".analysis");
}

// Raising kVersion makes every existing cache file fail to parse, so it is analysed again.
constexpr quint32 kMagic = 0x504c4e41;  // "PLNA"
constexpr quint32 kVersion = 1;
// This 64 MiB limit applies both to reading a cache file and to writing one.
constexpr qint64 kMaxCacheBytes = 64 * 1024 * 1024;

void writeOptional(QDataStream& out, const std::optional<double>& v) {
    // The double is written even when there is no value, so the layout never depends on the
    // contents.
    out << bool(v.has_value()) << (v ? *v : 0.0);
}

// A present value that is not finite marks the file as bad. An absent one clears `v`.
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

void pruneCache(const QString& folder) {
    // QDir::Time lists the newest first, so everything after the first kAnalysisCacheEntries
    // files, the oldest, is removed.
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*.analysis")}, QDir::Files | QDir::Hidden, QDir::Time);
    for (qsizetype i = kAnalysisCacheEntries; i < entries.size(); ++i) {
        QFile::remove(entries[i].absoluteFilePath());
    }
}

}  // namespace

SectionLoudness SongAnalysis::section(double start, double length) const {
    SectionLoudness s;
    // The section's loudness is gated from the stored per-block momentary values over [start,
    // start + length] seconds, and its peak is the highest block true peak in that range.
    s.lufs = gatedLoudness(momentary, int(frames / kBlockSamples), start, length);
    s.truePeakDbtp = toDecibels(highestPeak(truePeaks, start, length));
    return s;
}

SongSpan SongAnalysis::bestPart(double length) const {
    SongFeatures features;
    features.seconds = seconds();
    features.energy = energy;
    features.chroma = chroma;
    return pelloran::bestPart(features, length);
}

// Every array must match the frame count. Blocks and peak steps are rounded up, and chroma has
// kChromaBins per block, so a truncated or altered cache is refused.
bool SongAnalysis::consistent() const {
    const qsizetype blocks = stepsFor(frames, kBlockSamples);
    const qsizetype steps = stepsFor(frames, kPeakSamples);
    return frames > 0 && momentary.size() == blocks && truePeaks.size() == blocks &&
           chroma.size() == blocks * kChromaBins && peaks.size() == steps && energy.size() == steps;
}

// The analysis cache lives in an "analysis" folder beside the encoder cache file. Without one, the
// empty text turns caching off.
QString analysisCacheFolder() {
    const QString encoderCache = encoderCacheFile();
    if (encoderCache.isEmpty()) {
        return QString();
    }
    return QFileInfo(encoderCache).absolutePath() + QStringLiteral("/analysis");
}

// The canonical path resolves links, so two names for one file share a cache entry. The key is
// refused unless it names a regular file, and it records the size and the modification time in
// nanoseconds.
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

QByteArray serializeAnalysis(const AnalysisKey& key, const SongAnalysis& a) {
    // The header and the whole-song values are written at full precision, the arrays as 32-bit
    // floats. The stream version is fixed so the layout does not depend on the Qt in use.
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << kVersion << key.path << key.size << key.modifiedNs << a.frames;
        writeOptional(out, a.whole.lufs);
        writeOptional(out, a.whole.truePeakDbtp);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << a.peaks << a.energy << a.momentary << a.truePeaks << a.chroma;
    }
    // A 20-byte SHA-1 of everything before it is appended as a checksum against torn or damaged
    // files.
    return payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
}

std::optional<SongAnalysis> parseAnalysis(const QByteArray& data, const AnalysisKey& key) {
    constexpr int kHashBytes = 20;
    // The checks run cheap first: size, checksum, magic and version, then the whole decode. The
    // decode must then hit the end exactly, match the key, and agree with itself.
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
    in >> stored.path >> stored.size >> stored.modifiedNs >> a.frames;
    if (!readOptional(in, a.whole.lufs) || !readOptional(in, a.whole.truePeakDbtp)) {
        return std::nullopt;
    }
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    in >> a.peaks >> a.energy >> a.momentary >> a.truePeaks >> a.chroma;
    // atEnd refuses trailing bytes. `stored == key` refuses an entry for a file that has since
    // changed size or time.
    if (in.status() != QDataStream::Ok || !in.atEnd() || !(stored == key) || !a.consistent()) {
        return std::nullopt;
    }
    return a;
}

AnalysisResult analyseFile(const QString& ffmpeg, const QString& path,
                           const std::atomic<bool>* cancel, bool useCache) {
    // Input problems are reported before the cache is consulted.
    if (const QString problem = inputProblem(path); !problem.isEmpty()) {
        return failed(problem);
    }
    const std::optional<AnalysisKey> key = analysisKey(path);
    // The cache is used only when asked for and when the file has a key.
    const QString folder = useCache && key ? analysisCacheFolder() : QString();
    QString cacheFile;
    if (!folder.isEmpty()) {
        cacheFile = cacheFileFor(folder, *key);
        if (const std::optional<QByteArray> bytes = readSmallFile(cacheFile, kMaxCacheBytes)) {
            if (std::optional<SongAnalysis> cached = parseAnalysis(*bytes, *key)) {
                AnalysisResult r;
                r.analysis = std::move(cached);
                r.fromCache = true;
                return r;
            }
        }
    }
    // ffmpeg is checked for only after the cache, so a cached song can be analysed without it.
    if (ffmpeg.isEmpty()) {
        return failed(missingToolMessage(ffmpegTool()));
    }
    AnalysisResult result = decodeAndMeasure(ffmpeg, path, cancel);
    // Best effort: a cache that cannot be written is simply not there next time. A
    // file that changed while it was read is not remembered under its old key.
    if (result.analysis && !cacheFile.isEmpty() && analysisKey(path) == key) {
        const QByteArray data = serializeAnalysis(*key, *result.analysis);
        if (data.size() <= kMaxCacheBytes && QDir().mkpath(folder)) {
            if (replaceFile(cacheFile, data)) {
                // Pruning happens only after a successful write, so the folder stays at
                // kAnalysisCacheEntries files at most.
                pruneCache(folder);
            }
        }
    }
    return result;
}

namespace {

// A JSON string: quotes, backslashes and control characters escaped as JSON
// requires, and the marks that turn text around or break lines (U+202E ...)
// written as \uXXXX too, so that a path shows as it is wherever the line goes.
QByteArray jsonString(const QString& text) {
    // This copy of jsonString, local to this file, escapes the same characters as the one in
    // textescape, but it does so inline.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n') {
            out += QStringLiteral("\\n");
        } else if (u == '\r') {
            out += QStringLiteral("\\r");
        } else if (u == '\t') {
            out += QStringLiteral("\\t");
        } else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x061c || u == 0x200e ||
                   u == 0x200f || (u >= 0x2028 && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069)) {
            out += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out.toUtf8();
}

// A number with at most `decimals` decimals, and none it does not need: -18.49,
// 30, never -18.490000000000002 or -0.
QByteArray jsonNumber(double value, int decimals) {
    // Trailing zeros go first, then a lone point. With two decimals, -18.490 gives "-18.49", 30.00
    // gives "30", and -0.001 becomes "-0.00", then "-0", then "0".
    QByteArray text = QByteArray::number(value, 'f', decimals);
    if (text.contains('.')) {
        while (text.endsWith('0')) {
            text.chop(1);
        }
        if (text.endsWith('.')) {
            text.chop(1);
        }
    }
    return text == "-0" ? QByteArray("0") : text;
}

}  // namespace

// A failed song yields {"path":…,"error":…}, where the error says "cancelled", gives the error
// text, or falls back to "cannot be analysed". An analysed one yields path, seconds,
// loudness_lufs, true_peak_dbtp, best_start and best_length, with times to 3 decimals.
QByteArray analysisJson(const QString& path, const AnalysisResult& result, double wantedLength) {
    // Written by hand to keep the fields in their documented order.
    const auto optional = [](const std::optional<double>& v) {
        // A missing or non-finite loudness or peak, such as the gated loudness of silence, is
        // written as null, which JSON can carry where infinity cannot.
        return v && std::isfinite(*v) ? jsonNumber(*v, 2) : QByteArray("null");
    };
    QList<QPair<const char*, QByteArray>> fields{{"path", jsonString(path)}};
    if (!result.analysis) {
        fields.append(
            {"error", jsonString(result.cancelled         ? QStringLiteral("cancelled")
                                 : result.error.isEmpty() ? QStringLiteral("cannot be analysed")
                                                          : result.error)});
    } else {
        const SongAnalysis& a = *result.analysis;
        const SongSpan best = a.bestPart(wantedLength);
        fields.append({"seconds", jsonNumber(a.seconds(), 3)});
        fields.append({"loudness_lufs", optional(a.whole.lufs)});
        fields.append({"true_peak_dbtp", optional(a.whole.truePeakDbtp)});
        fields.append({"best_start", jsonNumber(best.start, 3)});
        fields.append({"best_length", jsonNumber(best.length, 3)});
    }
    QByteArray out = "{";
    for (const auto& [name, v] : fields) {
        if (out.size() > 1) {
            out += ',';
        }
        out += '"' + QByteArray(name) + "\":" + v;
    }
    return out + '}';
}

// Work is shared between the job and its thread. Whichever of them lets go last frees it.
struct AnalysisJob::Work {
    QString ffmpeg;
    QString path;
    std::atomic<bool> cancel{false};
    AnalysisResult result;
};

AnalysisJob::AnalysisJob(const QString& ffmpeg, const QString& path, QObject* parent)
    : QObject(parent), work_(std::make_shared<Work>()) {
    work_->ffmpeg = ffmpeg;
    work_->path = path;
}

AnalysisJob::~AnalysisJob() {
    // The thread still running keeps its work alive, ends its ffmpeg on this flag
    // and deletes itself once it is done: nothing waits for it here.
    work_->cancel = true;
}

QString AnalysisJob::path() const {
    return work_->path;
}

const AnalysisResult& AnalysisJob::result() const {
    return work_->result;
}

// A second call to start does nothing, so a job runs at most once.
void AnalysisJob::start() {
    if (started_) {
        return;
    }
    started_ = true;
    running_ = true;
    std::shared_ptr<Work> work = work_;
    // The thread's own shared_ptr keeps the path, the flag and the result alive after the job is
    // gone.
    QThread* thread = QThread::create(
        [work] { work->result = analyseFile(work->ffmpeg, work->path, &work->cancel); });
    // The job is the context of this connection, so a destroyed job gets no call and emits no
    // finished.
    connect(thread, &QThread::finished, this, [this] {
        running_ = false;
        Q_EMIT finished();
    });
    // The thread deletes itself once its analysis has ended.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// The flag is polled by the decode loop about every 100 ms, and after ffmpeg exits. A cancelled
// result then carries the cancelled flag and no analysis.
void AnalysisJob::cancel() {
    work_->cancel = true;
}

}  // namespace pelloran
