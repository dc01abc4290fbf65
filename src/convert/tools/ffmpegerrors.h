// SPDX-License-Identifier: GPL-3.0-or-later
// What ffmpeg says on its standard error, read for people: the reason of a failure in
// plain words, and the input's length as ffmpeg reported it.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelloran {

// ffmpeg's line with the file names as the user knows them: without the "file:"
// this program puts before each path it hands ffmpeg ("file:/a.mp3: x" -> "/a.mp3: x").
QString withoutFileScheme(const QString& line);

// The encoder's last meaningful error line, for a failure's reason.
QString lastErrorLine(const QByteArray& errorOutput);

// A line by which an encoder that exited 0 says its result is broken (a failed
// write of the trailer or of the file's end); empty when there is none.
QString fatalEncoderLine(const QByteArray& errorOutput);

// Why the encoder failed, in plain words, followed by ffmpeg's own in brackets for
// the common cases: "the disk is full (No space left on device)", "not an audio
// file ffmpeg can read (Invalid argument)", "the file cannot be read (Permission
// denied)" ...; lastErrorLine for the rest; empty when the output says nothing.
QString encoderFailureReason(const QByteArray& errorOutput);

// The input's length as the encoder reported it ("Duration: 00:03:25.51").
struct InputLength {
    std::optional<double> seconds;  // none when not reported, "N/A" or only estimated
    bool incomplete = false;        // the encoder warned that the file is shorter than it says
};
// ffmpeg's words for a failure to open or read an input, in the plain words of
// encoderFailureReason when they are among its common cases ("Invalid argument" ->
// "not an audio file ffmpeg can read (Invalid argument)"), else as they are.
QString plainInputFailure(const QString& ffmpegWords);

InputLength reportedInputLength(const QByteArray& errorOutput);

// The sample rate of the input's first audio stream as ffmpeg's report on standard
// error gives it ("Stream #0:0: Audio: pcm_s16le, 44100 Hz, ..."), once it has
// been written.
std::optional<long long> reportedInputRate(const QByteArray& errorOutput);

// The rates sound files have; a header that gives another is not taken at its word
// (a rate of 1 Hz makes hours of audio out of a few bytes, which nothing could hold).
constexpr long long kLowestSampleRate = 1000;
constexpr long long kHighestSampleRate = 768000;
// Why a file whose header gives a rate of `rate` Hz is not decoded, or empty.
QString sampleRateProblem(long long rate);

// What ffmpeg says in a line, without the path it puts in front
// ("file:/music/a.mp3: Invalid argument" -> "Invalid argument").
QString ffmpegWords(const QString& line);

// A plain reason followed by ffmpeg's own words in brackets: "the disk is full (No
// space left on device)".
QString withFfmpegWords(const char* reason, const QString& words);

}  // namespace pelloran
