// SPDX-License-Identifier: GPL-3.0-or-later
// The analyses kept on disk: an entry read back whole; damaged entries and entries
// for another file refused; a song rewritten in place with its old modification
// time, or replaced by another file, analysed again; the cache bounded by size, the
// entries used longest ago going first; half-written entries of runs that ended
// swept, and none that is being written.
#include "convert/measure/analysis.h"
#include "convert/measure/analysiscache.h"
#include "environment.h"
#include "mp3fixtures.h"
#include "scopedenv.h"
#include "songfixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

constexpr int kHashBytes = 20;  // the SHA-1 that ends an entry

// A consistent analysis of `seconds` at `rate`, every value different, so that a
// field read into another's place shows.
SongAnalysis madeAnalysis(int rate, int seconds) {
    SongAnalysis a;
    a.sampleRate = rate;
    a.frames = qint64(rate) * seconds;
    for (int i = 0; i < seconds * kPeaksPerSecond; ++i) {
        a.peaks.append(0.5f + 0.001f * float(i));
        a.energy.append(0.1f + 0.0001f * float(i));
    }
    for (int i = 0; i < seconds * kBlocksPerSecond; ++i) {
        a.blockLoudness.append(i == 0 ? -std::numeric_limits<float>::infinity()
                                      : -30.0f + 0.01f * float(i));
        for (int bin = 0; bin < kChromaBins; ++bin) {
            a.chroma.append(quint8((i * kChromaBins + bin) % 251));
        }
    }
    return a;
}

void compareAnalyses(const SongAnalysis& got, const SongAnalysis& wanted) {
    QCOMPARE(got.sampleRate, wanted.sampleRate);
    QCOMPARE(got.frames, wanted.frames);
    QCOMPARE(got.whole.lufs, wanted.whole.lufs);
    QCOMPARE(got.whole.truePeakDbtp, wanted.whole.truePeakDbtp);
    QCOMPARE(got.fileFiguresMeasured, wanted.fileFiguresMeasured);
    QCOMPARE(got.peaks, wanted.peaks);
    QCOMPARE(got.energy, wanted.energy);
    QCOMPARE(got.blockLoudness, wanted.blockLoudness);
    QCOMPARE(got.chroma, wanted.chroma);
    QVERIFY(got.consistent());
}

AnalysisKey someKey(const QString& path = QStringLiteral("/music/song.mp3")) {
    AnalysisKey key;
    key.path = path;
    key.size = 1234;
    key.modifiedNs = 1700000000123456789;
    key.device = 2049;
    key.inode = 918273;
    key.changedNs = 1700000100987654321;
    return key;
}

QByteArray signedEntry(const QByteArray& payload) {
    return payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
}

struct stat statOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        qWarning("cannot look at %s", qPrintable(path));
    }
    return st;
}

bool setModified(const QString& path, const struct timespec& modified) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Its modification time set `seconds` before now.
bool age(const QString& path, int seconds) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= seconds;
    return setModified(path, now);
}

QStringList namesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

}  // namespace

class TestAnalysisCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { environment_.start(); }
    void cleanup() { environment_.finish(); }
    void roundTrip_data();
    void roundTrip();
    void damaged_data();
    void damaged();
    void cache();
    void changedFile_data();
    void changedFile();
    void sizeCap_data();
    void sizeCap();
    void leftovers();

private:
    QString wav(const QString& name, double amplitude);

    EnvironmentCheck environment_;
    QTemporaryDir folder_;
};

void TestAnalysisCache::initTestCase() {
    QVERIFY(folder_.isValid());
}

// Three seconds of a 440 Hz tone at 48 kHz: files of the same size for any level.
QString TestAnalysisCache::wav(const QString& name, double amplitude) {
    const QString path = folder_.filePath(name + QStringLiteral(".wav"));
    const QString source =
        QStringLiteral("aevalsrc=%1*sin(2*PI*440*t):s=48000").arg(QString::number(amplitude));
    if (!makeWav(path, source, 3)) {
        qWarning("ffmpeg could not make %s", qPrintable(path));
        return QString();
    }
    return path;
}

