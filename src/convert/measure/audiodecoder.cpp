// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a song with FFmpeg's libraries, and the downmix weights of its channels.
#include "convert/measure/audiodecoder.h"

#include "convert/measure/songanalysis.h"
#include "convert/tools/ffmpegerrors.h"
#include "core/systemerror.h"

#include <QElapsedTimer>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

namespace pelloran {

namespace {

// The buffer handed to avio_alloc_context, so Impl::read is asked for at most this many bytes at a
// time. Once the context exists it owns the buffer, and ~Impl frees it through io->buffer.
constexpr int kIoBufferBytes = 64 * 1024;
// Undecodable packets in a row after which a file counts as no audio at all.
constexpr int kMostFailuresInARow = 1000;

// The text av_strerror gives for an AVERROR code, written into a zeroed buffer of the size FFmpeg
// sets for such texts.
QString ffmpegText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}

// The channels open() marks as Surround. Every other channel that is not low-frequency counts as
// Front, including top front and front centre.
bool isBackOrSide(AVChannel c) {
    switch (c) {
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_BACK_RIGHT:
        case AV_CHAN_BACK_CENTER:
        case AV_CHAN_SIDE_LEFT:
        case AV_CHAN_SIDE_RIGHT:
        case AV_CHAN_TOP_BACK_LEFT:
        case AV_CHAN_TOP_BACK_RIGHT:
        case AV_CHAN_TOP_BACK_CENTER:
        case AV_CHAN_SURROUND_DIRECT_LEFT:
        case AV_CHAN_SURROUND_DIRECT_RIGHT:
            return true;
        default:
            return false;
    }
}

// The rate the song is measured at: its own, when 50 ms are a whole number of its
// samples and its meter's filters are specified for it; 48 kHz otherwise.
int measuringRate(int rate) {
    // For example 7000 Hz (below 8000) and 352800 Hz (above 192000) are both measured at 48000. A
    // rate within range is kept only when it divides evenly by kPeaksPerSecond.
    return rate >= 8000 && rate <= 192000 && rate % kPeaksPerSecond == 0 ? rate : 48000;
}

}  // namespace

// Three cases. A missing stream or decoder, and an end of file before any audio, both read as "not
// an audio file". Any other code goes through plainInputFailure with FFmpeg's own text.
QString decoderFailureReason(int averror) {
    if (averror == AVERROR_STREAM_NOT_FOUND || averror == AVERROR_DECODER_NOT_FOUND) {
        return QStringLiteral("not an audio file ffmpeg can read (%1)").arg(ffmpegText(averror));
    }
    if (averror == AVERROR_EOF) {
        return QStringLiteral("not an audio file ffmpeg can read (the file ends before any audio)");
    }
    return plainInputFailure(ffmpegText(averror));
}

// Owns every FFmpeg object of one open file and the descriptor they read through. The descriptor
// is the only way the file is reached: read and seek below serve libavformat from it.
struct AudioDecoder::Impl {
    int fd = -1;
    const std::atomic<bool>* cancel = nullptr;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int outRate = 0;
    AVChannelLayout layout{};
    // Set once a null packet has been sent to the decoder after the last readable packet. An
    // EAGAIN from then on means the decoder has nothing more to give.
    bool draining = false;
    // Set on the first AVERROR_EOF, so the resampler's held-back samples are taken only once.
    bool flushed = false;
    // The input format swr was set up for.
    int swrFormat = -1;
    int swrRate = 0;
    std::vector<std::vector<float>> buffers;
    // Restarted each time next() returns samples. next() fails once more than kDecoderStallMs pass
    // without any.
    QElapsedTimer sinceAudio;
    // Samples before this (seconds into the song) are passed over; -1: none.
    double skipUntil = -1;
    // Where the next sample lies when a frame carries no time (seconds).
    double nextTime = 0;
    // The stat of the descriptor right after opening; sourceChanged compares the current stat
    // against it.
    struct stat opened {};  // the file as open() found it

