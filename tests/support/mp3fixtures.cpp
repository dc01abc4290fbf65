// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3fixtures.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace pelloran::testing {

// Returns -1 if the program has not started within 10 s, and -2 if it crashed. Otherwise it
// returns its exit code. Only standard output is captured; stderr is not read.
int runTool(const QString& program, const QStringList& args, QString* out) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        return -1;
    }
    p.waitForFinished(120000);
    if (out) {
        *out = QString::fromUtf8(p.readAllStandardOutput());
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

namespace {

// sine(2.5) gives "sine=frequency=440:duration=2.5:sample_rate=44100" as a lavfi input.
QStringList sine(double seconds, int frequency = 440) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=44100")
                .arg(frequency)
                .arg(seconds)};
}

bool ffmpeg(QStringList args, const QString& out) {
    // Prepending in reverse order makes the arguments begin "-nostdin -loglevel error". -y lets
    // the output overwrite an existing file.
    args.prepend(QStringLiteral("error"));
    args.prepend(QStringLiteral("-loglevel"));
    args.prepend(QStringLiteral("-nostdin"));
    args << QStringLiteral("-y") << out;
    return runTool(QStringLiteral("ffmpeg"), args) == 0;
}

// These are the title, artist and album tags shared by the tagged fixtures.
const QStringList kTags = {QStringLiteral("-metadata"), QStringLiteral("title=Test Tone"),
                           QStringLiteral("-metadata"), QStringLiteral("artist=Pelloran Tests"),
                           QStringLiteral("-metadata"), QStringLiteral("album=Fixtures")};

}  // namespace

namespace {

bool makeFreshMp3(const QString& path, Mp3Kind kind, double seconds) {
    const QString lame = QStringLiteral("libmp3lame");
    QStringList a;
    switch (kind) {
        case Mp3Kind::Cbr128:
            a = sine(seconds) + QStringList{"-ac", "2", "-c:a", lame, "-b:a", "128k"} + kTags;
            return ffmpeg(a, path);
        case Mp3Kind::TagText:
            a = sine(seconds) + QStringList{"-c:a", lame,        "-b:a",
                                            "128k", "-metadata", "title=Audio Bitrate: 8 kbps"};
            return ffmpeg(a, path);
        case Mp3Kind::Id3v1:
            // "-id3v2_version 0" writes no ID3v2 tag, so the tags are in the ID3v1 block alone.
            a = sine(seconds, 660) + QStringList{"-c:a",         lame, "-b:a",           "96k",
                                                 "-write_id3v1", "1",  "-id3v2_version", "0"} +
                kTags;
            return ffmpeg(a, path);
        case Mp3Kind::Cover: {
            QTemporaryDir dir;
            const QString png = dir.filePath(QStringLiteral("cover.png"));
            // A 64x64 PNG is made first and then attached as a second, picture stream under an
            // ID3v2.3 tag.
            if (!ffmpeg({"-f", "lavfi", "-i", "color=c=orange:s=64x64", "-frames:v", "1"}, png)) {
                return false;
            }
            a = sine(seconds, 550) +
                QStringList{"-i",
                            png,
                            "-map",
                            "0:a",
                            "-map",
                            "1:v",
                            "-c:a",
                            lame,
                            "-b:a",
                            "192k",
                            "-c:v",
                            "png",
                            "-id3v2_version",
                            "3",
                            "-metadata:s:v",
                            "title=Album cover",
                            "-metadata:s:v",
                            "comment=Cover (front)"} +
                kTags;
            return ffmpeg(a, path);
        }
        case Mp3Kind::Vbr:
            // The quality setting -q:a 6 makes a variable-bitrate file.
            a = sine(seconds, 880) + QStringList{"-c:a", lame, "-q:a", "6"};
            return ffmpeg(a, path);
        case Mp3Kind::Mono:
            a = sine(seconds, 330) + QStringList{"-ac", "1", "-c:a", lame, "-b:a", "64k"};
            return ffmpeg(a, path);
        case Mp3Kind::LowRate:
            a = sine(seconds, 300) +
                QStringList{"-ar", "8000", "-ac", "1", "-c:a", lame, "-b:a", "8k"};
            return ffmpeg(a, path);
        case Mp3Kind::VeryShort:
            // The requested length is ignored: this kind is always a tenth of a second.
            a = sine(0.1) + QStringList{"-c:a", lame, "-b:a", "128k"};
            return ffmpeg(a, path);
        case Mp3Kind::Empty: {
            QFile f(path);
            // Opening for writing truncates, leaving a zero-byte file.
            return f.open(QIODevice::WriteOnly);
        }
        case Mp3Kind::Overstated: {
            // ffmpeg's MP3 writer gives the whole encode's length in its header
            // (Xing/Info frame); the file then loses all but its first part.
            const QString whole = path + QStringLiteral(".whole.mp3");
            // Example: seconds=2 encodes 60 s and keeps 1/30 of the bytes, about 2 s of audio,
            // under a header that still claims 60 s. The whole file comes through makeMp3, so it
            // is cached too.
            if (!makeMp3(whole, Mp3Kind::Cbr128, seconds * 30)) {
                return false;
            }
            QFile in(whole);
            in.open(QIODevice::ReadOnly);
            const QByteArray head = in.read(in.size() / 30);
            in.close();
            QFile::remove(whole);
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(head) == head.size();
        }
        case Mp3Kind::Understated: {
            // The frame count follows "Xing" and its four bytes of flags.
            if (!makeMp3(path, Mp3Kind::Vbr, seconds)) {
                return false;
            }
            QByteArray bytes = fileContents(path);
            const qsizetype xing = bytes.indexOf("Xing");
            // Bit 0 of the last flag byte says the frame count is present. The check xing + 12
            // ensures its four bytes exist.
            if (xing < 0 || xing + 12 > bytes.size() || !(bytes[xing + 7] & 1)) {
                return false;
            }
            auto* count = reinterpret_cast<uchar*>(bytes.data() + xing + 8);
            // The count is big-endian, so 300 frames becomes 100, written back byte by byte with
            // the highest byte first.
            const quint32 frames = quint32(count[0]) << 24 | quint32(count[1]) << 16 |
                                   quint32(count[2]) << 8 | count[3];
            const quint32 third = frames / 3;
            for (int i = 0; i < 4; ++i) {
                count[i] = uchar(third >> (24 - 8 * i));
            }
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        }
        case Mp3Kind::Truncated: {
            const QString whole = path + QStringLiteral(".whole.mp3");
            if (!makeMp3(whole, Mp3Kind::Cbr128, seconds)) {
                return false;
            }
            QFile in(whole);
            in.open(QIODevice::ReadOnly);
            // 400 bytes is a header and the start of the audio, so the file ends mid-stream.
            const QByteArray head = in.read(400);
            in.close();
            QFile::remove(whole);
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(head) == head.size();
        }
        case Mp3Kind::NotAudio: {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) &&
                   f.write("This is a shopping list, not a song.\nMilk\nBread\n") > 0;
        }
    }
    // This is reached only for a kind value outside the switch.
    return false;
}

}  // namespace

