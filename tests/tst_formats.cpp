// SPDX-License-Identifier: GPL-3.0-or-later
// Results for other phones: Ogg Vorbis and MP3 beside the iPhone's M4R, each read
// back with ffprobe, and the audit that keeps a broken one from counting.
#include "convert/results/audiocheck.h"
#include "convert/results/outputformat.h"
#include "convert/run/batch.h"
#include "convert/run/sectionrequest.h"
#include "enginerun.h"
#include "mp3fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// ffmpeg writes a file of the given options from a few seconds of tone.
bool makeFile(const QString& path, const QStringList& options, double seconds = 3.0) {
    // The tone comes from ffmpeg's lavfi sine source at 440 Hz and lasts `seconds`. -nostdin keeps
    // ffmpeg from reading the terminal, and -loglevel error leaves only errors in its output.
    QStringList args{
        "-nostdin", "-hide_banner", "-loglevel", "error",
        "-f",       "lavfi",        "-i",        QStringLiteral("sine=f=440:d=%1").arg(seconds)};
    // The caller's options come after the input, so ffmpeg applies them to the output file
    // (channels, codec, container).
    args += options;
    // The file: prefix makes ffmpeg take the path as a plain file even when it holds a colon. -y
    // lets a second call overwrite the file without asking.
    args << "-y" << ("file:" + path);
    // Success is taken as an exit status of 0 from runTool.
    return runTool(QStringLiteral("ffmpeg"), args) == 0;
}

// One song run through the engine into `folder` as `format` and `kind`, with the
// section `request` asks for (none: the whole song).
BatchItem convertOne(const QString& input, OutputFormat format, const QString& folder,
                     const std::optional<SectionRequest>& request = std::nullopt,
                     SoundKind kind = SoundKind::Ringtone) {
    // itemsFor gets a single input here, so the item to configure and return is at index 0.
    QList<BatchItem> items = itemsFor({input});
    items[0].request = request;
    BatchSettings settings;
    settings.format = format;
    settings.kind = kind;
    settings.save = SaveChoice::Folder;
    settings.folder = folder;
    // A false return means the batch did not finish. A reason is set so that callers checking
    // converted() have a message to print.
    if (!convertItems(items, settings)) {
        items[0].reason = QStringLiteral("the run did not end");
    }
    // Returned by value, so the caller reads output, reason and resultSeconds after the temporary
    // list is gone.
    return items[0];
}

// Keeps `share` of the file's bytes: 0.5 of a 20000-byte file leaves 10000, and 0.0 leaves it
// empty. If the file cannot be opened, resize is not tried and false is returned.
bool truncate(const QString& path, double share) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.resize(qint64(double(f.size()) * share));
}

}  // namespace

// Each slot with a _data partner runs once per row of its table. initTestCase runs first, so the
// fixtures it writes into dir_ are there for every row.
class TestFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void formats_data();
    void formats();
    void audit_data();
    void audit();
    void kinds_data();
    void kinds();
    void tags_data();
    void tags();

private:
    // dir_ lives as long as the test object. Files made by one row, such as those tags() writes,
    // are found and reused by later rows.
    QTemporaryDir dir_;
    QString tagged_;  // stereo, 44.1 kHz, title, artist and album
    QString lowRate_;
    QString cover_;
};

// The fixture names are the "input" column values plus ".mp3", which is how formats() finds them.
void TestFormats::initTestCase() {
    QVERIFY(dir_.isValid());
    tagged_ = dir_.filePath(QStringLiteral("tagged.mp3"));
    lowRate_ = dir_.filePath(QStringLiteral("low rate.mp3"));
    cover_ = dir_.filePath(QStringLiteral("cover.mp3"));
    QVERIFY(makeMp3(tagged_, Mp3Kind::Cbr128, 3.0));
    QVERIFY(makeMp3(lowRate_, Mp3Kind::LowRate, 3.0));
    QVERIFY(makeMp3(cover_, Mp3Kind::Cover, 3.0));
}