    // A null flag means the work is never cancelled.
    bool cancelled() const { return cancel && cancel->load(); }

    // With AVFMT_FLAG_CUSTOM_IO set, avformat_close_input leaves the I/O context alone, so it and
    // its buffer are freed separately afterwards. The buffer is freed through io->buffer because
    // libavformat may have replaced the one first given.
    ~Impl() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_channel_layout_uninit(&layout);
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // The read callback. A set cancel flag stops reading with AVERROR_EXIT, and interrupted system
    // calls are retried. A zero-byte read is reported as AVERROR_EOF, since FFmpeg does not take 0
    // as the end.
    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* d = static_cast<Impl*>(opaque);
        if (d->cancelled()) {
            return AVERROR_EXIT;
        }
        ssize_t got = 0;
        do {
            got = ::read(d->fd, buffer, size_t(size));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return AVERROR(errno);
        }
        return got == 0 ? AVERROR_EOF : int(got);
    }

    // Seek callback. An AVSEEK_SIZE query is answered with the size from fstat. The AVSEEK_FORCE
    // bit is masked off so lseek gets a plain SEEK_SET, SEEK_CUR or SEEK_END.
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* d = static_cast<Impl*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(d->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(d->fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    // A nonzero return makes blocking libavformat calls (probing, reading) give up, so cancelling
    // is seen even between reads.
    static int interrupted(void* opaque) { return static_cast<Impl*>(opaque)->cancelled(); }

    // A demuxer that would open another file or address on the input's behalf (a
    // playlist, a list of files) is refused: only the file named is read.
    static int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
        // Every nested open a demuxer asks for fails with EPERM.
        return AVERROR(EPERM);
    }
};

