// SPDX-License-Identifier: GPL-3.0-or-later
// Playing a section: a real ffmpeg makes PCM of a tone, the player pushes it into an
// output that keeps the bytes (in place of a sound card), and stopping, playing again
// and failing ffmpeg leave no child process behind. What a section's preview plays is
// what the engine writes of it.
#include "gui/ringtonegroup.h"
#include "gui/sectionplayer.h"

#include "convert/run/encodeargs.h"
#include "enginerun.h"
#include "environment.h"
#include "faketools.h"
#include "loudnessmeter.h"
#include "mp3fixtures.h"
#include "windowcontrol.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <memory>

using namespace pelloran;
using pelloran::testing::control;

namespace {

// What the output was given, one entry per start.
struct Received {
    std::deque<QByteArray> sessions;
    QAudioFormat format;
    int stops = 0;
    bool open = false;

    qsizetype lastSize() const { return sessions.empty() ? 0 : sessions.back().size(); }
};

// A sound output that keeps what it is given; it takes at most 8 KiB at a time, as a
// sound card's buffer would.
class BufferOutput : public AudioOutput {
public:
    explicit BufferOutput(std::shared_ptr<Received> received) : received_(std::move(received)) {}
    bool available() const override { return true; }
    QString unavailableReason() const override { return {}; }
    QIODevice* start(const QAudioFormat& format) override {
        stop();
        received_->sessions.emplace_back();
        received_->format = format;
        received_->open = true;
        buffer_.setBuffer(&received_->sessions.back());
        buffer_.open(QIODevice::WriteOnly);
        return &buffer_;
    }
    qint64 bytesFree() const override { return 8192; }
    bool drained() const override { return true; }
    void stop() override {
        if (buffer_.isOpen()) {
            buffer_.close();
            received_->open = false;
            ++received_->stops;
        }
    }

private:
    std::shared_ptr<Received> received_;
    QBuffer buffer_;
};

// The processes whose parent is this test (zombies included), by name.
QStringList childProcesses() {
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const qsizetype open = line.indexOf('(');
        if (close < 0 || open < 0) {
            continue;
        }
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self) {
            found << QString::fromUtf8(line.mid(open + 1, close - open - 1));
        }
    }
    return found;
}

// ffmpeg writing `seconds` of a 440 Hz tone as the player takes it; `realTime` makes
// it take as long as the tone lasts.
QStringList toneArguments(double seconds, bool realTime = false) {
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                     QStringLiteral("-loglevel"), QStringLiteral("error")};
    if (realTime) {
        args << QStringLiteral("-re");
    }
    args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
         << QStringLiteral("sine=frequency=440:duration=%1").arg(seconds) << QStringLiteral("-f")
         << QStringLiteral("s16le") << QStringLiteral("-ac") << QStringLiteral("1")
         << QStringLiteral("-ar") << QStringLiteral("44100") << QStringLiteral("pipe:1");
    return args;
}

const QString ffmpeg = QStringLiteral("ffmpeg");

// Writes signed 16-bit one-channel PCM as a WAV file.
bool writeWav(const QString& path, const QByteArray& pcm, int sampleRate) {
    QByteArray header;
    const auto add32 = [&header](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            header.append(char((v >> (8 * i)) & 0xff));
        }
    };
    const auto add16 = [&header](quint16 v) {
        header.append(char(v & 0xff));
        header.append(char(v >> 8));
    };
    header.append("RIFF");
    add32(quint32(36 + pcm.size()));
    header.append("WAVEfmt ");
    add32(16);
    add16(1);  // integer PCM
    add16(1);  // one channel
    add32(quint32(sampleRate));
    add32(quint32(sampleRate * 2));
    add16(2);
    add16(16);
    header.append("data");
    add32(quint32(pcm.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(header + pcm) == header.size() + pcm.size();
}

}  // namespace

class TestSectionPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A stereo song whose channels differ (a tone on each, the right one quieter), at
    // a rate other than the output's.
    void initTestCase() {
        QVERIFY(songs_.isValid());
        stereoSong_ = songs_.filePath(QStringLiteral("stereo.mp3"));
        QCOMPARE(
            testing::runTool(ffmpeg, {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "aevalsrc=0.5*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):"
                                      "s=48000:d=6",
                                      "-c:a", "libmp3lame", "-b:a", "192k", "-y", stereoSong_}),
            0);
    }

    void init() {
        env_.start();
        received_ = std::make_shared<Received>();
        player_ = std::make_unique<SectionPlayer>(std::make_unique<BufferOutput>(received_));
    }
    void cleanup() {
        player_.reset();
        QTRY_VERIFY2(childProcesses().isEmpty(), qPrintable(childProcesses().join(u' ')));
        env_.finish();
    }

    // One second of tone arrives whole, as 16-bit mono at 44.1 kHz, and ends playing.
    void playsToTheEnd() {
        QSignalSpy playing(player_.get(), &SectionPlayer::playingChanged);
        QSignalSpy finished(player_.get(), &SectionPlayer::finished);
        QSignalSpy failed(player_.get(), &SectionPlayer::failed);
        player_->play(ffmpeg, toneArguments(1));
        QVERIFY(player_->isPlaying());
        QVERIFY(finished.wait(20000));
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed[0][0].toString()));
        QVERIFY(!player_->isPlaying());
        QCOMPARE(playing.count(), 2);
        QCOMPARE(received_->format.sampleRate(), 44100);
        QCOMPARE(received_->format.channelCount(), 1);
        QCOMPARE(received_->format.sampleFormat(), QAudioFormat::Int16);
        QCOMPARE(received_->sessions.size(), size_t(1));
        const QByteArray& pcm = received_->sessions.back();
        QVERIFY2(std::abs(pcm.size() - 88200) <= 882, qPrintable(QString::number(pcm.size())));
        // A tone, not silence: some sample near full swing of ffmpeg's sine (1/8).
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        qint16 loudest = 0;
        for (qsizetype i = 0; i < pcm.size() / 2; ++i) {
            loudest = std::max<qint16>(loudest, samples[i]);
        }
        QVERIFY2(loudest > 3000, qPrintable(QString::number(loudest)));
        QVERIFY(!received_->open);
        QTRY_VERIFY(childProcesses().isEmpty());
    }

    // Stop in the middle ends ffmpeg and the output; nothing is reported as finished.
    void stopMidway() {
        QSignalSpy finished(player_.get(), &SectionPlayer::finished);
        QSignalSpy failed(player_.get(), &SectionPlayer::failed);
        player_->play(ffmpeg, toneArguments(30, true));
        QTRY_VERIFY_WITH_TIMEOUT(received_->lastSize() > 0, 20000);
        QCOMPARE(childProcesses(), QStringList{QStringLiteral("ffmpeg")});
        player_->stop();
        QVERIFY(!player_->isPlaying());
        QVERIFY(!received_->open);
        // The child is collected (a zombie would still be listed): its end has been
        // handled, and it said nothing.
        QTRY_VERIFY2(childProcesses().isEmpty(), qPrintable(childProcesses().join(u' ')));
        QVERIFY(received_->lastSize() < 30 * 88200);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(failed.count(), 0);
    }

    // Playing again stops what plays and plays the new section to its end.
    void playAgain() {
        QSignalSpy finished(player_.get(), &SectionPlayer::finished);
        player_->play(ffmpeg, toneArguments(30, true));
        QTRY_VERIFY_WITH_TIMEOUT(received_->lastSize() > 0, 20000);
        player_->play(ffmpeg, toneArguments(1));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(received_->sessions.size(), size_t(2));
        QCOMPARE(received_->stops, 2);
        QVERIFY(std::abs(received_->lastSize() - 88200) <= 882);
        QTRY_VERIFY(childProcesses().isEmpty());
    }

    // A section of a real song, with the engine's arguments: its length at the rate
    // asked, faded in from silence.
    void playsPreview() {
        QTemporaryDir dir;
        const QString song = dir.filePath(QStringLiteral("-song.mp3"));
        QVERIFY(testing::makeMp3(song, testing::Mp3Kind::Cbr128, 3.0));
        Section section;
        section.start = 1;
        section.length = 1.5;
        section.fadeIn = 0.5;
        const PreviewArguments preview = previewArguments(song, section, 22050);
        QCOMPARE(preview.problem, QString());
        QSignalSpy finished(player_.get(), &SectionPlayer::finished);
        QSignalSpy failed(player_.get(), &SectionPlayer::failed);
        player_->play(ffmpeg, preview.arguments, 22050);
        QVERIFY(finished.wait(20000));
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed[0][0].toString()));
        QCOMPARE(received_->format.sampleRate(), 22050);
        const QByteArray& pcm = received_->sessions.back();
        QVERIFY2(std::abs(pcm.size() - 66150) <= 441, qPrintable(QString::number(pcm.size())));
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        const auto loudest = [&](qsizetype from, qsizetype count) {
            int peak = 0;
            for (qsizetype i = from; i < from + count; ++i) {
                peak = std::max(peak, std::abs(int(samples[i])));
            }
            return peak;
        };
        QVERIFY(loudest(0, 100) < loudest(22050, 2205) / 10);
    }

    // A section with a gain and fades but no limiter, of a song whose channels differ:
    // the output receives the section's own chain (the downmix of the encode
    // included) at the output's rate, sample by sample, and it is as loud as the
    // ringtone the engine writes of the same section.
    void previewSoundsAsTheResult() {
        Section section;
        section.start = 1;
        section.length = 3;
        section.fadeIn = 0.5;
        section.fadeOut = 1;
        section.gainDb = 4;
        const int rate = SectionPlayer::kDefaultSampleRate;
        const PreviewArguments preview = previewArguments(stereoSong_, section, rate);
        QCOMPARE(preview.problem, QString());
        QSignalSpy finished(player_.get(), &SectionPlayer::finished);
        QSignalSpy failed(player_.get(), &SectionPlayer::failed);
        player_->play(ffmpeg, preview.arguments, rate);
        QVERIFY(finished.wait(20000));
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed[0][0].toString()));
        const QByteArray heard = received_->sessions.back();

        // The encode's arguments for the section, written by ffmpeg as 16-bit PCM at the
        // output's rate.
        QTemporaryDir dir;
        const SectionArguments encode = sectionArguments(section);
        QVERIFY(encode.output.contains(encode.chain));
        const QString rendered = dir.filePath(QStringLiteral("rendered.pcm"));
        QCOMPARE(testing::runTool(
                     ffmpeg, QStringList{"-nostdin", "-loglevel", "error"} + encode.input +
                                 QStringList{"-i", "file:" + stereoSong_, "-vn"} + encode.output +
                                 QStringList{"-ar", QString::number(rate), "-f", "s16le", "-acodec",
                                             "pcm_s16le", "-y", rendered}),
                 0);
        const QByteArray expected = testing::fileContents(rendered);
        QCOMPARE(heard.size(), expected.size());
        QCOMPARE(heard.size(), qsizetype(3 * rate * 2));
        const auto* got = reinterpret_cast<const qint16*>(heard.constData());
        const auto* want = reinterpret_cast<const qint16*>(expected.constData());
        int largestDifference = 0;
        int loudest = 0;
        for (qsizetype i = 0; i < expected.size() / 2; ++i) {
            largestDifference = std::max(largestDifference, std::abs(got[i] - want[i]));
            loudest = std::max(loudest, std::abs(int(want[i])));
        }
        QVERIFY2(loudest > 10000, qPrintable(QString::number(loudest)));
        QVERIFY2(largestDifference <= 2, qPrintable(QString::number(largestDifference)));

        // The ringtone itself, and both as ffmpeg's meter reads them.
        QList<BatchItem> items = testing::itemsFor({stereoSong_});
        items[0].section = section;
        BatchSettings settings;
        settings.save = SaveChoice::Folder;
        settings.folder = dir.path();
        QVERIFY(testing::convertItems(items, settings));
        QVERIFY2(items[0].converted(), qPrintable(items[0].reason));
        const QString heardWav = dir.filePath(QStringLiteral("heard.wav"));
        QVERIFY(writeWav(heardWav, heard, rate));
        const std::optional<double> heardLoudness = testing::ffmpegMeter(heardWav).lufs;
        const std::optional<double> resultLoudness = testing::ffmpegMeter(items[0].output).lufs;
        QVERIFY(heardLoudness && resultLoudness);
        QVERIFY2(std::abs(*heardLoudness - *resultLoudness) <= 0.2 + 1e-9,
                 qPrintable(QStringLiteral("heard %1 LUFS, the ringtone %2 LUFS")
                                .arg(*heardLoudness)
                                .arg(*resultLoudness)));
    }

    // Stopping ends what the program started too, not only the program.
    void stopEndsWhatItStarted() {
        QTemporaryDir dir;
        const QString wrapper = testing::writeScript(
            dir.path(), QStringLiteral("wrapper"),
            QStringLiteral("sleep 1000 &\necho $! > '%1/child'\nwait\n").arg(dir.path()));
        player_->play(wrapper, {});
        const QString childFile = dir.filePath(QStringLiteral("child"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile(childFile).size() > 0, 20000);
        QFile file(childFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString child = QStringLiteral("/proc/%1").arg(file.readAll().trimmed().toLongLong());
        QVERIFY(QFile::exists(child));
        player_->stop();
        QTRY_VERIFY(!QFile::exists(child));
    }

    void failures_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such program") << QStringLiteral("/nonexistent/ffmpeg") << QStringList{}
                                         << QStringLiteral(
                                                "ffmpeg could not be started: no such file or "
                                                "directory");
        // As the window asks for it, with ffmpeg's "file:" (which the message leaves out).
        QTest::newRow("no such input")
            << ffmpeg << QStringList{QStringLiteral("-nostdin"),
                                     QStringLiteral("-i"),
                                     QStringLiteral("file:/nonexistent/song.mp3"),
                                     QStringLiteral("-f"),
                                     QStringLiteral("s16le"),
                                     QStringLiteral("pipe:1")}
            << QStringLiteral("ffmpeg failed: /nonexistent/song.mp3: No such file");
    }
    void failures() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QSignalSpy failed(player_.get(), &SectionPlayer::failed);
        QSignalSpy finished(player_.get(), &SectionPlayer::finished);
        player_->play(program, arguments);
        QVERIFY(failed.wait(20000));
        QVERIFY2(failed[0][0].toString().startsWith(message), qPrintable(failed[0][0].toString()));
        QCOMPARE(finished.count(), 0);
        QVERIFY(!player_->isPlaying());
        QVERIFY(!received_->open);
    }

    // The end of the data ends playing, however little there is; a half sample at
    // the end is not played.
    void dataEnd_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("nothing") << QString() << 0;
        QTest::newRow("one sample") << QStringLiteral("ab") << 2;
        QTest::newRow("half a sample more") << QStringLiteral("abc") << 2;
    }
    void dataEnd() {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QSignalSpy finished(player_.get(), &SectionPlayer::finished);
        player_->play(QStringLiteral("printf"), {text});
        QVERIFY(finished.wait(20000));
        QCOMPARE(received_->lastSize(), qsizetype(bytes));
        QVERIFY(!player_->isPlaying());
    }

    // A program that never writes is stopped after the stall timeout.
    void stall() {
        QSignalSpy failed(player_.get(), &SectionPlayer::failed);
        player_->setStallTimeout(300);
        player_->play(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed[0][0].toString(), QStringLiteral("sleep wrote no sound for 0.3 seconds."));
        QVERIFY(!player_->isPlaying());
        QTRY_VERIFY(childProcesses().isEmpty());
    }

    // The group with a player: "Play" plays and reads "Stop" while it does; "Stop"
    // stops it.
    void groupPlays() {
        RingtoneGroup group;
        group.setPlayer(player_.get());
        SongWaveform waveform;
        waveform.seconds = 60;
        waveform.peaks.fill(0.5f, 1200);
        group.setWaveform(waveform);
        QVERIFY(control<QPushButton>(group, "playButton")->isEnabled());
        double seconds = 1;
        connect(&group, &RingtoneGroup::playRequested, player_.get(),
                [&] { player_->play(ffmpeg, toneArguments(seconds, seconds > 1)); });
        QSignalSpy finished(player_.get(), &SectionPlayer::finished);

        QTest::mouseClick(control<QPushButton>(group, "playButton"), Qt::LeftButton);
        QCOMPARE(control<QPushButton>(group, "playButton")->text(), QStringLiteral("Stop"));
        QVERIFY(finished.wait(20000));
        QCOMPARE(control<QPushButton>(group, "playButton")->text(), QStringLiteral("Play"));

        seconds = 30;
        QTest::mouseClick(control<QPushButton>(group, "playButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(received_->lastSize() > 0, 20000);
        QTest::mouseClick(control<QPushButton>(group, "playButton"), Qt::LeftButton);
        QVERIFY(!player_->isPlaying());
        QCOMPARE(control<QPushButton>(group, "playButton")->text(), QStringLiteral("Play"));
        QTRY_VERIFY(childProcesses().isEmpty());
    }

private:
    QTemporaryDir songs_;
    QString stereoSong_;
    testing::EnvironmentCheck env_;
    std::shared_ptr<Received> received_;
    std::unique_ptr<SectionPlayer> player_;
};

QTEST_MAIN(TestSectionPlayer)
#include "tst_sectionplayer.moc"
