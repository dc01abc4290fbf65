// SPDX-License-Identifier: GPL-3.0-or-later
#include "loudnessmeter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace pelloran::testing {

MeterReading ffmpegMeter(const QString& path, const QString& filter, double start, double seconds) {
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
                     QStringLiteral("-hide_banner")};
    // -ss and -t placed before -i apply to the input, so only that span is read and measured.
    if (seconds > 0) {
        args << QStringLiteral("-ss") << QString::number(start) << QStringLiteral("-t")
             << QString::number(seconds);
    }
    const QString meter = QStringLiteral("ebur128=peak=true");
    // The caller's filter runs before the meter: "volume=2" gives "volume=2,ebur128=peak=true".
    // "-f null -" discards the output.
    args << QStringLiteral("-i") << path << QStringLiteral("-af")
         << (filter.isEmpty() ? meter : filter + QLatin1Char(',') + meter) << QStringLiteral("-f")
         << QStringLiteral("null") << QStringLiteral("-");
    QProcess p;
    // The meter's summary goes to ffmpeg's log, so stderr is merged in to be read.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"), args);
    MeterReading r;
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        return r;
    }
    const QString out = QString::fromUtf8(p.readAll());
    // The search starts at the last "Summary:", so earlier "I:" values in ffmpeg's output are not
    // matched.
    const qsizetype summary = out.lastIndexOf(QStringLiteral("Summary:"));
    if (summary < 0) {
        return r;
    }
    static const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    // The "inf" letters in the class let "-inf", as printed for silence, match. The peak is kept
    // only if it converts to a number.
    static const QRegularExpression peak(QStringLiteral("Peak:\\s+(-?[0-9.inf]+) dBFS"));
    const QRegularExpressionMatch i = integrated.match(out, summary);
    const QRegularExpressionMatch k = peak.match(out, summary);
    if (!i.hasMatch() || !k.hasMatch()) {
        return r;
    }
    r.ok = true;
    bool number = false;
    const double lufs = i.captured(1).toDouble(&number);
    // The gate floor of -70.0 or less leaves lufs empty, while ok stays true.
    if (number && lufs > -70.0) {
        r.lufs = lufs;
    }
    const double tp = k.captured(1).toDouble(&number);
    if (number) {
        r.truePeakDbtp = tp;
    }
    return r;
}

}  // namespace pelloran::testing
