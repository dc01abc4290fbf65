// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes a song in this process with FFmpeg's libraries: its first audio stream as
// planar float samples on its own channels, at its own rate, and the weights of the
// one-channel downmix that ffmpeg's encoder makes of them.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace pelloran {

inline const QString kFileChangedWhileRead = QStringLiteral("the file changed while it was read");

// The decoder gives up on a file that yields nothing for this long.
constexpr int kDecoderStallMs = 60000;

// What a channel counts for in a loudness meter (ITU-R BS.1770): 1.0 for the front
// channels, 1.41 for the surround and back ones, 0 for low-frequency effects.
enum class ChannelRole { Front, Surround, LowFrequency };

struct DecodedFormat {
    int sampleRate = 0;
    int channels = 0;
    std::vector<ChannelRole> roles;       // one per channel
    QString layoutName;                   // as ffmpeg names it ("stereo", "5.1")
    std::vector<double> monoWeights;      // the downmix: mono = sum of weight * channel
    std::optional<double> headerSeconds;  // the length the file's header gives
};

class AudioDecoder {
public:
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Opens `path` (a regular file; it is read through one descriptor only, and
    // nothing else is ever opened on its behalf) and its first audio stream. A set
    // `cancel` ends any wait. Empty, or why it cannot be decoded in the words the
    // encoder's failures use ("not an audio file ffmpeg can read (...)").
    QString open(const QString& path, const std::atomic<bool>* cancel = nullptr);
    const DecodedFormat& format() const { return format_; }
    // Before open(): audio at a lower rate is brought up to `rate`. A true peak is
    // found by oversampling four times: from 48 kHz that reaches the 192 kHz other
    // meters (ffmpeg's ebur128) look at, where a song at 8 kHz would reach 32 kHz
    // and miss the peaks between its samples.
    void setLowestRate(int rate) { lowestRate_ = rate; }
    // Before open(): the song's own rate, whatever it is (for filtering as ffmpeg
    // does, which happens at the song's rate).
    void setOwnRate(bool own) { ownRate_ = own; }
    // Right after open(): decoding goes on from `seconds` into the song, to the
    // sample where the file's timestamps allow (as ffmpeg's -ss before its input),
    // else by counting samples from the start. False when `seconds` is past what
    // the file can seek to (then decoding starts at the start and counts).
    bool startAt(double seconds);

    enum class Status { Samples, End, Failed, Cancelled };
    // Decodes the next stretch of audio. With Samples, planes() holds its samples
    // (frames() per channel); with Failed, error() says why.
    // Damaged frames are passed over, as ffmpeg does; a file that gave no audio
    // before a failure fails with it.
    Status next();
    const std::vector<const float*>& planes() const { return planes_; }
    int frames() const { return frames_; }
    QString error() const { return error_; }
    // Frames passed over because they could not be decoded.
    int damagedFrames() const { return damaged_; }
    // Right after open(): where the audio stream's last packet ends, read by going
    // through the file's packets without decoding them (a header may say less than
    // the file holds). None when the packets carry no times or `cancel` was set.
    std::optional<double> packetSeconds();
    // Whether the file opened has been written to, cut or grown since open() (its
    // size, change time or modification time differ).
    bool sourceChanged() const;

private:
    int lowestRate_ = 0;
    bool ownRate_ = false;
    struct Impl;
    std::unique_ptr<Impl> d_;
    DecodedFormat format_;
    std::vector<const float*> planes_;
    int frames_ = 0;
    int damaged_ = 0;
    QString error_;
};

// A song's length as its container gives it, found by opening the file, not by
// decoding it (a few milliseconds): none when the container gives none, or only one
// estimated from the bit rate. When that length ends before `needed` (the end of
// the section asked for, which the song's end would cut), the header is not taken
// at its word: the file's packets are gone through, still without decoding, to
// where its audio ends. `error` says why the file cannot be decoded (as
// AudioDecoder::open says it); a set `cancel` ends any wait and gives `cancelled`.
struct ContainerLength {
    std::optional<double> seconds;
    int sampleRate = 0;  // the rate an analysis measures the song at
    QString error;
    bool cancelled = false;
};
ContainerLength containerLength(const QString& path, const std::atomic<bool>* cancel = nullptr,
                                double needed = 0);

// Plain words for an FFmpeg error met while opening or reading an input, as the
// encoder's failures give them: "not an audio file ffmpeg can read (Invalid data
// found when processing input)".
QString decoderFailureReason(int averror);

}  // namespace pelloran
