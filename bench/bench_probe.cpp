// SPDX-License-Identifier: GPL-3.0-or-later
// The bit-rate probe of a run: one ExifTool kept open for every file, against one
// ExifTool started per file, on 100 MP3 files. Prints the time per file (target:
// at most 10 ms with the probe of a run).
//   bench_probe [FILES]
#include "convert/tools/probe.h"
#include "convert/tools/process.h"
#include "mp3fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("0.mp3"));
    if (exiftool.isEmpty() ||
        !pelloran::testing::makeMp3(first, pelloran::testing::Mp3Kind::Cover, 30.0)) {
        std::fprintf(stderr, "needs ffmpeg and exiftool\n");
        return 2;
    }
    QStringList files{first};
    for (int i = 1; i < count; ++i) {
        files << dir.filePath(QStringLiteral("%1.mp3").arg(i));
        QFile::copy(first, files.last());
    }

    QElapsedTimer timer;
    // The clock starts before the probe is built, so starting the ExifTool that is kept open
    // counts in the per-file time.
    timer.start();
    pelloran::BitRateProbe probe(exiftool, QStringLiteral("128k"));
    int answered = 0;
    // Each answer is counted and the event loop quits at the last one, so exec returns only once
    // every file has answered; a rate other than 192k is reported but still counted.
    QObject::connect(&probe, &pelloran::BitRateProbe::answered, &app,
                     [&](int, const QString& rate) {
                         if (rate != QStringLiteral("192k")) {
                             std::fprintf(stderr, "unexpected rate %s\n", qPrintable(rate));
                         }
                         if (++answered == count) {
                             QCoreApplication::quit();
                         }
                     });
    // Every question is queued before exec; answers can only be delivered once the event loop
    // runs.
    for (int i = 0; i < count; ++i) {
        probe.ask(i, files[i]);
    }
    QCoreApplication::exec();
    // Milliseconds per file: 1500 ms over 100 files gives 15.0.
    const double kept = static_cast<double>(timer.nsecsElapsed()) / 1e6 / count;

    timer.restart();
    // Here each file starts an ExifTool of its own and waits for it; the output is dropped, and
    // only the time counts.
    for (const QString& f : files) {
        pelloran::GetCommandOutput(
            exiftool, {QStringLiteral("-s3"), QStringLiteral("-AudioBitrate"), f}, true, false);
    }
    const double each = static_cast<double>(timer.nsecsElapsed()) / 1e6 / count;
    std::printf(
        "%d files: one ExifTool for the run %.1f ms per file (target <= 10); one "
        "ExifTool per file %.1f ms per file\n",
        count, kept, each);
    return 0;
}
