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
#include <QJsonArray>
#include <QJsonDocument>
#include <QPair>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <ebur128.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelloran {

namespace {

constexpr int kBlockSamples = kAnalysisRate / 10;
constexpr int kPeakSamples = kAnalysisRate / kPeaksPerSecond;

qsizetype stepsFor(qint64 frames, qint64 step) {
    return qsizetype((frames + step - 1) / step);
}

// Feeds samples in 100 ms blocks to libebur128, the waveform and the chroma.
class Meter {
public:
    Meter() : chroma_(kAnalysisRate) {
        state_ = ebur128_init(1, kAnalysisRate,
                              EBUR128_MODE_M | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        if (state_) {
            ebur128_set_channel(state_, 0, EBUR128_DUAL_MONO);
        }
        block_.reserve(kBlockSamples);
    }
    ~Meter() {
        if (state_) {
            ebur128_destroy(&state_);
        }
    }
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
    bool ok() const { return state_ != nullptr; }

    void add(const float* samples, qsizetype count) {
        while (count > 0) {
            const qsizetype take = std::min<qsizetype>(count, kBlockSamples - block_.size());
            block_.append(QVector<float>(samples, samples + take));
            samples += take;
            count -= take;
            if (block_.size() == kBlockSamples) {
                measureBlock();
            }
        }
    }

    SongAnalysis finish() {
        if (!block_.isEmpty()) {
            measureBlock();
        }
        chroma_.finish();
        SongAnalysis& a = result_;
        double global = 0;
        if (ebur128_loudness_global(state_, &global) == EBUR128_SUCCESS && std::isfinite(global)) {
            a.whole.lufs = global;
        }
        double peak = 0;
        if (ebur128_true_peak(state_, 0, &peak) == EBUR128_SUCCESS) {
            a.whole.truePeakDbtp = toDecibels(peak);
        }
        a.chroma = chroma_.frames();
        return a;
    }

private:
    void measureBlock() {
        // Samples over full scale or not numbers (a broken decode) are clipped.
        for (float& x : block_) {
            x = std::isfinite(x) ? x : 0.0f;
        }
        ebur128_add_frames_float(state_, block_.constData(), size_t(block_.size()));
        double momentary = -HUGE_VAL;
        ebur128_loudness_momentary(state_, &momentary);
        result_.momentary << float(momentary);
        double peak = 0;
        ebur128_prev_true_peak(state_, 0, &peak);
        result_.truePeaks << float(peak);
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
        chroma_.add(block_.constData(), block_.size());
        result_.frames += block_.size();
        block_.clear();
    }

    ebur128_state* state_ = nullptr;
    ChromaExtractor chroma_;
    QVector<float> block_;
    SongAnalysis result_;
};

AnalysisResult failed(const QString& why) {
    AnalysisResult r;
    r.error = why;
    return r;
}

AnalysisResult decodeAndMeasure(const QString& ffmpeg, const QString& path,
                                const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    Meter meter;
    if (!meter.ok()) {
        return failed(QStringLiteral("the loudness meter could not be set up"));
    }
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
            const qsizetype whole =
                data.size() / qsizetype(sizeof(float)) * qsizetype(sizeof(float));
            QVector<float> samples(whole / qsizetype(sizeof(float)));
            std::memcpy(samples.data(), data.constData(), size_t(whole));
            meter.add(samples.constData(), samples.size());
            carry = data.mid(whole);
        }
        keepErrorOutput(errors, process.readAllStandardError());
    };
    const auto stop = [&] {
        process.kill();
        process.waitForFinished(-1);
    };
    while (process.state() != QProcess::NotRunning) {
        if (cancelled()) {
            stop();
            AnalysisResult r;
            r.cancelled = true;
            return r;
        }
        process.waitForReadyRead(100);
        take();
        if (quiet.elapsed() > kAnalysisStallMs) {
            stop();
            return failed(
                QStringLiteral("ffmpeg sent nothing for %1 seconds").arg(kAnalysisStallMs / 1000));
        }
    }
    process.waitForFinished(-1);
    take();
    if (cancelled()) {
        AnalysisResult r;
        r.cancelled = true;
        return r;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString why = encoderFailureReason(errors);
        if (why.isEmpty()) {
            why = process.exitStatus() == QProcess::NormalExit
                      ? QStringLiteral("ffmpeg ended with code %1").arg(process.exitCode())
                      : QStringLiteral("ffmpeg was ended by a signal");
        }
        return failed(why);
    }
    SongAnalysis analysis = meter.finish();
    if (analysis.frames == 0) {
        return failed(QStringLiteral("the file holds no audio"));
    }
    AnalysisResult r;
    r.analysis = std::move(analysis);
    return r;
}

QString cacheFileFor(const QString& folder, const AnalysisKey& key) {
    const QByteArray hash =
        QCryptographicHash::hash(key.path.toUtf8(), QCryptographicHash::Sha256).toHex().left(40);
    return folder + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".analysis");
}

constexpr quint32 kMagic = 0x504c4e41;  // "PLNA"
constexpr quint32 kVersion = 1;
constexpr qint64 kMaxCacheBytes = 64 * 1024 * 1024;

void writeOptional(QDataStream& out, const std::optional<double>& v) {
    out << bool(v.has_value()) << (v ? *v : 0.0);
}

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
    s.lufs = gatedLoudness(momentary, int(frames / kBlockSamples), start, length);
    s.truePeakDbtp = toDecibels(highestPeak(truePeaks, start, length));
    return s;
}

