// SPDX-License-Identifier: GPL-3.0-or-later
// MP3 files of the kinds found in real music libraries (and broken ones), made with
// ffmpeg from synthesized sound, plus an ffprobe reader to check results.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace pelloran::testing {

enum class Mp3Kind {
    Cbr128,       // stereo 44.1 kHz 128 kbps, ID3v2 tags
    Id3v1,        // 96 kbps with an ID3v1 tag at the end
    Cover,        // 192 kbps with an embedded cover picture (ID3v2 APIC)
    Vbr,          // variable bit rate
    Mono,         // one channel, 64 kbps
    LowRate,      // MPEG-2.5, 8 kHz, 8 kbps
    VeryShort,    // a tenth of a second
    TagText,      // 128 kbps whose title reads "Audio Bitrate: 8 kbps"
    Empty,        // zero bytes
    Truncated,    // the first bytes of a valid file only
    Overstated,   // the first `seconds` of a 128 kbps file 30 times as long, whose
                  // header still gives the whole length
    Understated,  // variable bit rate, its Xing frame counting a third of its frames
    NotAudio,     // a text file
};

// Writes a file of the kind to `path` (parent folder must exist); fails the test
// (returns false) when ffmpeg does.
bool makeMp3(const QString& path, Mp3Kind kind, double seconds = 1.0);

// Runs a program with arguments, no shell and no standard input; returns its exit
// code and fills standard output when asked.
int runTool(const QString& program, const QStringList& args, QString* out = nullptr);

struct ProbeInfo {
    bool ok = false;
    int audioStreams = 0;
    int otherStreams = 0;
    QString codec;
    int channels = 0;
    double duration = 0;
    QString format;  // format_name
    int sampleRate = 0;
    // The file's tags and its audio stream's (Vorbis comments live there), by the
    // name in lower case.
    QMap<QString, QString> tags;
};
ProbeInfo ffprobe(const QString& path);

// A file's bytes (empty when it cannot be read).
QByteArray fileContents(const QString& path);

// The bytes of a WAV file: 16-bit PCM `samples` (interleaved) on `channels` channels,
// under a header that gives `rate` (whatever rate a test wants it to claim).
QByteArray pcmWav(const QByteArray& samples, quint32 rate, quint16 channels = 1);
// The files of a folder, hidden ones included, sorted by name.
QStringList filesIn(const QString& folder);

}  // namespace pelloran::testing