AudioDecoder::AudioDecoder() : d_(std::make_unique<Impl>()) {
    // The libraries say nothing on standard error (a damaged frame, an analysis
    // cancelled while the stream is probed): what matters comes back as a reason in
    // this program's own words.
    static std::once_flag quiet;
    // The log level is process-wide, so it is set once for all decoders on all threads.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}
AudioDecoder::~AudioDecoder() = default;

QString AudioDecoder::open(const QString& path, const std::atomic<bool>* cancel) {
    Impl& d = *d_;
    d.cancel = cancel;
    // Not blocking while it is opened: a pipe or a device put in the file's place
    // meanwhile cannot hold the open up, and is refused below.
    d.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (d.fd < 0) {
        return plainInputFailure(systemErrorText(errno));
    }
    struct stat st {};
    // On this failure the descriptor stays open; ~Impl closes it with the rest.
    if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return QStringLiteral("it is not a regular file");
    }
    // Blocking is switched back on once the file is known to be regular, so later reads wait for
    // data as usual.
    d.opened = st;
    ::fcntl(d.fd, F_SETFL, ::fcntl(d.fd, F_GETFL) & ~O_NONBLOCK);

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    d.io = avio_alloc_context(buffer, kIoBufferBytes, 0, &d, &Impl::read, nullptr, &Impl::seek);
    d.format = avformat_alloc_context();
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    // If the I/O context could not be made, nothing owns the buffer yet and it is freed here.
    // Otherwise ~Impl frees it with the context.
    if (!buffer || !d.io || !d.format || !d.packet || !d.frame) {
        if (!d.io) {
            av_free(buffer);
        }
        return QStringLiteral("out of memory");
    }
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    d.format->interrupt_callback = {&Impl::interrupted, &d};
    d.format->io_open = &Impl::refuseOpen;
    // The name helps the probe; what is read comes from the descriptor alone.
    const QByteArray url = QFile::encodeName(path);
    int r = avformat_open_input(&d.format, url.constData(), nullptr, nullptr);
    if (r < 0) {
        // A cancelled open returns empty, like success; callers check the flag themselves, as
        // containerLength does.
        return d.cancelled() ? QString() : decoderFailureReason(r);
    }
    r = avformat_find_stream_info(d.format, nullptr);
    if (r < 0) {
        return d.cancelled() ? QString() : decoderFailureReason(r);
    }
    const AVCodec* decoder = nullptr;
    // On failure this returns a negative AVERROR, such as stream or decoder not found.
    // decoderFailureReason turns that into "not an audio file".
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (d.stream < 0) {
        return decoderFailureReason(d.stream);
    }
    // The demuxer drops packets of every other stream, so next() and packetSeconds mostly see the
    // chosen one.
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        if (int(i) != d.stream) {
            d.format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    const AVStream* stream = d.format->streams[d.stream];
    d.codec = avcodec_alloc_context3(decoder);
    if (!d.codec) {
        return QStringLiteral("out of memory");
    }
    r = avcodec_parameters_to_context(d.codec, stream->codecpar);
    if (r >= 0) {
        // Lets the decoder read the packets' timestamps in the stream's time base.
        d.codec->pkt_timebase = stream->time_base;
        r = avcodec_open2(d.codec, decoder, nullptr);
    }
    if (r < 0) {
        return decoderFailureReason(r);
    }
    const int channels = d.codec->ch_layout.nb_channels;
    if (channels <= 0 || d.codec->sample_rate <= 0) {
        return QStringLiteral("not an audio file ffmpeg can read (no channels or no sample rate)");
    }
    if (const QString problem = sampleRateProblem(d.codec->sample_rate); !problem.isEmpty()) {
        return problem;
    }
    // FFmpeg's resampler takes at most 64 channels.
    constexpr int kMostChannels = 64;
    if (channels > kMostChannels) {
        return QStringLiteral("%1 channels: more than the %2 ffmpeg can convert")
            .arg(channels)
            .arg(kMostChannels);
    }
    // A layout with no named channels gets the default one for its count, so the roles and the
    // downmix below have channels to go by.
    if (d.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&d.layout, channels);
    } else {
        av_channel_layout_copy(&d.layout, &d.codec->ch_layout);
    }
    // For example, a 22050 Hz song with setLowestRate(48000) gives max 48000, which measuringRate
    // keeps or falls back to, so 48000 either way. With setOwnRate, the song's rate is used
    // unchanged.
    d.outRate = ownRate_ ? d.codec->sample_rate
                         : measuringRate(std::max(d.codec->sample_rate, lowestRate_));

    format_.sampleRate = d.outRate;
    format_.channels = channels;
    char layoutName[256] = {};
    if (av_channel_layout_describe(&d.layout, layoutName, sizeof layoutName) > 0) {
        format_.layoutName = QString::fromUtf8(layoutName);
    }
    for (int c = 0; c < channels; ++c) {
        const AVChannel role = av_channel_layout_channel_from_index(&d.layout, unsigned(c));
        format_.roles.push_back(role == AV_CHAN_LOW_FREQUENCY || role == AV_CHAN_LOW_FREQUENCY_2
                                    ? ChannelRole::LowFrequency
                                : isBackOrSide(role) ? ChannelRole::Surround
                                                     : ChannelRole::Front);
    }
    // ffmpeg's own downmix to one channel for a float encoder: its default levels,
    // and no scaling down (floats do not clip).
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    std::vector<double> matrix(size_t(channels), 0.0);
    // Centre and surround levels of 1/√2 and an LFE level of 0, one output row with a stride of
    // `channels`. A maxval of INT_MAX keeps swr from scaling the weights down.
    if (swr_build_matrix2(&d.layout, &mono, M_SQRT1_2, M_SQRT1_2, 0.0, double(INT_MAX), 1.0,
                          matrix.data(), channels, AV_MATRIX_ENCODING_NONE, nullptr) < 0) {
        // A layout swr cannot mix: every channel alike.
        std::fill(matrix.begin(), matrix.end(), 1.0 / channels);
    }
    format_.monoWeights = matrix;
    // A length guessed from the bit rate is left out, as are unknown and non-positive durations.
    if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0 &&
        d.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        format_.headerSeconds = double(d.format->duration) / AV_TIME_BASE;
    }
    // One buffer and one plane pointer per channel; take() fills them. The stall clock starts now,
    // so opening does not count against it.
    d.buffers.assign(size_t(channels), {});
    planes_.assign(size_t(channels), nullptr);
    d.sinceAudio.start();
    return QString();
}

