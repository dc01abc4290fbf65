// SPDX-License-Identifier: GPL-3.0-or-later
#include "faketools.h"

#include "mp3fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>

namespace pelloran::testing {

// The result of kill is not checked, so a process that has already ended leaves no trace.
void signalProcess(const QProcess& process, int signal) {
    const qint64 pid = process.processId();
    if (pid > 0) {
        ::kill(static_cast<pid_t>(pid), signal);
    }
}

bool processRunning(const QByteArray& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    // An empty id, or a stat file that cannot be opened because the process is gone and reaped,
    // counts as not running.
    if (pid.isEmpty() || !stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The last ')' ends the command name, which may itself contain ')'. The state letter follows
    // it after one space: "4242 (ffmpeg) Z 1 ..." yields "Z", a zombie. A line with no ')' counts
    // as running.
    const qsizetype paren = line.lastIndexOf(')');
    return paren < 0 || line.mid(paren + 2, 1) != "Z";
}

QString writeScript(const QString& folder, const QString& name, const QString& body) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The script gets a shebang line first and a closing newline, so its last command line is
    // complete.
    f.write("#!/bin/sh\n");
    f.write(body.toUtf8());
    f.write("\n");
    f.close();
    // Owner, group and others may read and execute the script; only the owner may write it.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

QString standInEncoder(const QString& folder, double seconds) {
    const QString ringtone = folder + QStringLiteral("/ringtone.m4r");
    if (runTool(QStringLiteral("ffmpeg"),
                {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", "-ac", "1", "-c:a",
                 "aac", "-f", "mp4", "-y", ringtone}) != 0) {
        return QString();
    }
    // Each "file:" argument moves the previous output into $in, so the input is the next-to-last
    // "file:" argument and the output is the last one. A name like "2.5s" gives s=2.5. A name of
    // just "s" keeps the default from %2, and %1 is the folder.
    return writeScript(
        folder, QStringLiteral("ffmpeg"),
        QStringLiteral("case \"$*\" in *-encoders*) echo ' A..... aac  AAC'; exit 0;; esac\n"
                       "for a; do case $a in file:*) in=$out; out=${a#file:};; esac; done\n"
                       "name=$(basename \"$in\" .mp3)\n"
                       "seconds=%2\n"
                       "case $name in *s) s=${name%s}; [ -n \"$s\" ] && seconds=$s;; esac\n"
                       "touch '%1/encoding' '%1/'\"$name\".running\n"
                       "sleep \"$seconds\"\n"
                       "cp '%1/ringtone.m4r' \"$out\"\n"
                       "printf 'out_time_us=500000\\nprogress=end\\n'\n"
                       "rm -f '%1/encoding'\n")
            .arg(folder)
            .arg(seconds));
}

QByteArray tinyM4r() {
    static QByteArray bytes;
    // The bytes are kept in a static. If ffmpeg fails they stay empty, and the next call tries
    // again. The temporary folder goes when the block ends, after its file has been read.
    if (bytes.isEmpty()) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tiny.m4r"));
        runTool(QStringLiteral("ffmpeg"),
                {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                 "sine=frequency=440:duration=0.1:sample_rate=44100", "-ac", "1", "-c:a", "aac",
                 "-f", "mp4", "-y", "file:" + path});
        bytes = fileContents(path);
    }
    return bytes;
}

QString scriptedEncoder(const QString& folder, const QString& body) {
    const QString tiny = folder + QStringLiteral("/tiny.m4r");
    QFile f(tiny);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(tinyM4r());
    f.close();
    // The last argument is taken as the output. The EXIT trap prints the progress lines even when
    // the body exits early or fails. The one-pass .arg(tiny, body) leaves any "%1" inside the body
    // as written.
    return writeScript(
        folder, QStringLiteral("ffmpeg"),
        QStringLiteral("case \"$*\" in *-encoders*) echo ' A..... aac  AAC'; exit 0;; esac\n"
                       "for a; do out=$a; done\n"
                       "out=${out#file:}\n"
                       "tiny='%1'\n"
                       "trap 'printf \"out_time_us=%s\\nprogress=end\\n\" \"${read_us:-100000}\"' "
                       "EXIT\n"
                       "%2")
            .arg(tiny, body));
}

// The text is kept byte for byte, including the carriage return that ends the first progress line
// and both "No space left on device" lines.
const QByteArray kDiskFullOutput = QByteArrayLiteral(
    "Input #0, mp3, from 'file:/music/song.mp3':\n"
    "  Metadata:\n"
    "    encoder         : Lavf59.27.100\n"
    "  Duration: 00:00:30.04, start: 0.025057, bitrate: 128 kb/s\n"
    "  Stream #0:0: Audio: mp3, 44100 Hz, mono, fltp, 128 kb/s\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (mp3 (mp3float) -> aac (native))\n"
    "Output #0, mp4, to 'file:/music/.pelloran-4242-Ab12Cd.tmp':\n"
    "  Metadata:\n"
    "    encoder         : Lavf59.27.100\n"
    "  Stream #0:0: Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 128 kb/s\n"
    "    Metadata:\n"
    "      encoder         : Lavc59.37.100 aac\n"
    "size=       0kB time=00:00:00.00 bitrate=N/A speed=N/A    \r"
    "Error writing trailer of file:/music/.pelloran-4242-Ab12Cd.tmp: No space left on device\n"
    "size=     256kB time=00:00:30.00 bitrate=  69.9kbits/s speed= 129x    \n"
    "video:0kB audio:468kB subtitle:0kB other streams:0kB global headers:0kB muxing "
    "overhead: unknown\n"
    "Error closing file file:/music/.pelloran-4242-Ab12Cd.tmp: No space left on device\n"
    "[aac @ 0x55b08f2bae80] Qavg: 3180.441\n");

bool standInEncoderRunning(const QString& folder) {
    const QByteArray script = QFile::encodeName(folder + QStringLiteral("/ffmpeg"));
    // Every directory in /proc is scanned, "self" included. A /proc entry that cannot be opened is
    // passed over.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The script's path is in the command line because sh is given that path as an argument.
        // The match is on a substring, so any process whose arguments contain the path counts.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(script)) {
            return true;
        }
    }
    return false;
}

}  // namespace pelloran::testing