void TestFormats::formats_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("input");  // "tagged", "low rate", "cover"
    QTest::addColumn<QString>("rate");   // the constant rate; empty: the input's own
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("container");  // in ffprobe's format_name
    // Each of the three inputs is crossed with each of the three formats, giving nine rows. All of
    // them have an empty rate, so each keeps its input's bit rate.
    for (const char* name : {"tagged", "low rate", "cover"}) {
        const QString input = QString::fromLatin1(name);
        const QByteArray in(name);
        QTest::newRow("m4r, " + in) << int(OutputFormat::M4r) << input << ""
                                    << "aac"
                                    << "mp4";
        QTest::newRow("ogg, " + in) << int(OutputFormat::Ogg) << input << ""
                                    << "vorbis"
                                    << "ogg";
        QTest::newRow("mp3, " + in) << int(OutputFormat::Mp3) << input << ""
                                    << "mp3"
                                    << "mp3";
    }
    // Rates libvorbis does not take for one channel are brought within its range.
    QTest::newRow("ogg at 320k") << int(OutputFormat::Ogg) << "tagged"
                                 << "320k"
                                 << "vorbis"
                                 << "ogg";
    // A rate at the low end, given as a constant rate for Vorbis.
    QTest::newRow("ogg at 8k") << int(OutputFormat::Ogg) << "tagged"
                               << "8k"
                               << "vorbis"
                               << "ogg";
    // The same low rate for MP3.
    QTest::newRow("mp3 at 8k") << int(OutputFormat::Mp3) << "tagged"
                               << "8k"
                               << "mp3"
                               << "mp3";
}

void TestFormats::formats() {
    QFETCH(int, format);
    QFETCH(QString, input);
    QFETCH(QString, rate);
    QFETCH(QString, codec);
    QFETCH(QString, container);
    const QString in = dir_.filePath(input + QStringLiteral(".mp3"));
    // A fresh output folder per row, so the check of its contents sees only this row's result.
    QTemporaryDir out;
    QList<BatchItem> items = itemsFor({in});
    BatchSettings settings;
    settings.format = OutputFormat(format);
    settings.save = SaveChoice::Folder;
    settings.folder = out.path();
    // An empty rate keeps the input's bit rate. Otherwise the rate text is passed on as the
    // constant rate to encode at.
    settings.sameBitRate = rate.isEmpty();
    if (!rate.isEmpty()) {
        settings.constantRate = rate;
    }
    QVERIFY(convertItems(items, settings));
    const BatchItem& item = items[0];
    QVERIFY2(item.converted(), qPrintable(item.reason));
    const QString extension = formatExtension(OutputFormat(format));
    // The result is named after the input with the format's extension, so "low rate.mp3" becomes
    // "low rate." plus that extension, in the chosen folder.
    QCOMPARE(item.output, out.filePath(input + QLatin1Char('.') + extension));
    // Exactly one file may remain, so no intermediate file is left beside the result.
    QCOMPARE(filesIn(out.path()), QStringList{input + QLatin1Char('.') + extension});
    const ProbeInfo probe = ffprobe(item.output);
    QVERIFY(probe.ok);
    QCOMPARE(probe.audioStreams, 1);
    QCOMPARE(probe.otherStreams, 0);
    QCOMPARE(probe.codec, codec);
    // Every format and input is expected to come out with one channel, although the tagged fixture
    // is stereo.
    QCOMPARE(probe.channels, 1);
    // A substring test, because ffprobe's format_name can be a comma-separated list; for MP4 files
    // it names several related containers.
    QVERIFY2(probe.format.contains(container), qPrintable(probe.format));
    // All that was read, and what the audit found, is what ffprobe finds.
    QVERIFY(item.resultSeconds);
    // The engine's own figure for the result's length must agree with ffprobe's to within 0.05 s.
    QVERIFY2(std::abs(*item.resultSeconds - probe.duration) < 0.05,
             qPrintable(QString::number(*item.resultSeconds)));
    // As long as the song. An MP3 at 8 kHz (MPEG 2.5) keeps no record of the
    // encoder's padding: it reads 3.17 s, as the song itself does.
    const double slack =
        OutputFormat(format) == OutputFormat::Mp3 && input == QLatin1String("low rate") ? 0.2 : 0.1;
    // For example, the low-rate MP3 reading 3.17 s is 0.17 s from 3.0. That passes the 0.2 slack
    // but would fail the 0.1 used for every other row.
    QVERIFY2(std::abs(probe.duration - 3.0) < slack, qPrintable(QString::number(probe.duration)));
    if (OutputFormat(format) == OutputFormat::Ogg) {
        // Vorbis results are accepted at either of these two sample rates.
        QVERIFY(probe.sampleRate == 44100 || probe.sampleRate == 48000);
    }
    // Only the tagged fixture is made with title, artist and album, so only its rows check them.
    if (input == QLatin1String("tagged")) {
        // Vorbis comments in the Ogg, ID3v2 in the MP3, the iTunes list in the M4R.
        QCOMPARE(probe.tags.value(QStringLiteral("title")), QStringLiteral("Test Tone"));
        QCOMPARE(probe.tags.value(QStringLiteral("artist")), QStringLiteral("Pelloran Tests"));
        QCOMPARE(probe.tags.value(QStringLiteral("album")), QStringLiteral("Fixtures"));
    }
}