Section SongAnalysis::bestPart(double length) const {
    SongFeatures features;
    features.seconds = seconds();
    features.energy = energy;
    features.chroma = chroma;
    return pelloran::bestPart(features, length);
}

bool SongAnalysis::consistent() const {
    const qsizetype blocks = stepsFor(frames, kBlockSamples);
    const qsizetype steps = stepsFor(frames, kPeakSamples);
    return frames > 0 && momentary.size() == blocks && truePeaks.size() == blocks &&
           chroma.size() == blocks * kChromaBins && peaks.size() == steps && energy.size() == steps;
}

QString analysisCacheFolder() {
    const QString encoderCache = encoderCacheFile();
    if (encoderCache.isEmpty()) {
        return QString();
    }
    return QFileInfo(encoderCache).absolutePath() + QStringLiteral("/analysis");
}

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
    in >> stored.path >> stored.size >> stored.modifiedNs >> a.frames;
    if (!readOptional(in, a.whole.lufs) || !readOptional(in, a.whole.truePeakDbtp)) {
        return std::nullopt;
    }
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    in >> a.peaks >> a.energy >> a.momentary >> a.truePeaks >> a.chroma;
    if (in.status() != QDataStream::Ok || !in.atEnd() || !(stored == key) || !a.consistent()) {
        return std::nullopt;
    }
    return a;
}

AnalysisResult analyseFile(const QString& ffmpeg, const QString& path,
                           const std::atomic<bool>* cancel, bool useCache) {
    if (const QString problem = inputProblem(path); !problem.isEmpty()) {
        return failed(problem);
    }
    const std::optional<AnalysisKey> key = analysisKey(path);
    const QString folder = useCache && key ? analysisCacheFolder() : QString();
    QString cacheFile;
    if (!folder.isEmpty()) {
        cacheFile = cacheFileFor(folder, *key);
        QFile file(cacheFile);
        if (file.open(QIODevice::ReadOnly)) {
            if (std::optional<SongAnalysis> cached =
                    parseAnalysis(file.read(kMaxCacheBytes), *key)) {
                AnalysisResult r;
                r.analysis = std::move(cached);
                r.fromCache = true;
                return r;
            }
        }
    }
    if (ffmpeg.isEmpty()) {
        return failed(missingToolMessage(ffmpegTool()));
    }
    AnalysisResult result = decodeAndMeasure(ffmpeg, path, cancel);
    // Best effort: a cache that cannot be written is simply not there next time. A
    // file that changed while it was read is not remembered under its old key.
    if (result.analysis && !cacheFile.isEmpty() && analysisKey(path) == key) {
        const QByteArray data = serializeAnalysis(*key, *result.analysis);
        if (data.size() <= kMaxCacheBytes && QDir().mkpath(folder)) {
            QSaveFile out(cacheFile);
            if (out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit()) {
                pruneCache(folder);
            }
        }
    }
    return result;
}

QByteArray analysisJson(const QString& path, const AnalysisResult& result, double wantedLength) {
    // Written by hand to keep the fields in their documented order; QJsonValue
    // gives the text of each value.
    const auto value = [](const QJsonValue& v) {
        const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    const auto number = [](double v, double unit) {
        return QJsonValue(std::round(v / unit) * unit);
    };
    const auto optional = [&](const std::optional<double>& v) {
        return v ? number(*v, 0.01) : QJsonValue(QJsonValue::Null);
    };
    QList<QPair<const char*, QJsonValue>> fields{{"path", path}};
    if (!result.analysis) {
        fields.append({"error", result.cancelled         ? QStringLiteral("cancelled")
                                : result.error.isEmpty() ? QStringLiteral("cannot be analysed")
                                                         : result.error});
    } else {
        const SongAnalysis& a = *result.analysis;
        const Section best = a.bestPart(wantedLength);
        fields.append({"seconds", number(a.seconds(), 0.001)});
        fields.append({"loudness_lufs", optional(a.whole.lufs)});
        fields.append({"true_peak_dbtp", optional(a.whole.truePeakDbtp)});
        fields.append({"best_start", number(best.start, 0.001)});
        fields.append({"best_length", number(best.length, 0.001)});
    }
    QByteArray out = "{";
    for (const auto& [name, v] : fields) {
        if (out.size() > 1) {
            out += ',';
        }
        out += value(QString::fromLatin1(name)) + ':' + value(v);
    }
    return out + '}';
}

AnalysisJob::AnalysisJob(const QString& ffmpeg, const QString& path, QObject* parent)
    : QObject(parent), ffmpeg_(ffmpeg), path_(path) {}

AnalysisJob::~AnalysisJob() {
    cancel_ = true;
    if (thread_) {
        thread_->wait();
    }
}

void AnalysisJob::start() {
    if (running_ || thread_) {
        return;
    }
    running_ = true;
    thread_.reset(QThread::create([this] { result_ = analyseFile(ffmpeg_, path_, &cancel_); }));
    connect(thread_.get(), &QThread::finished, this, [this] {
        running_ = false;
        Q_EMIT finished();
    });
    thread_->start();
}

void AnalysisJob::cancel() {
    cancel_ = true;
}

}  // namespace pelloran
