// SPDX-License-Identifier: GPL-3.0-or-later
// Making a section with FFmpeg's filter library and metering it with libebur128.
#include "convert/measure/sectionrender.h"

#include "convert/measure/audiodecoder.h"
#include "convert/measure/loudness.h"
#include "convert/measure/truepeak.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace pelloran {

namespace {

// A true peak is looked for at 192 kHz at least, as other meters do: libebur128
// oversamples four times, so a result under 48 kHz is brought up to it first.
constexpr int kLowestMeterRate = 48000;

// Each deleter wraps an FFmpeg or libebur128 free function that takes a pointer to the pointer, so
// a unique_ptr can free the graph, frame, meter or in/out list on every early return below.
struct GraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct MeterDeleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
struct InOutDeleter {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};

// Turns an AVERROR code into readable text for the error message; the buffer is zero-filled and
// sized by AV_ERROR_MAX_STRING_SIZE, so the text stays terminated.
QString filterError(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QStringLiteral("the section's filters could not be set up (%1)")
        .arg(QString::fromUtf8(text));
}

}  // namespace

// The decoder, seeked to `start`, feeds planar float frames into the graph's abuffer; after each
// feed, drain() pulls what the sink has and hands it to libebur128 (integrated mode) and the
// true-peak meter. Input stops at the decoder's end or once `length` seconds of input samples have
// been fed.
RenderedLoudness measureRendered(const QString& path, double start, std::optional<double> length,
                                 const QString& chain, const std::atomic<bool>* cancel) {
    RenderedLoudness rendered;
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    AudioDecoder decoder;
    decoder.setOwnRate(true);
    rendered.error = decoder.open(path, cancel);
    // Cancellation is checked before the open's error, so an open cut short by `cancel` reports
    // cancelled rather than a failure.
    if (cancelled()) {
        rendered.error.clear();
        rendered.cancelled = true;
        return rendered;
    }
    if (!rendered.error.isEmpty()) {
        return rendered;
    }
    const DecodedFormat& format = decoder.format();
    decoder.startAt(start);

    // in -> the section's chain -> (48 kHz for the meter) -> interleaved float -> out
    std::unique_ptr<AVFilterGraph, GraphDeleter> graph(avfilter_graph_alloc());
    if (!graph) {
        rendered.error = QStringLiteral("out of memory");
        return rendered;
    }
    // The graph runs its filters on one thread only.
    graph->nb_threads = 1;
    // The default layout for the channel count stands unless the decoder's named layout parses and
    // has the same number of channels; a name with a different count is dropped and the default
    // kept.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, format.channels);
    if (!format.layoutName.isEmpty()) {
        AVChannelLayout named{};
        if (av_channel_layout_from_string(&named, format.layoutName.toUtf8().constData()) == 0 &&
            named.nb_channels == format.channels) {
            av_channel_layout_uninit(&layout);
            layout = named;
        } else {
            av_channel_layout_uninit(&named);
        }
    }
    // Only the layout's text is needed for abuffer's arguments, so the layout is released once
    // described.
    char layoutText[256] = {};
    av_channel_layout_describe(&layout, layoutText, sizeof layoutText);
    av_channel_layout_uninit(&layout);
    // For a stereo file at 44100 Hz this gives
    // "time_base=1/44100:sample_rate=44100:sample_fmt=fltp:channel_layout=stereo"; a time base of
    // one sample lets each frame's pts be the count of samples fed before it.
    const QByteArray sourceArgs =
        QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=fltp:channel_layout=%2")
            .arg(format.sampleRate)
            .arg(QString::fromUtf8(layoutText))
            .toUtf8();
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int r = avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in",
                                         sourceArgs.constData(), nullptr, graph.get());
    if (r >= 0) {
        r = avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                         nullptr, graph.get());
    }
    if (r < 0) {
        rendered.error = filterError(r);
        return rendered;
    }
    // An empty chain becomes the pass-through "anull", so the filters appended after it have
    // something to follow: at 44100 Hz that is "anull,aresample=48000,aformat=sample_fmts=flt".
    QString filters = chain.isEmpty() ? QStringLiteral("anull") : chain;
    // The meter's rate is known only at the chain's end: brought up there when it
    // is lower (a chain that keeps the song's rate, as a section's does).
    if (format.sampleRate < kLowestMeterRate) {
        filters += QStringLiteral(",aresample=%1").arg(kLowestMeterRate);
    }
    // Packed float at the sink puts every channel interleaved in out->data[0], the one buffer the
    // meters read in drain().
    filters += QStringLiteral(",aformat=sample_fmts=flt");
    {
        std::unique_ptr<AVFilterInOut, InOutDeleter> outputs(avfilter_inout_alloc());
        std::unique_ptr<AVFilterInOut, InOutDeleter> inputs(avfilter_inout_alloc());
        if (!outputs || !inputs) {
            rendered.error = QStringLiteral("out of memory");
            return rendered;
        }
        // In the parse, `outputs` names the graph's open output the chain's first filter links to
        // (the source), and `inputs` the open input its last filter feeds (the sink); the names
        // are av_strdup'ed because avfilter_inout_free frees them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        // The parse may change the lists through these pointers, so they leave the unique_ptrs for
        // the call and go back afterwards, to be freed whatever the parse leaves in them.
        AVFilterInOut* in = inputs.release();
        AVFilterInOut* out = outputs.release();
        r = avfilter_graph_parse_ptr(graph.get(), filters.toUtf8().constData(), &in, &out, nullptr);
        inputs.reset(in);
        outputs.reset(out);
        if (r >= 0) {
            r = avfilter_graph_config(graph.get(), nullptr);
        }
        if (r < 0) {
            rendered.error = filterError(r);
            return rendered;
        }
    }
    // The chain may change the rate and channel count, so the meters are set up from what the
    // configured sink gives, not from the decoded format.
    const int outRate = av_buffersink_get_sample_rate(sink);
    const int outChannels = av_buffersink_get_channels(sink);
    if (outRate <= 0 || outChannels <= 0) {
        rendered.error = filterError(AVERROR(EINVAL));
        return rendered;
    }
    std::unique_ptr<ebur128_state, MeterDeleter> meter(
        ebur128_init(unsigned(outChannels), unsigned(outRate), EBUR128_MODE_I));
    TruePeakMeter truePeak(outChannels, outRate, true);
    if (!meter || !truePeak.ok()) {
        rendered.error = QStringLiteral("out of memory");
        return rendered;
    }

    // What the encoder's -t lets through: so many samples in, and out.
    const qint64 inLimit = length ? qint64(std::llround(*length * format.sampleRate)) : -1;
    const qint64 outLimit = length ? qint64(std::llround(*length * outRate)) : -1;
    qint64 fed = 0;
    qint64 metered = 0;
    std::unique_ptr<AVFrame, FrameDeleter> in(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> out(av_frame_alloc());
    if (!in || !out) {
        rendered.error = QStringLiteral("out of memory");
        return rendered;
    }
    // Pulls every frame ready at the sink; EAGAIN (more input needed) and EOF both end the loop
    // without an error. Each frame is cut to what remains of outLimit, so metered never passes it,
    // and later frames are pulled and dropped; the unref lets `out` be reused.
    const auto drain = [&]() -> int {
        while (true) {
            const int got = av_buffersink_get_frame(sink, out.get());
            if (got < 0) {
                return got == AVERROR(EAGAIN) || got == AVERROR_EOF ? 0 : got;
            }
            qint64 frames = out->nb_samples;
            if (outLimit >= 0) {
                frames = std::min(frames, outLimit - metered);
            }
            if (frames > 0) {
                const auto* samples = reinterpret_cast<const float*>(out->data[0]);
                ebur128_add_frames_float(meter.get(), samples, size_t(frames));
                truePeak.add(&samples, int(frames));
                metered += frames;
            }
            av_frame_unref(out.get());
        }
    };
    bool ended = false;
    while (!ended) {
        if (cancelled()) {
            rendered.cancelled = true;
            return rendered;
        }
        const AudioDecoder::Status status = decoder.next();
        if (status == AudioDecoder::Status::Cancelled) {
            rendered.cancelled = true;
            return rendered;
        }
        if (status == AudioDecoder::Status::Failed) {
            rendered.error = decoder.error();
            return rendered;
        }
        // Only a Samples status carries frames; the last feed is cut to reach inLimit exactly.
        int frames = status == AudioDecoder::Status::Samples ? decoder.frames() : 0;
        if (inLimit >= 0) {
            frames = int(std::min<qint64>(frames, inLimit - fed));
        }
        r = 0;
        if (frames > 0) {
            // The frame is set up anew each round because the unref below clears it; its layout
            // comes from the source's output link, so it matches what abuffer was configured with.
            in->nb_samples = frames;
            in->format = AV_SAMPLE_FMT_FLTP;
            in->sample_rate = format.sampleRate;
            av_channel_layout_copy(&in->ch_layout, &source->outputs[0]->ch_layout);
            in->pts = fed;
            r = av_frame_get_buffer(in.get(), 0);
            if (r < 0) {
                rendered.error = QStringLiteral("out of memory");
                return rendered;
            }
            for (int c = 0; c < format.channels; ++c) {
                std::memcpy(in->extended_data[c], decoder.planes()[size_t(c)],
                            size_t(frames) * sizeof(float));
            }
            fed += frames;
            // After the source takes the frame, `in` is unreffed so the next round allocates a
            // fresh buffer.
            r = av_buffersrc_add_frame(source, in.get());
            av_frame_unref(in.get());
        }
        // At the end, a null frame flushes the source, so filters holding samples back (the
        // resampler, any delay in the chain) give out the rest before the last drain.
        ended = status == AudioDecoder::Status::End || (inLimit >= 0 && fed >= inLimit);
        if (r >= 0 && ended) {
            r = av_buffersrc_add_frame(source, nullptr);
        }
        if (r >= 0) {
            r = drain();
        }
        if (r < 0) {
            rendered.error = filterError(r);
            return rendered;
        }
    }
    // The loudness is kept only when libebur128 gives a finite figure; a silent result gives none,
    // and the optional stays empty.
    double lufs = 0;
    if (ebur128_loudness_global(meter.get(), &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) {
        rendered.loudness.lufs = lufs;
    }
    const double peak = truePeak.peak();
    // A peak of 0 (silence) gives no true peak.
    rendered.loudness.truePeakDbtp = toDecibels(peak);
    return rendered;
}

// A cheap pass over the decoded samples comes first; the oversampled measurement runs only when
// the sample peak leaves the floor within reach.
std::optional<double> truePeakAbove(const QString& path, double floorDbtp,
                                    const std::atomic<bool>* cancel) {
    AudioDecoder decoder;
    decoder.setOwnRate(true);
    if (!decoder.open(path, cancel).isEmpty()) {
        return std::nullopt;
    }
    // The highest absolute sample over every channel and every frame decoded.
    float highest = 0;
    while (true) {
        const AudioDecoder::Status status = decoder.next();
        if (status != AudioDecoder::Status::Samples) {
            // Any status but Samples and End (a failure or cancellation) gives none.
            if (status != AudioDecoder::Status::End) {
                return std::nullopt;
            }
            break;
        }
        for (const float* plane : decoder.planes()) {
            for (int i = 0; i < decoder.frames(); ++i) {
                highest = std::max(highest, std::abs(plane[i]));
            }
        }
    }
    const std::optional<double> samplePeak = toDecibels(highest);
    // With a floor of -1 dBTP, a highest sample at -12 dBFS is at or under -11 and gives none at
    // once; one at -5 dBFS goes on to the full measurement.
    if (!samplePeak || *samplePeak <= floorDbtp - kInterSampleRiseDb) {
        return std::nullopt;
    }
    // The whole file from 0 with no chain: the true peak of the samples as decoded, found at 48
    // kHz or more.
    const RenderedLoudness m = measureRendered(path, 0, std::nullopt, QString(), cancel);
    if (!m.error.isEmpty() || m.cancelled || !m.loudness.truePeakDbtp ||
        *m.loudness.truePeakDbtp <= floorDbtp) {
        return std::nullopt;
    }
    return m.loudness.truePeakDbtp;
}

}  // namespace pelloran