// These files are made directly by ffmpeg rather than by the engine, so each row tests
// auditResultFile on its own against a known fault.
void TestFormats::audit_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("options");  // ffmpeg's, for a 3-second tone
    QTest::addColumn<double>("truncatedTo");   // a share of the file kept; 1: whole
    QTest::addColumn<QString>("problem");      // empty: sound
    const QStringList vorbis{"-ac", "1", "-c:a", "libvorbis", "-f", "ogg"};
    const QStringList lame{"-ac", "1", "-c:a", "libmp3lame", "-f", "mp3"};
    QTest::newRow("ogg") << int(OutputFormat::Ogg) << vorbis << 1.0 << "";
    QTest::newRow("mp3") << int(OutputFormat::Mp3) << lame << 1.0 << "";
    // Half of a valid file is kept, which the audit must report as cut short.
    QTest::newRow("ogg cut short") << int(OutputFormat::Ogg) << vorbis << 0.5 << "is cut short";
    QTest::newRow("mp3 cut short") << int(OutputFormat::Mp3) << lame << 0.5 << "is cut short";
    QTest::newRow("ogg of opus") << int(OutputFormat::Ogg)
                                 << QStringList{"-ac", "1", "-c:a", "libopus", "-f", "ogg"} << 1.0
                                 << "holds opus audio, not Vorbis";
    QTest::newRow("ogg of two channels")
        << int(OutputFormat::Ogg) << QStringList{"-ac", "2", "-c:a", "libvorbis", "-f", "ogg"}
        << 1.0 << "has 2 channels, not one";
    QTest::newRow("mp4 for an ogg")
        << int(OutputFormat::Ogg) << QStringList{"-ac", "1", "-c:a", "aac", "-f", "ipod"} << 1.0
        << "is not an Ogg file";
    QTest::newRow("wav for an mp3")
        << int(OutputFormat::Mp3) << QStringList{"-ac", "1", "-f", "wav"} << 1.0
        << "is not an MP3 file";
    // A share of 0 leaves an empty file, which is reported as not an MP3 file rather than as cut
    // short.
    QTest::newRow("empty mp3") << int(OutputFormat::Mp3) << lame << 0.0 << "is not an MP3 file";
}

void TestFormats::audit() {
    QFETCH(int, format);
    QFETCH(QStringList, options);
    QFETCH(double, truncatedTo);
    QFETCH(QString, problem);
    QTemporaryDir d;
    // No extension: the audit goes by what the file must be, not by its name.
    const QString path = d.filePath(QStringLiteral("result.tmp"));
    QVERIFY(makeFile(path, options));
    // A share of 1 leaves the file whole.
    if (truncatedTo < 1) {
        QVERIFY(truncate(path, truncatedTo));
    }
    const ResultAudit audit = auditResultFile(path, OutputFormat(format));
    // The problem text must match exactly; an empty text means the file passed.
    QCOMPARE(audit.problem, problem);
    if (problem.isEmpty()) {
        // A passing file must also report its length, within 0.05 s of the 3-second tone.
        QVERIFY(audit.seconds);
        QVERIFY2(std::abs(*audit.seconds - 3.0) < 0.05,
                 qPrintable(QString::number(*audit.seconds)));
    }
}

// Each row gives the song's length and the result's expected length. A 12-second song made into a
// notification comes out at 5 s, while a song no longer than its kind's length comes out at the
// song's length, not padded.
void TestFormats::kinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("songSeconds");
    QTest::addColumn<double>("expected");  // the result's length
    QTest::newRow("notification of a song")
        << int(SoundKind::Notification) << int(OutputFormat::Ogg) << 12.0 << 5.0;
    QTest::newRow("notification of a blip: not padded")
        << int(SoundKind::Notification) << int(OutputFormat::Mp3) << 2.0 << 2.0;
    QTest::newRow("alarm of a short song: not padded")
        << int(SoundKind::Alarm) << int(OutputFormat::Ogg) << 12.0 << 12.0;
    QTest::newRow("ringtone of a short song")
        << int(SoundKind::Ringtone) << int(OutputFormat::M4r) << 12.0 << 12.0;
}

