// SPDX-License-Identifier: GPL-3.0-or-later
// Building ffmpeg's argument lists and the section's filter chain.
#include "convert/run/encodeargs.h"

#include "convert/measure/songmeter.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace pelloran {

QString encoderPathArgument(const QString& path) {
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

QStringList encoderArguments(const QString& input, const QString& output, const QString& bitRate,
                             const QString& aacEncoder, const QStringList& extra,
                             const QStringList& inputExtra, OutputFormat format) {
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-progress"),
                     QStringLiteral("pipe:1")};
    args += inputExtra;
    args += QStringList{QStringLiteral("-i"),
                        encoderPathArgument(input),
                        QStringLiteral("-vn"),
                        QStringLiteral("-ac"),
                        QStringLiteral("1"),
                        QStringLiteral("-ab"),
                        encoderRate(format, bitRate),
                        QStringLiteral("-f"),
                        formatMuxer(format),
                        QStringLiteral("-acodec"),
                        formatEncoder(format, aacEncoder)};
    // The song's tags go with every result in the format's own way: the file's, and
    // its audio stream's (where an Ogg keeps its Vorbis comments) where the file has
    // none of that name.
    args << QStringLiteral("-map_metadata") << QStringLiteral("0")
         << QStringLiteral("-map_metadata:g") << QStringLiteral("0:s:a:0");
    // Its gain tags (ReplayGain, R128) describe the whole song as it was: a section
    // of it, or one evened out, would be turned up or down by them wrongly.
    if (!extra.isEmpty() || !inputExtra.isEmpty()) {
        for (const char* tag :
             {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
              "REPLAYGAIN_ALBUM_PEAK", "R128_TRACK_GAIN", "R128_ALBUM_GAIN"}) {
            args << QStringLiteral("-metadata") << QLatin1String(tag) + QLatin1Char('=')
                 << QStringLiteral("-metadata:s:a:0") << QLatin1String(tag) + QLatin1Char('=');
        }
    }
    QStringList after = extra;
    if (format == OutputFormat::Ogg) {
        // libvorbis takes every rate it is given only at 44.1 and 48 kHz: a song at
        // another rate is brought to the nearer of the two, at the end of any chain.
        // The resampler is named: after a limiter ffmpeg inserts none of its own and
        // cannot choose a rate.
        const QString rates = QStringLiteral("aresample,aformat=sample_rates=44100|48000");
        const qsizetype filter = after.indexOf(QStringLiteral("-af"));
        if (filter >= 0 && filter + 1 < after.size()) {
            after[filter + 1] += QLatin1Char(',') + rates;
        } else {
            after << QStringLiteral("-af") << rates;
        }
    } else if (format == OutputFormat::Mp3) {
        // ID3v2.3: the version every phone's media scanner reads.
        args << QStringLiteral("-id3v2_version") << QStringLiteral("3");
    }
    args += after;
    args << QStringLiteral("-y") << encoderPathArgument(output);
    return args;
}

namespace {

QString number(double value) {
    return QString::number(value, 'f', 3);
}

}  // namespace

