// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/mp4check.h"
#include "mp3fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// Writes the value big-endian, high byte first, as every MP4 box field is stored; for example,
// 0x1234 gives the bytes 0x12 then 0x34.
QByteArray u16(quint16 v) {
    QByteArray bytes(2, '\0');
    bytes[0] = char(v >> 8);
    bytes[1] = char(v & 0xff);
    return bytes;
}

// Joins two 16-bit halves, high half first, so u32(0x00010002) gives the bytes 00 01 00 02.
QByteArray u32(quint32 v) {
    return u16(quint16(v >> 16)) + u16(quint16(v));
}

// Used only for the 64-bit box sizes that follow a 32-bit size field of 1.
QByteArray u64(quint64 v) {
    return u32(quint32(v >> 32)) + u32(quint32(v));
}

// The size field counts the 8-byte header (size plus type) as well as the body, so box("mdat", 200
// bytes) is 208 bytes long. The type must point at four readable bytes, because exactly four are
// copied.
QByteArray box(const char* type, const QByteArray& body) {
    return u32(quint32(8 + body.size())) + QByteArray(type, 4) + body;
}

// The four zero bytes before the body are the version (0) and flags (0) of a full box.
QByteArray fullBox(const char* type, const QByteArray& body) {
    return box(type, QByteArray(4, '\0') + body);
}

// Version-0 layout: creation time, modification time, timescale and duration, then 80 zero bytes
// for the remaining fixed fields. The movie's length in seconds is duration / timescale, for
// example 30000 / 1000 = 30.
QByteArray movieHeader(quint32 timescale, quint32 duration) {
    return fullBox("mvhd", u32(0) + u32(0) + u32(timescale) + u32(duration) + QByteArray(80, '\0'));
}

// Nests the decoder config descriptor inside the ES descriptor. Each descriptor's length fits in
// one byte because the contents are short: the config is 13 bytes and the ES body is 1 + 1 + 13 +
// 3 = 18 bytes. The first config byte is the object type that the audit reads.
QByteArray esds(int objectType) {
    const QByteArray config = QByteArray(1, char(objectType)) + QByteArray(12, '\0');
    const QByteArray decoder = QByteArray("\x04", 1) + char(config.size()) + config;
    const QByteArray es = u16(1) + char(0) + decoder;
    return fullBox("esds", QByteArray("\x03", 1) + char(es.size()) + es);
}

// A sound sample entry: one channel, 16 bits, 44.1 kHz (or `rate`), then its boxes.
QByteArray soundEntry(const char* format, const QByteArray& boxes, quint32 rate = 44100) {
    // Layout: 6 reserved bytes, data reference index 1, 8 reserved bytes, channel count 1, sample
    // size 16, 4 zero bytes, then the rate as 16.16 fixed point (44100 << 16). A rate of 0 leaves
    // the entry with no declared rate.
    return box(format, QByteArray(6, '\0') + u16(1) + QByteArray(8, '\0') + u16(1) + u16(16) +
                           u32(0) + u32(rate << 16) + boxes);
}

// The defaults describe one usable sound track: AAC with object type 0x40, 10 samples of 10 bytes
// each, and 1323000 ticks at the 44100 timescale of mdhd, which is 30 seconds.
struct Track {
    QByteArray handler = "soun";
    QByteArray entry = soundEntry("mp4a", esds(0x40));
    quint32 samples = 10;
    // kFtyp is 28 bytes and the mdat header takes 8 more, so the audio bytes run from offset 36 to
    // 235. Offset 40 plus 10 samples × 10 bytes ends at 140, which is still inside them.
    quint32 chunkOffset = 40;  // inside the mdat of file()
    quint32 mediaDuration = 44100 * 30;
};

// Nests trak → mdia → (mdhd, hdlr, minf → stbl). The hdlr body is a zero pre-defined field, the
// four-character handler type and 13 zero bytes. stbl holds one sample entry (stsd), the sample
// sizes (stsz) and a single chunk offset (stco).
QByteArray trak(const Track& t) {
    const QByteArray mdhd =
        fullBox("mdhd", u32(0) + u32(0) + u32(44100) + u32(t.mediaDuration) + u32(0));
    const QByteArray hdlr = fullBox("hdlr", u32(0) + t.handler + QByteArray(13, '\0'));
    // A sample size of 0 means each sample's size is listed one by one after the count. With
    // samples = 0 the list is empty, which is what the "no samples" row relies on.
    QByteArray sizes = u32(0) + u32(t.samples);
    for (quint32 i = 0; i < t.samples; ++i) {
        sizes += u32(10);
    }
    const QByteArray stbl = box("stbl", fullBox("stsd", u32(1) + t.entry) + fullBox("stsz", sizes) +
                                            fullBox("stco", u32(1) + u32(t.chunkOffset)));
    return box("trak", box("mdia", mdhd + hdlr + box("minf", stbl)));
}