// Each kind and length is encoded once per test program; later requests copy it.
bool makeMp3(const QString& path, Mp3Kind kind, double seconds) {
    // The store is made in the temporary folder of the first request; a test that
    // removes that folder (its own TMPDIR) only costs a new encode.
    static std::unique_ptr<QTemporaryDir> made;
    // The map goes from key to cached file. The key joins the kind's number and the length, ending
    // "-2.5" for 2.5 s.
    static QHash<QString, QString> files;
    const QString key = QStringLiteral("%1-%2").arg(static_cast<int>(kind)).arg(seconds);
    auto it = files.constFind(key);
    // A cached file that is gone is made again.
    if (it == files.constEnd() || !QFile::exists(*it)) {
        // If the store's folder is gone, every entry is dropped and a new folder is made.
        if (!made || !QDir(made->path()).exists()) {
            made = std::make_unique<QTemporaryDir>();
            files.clear();
        }
        const QString file = made->filePath(key + QStringLiteral(".mp3"));
        if (!made->isValid() || !makeFreshMp3(file, kind, seconds)) {
            return false;
        }
        // The iterator is taken again from this insert, since nested makeMp3 calls above may have
        // changed the map.
        it = files.insert(key, file);
    }
    // QFile::copy does not overwrite, so the destination is removed first. Each caller gets its
    // own copy and may change it freely.
    QFile::remove(path);
    return QFile::copy(*it, path);
}

ProbeInfo ffprobe(const QString& path) {
    ProbeInfo info;
    QString out;
    const int rc = runTool(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", "file:" + path},
        &out);
    // A failed run leaves ok false.
    if (rc != 0) {
        return info;
    }
    const QJsonObject root = QJsonDocument::fromJson(out.toUtf8()).object();
    for (const QJsonValue& v : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() == QLatin1String("audio")) {
            ++info.audioStreams;
            // With several audio streams, the last one's codec, channels and rate are kept.
            info.codec = s.value(QStringLiteral("codec_name")).toString();
            info.channels = s.value(QStringLiteral("channels")).toInt();
            // ffprobe's JSON gives sample_rate and duration as strings, hence toString() before
            // converting.
            info.sampleRate = s.value(QStringLiteral("sample_rate")).toString().toInt();
            const QJsonObject tags = s.value(QStringLiteral("tags")).toObject();
            for (auto it = tags.begin(); it != tags.end(); ++it) {
                info.tags.insert(it.key().toLower(), it.value().toString());
            }
        } else {
            // A cover picture is counted here, as ffprobe reports it as a video stream.
            ++info.otherStreams;
        }
    }
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    info.duration = format.value(QStringLiteral("duration")).toString().toDouble();
    info.format = format.value(QStringLiteral("format_name")).toString();
    const QJsonObject tags = format.value(QStringLiteral("tags")).toObject();
    // Format tags are inserted after stream tags, so they win for names both have.
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        info.tags.insert(it.key().toLower(), it.value().toString());
    }
    info.ok = true;
    return info;
}

QByteArray fileContents(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, like an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder) {
    // Hidden files such as dot-named temporaries are listed too. Subfolders are not, and the list
    // is sorted by name.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray pcmWav(const QByteArray& samples, quint32 rate, quint16 channels) {
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size is the whole file minus 8: the 36 bytes of header that follow it plus the
    // data.
    out << quint32(36 + samples.size());
    out.writeRawData("WAVEfmt ", 8);
    // The fmt chunk has 16 bytes and format 1 (PCM) at 16 bits. At 44100 Hz stereo, that gives a
    // byte rate of 176400 and a block align of 4. The samples must already be 16-bit little-endian
    // and interleaved.
    out << quint32(16) << quint16(1) << channels << rate << quint32(rate * 2 * channels)
        << quint16(2 * channels) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples.size());
    return header + samples;
}

}  // namespace pelloran::testing