SectionArguments sectionArguments(const Section& section) {
    SectionArguments args;
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!finite(section.start) || section.start < 0) {
        args.problem = QStringLiteral("the section cannot start at %1 s").arg(section.start);
    } else if (section.length && (!finite(*section.length) || *section.length <= 0)) {
        args.problem = QStringLiteral("the section's length must be more than 0 s, not %1 s")
                           .arg(*section.length);
    } else if (!finite(section.fadeIn) || section.fadeIn < 0) {
        args.problem = QStringLiteral("a fade cannot last %1 s").arg(section.fadeIn);
    } else if (!finite(section.fadeOut) || section.fadeOut < 0) {
        args.problem = QStringLiteral("a fade cannot last %1 s").arg(section.fadeOut);
    } else if (section.fadeOut > 0 && !section.length) {
        args.problem = QStringLiteral("a fade-out needs the section's length");
    } else if (!finite(section.gainDb) || std::abs(section.gainDb) > kLargestGainDb) {
        args.problem = QStringLiteral("a gain of %1 dB is out of range (%2 to %3 dB)")
                           .arg(section.gainDb)
                           .arg(-kLargestGainDb)
                           .arg(kLargestGainDb);
    } else if (section.limiter && (!finite(section.ceilingDb) || section.ceilingDb > 0 ||
                                   section.ceilingDb < kLowestCeilingDb)) {
        args.problem = QStringLiteral("a limiter cannot hold the peaks at %1 dBFS (%2 to 0 dBFS)")
                           .arg(section.ceilingDb)
                           .arg(kLowestCeilingDb);
    }
    if (!args.problem.isEmpty()) {
        return args;
    }
    if (section.start > 0) {
        args.input << QStringLiteral("-ss") << number(section.start);
    }
    // The downmix goes first and in floating point: an integer one halves the sum of
    // the channels, 3 dB below what the float encode keeps, and one after the
    // limiter would make peaks of its own.
    QStringList filters{QStringLiteral("aformat=sample_fmts=fltp:channel_layouts=mono")};
    if (section.removeDc) {
        filters << QStringLiteral("highpass=f=%1:p=1").arg(kDcCutHz);
    }
    if (section.gainDb != 0) {
        filters << QStringLiteral("volume=%1dB").arg(number(section.gainDb));
    }
    if (section.limiter) {
        filters << QStringLiteral("alimiter=limit=%1:level=false:latency=true")
                       .arg(number(std::pow(10.0, section.ceilingDb / 20.0)));
    }
    const double length = section.length.value_or(0);
    const auto fade = [&](double seconds) {
        return section.length ? std::min(seconds, length) : seconds;
    };
    // A fade written as 0.000 would be afade's default of a second: fades shorter
    // than the arguments' precision are left out.
    constexpr double kShortestFade = 0.0005;
    if (section.fadeIn >= kShortestFade) {
        filters << QStringLiteral("afade=t=in:st=0:d=%1").arg(number(fade(section.fadeIn)));
    }
    if (section.fadeOut >= kShortestFade && length >= kShortestFade) {
        const double d = fade(section.fadeOut);
        filters << QStringLiteral("afade=t=out:st=%1:d=%2").arg(number(length - d), number(d));
    }
    args.chain = filters.join(QLatin1Char(','));
    if (section.length) {
        args.output << QStringLiteral("-t") << number(length);
    }
    if (filters.size() > 1) {
        args.output << QStringLiteral("-af") << args.chain;
    }
    return args;
}

PreviewArguments previewArguments(const QString& input, const Section& section, int sampleRate) {
    PreviewArguments preview;
    const SectionArguments sectionArgs = sectionArguments(section);
    if (!sectionArgs.problem.isEmpty()) {
        preview.problem = sectionArgs.problem;
        return preview;
    }
    if (sampleRate <= 0) {
        preview.problem = QStringLiteral("a sample rate of %1 Hz cannot be played").arg(sampleRate);
        return preview;
    }
    QStringList& args = preview.arguments;
    args << QStringLiteral("-nostdin") << QStringLiteral("-hide_banner")
         << QStringLiteral("-loglevel") << QStringLiteral("error");
    args += sectionArgs.input;
    args << QStringLiteral("-i") << encoderPathArgument(input) << QStringLiteral("-vn");
    if (section.length) {
        args << QStringLiteral("-t") << number(*section.length);
    }
    // The whole chain, downmix included, as the encode has it; the sound output's
    // rate and 16 bits only after it.
    args << QStringLiteral("-af")
         << sectionArgs.chain +
                QStringLiteral(",aresample=%1,aformat=sample_fmts=s16").arg(sampleRate);
    args << QStringLiteral("-f") << QStringLiteral("s16le") << QStringLiteral("-acodec")
         << QStringLiteral("pcm_s16le") << QStringLiteral("pipe:1");
    return preview;
}

}  // namespace pelloran