// Opens the file but decodes nothing. If the header's length is less than `needed` (say 240 s
// against 300), the packets are scanned for the true end instead. A header that gives no length is
// not scanned.
ContainerLength containerLength(const QString& path, const std::atomic<bool>* cancel,
                                double needed) {
    ContainerLength length;
    AudioDecoder decoder;
    length.error = decoder.open(path, cancel);
    if (length.error.isEmpty() && !(cancel && cancel->load())) {
        length.seconds = decoder.format().headerSeconds;
        length.sampleRate = decoder.format().sampleRate;
        if (length.seconds && *length.seconds < needed) {
            // A header that says too little would cut the section short.
            length.seconds = decoder.packetSeconds();
        }
    }
    // Cancelling at any point throws away whatever was found, so the caller sees only the
    // cancelled flag.
    if (cancel && cancel->load()) {
        length = ContainerLength();
        length.cancelled = true;
    }
    return length;
}

// Reads every remaining packet without decoding and leaves the demuxer at the file's end. For
// example, a last packet at pts 8820000 with duration 1152, time base 1/44100 and start 0 gives
// about 200.03 s.
std::optional<double> AudioDecoder::packetSeconds() {
    Impl& d = *d_;
    const AVStream* stream = d.format->streams[d.stream];
    std::optional<int64_t> end;
    while (!d.cancelled() && av_read_frame(d.format, d.packet) >= 0) {
        if (d.packet->stream_index == d.stream && d.packet->pts != AV_NOPTS_VALUE) {
            // The first timed packet starts `end` at its own pts. After that, the latest end of
            // any packet is kept, so packets out of order do not shorten it.
            end = std::max(end.value_or(d.packet->pts), d.packet->pts + d.packet->duration);
        }
        av_packet_unref(d.packet);
    }
    if (!end || d.cancelled()) {
        return std::nullopt;
    }
    const int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return double(*end - first) * av_q2d(stream->time_base);
}

// Returns false when the file is not open or fstat fails, so a stat it cannot make is not taken as
// a change.
bool AudioDecoder::sourceChanged() const {
    const Impl& d = *d_;
    struct stat now {};
    if (d.fd < 0 || ::fstat(d.fd, &now) != 0) {
        return false;
    }
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_size != d.opened.st_size || !same(now.st_mtim, d.opened.st_mtim) ||
           !same(now.st_ctim, d.opened.st_ctim);
}