void TestAnalysisCache::roundTrip_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("lufs");  // NaN: none
    QTest::addColumn<double>("peak");
    QTest::addColumn<bool>("fileFiguresMeasured");
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("measured with its true peak") << 48000 << -20.25 << -3.125 << true;
    QTest::newRow("without its true peak") << 44100 << -9.5 << none << false;
    QTest::newRow("silent") << 16000 << none << none << true;
}

// Every field comes back as it was written.
void TestAnalysisCache::roundTrip() {
    QFETCH(int, rate);
    QFETCH(double, lufs);
    QFETCH(double, peak);
    QFETCH(bool, fileFiguresMeasured);
    const auto given = [](double v) { return std::isnan(v) ? std::nullopt : std::optional(v); };
    SongAnalysis a = madeAnalysis(rate, 7);
    a.whole = {given(lufs), given(peak)};
    a.fileFiguresMeasured = fileFiguresMeasured;
    QVERIFY(a.consistent());
    const std::optional<SongAnalysis> back =
        parseAnalysis(serializeAnalysis(someKey(), a), someKey());
    QVERIFY(back);
    compareAnalyses(*back, a);
}

void TestAnalysisCache::damaged_data() {
    QTest::addColumn<QString>("damage");
    for (const char* damage :
         {"empty", "cut short", "one byte changed", "another file's", "another size",
          "modified since", "changed since", "another inode", "another device",
          "the previous version", "arrays that do not fit its length",
          "an array longer than the entry", "a loudness that is not a number",
          "more after the end"}) {
        QTest::newRow(damage) << QString::fromLatin1(damage);
    }
}

// Anything damaged, of another version or for another file is refused, also when
// its checksum is right.
void TestAnalysisCache::damaged() {
    QFETCH(QString, damage);
    SongAnalysis a = madeAnalysis(48000, 2);
    a.whole = {-20.0, -3.0};
    AnalysisKey key = someKey();
    QByteArray data = serializeAnalysis(key, a);
    QByteArray payload = data.chopped(kHashBytes);
    QVERIFY(parseAnalysis(data, key));
    if (damage == QLatin1String("empty")) {
        data.clear();
    } else if (damage == QLatin1String("cut short")) {
        data.chop(30);
    } else if (damage == QLatin1String("one byte changed")) {
        data[40] = char(data[40] ^ 1);
    } else if (damage == QLatin1String("another file's")) {
        key.path = QStringLiteral("/music/other.mp3");
    } else if (damage == QLatin1String("another size")) {
        key.size += 1;
    } else if (damage == QLatin1String("modified since")) {
        key.modifiedNs += 1;
    } else if (damage == QLatin1String("changed since")) {
        key.changedNs += 1;
    } else if (damage == QLatin1String("another inode")) {
        key.inode += 1;
    } else if (damage == QLatin1String("another device")) {
        key.device += 1;
    } else if (damage == QLatin1String("the previous version")) {
        payload[7] = char(payload[7] - 1);  // the low byte of the version after the magic
        data = signedEntry(payload);
    } else if (damage == QLatin1String("arrays that do not fit its length")) {
        SongAnalysis wrong = a;
        wrong.frames *= 2;
        data = serializeAnalysis(key, wrong);
    } else if (damage == QLatin1String("an array longer than the entry")) {
        // The waveform's count, in front of the six arrays and the tempo that end the
        // entry (each array a count and its values), made some 16 GB.
        const qsizetype at = payload.size() - 24 - 4 - 4 * (a.peaks.size() + a.energy.size()) -
                             4 * a.blockLoudness.size() - a.chroma.size() -
                             4 * (a.beats.size() + a.bars.size());
        QCOMPARE(qFromBigEndian<quint32>(payload.constData() + at), quint32(a.peaks.size()));
        qToBigEndian(quint32(0xfffffff0), payload.data() + at);
        data = signedEntry(payload);
    } else if (damage == QLatin1String("a loudness that is not a number")) {
        SongAnalysis wrong = a;
        wrong.whole.lufs = std::numeric_limits<double>::quiet_NaN();
        data = serializeAnalysis(key, wrong);
    } else if (damage == QLatin1String("more after the end")) {
        data = signedEntry(payload + QByteArray(4, '\0'));
    }
    QVERIFY(!parseAnalysis(data, key));
}