// Major brand "M4A ", minor version 512, then three compatible brands; the whole box is 20 + 8 =
// 28 bytes.
const QByteArray kFtyp = box("ftyp", QByteArray("M4A ") + u32(512) + "M4A isommp42");
// 208 bytes in all: an 8-byte header and 200 filler bytes that the chunk offsets point into.
const QByteArray kMdat = box("mdat", QByteArray(200, 'a'));

// The movie timescale is 1000, so the default duration 30000 is 30 seconds. A movieDuration of 0
// declares no movie length, and the audit must then take the length from the track.
QByteArray moov(const QList<Track>& tracks, quint32 movieDuration = 30000) {
    QByteArray body = movieHeader(1000, movieDuration);
    for (const Track& t : tracks) {
        body += trak(t);
    }
    return box("moov", body);
}

// The index (moov) comes after the media data, as a file written front to back ends up.
QByteArray file(const QList<Track>& tracks = {Track()}) {
    return kFtyp + kMdat + moov(tracks);
}

QByteArray withChunkOffset(quint32 offset) {
    Track t;
    t.chunkOffset = offset;
    return file({t});
}

// Where the moov box of a file with the index at the end starts.
qsizetype moovOffset(const QByteArray& bytes) {
    return bytes.lastIndexOf("moov") - 4;
}

}  // namespace

class TestMp4Check : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void handMade_data();
    void handMade();
    void realFiles_data();
    void realFiles();
    void realFileCutAnywhere();

private:
    // Encodes a 2-second 440 Hz sine at 44.1 kHz, plus an optional second lavfi input, into the
    // temporary folder. Returns the path, or an empty string when ffmpeg exits with a non-zero
    // code.
    QString make(const QString& name, const QStringList& codecArgs, const QString& sources = {});
    QTemporaryDir dir_;
};

void TestMp4Check::initTestCase() {
    QVERIFY(dir_.isValid());
}

