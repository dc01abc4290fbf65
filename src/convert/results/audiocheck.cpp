// SPDX-License-Identifier: GPL-3.0-or-later
// The audit of a finished result for each format: container, codec, length.
#include "convert/results/audiocheck.h"

#include "convert/results/mp4check.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <mutex>

namespace pelloran {

namespace {

// Samples per frame: an MPEG-1 Layer III frame, and Vorbis's long block.
constexpr int kMp3FrameSamples = 1152;
constexpr int kVorbisBlockSamples = 2048;
// Packets that end this much before the length the file declares: the file was cut.
constexpr double kCutShortSeconds = 0.25;

struct FormatContext {
    AVFormatContext* context = nullptr;
    ~FormatContext() { avformat_close_input(&context); }
};

struct Packet {
    AVPacket* packet = av_packet_alloc();
    ~Packet() { av_packet_free(&packet); }
};

// Whether the file begins with an Ogg page.
bool startsAsOgg(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "OggS";
}

double seconds(int64_t value, AVRational base) {
    return double(value) * av_q2d(base);
}

ResultAudit auditWithLibav(const QString& path, OutputFormat format) {
    // What goes wrong is said in this program's words; the libraries keep quiet.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    const bool ogg = format == OutputFormat::Ogg;
    const AVCodecID codec = ogg ? AV_CODEC_ID_VORBIS : AV_CODEC_ID_MP3;
    const QString codecName = ogg ? QStringLiteral("Vorbis") : QStringLiteral("MP3");
    ResultAudit audit;
    audit.frameSamples = ogg ? kVorbisBlockSamples : kMp3FrameSamples;
    FormatContext input;
    // Read as the one container it must be, never guessed from its bytes.
    const AVInputFormat* container = av_find_input_format(ogg ? "ogg" : "mp3");
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened =
        container ? avformat_open_input(&input.context, url.constData(), container, nullptr)
                  : AVERROR_DEMUXER_NOT_FOUND;
    if (opened == AVERROR_EOF && ogg && startsAsOgg(path)) {
        // The Ogg demuxer reads the last page for the length: it is not there.
        audit.problem = QStringLiteral("is cut short");
        return audit;
    }
    if (opened < 0) {
        audit.problem = QStringLiteral("is not an %1 file").arg(formatLabel(format));
        return audit;
    }
    if (avformat_find_stream_info(input.context, nullptr) < 0) {
        audit.problem = QStringLiteral("is damaged");
        return audit;
    }
    AVFormatContext* file = input.context;
    int audioStreams = 0;
    for (unsigned i = 0; i < file->nb_streams; ++i) {
        audioStreams += file->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    }
    if (audioStreams == 0) {
        audit.problem = QStringLiteral("holds no audio");
        return audit;
    }
    if (file->nb_streams != 1) {
        audit.problem = QStringLiteral("holds %1 streams, not one").arg(file->nb_streams);
        return audit;
    }
    const AVStream* stream = file->streams[0];
    const AVCodecParameters* params = stream->codecpar;
    if (params->ch_layout.nb_channels <= 0 || params->sample_rate <= 0) {
        // What the demuxer, told what the file must be, found no frames of.
        audit.problem = QStringLiteral("is not an %1 file").arg(formatLabel(format));
        return audit;
    }
    if (params->codec_id != codec) {
        audit.problem = QStringLiteral("holds %1 audio, not %2")
                            .arg(QString::fromUtf8(avcodec_get_name(params->codec_id)), codecName);
        return audit;
    }
    if (params->ch_layout.nb_channels != 1) {
        audit.problem =
            QStringLiteral("has %1 channels, not one").arg(params->ch_layout.nb_channels);
        return audit;
    }
    audit.sampleRate = params->sample_rate;
    std::optional<double> declared;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        declared = seconds(stream->duration, stream->time_base);
    } else if (file->duration != AV_NOPTS_VALUE && file->duration > 0) {
        declared = double(file->duration) / AV_TIME_BASE;
    }
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    Packet packet;
    if (!packet.packet) {
        audit.problem = QStringLiteral("cannot be read back (out of memory)");
        return audit;
    }
    int packets = 0;
    std::optional<double> reached;
    int r = 0;
    while ((r = av_read_frame(file, packet.packet)) >= 0) {
        if (packet.packet->size > 0) {
            ++packets;
            if (packet.packet->pts != AV_NOPTS_VALUE) {
                const double end = seconds(packet.packet->pts + packet.packet->duration - start,
                                           stream->time_base);
                reached = std::max(reached.value_or(0.0), end);
            }
        }
        av_packet_unref(packet.packet);
    }
    if (r != AVERROR_EOF) {
        audit.problem = QStringLiteral("is damaged");
        return audit;
    }
    if (packets == 0) {
        audit.problem = QStringLiteral("holds no audio");
        return audit;
    }
    if (declared && reached && *reached < *declared - kCutShortSeconds) {
        audit.problem = QStringLiteral("is cut short");
        return audit;
    }
    audit.seconds = declared ? declared : reached;
    return audit;
}

}  // namespace

ResultAudit auditResultFile(const QString& path, OutputFormat format) {
    if (format != OutputFormat::M4r) {
        return auditWithLibav(path, format);
    }
    const Mp4Audit mp4 = auditMp4File(path);
    ResultAudit audit;
    audit.problem = mp4.problem;
    audit.seconds = mp4.seconds;
    audit.sampleRate = mp4.sampleRate;
    return audit;
}

}  // namespace pelloran