// A second look at an unchanged file comes from the cache, whole, under any of its
// names; an entry without the true peak does not do when it is asked for; a damaged
// entry is analysed again.
void TestAnalysisCache::cache() {
    QTemporaryDir cacheHome;
    ScopedEnvironment xdg("XDG_CACHE_HOME", cacheHome.path());
    const QString folder = analysisCacheFolder();
    QCOMPARE(folder, cacheHome.filePath(QStringLiteral("pelloran/analysis")));
    const QString input = wav(QStringLiteral("cached"), 0.1);
    QVERIFY(!input.isEmpty());

    const AnalysisResult first = analyseFile(input);
    QVERIFY2(first.analysis, qPrintable(first.error));
    QVERIFY(!first.fromCache);
    QVERIFY(!first.analysis->fileFiguresMeasured);
    QCOMPARE(namesIn(folder).size(), 1);
    const QString entry = folder + QLatin1Char('/') + namesIn(folder).first();

    const AnalysisResult second = analyseFile(input);
    QVERIFY(second.analysis && second.fromCache);
    compareAnalyses(*second.analysis, *first.analysis);
    QVERIFY(analyseFile(folder_.path() + QStringLiteral("/./cached.wav")).fromCache);

    AnalysisOptions truePeak;
    truePeak.fileFigures = true;
    const AnalysisResult measured = analyseFile(input, truePeak);
    QVERIFY(measured.analysis && !measured.fromCache);
    QVERIFY(measured.analysis->fileFiguresMeasured && measured.analysis->whole.truePeakDbtp);
    const AnalysisResult measuredAgain = analyseFile(input, truePeak);
    QVERIFY(measuredAgain.fromCache);
    compareAnalyses(*measuredAgain.analysis, *measured.analysis);
    QVERIFY(analyseFile(input).fromCache);

    QByteArray bytes = fileContents(entry);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
    {
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    const AnalysisResult again = analyseFile(input);
    QVERIFY(again.analysis && !again.fromCache);
    QVERIFY(analyseFile(input).fromCache);
    QCOMPARE(namesIn(folder).size(), 1);
}

void TestAnalysisCache::changedFile_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("rewritten in place, its old time given back")
        << QStringLiteral("rewritten in place");
    QTest::newRow("replaced by a copy with its time") << QStringLiteral("replaced by rename");
    QTest::newRow("only its time changed") << QStringLiteral("touched");
}

// A song changed since its entry was made is analysed again, also when its size and
// modification time are as they were (cp -p, rsync -a, touch -d): the entry's gain
// would be wrong for it.
void TestAnalysisCache::changedFile() {
    QFETCH(QString, change);
    QTemporaryDir cacheHome;
    ScopedEnvironment xdg("XDG_CACHE_HOME", cacheHome.path());
    const QString input = wav(QStringLiteral("changed"), 0.1);
    QVERIFY(!input.isEmpty());
    const AnalysisResult first = analyseFile(input);
    QVERIFY2(first.analysis, qPrintable(first.error));
    QVERIFY(analyseFile(input).fromCache);
    const struct stat before = statOf(input);
    // File times follow the kernel's clock, which moves on in steps of a few ms.
    QTest::qSleep(20);

    bool louder = false;
    if (change == QLatin1String("rewritten in place")) {
        const QString other = wav(QStringLiteral("louder"), 0.4);
        QVERIFY(!other.isEmpty());
        const QByteArray bytes = fileContents(other);
        QCOMPARE(bytes.size(), qsizetype(before.st_size));
        QFile f(input);
        QVERIFY(f.open(QIODevice::ReadWrite));  // the same inode, not cut
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        QVERIFY(setModified(input, before.st_mtim));
        QCOMPARE(statOf(input).st_ino, before.st_ino);
        louder = true;
    } else if (change == QLatin1String("replaced by rename")) {
        const QString copy = input + QStringLiteral(".new");
        QVERIFY(QFile::copy(input, copy));
        QVERIFY(setModified(copy, before.st_mtim));
        QCOMPARE(
            std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(input).constData()),
            0);
        QVERIFY(statOf(input).st_ino != before.st_ino);
    } else {
        QVERIFY(age(input, 3600));
    }
    const struct stat after = statOf(input);
    QCOMPARE(after.st_size, before.st_size);
    if (change != QLatin1String("touched")) {
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }

    const AnalysisResult again = analyseFile(input);
    QVERIFY2(again.analysis, qPrintable(again.error));
    QVERIFY(!again.fromCache);
    if (louder) {
        // 0.4 against 0.1: 12 dB louder.
        const auto loudness = [](const AnalysisResult& r) {
            return r.analysis->section(0, r.analysis->seconds()).lufs;
        };
        QVERIFY(loudness(first) && loudness(again));
        QVERIFY(std::abs(*loudness(again) - *loudness(first) - 12.04) < 0.1);
    }
    const AnalysisResult third = analyseFile(input);
    QVERIFY(third.fromCache);
    compareAnalyses(*third.analysis, *again.analysis);
    QCOMPARE(namesIn(analysisCacheFolder()).size(), 1);
}