void TestFormats::kinds() {
    QFETCH(int, kind);
    QFETCH(int, format);
    QFETCH(double, songSeconds);
    QFETCH(double, expected);
    // The request kindSection gives must carry the kind's own length, a fade-out of 0.5 s for a
    // notification and 1.0 s otherwise, and the best-start flag.
    const SectionRequest request = kindSection(SoundKind(kind));
    QCOMPARE(*request.length, kindLength(SoundKind(kind)));
    QCOMPARE(request.fadeOut, SoundKind(kind) == SoundKind::Notification ? 0.5 : 1.0);
    QVERIFY(request.bestStart);
    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("song.mp3"));
    // The song is made per row in a folder of its own, because its length varies between rows.
    QVERIFY(makeMp3(in, Mp3Kind::Cbr128, songSeconds));
    QTemporaryDir out;
    // The best part is found by the run's analysis.
    const BatchItem item =
        convertOne(in, OutputFormat(format), out.path(), request, SoundKind(kind));
    QVERIFY2(item.converted(), qPrintable(item.reason));
    const ProbeInfo probe = ffprobe(item.output);
    QCOMPARE(probe.channels, 1);
    // The result's length must be within 0.1 s of the expected length.
    QVERIFY2(std::abs(probe.duration - expected) < 0.1,
             qPrintable(QString::number(probe.duration)));
}

// Two inputs times three formats times whole-or-section gives twelve rows. Each name joins the
// input, the target extension and "whole" or "section".
void TestFormats::tags_data() {
    QTest::addColumn<QString>("input");  // its ending sets its kind
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("section");
    for (const char* input : {"gain tags.ogg", "gain tags.mp3"}) {
        for (const int format :
             {int(OutputFormat::M4r), int(OutputFormat::Ogg), int(OutputFormat::Mp3)}) {
            const QByteArray name =
                QByteArray(input) + " to " + formatExtension(OutputFormat(format)).toLatin1();
            QTest::newRow(name + ", whole") << input << format << false;
            QTest::newRow(name + ", section") << input << format << true;
        }
    }
}

// Title and artist reach every format from every kind of input (an Ogg keeps them
// on its stream); the song's gain tags never reach a section of it.
void TestFormats::tags() {
    QFETCH(QString, input);
    QFETCH(int, format);
    QFETCH(bool, section);
    const QString in = dir_.filePath(input);
    // The input is made the first time a row needs it and is reused from dir_ by the later rows
    // that name the same file.
    if (!QFile::exists(in)) {
        const bool ogg = input.endsWith(QLatin1String(".ogg"));
        // For an MP3 the tags go on the file as a whole; for an Ogg they go on its first audio
        // stream.
        const QString where = ogg ? QStringLiteral("-metadata:s:a:0") : QStringLiteral("-metadata");
        QStringList make{"-nostdin", "-v", "error",    "-y",   "-f",
                         "lavfi",    "-i", "sine=d=4", "-c:a", ogg ? "libvorbis" : "libmp3lame"};
        // Two gain tags are written beside title and artist, so the section rows can check that
        // neither is carried over.
        make << where << "title=Harbour Lights" << where << "artist=Pelloran" << where
             << "REPLAYGAIN_TRACK_GAIN=-9.50 dB" << where << "R128_TRACK_GAIN=-2432";
        // The MP3 input gets ID3v2.3 tags instead of ffmpeg's default tag version.
        if (!ogg) {
            make << "-id3v2_version"
                 << "3";
        }
        // Appending `in` puts the output path last on the command.
        QCOMPARE(runTool(QStringLiteral("ffmpeg"), make << in), 0);
    }
    QTemporaryDir out;
    std::optional<SectionRequest> request;
    if (section) {
        // The section runs from 1 s for 2 s, inside the 4-second tone.
        request = SectionRequest();
        request->start = 1;
        request->length = 2;
    }
    const BatchItem item = convertOne(in, OutputFormat(format), out.path(), request);
    QVERIFY2(item.converted(), qPrintable(item.reason));
    const ProbeInfo probe = ffprobe(item.output);
    QCOMPARE(probe.tags.value(QStringLiteral("title")), QStringLiteral("Harbour Lights"));
    QCOMPARE(probe.tags.value(QStringLiteral("artist")), QStringLiteral("Pelloran"));
    // Gain tags are checked only for sections; a whole-song result may keep them. The keys are
    // looked up in lower case, and on failure every key found is printed.
    if (section) {
        QVERIFY2(!probe.tags.contains(QStringLiteral("replaygain_track_gain")),
                 qPrintable(probe.tags.keys().join(' ')));
        QVERIFY2(!probe.tags.contains(QStringLiteral("r128_track_gain")),
                 qPrintable(probe.tags.keys().join(' ')));
    }
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
