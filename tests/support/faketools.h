// SPDX-License-Identifier: GPL-3.0-or-later
// Small scripts that stand in for ffmpeg or ExifTool in tests.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace pelloran::testing {

// Whether the process with this id runs (a zombie no longer does).
bool processRunning(const QByteArray& pid);

// Sends `signal` to the process `process` runs, when it runs one: never to the
// test's own process group (which a pid of 0 would name).
void signalProcess(const QProcess& process, int signal);

// Writes an executable /bin/sh script with the given body into `folder` and
// returns its path.
QString writeScript(const QString& folder, const QString& name, const QString& body);

// An ffmpeg stand-in in `folder`: answers the encoder question; an encode marks
// itself with the files "encoding" (removed when done) and "NAME.running", takes
// the seconds in the input's name ("2.5s.mp3") or else `seconds`, and then writes a
// real one-channel AAC ringtone of half a second to its output and reports it read
// that much.
QString standInEncoder(const QString& folder, double seconds = 0);
// True while a process runs the stand-in encoder of `folder`.
bool standInEncoderRunning(const QString& folder);

// A real, tiny result: a tenth of a second of one-channel AAC in an M4R, made with
// ffmpeg once per test program. Stand-in encoders copy it as their output.
QByteArray tinyM4r();

// A stand-in ffmpeg in `folder` that does what a test needs: asked for its encoders
// it offers "aac"; otherwise it runs the shell commands `body` with $out set to the
// output path it was given and $tiny to a copy of tinyM4r() in `folder`, and on
// its way out reports on standard output that it read $read_us microseconds (a
// tenth of a second unless the body sets it). Returns its path.
QString scriptedEncoder(const QString& folder, const QString& body);

// What ffmpeg 5.1 prints (banner left out) when the disk fills up as it writes the
// end of the file: and it still exits 0. Recorded from a real run on a small tmpfs
// converting a 30-second MP3.
extern const QByteArray kDiskFullOutput;

}  // namespace pelloran::testing