void TestAnalysisCache::sizeCap_data() {
    QTest::addColumn<double>("entriesFit");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("all three fit") << 3.0 << QStringList{"a", "b", "c"};
    QTest::newRow("two and a half fit") << 2.5 << QStringList{"a", "c"};
    QTest::newRow("two fit") << 2.0 << QStringList{"a", "c"};
    QTest::newRow("one fits") << 1.0 << QStringList{"a"};
    QTest::newRow("none fits") << 0.5 << QStringList{};
}

// Three entries of one size, made long ago in the order a, b, c; a is read now. A
// cap for fewer keeps the most recently used: a, then c; b goes first.
void TestAnalysisCache::sizeCap() {
    QFETCH(double, entriesFit);
    QFETCH(QStringList, kept);
    QTemporaryDir folder;
    const SongAnalysis a = madeAnalysis(48000, 5);
    QMap<QString, AnalysisKey> keys;
    int hoursAgo = 3;
    for (const QString name : {"a", "b", "c"}) {
        keys[name] = someKey(QStringLiteral("/music/%1.mp3").arg(name));
        storeAnalysis(folder.path(), keys[name], a);
        QVERIFY(age(analysisCacheFile(folder.path(), keys[name]), 3600 * hoursAgo--));
    }
    QCOMPARE(namesIn(folder.path()).size(), 3);
    const qint64 entryBytes = QFileInfo(analysisCacheFile(folder.path(), keys["a"])).size();
    QVERIFY(cachedAnalysis(folder.path(), keys["a"]));

    pruneAnalysisCache(folder.path(), qint64(double(entryBytes) * entriesFit));
    QStringList left;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (QFile::exists(analysisCacheFile(folder.path(), it.value()))) {
            left << it.key();
        }
    }
    QCOMPARE(left, kept);
    QCOMPARE(namesIn(folder.path()).size(), kept.size());
    for (const QString& name : kept) {
        QVERIFY(cachedAnalysis(folder.path(), keys[name]));
    }
}

// The file an entry is written to before it is renamed into place stays behind
// when a run ends while writing it: pruning removes such files once they are old,
// never one that may still be being written, nor anything else in the folder.
void TestAnalysisCache::leftovers() {
    QTemporaryDir folder;
    const AnalysisKey key = someKey();
    storeAnalysis(folder.path(), key, madeAnalysis(48000, 2));
    const QString entryName = QFileInfo(analysisCacheFile(folder.path(), key)).fileName();
    const auto make = [&](const QString& name, int secondsAgo) {
        const QString path = folder.filePath(name);
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("half an entry") > 0 && (f.close(), true) &&
               age(path, secondsAgo);
    };
    const QString leftover = QStringLiteral(".%1.Ab3xZ9").arg(entryName);
    const QString fresh = QStringLiteral(".%1.Qr7mN2").arg(entryName);
    QVERIFY(make(leftover, kAnalysisLeftoverSeconds + 60));
    QVERIFY(make(fresh, 0));
    QVERIFY(make(QStringLiteral("notes.txt"), 3 * 86400));
    QVERIFY(make(QStringLiteral(".hidden"), 3 * 86400));

    pruneAnalysisCache(folder.path());
    QStringList left{fresh, QStringLiteral(".hidden"), entryName, QStringLiteral("notes.txt")};
    left.sort();
    QCOMPARE(namesIn(folder.path()), left);
    QVERIFY(cachedAnalysis(folder.path(), key));
}

QTEST_GUILESS_MAIN(TestAnalysisCache)
#include "tst_analysiscache.moc"
