// SPDX-License-Identifier: GPL-3.0-or-later
// Audio files other than MP3, as the add dialog's "Audio files" filter offers them,
// go through the engine like MP3 files do.
#include "convert/run/batch.h"
#include "enginerun.h"
#include "environment.h"
#include "mp3fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

class TestOtherInputs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { environment_.start(); }
    void cleanup() { environment_.finish(); }
    void flacAndM4a();

private:
    EnvironmentCheck environment_;
};

// A FLAC and an M4A (AAC) file made by ffmpeg, in one run: each becomes a one-channel
// AAC ringtone as long as its input, and the inputs stay as they were.
void TestOtherInputs::flacAndM4a() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    struct Input {
        QString name;
        QStringList codec;
        double seconds;
    };
    const QList<Input> inputs = {
        {QStringLiteral("lossless.flac"), {QStringLiteral("-c:a"), QStringLiteral("flac")}, 2.0},
        {QStringLiteral("itunes.m4a"),
         {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
          QStringLiteral("160k")},
         3.0},
    };
    QStringList paths;
    QList<QByteArray> before;
    for (const Input& in : inputs) {
        const QString path = dir.filePath(in.name);
        QStringList args = {
            QStringLiteral("-nostdin"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=660:duration=%1:sample_rate=44100").arg(in.seconds),
            QStringLiteral("-ac"),
            QStringLiteral("2")};
        args << in.codec << QStringLiteral("-y") << path;
        QCOMPARE(runTool(QStringLiteral("ffmpeg"), args), 0);
        paths << path;
        before << fileContents(path);
    }
    QList<BatchItem> items = itemsFor(paths);
    BatchSettings settings;
    settings.save = SaveChoice::Folder;
    settings.folder = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(settings.folder));
    QVERIFY(convertItems(items, settings));
    for (int i = 0; i < inputs.size(); ++i) {
        QVERIFY2(items[i].converted(),
                 qPrintable(inputs[i].name + QStringLiteral(": ") + items[i].reason));
        QCOMPARE(QFileInfo(items[i].output).absolutePath(), settings.folder);
        QVERIFY(items[i].output.endsWith(QStringLiteral(".m4r")));
        const ProbeInfo p = ffprobe(items[i].output);
        QVERIFY2(p.ok && p.audioStreams == 1 && p.otherStreams == 0, qPrintable(items[i].output));
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.channels, 1);
        QVERIFY2(qAbs(p.duration - inputs[i].seconds) < 0.1,
                 qPrintable(QString::number(p.duration)));
        QCOMPARE(fileContents(paths[i]), before[i]);
    }
}

QTEST_MAIN(TestOtherInputs)
#include "tst_otherinputs.moc"