// A non-positive or non-finite time leaves decoding at the start and returns true. Otherwise the
// demuxer seeks back to a point at or before the time, and take() trims the samples up to it. For
// example, 30.5 s with time base 1/1000 and start 0 seeks to 30500.
bool AudioDecoder::startAt(double seconds) {
    Impl& d = *d_;
    if (!std::isfinite(seconds) || seconds <= 0) {
        return true;
    }
    d.skipUntil = seconds;
    const AVStream* stream = d.format->streams[d.stream];
    const int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t at = first + int64_t(std::floor(seconds / av_q2d(stream->time_base)));
    // skipUntil stays set and nextTime restarts at 0, so with untimed frames the samples before
    // the target are dropped by counting from the start.
    if (av_seek_frame(d.format, d.stream, at, AVSEEK_FLAG_BACKWARD) < 0) {
        // Read again from the start, counting.
        av_seek_frame(d.format, d.stream, first, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(d.codec);
        d.nextTime = 0;
        return false;
    }
    avcodec_flush_buffers(d.codec);
    // After a seek, frames without a timestamp cannot be placed. take() skips nothing and keeps
    // nextTime at -1 until a frame carries a time.
    d.nextTime = -1;  // unknown until a frame gives its time
    return true;
}

// Loops until a stretch of samples, the end, a failure or a cancel. It first takes any frame the
// decoder holds, then feeds it one packet and tries again. When reading ends, the decoder is
// drained and then the resampler.
AudioDecoder::Status AudioDecoder::next() {
    Impl& d = *d_;
    frames_ = 0;
    // Counts only within one call; any decoded frame sets it back to 0.
    int failuresInARow = 0;
    const auto fail = [this](const QString& why) {
        error_ = why;
        return Status::Failed;
    };
    // Takes the decoded frame (or, with none, what swr still holds) into the buffers.
    const auto take = [&](const AVFrame* frame) -> bool {
        const int channels = format_.channels;
        // The count of damaged frames grows, but failuresInARow does not, because a frame was
        // received.
        if (frame && frame->ch_layout.nb_channels != channels) {
            ++damaged_;  // a frame of another layout part way: passed over
            return false;
        }
        // Frames are copied straight only until swr exists. After that every frame goes through
        // it, so samples it still holds come out in order.
        const bool direct = frame && frame->format == AV_SAMPLE_FMT_FLTP &&
                            frame->sample_rate == d.outRate && !d.swr;
        int count = 0;
        if (direct) {
            count = frame->nb_samples;
            for (int c = 0; c < channels; ++c) {
                d.buffers[size_t(c)].resize(size_t(count));
                const auto* in = reinterpret_cast<const float*>(frame->extended_data[c]);
                std::memcpy(d.buffers[size_t(c)].data(), in, size_t(count) * sizeof(float));
            }
        } else {
            // Rebuilding swr throws away any samples the old one still held.
            if (frame &&
                (!d.swr || frame->format != d.swrFormat || frame->sample_rate != d.swrRate)) {
                swr_free(&d.swr);
                if (swr_alloc_set_opts2(&d.swr, &d.layout, AV_SAMPLE_FMT_FLTP, d.outRate, &d.layout,
                                        AVSampleFormat(frame->format), frame->sample_rate, 0,
                                        nullptr) < 0 ||
                    swr_init(d.swr) < 0) {
                    swr_free(&d.swr);
                    ++damaged_;
                    return false;
                }
                d.swrFormat = frame->format;
                d.swrRate = frame->sample_rate;
            }
            if (!d.swr) {
                return false;
            }
            // An upper bound on what swr can return now: this frame plus what it holds, or with no
            // frame only what it holds.
            const int room = swr_get_out_samples(d.swr, frame ? frame->nb_samples : 0);
            if (room <= 0) {
                return false;
            }
            std::vector<uint8_t*> out(static_cast<size_t>(channels), nullptr);
            for (int c = 0; c < channels; ++c) {
                d.buffers[size_t(c)].resize(size_t(room));
                out[size_t(c)] = reinterpret_cast<uint8_t*>(d.buffers[size_t(c)].data());
            }
            count = swr_convert(d.swr, out.data(), room,
                                frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                frame ? frame->nb_samples : 0);
            if (count <= 0) {
                return false;
            }
        }
        // Where these samples lie in the song: the frame's time, else where the
        // last ones ended.
        double at = d.nextTime;
        if (frame && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            const AVStream* stream = d.format->streams[d.stream];
            const int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            at = double(frame->best_effort_timestamp - first) * av_q2d(stream->time_base);
        }
        int skip = 0;
        // For example, skipUntil 30.5, at 30.0 and a rate of 48000 give 24000. Clamped to a
        // 1152-sample frame, the whole frame is dropped and skipUntil stays set. The first frame
        // that keeps any sample clears it.
        if (d.skipUntil >= 0 && at >= 0) {
            skip = int(
                std::clamp(std::llround((d.skipUntil - at) * d.outRate), 0LL, (long long)count));
            if (skip < count) {
                d.skipUntil = -1;
            }
        }
        // An unknown position stays unknown until a frame gives its time.
        d.nextTime = at >= 0 ? at + double(count) / d.outRate : -1;
        if (skip > 0) {
            count -= skip;
            for (int c = 0; c < channels; ++c) {
                std::vector<float>& buffer = d.buffers[size_t(c)];
                // The source and destination overlap, so memmove rather than memcpy.
                std::memmove(buffer.data(), buffer.data() + skip, size_t(count) * sizeof(float));
            }
            if (count == 0) {
                return false;
            }
        }
        // Not-a-number from a broken decode counts as silence.
        for (int c = 0; c < channels; ++c) {
            float* samples = d.buffers[size_t(c)].data();
            for (int i = 0; i < count; ++i) {
                if (!std::isfinite(samples[i])) {
                    samples[i] = 0.0f;
                }
            }
            // These pointers lead into the buffers and hold only until the next call to next(),
            // which may resize them.
            planes_[size_t(c)] = samples;
        }
        frames_ = count;
        return true;
    };

    while (true) {
        if (d.cancelled()) {
            return Status::Cancelled;
        }
        // The clock runs across calls, from the last samples returned, not from this call's start.
        if (d.sinceAudio.elapsed() > kDecoderStallMs) {
            return fail(QStringLiteral("the decoder found no audio for %1 seconds")
                            .arg(kDecoderStallMs / 1000));
        }
        int r = avcodec_receive_frame(d.codec, d.frame);
        if (r == 0) {
            failuresInARow = 0;
            const bool got = take(d.frame);
            av_frame_unref(d.frame);
            if (got) {
                d.sinceAudio.restart();
                return Status::Samples;
            }
            continue;
        }
        // At the decoder's end, swr may still hold samples from resampling. They are handed out
        // once before End.
        if (r == AVERROR_EOF) {
            if (!d.flushed) {
                d.flushed = true;
                if (d.swr && take(nullptr)) {
                    return Status::Samples;
                }
            }
            return Status::End;
        }
        // The decoder wants more input, but the null packet has already been sent, so nothing more
        // will come.
        if (r == AVERROR(EAGAIN) && d.draining) {
            return Status::End;
        }
        // Errors other than EAGAIN and EOF mark a damaged frame. Decoding goes on, unless more
        // than kMostFailuresInARow come in a row without a frame between them.
        if (r != AVERROR(EAGAIN)) {
            ++damaged_;
            if (++failuresInARow > kMostFailuresInARow) {
                return fail(decoderFailureReason(r));
            }
            continue;
        }
        r = av_read_frame(d.format, d.packet);
        if (r < 0) {
            if (d.cancelled()) {
                return Status::Cancelled;
            }
            // Only EOF and INVALIDDATA end the reading as the end of the song; any other read
            // error fails the whole call.
            if (r != AVERROR_EOF && r != AVERROR_INVALIDDATA) {
                // The disk failed under the read: no figure from half a song.
                return fail(decoderFailureReason(r));
            }
            // The end of the file, or of what can be read of it, as ffmpeg takes it.
            avcodec_send_packet(d.codec, nullptr);
            // From here, only decoded frames still held by the decoder come out, ending with
            // AVERROR_EOF.
            d.draining = true;
            continue;
        }
        // Packets of other streams can still arrive despite AVDISCARD_ALL; they are dropped
        // unread.
        if (d.packet->stream_index != d.stream) {
            av_packet_unref(d.packet);
            continue;
        }
        r = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        // A send that fails, except with EAGAIN, counts toward the same limit on failures in a row
        // as a failed receive.
        if (r < 0 && r != AVERROR(EAGAIN)) {
            ++damaged_;
            if (++failuresInARow > kMostFailuresInARow) {
                return fail(decoderFailureReason(r));
            }
        }
    }
}

}  // namespace pelloran