// Each row is a whole file built from the helpers above, the start of the problem text the audit
// must report, and the length it must find.
void TestMp4Check::handMade_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");  // empty: usable
    QTest::addColumn<double>("seconds");   // 0: none declared (or not looked at)

    const QByteArray good = file();
    QTest::newRow("usable") << good << "" << 30.0;
    // faststart order: the index sits before the media data.
    QTest::newRow("index first") << kFtyp + moov({Track()}) + kMdat << "" << 30.0;
    // A 32-bit size of 1 means a 64-bit size follows the type; 16 + 200 counts the 16-byte header
    // and the body.
    QTest::newRow("64-bit mdat size") << kFtyp + u32(1) + QByteArray("mdat") + u64(16 + 200) +
                                             QByteArray(200, 'a') + moov({Track()})
                                      << "" << 30.0;
    // A size of 0 means the box runs to the end of the file.
    QTest::newRow("last box runs to the end (size 0)")
        << kFtyp + moov({Track()}) + u32(0) + QByteArray("mdat") + QByteArray(200, 'a') << ""
        << 30.0;
    {
        // A text track with a "text" sample entry sits beside the sound and must not count as a
        // second stream or a non-audio one.
        Track chapters;
        chapters.handler = "text";
        chapters.entry = box("text", QByteArray(40, '\0'));
        QTest::newRow("chapters beside the sound") << file({Track(), chapters}) << "" << 30.0;
    }
    // With no movie duration, the length comes from mdhd: 1323000 / 44100 = 30 seconds.
    QTest::newRow("length from the track when the movie has none")
        << kFtyp + kMdat + moov({Track()}, 0) << "" << 30.0;

    QTest::newRow("empty") << QByteArray() << "is not an MP4 file" << 0.0;
    QTest::newRow("text") << QByteArray("This is a shopping list, not a song.\n")
                          << "is not an MP4 file" << 0.0;
    QTest::newRow("no ftyp first") << kMdat + moov({Track()}) << "is not an MP4 file" << 0.0;
    QTest::newRow("no index (disk full at the end)") << kFtyp + kMdat << "has no index" << 0.0;
    // 28 + 100 bytes stops partway through the 208-byte mdat, so no index follows.
    QTest::newRow("cut inside the audio") << good.left(kFtyp.size() + 100) << "is cut short" << 0.0;
    // Dropping the last 10 bytes leaves the moov box shorter than its size field says.
    QTest::newRow("cut inside the index") << good.left(good.size() - 10) << "is cut short" << 0.0;
    // 2^40 bytes claimed, while only 200 follow.
    QTest::newRow("a box that claims a terabyte")
        << kFtyp + u32(1) + QByteArray("mdat") + u64(quint64(1) << 40) + QByteArray(200, 'a')
        << "is cut short" << 0.0;
    // Three bytes are too few for another 8-byte box header.
    QTest::newRow("stray bytes after the last box") << good + "xyz"
                                                    << "is cut short" << 0.0;
    // An offset of 1000000 lies far beyond the file, although every box in it is whole.
    QTest::newRow("index points past the end")
        << withChunkOffset(1000000) << "is cut short (its index points past its end)" << 0.0;
    {
        QByteArray broken = good;
        // indexOf finds the first "trak" type; 4 bytes before it is that box's size field.
        const qsizetype trakAt = broken.indexOf("trak") - 4;
        broken.replace(trakAt, 4, u32(4));  // smaller than its own header
        QTest::newRow("box smaller than its header") << broken << "has a damaged index" << 0.0;
    }
    {
        // A "vide" track whose avc1 entry is just zero bytes; only its handler type matters to
        // these rows.
        Track video;
        video.handler = "vide";
        video.entry = box("avc1", QByteArray(78, '\0'));
        QTest::newRow("video only") << file({video}) << "holds no audio" << 0.0;
        QTest::newRow("video beside the audio")
            << file({Track(), video}) << "holds a stream that is not audio (vide)" << 0.0;
    }
    QTest::newRow("two audio streams")
        << file({Track(), Track()}) << "holds 2 audio streams, not one" << 0.0;
    {
        Track alac;
        alac.entry = soundEntry("alac", box("alac", QByteArray(28, '\0')));
        QTest::newRow("ALAC") << file({alac}) << "holds audio that is not AAC (alac)" << 0.0;
        Track mp3;
        mp3.entry = soundEntry("mp4a", esds(0x6b));
        QTest::newRow("MP3 in MP4")
            << file({mp3}) << "holds audio that is not AAC (MPEG-4 object type 0x6b)" << 0.0;
        Track noEsds;
        noEsds.entry = soundEntry("mp4a", QByteArray());
        // The mp4a entry has no esds child, so the object type cannot be read.
        QTest::newRow("mp4a without its decoder box")
            << file({noEsds}) << "has a damaged index" << 0.0;
        Track silent;
        silent.samples = 0;
        QTest::newRow("no samples") << file({silent}) << "holds no audio samples" << 0.0;
        Track mpeg2;
        mpeg2.entry = soundEntry("mp4a", esds(0x67));
        // Object type 0x67 is accepted as AAC beside the default 0x40.
        QTest::newRow("MPEG-2 AAC") << file({mpeg2}) << "" << 30.0;
        // The rate then comes from the media header's timescale, as ffmpeg writes it.
        Track noRate;
        noRate.entry = soundEntry("mp4a", esds(0x40), 0);
        QTest::newRow("no rate in the sample entry") << file({noRate}) << "" << 30.0;
    }
}

// Usable rows must give exactly the expected seconds and a rate of 44100 (the rate of every
// hand-made row). Problem rows only compare the start of the message, so the audit may add detail
// after it.
void TestMp4Check::handMade() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QFETCH(double, seconds);
    const Mp4Audit audit = auditMp4(bytes);
    if (problem.isEmpty()) {
        QVERIFY2(audit.ok(), qPrintable(audit.problem));
        QVERIFY(audit.seconds);
        QCOMPARE(*audit.seconds, seconds);
        QCOMPARE(audit.sampleRate, std::optional<int>(44100));
    } else {
        QVERIFY2(audit.problem.startsWith(problem), qPrintable(audit.problem));
    }
}

// When the codec arguments carry their own -f, that container is used; otherwise mp4. The "file:"
// prefix makes ffmpeg read the path as a plain file name.
QString TestMp4Check::make(const QString& name, const QStringList& codecArgs,
                           const QString& sources) {
    const QString path = dir_.filePath(name);
    QStringList args{"-nostdin",
                     "-loglevel",
                     "error",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:duration=2:sample_rate=44100"};
    if (!sources.isEmpty()) {
        args << "-f"
             << "lavfi"
             << "-i" << sources;
    }
    args << codecArgs;
    if (!codecArgs.contains(QStringLiteral("-f"))) {
        args << "-f"
             << "mp4";
    }
    args << "-y"
         << "file:" + path;
    return runTool(QStringLiteral("ffmpeg"), args) == 0 ? path : QString();
}

// Here the whole problem text must match, not only its start; a rate of 0 skips the rate check.
void TestMp4Check::realFiles_data() {
    QTest::addColumn<QStringList>("codecArgs");
    QTest::addColumn<QString>("sources");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("rate");  // the sample rate; 0: not looked at
    const QStringList aac{"-ac", "1", "-c:a", "aac", "-b:a", "96k"};
    // The ipod muxer writes the M4A brand, which realFiles checks in the ftyp box.
    QTest::newRow("AAC, as the encoder writes it") << aac + QStringList{"-f", "ipod"} << ""
                                                   << "" << 44100;
    QTest::newRow("AAC in a plain MP4") << aac << ""
                                        << "" << 44100;
    // faststart moves the moov box in front of mdat.
    QTest::newRow("AAC, index first") << aac + QStringList{"-movflags", "+faststart"} << ""
                                      << "" << 44100;
    QTest::newRow("AAC at 48 kHz") << aac + QStringList{"-ar", "48000", "-f", "ipod"} << ""
                                   << "" << 48000;
    QTest::newRow("AAC at 8 kHz") << aac + QStringList{"-ar", "8000", "-f", "ipod"} << ""
                                  << "" << 8000;
    QTest::newRow("MP3 in MP4") << QStringList{"-c:a", "libmp3lame"} << ""
                                << "holds audio that is not AAC (MPEG-4 object type 0x6b)" << 0;
    QTest::newRow("ALAC") << QStringList{"-c:a", "alac"} << ""
                          << "holds audio that is not AAC (alac)" << 0;
    // Maps the sine (input 0) as audio and the test pattern (input 1) as video; -t 2 keeps both at
    // two seconds.
    QTest::newRow("with a video stream")
        << QStringList{"-map", "0:a", "-map", "1:v", "-c:a", "aac", "-c:v", "mpeg4", "-t", "2"}
        << "testsrc=duration=2:size=64x48"
        << "holds a stream that is not audio (vide)" << 0;
}

void TestMp4Check::realFiles() {
    QFETCH(QStringList, codecArgs);
    QFETCH(QString, sources);
    QFETCH(QString, problem);
    QFETCH(int, rate);
    const QString path = make(QStringLiteral("real.mp4"), codecArgs, sources);
    QVERIFY(!path.isEmpty());
    const Mp4Audit audit = auditMp4File(path);
    QCOMPARE(audit.problem, problem);
    // Bytes 8 to 11 are the major brand, just after the ftyp box's size and type fields.
    if (codecArgs.contains(QStringLiteral("ipod"))) {
        QCOMPARE(fileContents(path).mid(8, 4), QByteArray("M4A "));
    }
    if (problem.isEmpty()) {
        QVERIFY(audit.seconds);
        // The audit's length must agree with ffprobe's to within 0.05 s.
        QVERIFY2(std::abs(*audit.seconds - ffprobe(path).duration) < 0.05,
                 qPrintable(QString::number(*audit.seconds)));
    }
    if (rate > 0) {
        QCOMPARE(audit.sampleRate, std::optional<int>(rate));
    }
}

void TestMp4Check::realFileCutAnywhere() {
    // Wherever a full disk or a killed encoder stops a real file, it never passes.
    const QString path = make(QStringLiteral("whole.m4r"), {"-ac", "1", "-c:a", "aac"});
    QVERIFY(!path.isEmpty());
    const QByteArray whole = fileContents(path);
    QVERIFY(auditMp4(whole).ok());
    // The cuts cover an empty file, less than one box header (7), points early in the file (30,
    // 40), the middle, exactly at the index, just past the moov header (index + 8), inside the
    // index, and one byte short.
    const qsizetype index = moovOffset(whole);
    for (const qsizetype size :
         {qsizetype(0), qsizetype(7), qsizetype(30), qsizetype(40), whole.size() / 2, index,
          index + 8, index + 100, whole.size() - 1}) {
        const Mp4Audit audit = auditMp4(whole.left(size));
        QVERIFY2(!audit.ok(), qPrintable(QString::number(size)));
    }
    // "has no index" is 12 characters. A cut exactly at moov leaves whole boxes with no index at
    // all, rather than a box that is cut short.
    QCOMPARE(auditMp4(whole.left(index)).problem.left(12), QStringLiteral("has no index"));
}

QTEST_GUILESS_MAIN(TestMp4Check)
#include "tst_mp4check.moc"
