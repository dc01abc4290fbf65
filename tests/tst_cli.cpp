// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cliargs.h"
#include "cli/runio.h"
#include "environment.h"
#include "faketools.h"
#include "mp3fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// Exercises the pelloran-convert command line both in-process and end to end. In-process tests
// call parseCliArguments, escapeControlCharacters and jsonString directly. End-to-end tests run
// the built program from the test's own folder through runCli, then check its exit status, its
// lines on standard output and error, the files it leaves and, with ffprobe, what those files
// hold. The statuses checked are 0 when all went well, 1 when any file failed, 2 when options or
// tools stop the run before it starts, and 128 plus the signal when one ends it. Fixtures make the
// MP3 inputs, while PELLORAN_FFMPEG and PELLORAN_EXIFTOOL point the program at missing tools,
// scripts or a slow encoder; some tests fork, exec, make FIFOs and read /proc, so the file relies
// on a POSIX system with /proc.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Standard input is the null device, so the program never waits on the test's input. When
// interruptAfterMs is zero or more, the signal is sent that long after the start; the wait then
// lasts up to 180 s.
CliRun runCli(const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
              int interruptAfterMs = -1, int signal = SIGINT) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"), args);
    p.waitForStarted();
    if (interruptAfterMs >= 0) {
        QTest::qWait(interruptAfterMs);
        signalProcess(p, signal);
    }
    p.waitForFinished(180000);
    // A program that did not exit normally gets -2, a status no test expects.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arguments_data();
    void arguments();
    void formatOption_data();
    void formatOption();
    void otherPhonesAndKinds();
    void helpAndUsage();
    void convertsLibrary_data();
    void convertsLibrary();
    void folderSearchReportsWhatItLeavesOut();
    void constantRateAndCut();
    void tooLongForRingtones();
    void warningsAndBrokenExiftool();
    void outputFolderMustExist();
    void sameOutputTwice();
    void skipExistingRunsAgain();
    void namesFromTags();
    void neverReplacesInput();
    void missingTool();
    void interrupted_data();
    void interrupted();
    void interruptedDuringSearch_data();
    void interruptedDuringSearch();
    void resultsThatCannotBeWritten();
    void oneLinePerFile();
    void escaping_data();
    void escaping();
    void jsonStrings_data();
    void jsonStrings();
};

// Each expected summary lists, in order: "same" or the rate; the rate itself (128k by default);
// the output folder or "-"; the job count (0 by default); the maximum seconds or "-"; the
// extensions, or "*" when none are kept; and the paths in brackets.
void TestCli::arguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");  // summary, or "error: <part of message>"
    QTest::newRow("defaults") << QStringList{"a.mp3"} << "same 128k - 0 - mp3 [a.mp3]";
    // --extension strips a leading dot but keeps letter case, so ".MP3,flac" gives MP3 and flac.
    QTest::newRow("all options") << QStringList{"--bitrate",
                                                "64 kbps",
                                                "--output-folder",
                                                "/o",
                                                "--jobs=3",
                                                "--max-seconds",
                                                "30",
                                                "--extension",
                                                ".MP3,flac",
                                                "x",
                                                "y"}
                                 << "64k 64k /o 3 30 MP3,flac [x,y]";
    QTest::newRow("rate with k") << QStringList{"--bitrate=320k", "a"} << "320k 320k - 0 - mp3 [a]";
    // A path may start with a single dash, and after "--" even "--odd.mp3" is a path.
    QTest::newRow("leading dash path")
        << QStringList{"-a.mp3", "--", "--odd.mp3"} << "same 128k - 0 - mp3 [-a.mp3,--odd.mp3]";
    QTest::newRow("every file") << QStringList{"--extension", "*", "d"} << "same 128k - 0 - * [d]";
    QTest::newRow("rate not offered")
        << QStringList{"--bitrate", "100k", "a"} << "error: unknown bit rate";
    QTest::newRow("jobs zero") << QStringList{"--jobs", "0", "a"} << "error: --jobs";
    QTest::newRow("negative seconds")
        << QStringList{"--max-seconds", "-4", "a"} << "error: --max-seconds";
    QTest::newRow("missing value") << QStringList{"a", "--output-folder"} << "error: needs a value";
    QTest::newRow("unknown option") << QStringList{"--fast", "a"} << "error: unknown option";
    QTest::newRow("no path") << QStringList{"--jobs", "2"} << "error: no file or folder";
    // A value is taken as it stands, so "--jobs" here becomes the output folder's name.
    QTest::newRow("a value that looks like an option")
        << QStringList{"--output-folder", "--jobs", "a"} << "same 128k --jobs 0 - mp3 [a]";
    QTest::newRow("a lone dash is a path") << QStringList{"-", "a"} << "same 128k - 0 - mp3 [-,a]";
    // For repeated options the last value wins, yet each value is still validated, so an earlier
    // bad rate fails the run.
    QTest::newRow("the last value counts")
        << QStringList{"--jobs", "2", "--jobs=4", "a"} << "same 128k - 4 - mp3 [a]";
    QTest::newRow("every value is checked")
        << QStringList{"--bitrate", "100k", "--bitrate", "64k", "a"}
        << "error: unknown bit rate \"100k\"";
    // "=value" is refused on an option that takes none, and the message quotes the whole argument.
    QTest::newRow("a value for an option without one")
        << QStringList{"--help=yes", "a"} << "error: unknown option --help=yes";
    QTest::newRow("unknown option with a value")
        << QStringList{"--fast=1", "a"} << "error: unknown option --fast=1";
    QTest::newRow("empty path after --") << QStringList{"a", "--", ""} << "error: an empty path";
}

void TestCli::arguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QString error;
    const auto o = parseCliArguments(args, &error);
    if (expected.startsWith(QStringLiteral("error: "))) {
        QVERIFY(!o);
        // mid(7) cuts off the "error: " prefix, leaving the part the message must contain.
        QVERIFY2(error.contains(expected.mid(7)), qPrintable(error));
        return;
    }
    QVERIFY2(o, qPrintable(error));
    // The paired arg calls fill the placeholders in order: three strings, then the job count, then
    // three more strings.
    const QString summary =
        QStringLiteral("%1 %2 %3 %4 %5 %6 [%7]")
            .arg(o->sameBitRate ? QStringLiteral("same") : o->bitRate, o->bitRate,
                 o->outputFolder.isEmpty() ? QStringLiteral("-") : o->outputFolder)
            .arg(o->jobs)
            .arg(o->maxSeconds ? QString::number(*o->maxSeconds) : QStringLiteral("-"),
                 o->extensions.isEmpty() ? QStringLiteral("*")
                                         : o->extensions.join(QLatin1Char(',')),
                 o->paths.join(QLatin1Char(',')));
    QCOMPARE(summary, expected);
}

void TestCli::formatOption_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");  // the extension, or "error: <part of message>"
    // Without --format the result is m4r. Format names are case-insensitive, and wav is refused.
    QTest::newRow("default") << QStringList{"a"} << "m4r";
    QTest::newRow("ogg") << QStringList{"--format", "ogg", "a"} << "ogg";
    QTest::newRow("letter case") << QStringList{"--format=MP3", "a"} << "mp3";
    QTest::newRow("m4r") << QStringList{"--format", "m4r", "a"} << "m4r";
    QTest::newRow("unknown") << QStringList{"--format", "wav", "a"} << "error: --format takes";
    QTest::newRow("missing") << QStringList{"a", "--format"} << "error: needs a value";
}

void TestCli::formatOption() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QString error;
    const auto o = parseCliArguments(args, &error);
    if (expected.startsWith(QStringLiteral("error: "))) {
        QVERIFY(!o);
        QVERIFY2(error.contains(expected.mid(7)), qPrintable(error));
        return;
    }
    QVERIFY2(o, qPrintable(error));
    QCOMPARE(formatExtension(o->format), expected);
    // The format must appear both in the parsed options and in the settings batchSettings derives
    // from them.
    QCOMPARE(formatExtension(batchSettings(*o).format), expected);
}

// An Android notification and an MP3 alarm from a terminal: the kind's length of
// the song, never padded when the song is shorter.
void TestCli::otherPhonesAndKinds() {
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    const QString blip = dir.filePath(QStringLiteral("blip.mp3"));
    QVERIFY(makeMp3(song, Mp3Kind::Cbr128, 8.0));
    QVERIFY(makeMp3(blip, Mp3Kind::Cbr128, 2.0));
    // A notification is cut to 5 s from the 8-s song, but the 2-s blip keeps its 2 s. Both results
    // are mono and carry the song's title tag.
    const CliRun notification = runCli({"--format", "ogg", "--sound", "notification", song, blip});
    QCOMPARE(notification.exitCode, 0);
    QVERIFY2(notification.out.contains(QStringLiteral("song (Notification).ogg (128k)")),
             qPrintable(notification.out));
    const ProbeInfo five = ffprobe(dir.filePath(QStringLiteral("song (Notification).ogg")));
    QCOMPARE(five.codec, QStringLiteral("vorbis"));
    QCOMPARE(five.channels, 1);
    QVERIFY2(std::abs(five.duration - 5.0) < 0.1, qPrintable(QString::number(five.duration)));
    QCOMPARE(five.tags.value(QStringLiteral("title")), QStringLiteral("Test Tone"));
    const ProbeInfo two = ffprobe(dir.filePath(QStringLiteral("blip (Notification).ogg")));
    QVERIFY2(std::abs(two.duration - 2.0) < 0.1, qPrintable(QString::number(two.duration)));
    // Kinds stand side by side: the song's alarm beside its notification replaces
    // neither it nor the MP3 input.
    const QByteArray before = fileContents(song);
    const QByteArray notified =
        fileContents(dir.filePath(QStringLiteral("song (Notification).ogg")));
    const CliRun beside = runCli({"--format", "mp3", "--sound", "alarm", song});
    QCOMPARE(beside.exitCode, 0);
    QCOMPARE(fileContents(song), before);
    QCOMPARE(fileContents(dir.filePath(QStringLiteral("song (Notification).ogg"))), notified);
    QCOMPARE(ffprobe(dir.filePath(QStringLiteral("song (Alarm).mp3"))).codec,
             QStringLiteral("mp3"));
    // A ringtone MP3 beside its MP3 input would be the input itself: refused.
    const CliRun ringtone = runCli({"--format", "mp3", song});
    QCOMPARE(ringtone.exitCode, 1);
    QVERIFY2(ringtone.out.contains(QStringLiteral("the output would replace the input file")),
             qPrintable(ringtone.out));
    QCOMPARE(fileContents(song), before);
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // An alarm is not cut: the whole 8 s are kept, at 96k, in the given output folder.
    const CliRun alarm = runCli(
        {"--format", "mp3", "--sound", "alarm", "--bitrate", "96k", "--output-folder", out, song});
    QCOMPARE(alarm.exitCode, 0);
    const ProbeInfo mp3 = ffprobe(out + QStringLiteral("/song (Alarm).mp3"));
    QCOMPARE(mp3.codec, QStringLiteral("mp3"));
    QCOMPARE(mp3.channels, 1);
    QVERIFY2(std::abs(mp3.duration - 8.0) < 0.1, qPrintable(QString::number(mp3.duration)));
    QCOMPARE(mp3.tags.value(QStringLiteral("artist")), QStringLiteral("Pelloran Tests"));
}

// Help and version go to standard output with status 0. An unknown option gives status 2 and a
// message on standard error only.
void TestCli::helpAndUsage() {
    const CliRun help = runCli({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith(QStringLiteral("Usage: pelloran-convert")));
    const CliRun version = runCli({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith(QStringLiteral("pelloran-convert ")));
    QVERIFY2(version.out.contains(QStringLiteral("\nCopyright (C) ")), qPrintable(version.out));
    QVERIFY2(version.out.contains(QStringLiteral("\nLicense GPL-3.0-or-later")),
             qPrintable(version.out));
    const CliRun bad = runCli({QStringLiteral("--bogus")});
    QCOMPARE(bad.exitCode, 2);
    QVERIFY(bad.err.contains(QStringLiteral("unknown option --bogus")));
    QVERIFY(bad.out.isEmpty());
}

// Both rows convert the same library, with one and with three parallel encoders, and expect the
// same line order.
void TestCli::convertsLibrary_data() {
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one encoder") << "1";
    QTest::newRow("three encoders") << "3";
}

void TestCli::convertsLibrary() {
    QFETCH(QString, jobs);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("lib/sub"));
    const QString lib = dir.filePath(QStringLiteral("lib"));
    // The fixture kinds cover cover art, a variable rate, mono, a truncated file, a non-audio text
    // file and an ID3v1 tag. The names include a leading dash, quotes and non-Latin letters.
    const QList<QPair<QString, Mp3Kind>> files = {
        {QStringLiteral("lib/cover art.mp3"), Mp3Kind::Cover},
        {QStringLiteral("lib/-dash \"quoted\".MP3"), Mp3Kind::Vbr},
        {QStringLiteral("lib/sub/Песня 歌.mp3"), Mp3Kind::Mono},
        {QStringLiteral("lib/sub/broken.mp3"), Mp3Kind::Truncated},
        {QStringLiteral("lib/notes.txt"), Mp3Kind::NotAudio},
        {QStringLiteral("single.mp3"), Mp3Kind::Id3v1},
    };
    QMap<QString, QByteArray> before;
    for (const auto& [name, kind] : files) {
        QVERIFY(makeMp3(dir.filePath(name), kind, 1.0));
        before.insert(name, fileContents(dir.filePath(name)));
    }
    const CliRun r =
        runCli({QStringLiteral("--jobs"), jobs, lib, dir.filePath(QStringLiteral("single.mp3")),
                dir.filePath(QStringLiteral("missing.mp3"))});
    // Status 1, because broken.mp3 and missing.mp3 fail while the rest convert.
    QCOMPARE(r.exitCode, 1);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString l = lib + QLatin1Char('/');
    // The folder's files come first in path order ("-dash" before "cover", ".MP3" counting as
    // .mp3), then its subfolder, then the other arguments in order. notes.txt gives no line.
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[0].startsWith(
        QStringLiteral("converted %1-dash \"quoted\".MP3 -> %1-dash \"quoted\".m4r (").arg(l)));
    QVERIFY(lines[1].startsWith(
        QStringLiteral("converted %1cover art.mp3 -> %1cover art.m4r (192k)").arg(l)));
    QVERIFY(lines[2].startsWith(QStringLiteral("failed %1sub/broken.mp3: ").arg(l)));
    QCOMPARE(lines[3],
             QStringLiteral("converted %1sub/Песня 歌.mp3 -> %1sub/Песня 歌.m4r (64k)").arg(l));
    QCOMPARE(lines[4], QStringLiteral("converted %1 -> %2 (96k)")
                           .arg(dir.filePath(QStringLiteral("single.mp3")),
                                dir.filePath(QStringLiteral("single.m4r"))));
    QCOMPARE(lines[5], QStringLiteral("failed %1: no such file or folder")
                           .arg(dir.filePath(QStringLiteral("missing.mp3"))));
    // Every result holds one mono AAC stream and no other stream, so the cover picture is not
    // carried over.
    for (const QString& out :
         {QStringLiteral("lib/cover art.m4r"), QStringLiteral("lib/-dash \"quoted\".m4r"),
          QStringLiteral("lib/sub/Песня 歌.m4r"), QStringLiteral("single.m4r")}) {
        const ProbeInfo p = ffprobe(dir.filePath(out));
        QVERIFY2(p.ok, qPrintable(out));
        QCOMPARE(p.audioStreams, 1);
        QCOMPARE(p.otherStreams, 0);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.channels, 1);
    }
    // Every input, failed ones included, must still hold its original bytes.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QCOMPARE(fileContents(dir.filePath(it.key())), it.value());
    }
    // The truncated file leaves no result beside it.
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("lib/sub"))),
             (QStringList{"broken.mp3", "Песня 歌.m4r", "Песня 歌.mp3"}));
}

// A folder is searched through every subfolder it can read; what the search must
// leave out is a failed line with its reason, and counts in the exit status.
void TestCli::folderSearchReportsWhatItLeavesOut() {
    QTemporaryDir dir;
    const QString lib = dir.filePath(QStringLiteral("lib"));
    QDir(dir.path()).mkpath(QStringLiteral("lib/why?"));
    // The "?" in the subfolder's name must come through unchanged into the result's path.
    QVERIFY(makeMp3(lib + QStringLiteral("/why?/a.mp3"), Mp3Kind::Mono, 0.5));
    // A FIFO named like an MP3 is reported as not a regular file rather than opened, since opening
    // it for reading would wait for a writer.
    QCOMPARE(::mkfifo(QFile::encodeName(lib + QStringLiteral("/pipe.mp3")).constData(), 0644), 0);
    const CliRun r = runCli({QStringLiteral("--bitrate"), QStringLiteral("64k"), lib});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(
        r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList{QStringLiteral("failed %1/pipe.mp3: it is not a regular file").arg(lib),
                     QStringLiteral("converted %1/why?/a.mp3 -> %1/why?/a.m4r (64k)").arg(lib)}));

    // A folder that holds nothing to convert says so, and nothing was converted.
    const QString empty = dir.filePath(QStringLiteral("empty"));
    QDir(dir.path()).mkpath(QStringLiteral("empty/sub"));
    QFile(empty + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
    const CliRun none = runCli({empty});
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(none.out, QString());
    // The notice names both the extension searched for and the folder.
    QCOMPARE(none.err,
             QStringLiteral("pelloran-convert: nothing to convert: no files ending in .mp3 in %1\n")
                 .arg(empty));
}

void TestCli::skipExistingRunsAgain() {
    // A folder run again after a song was added: the earlier result stays as it
    // was, the new song is converted, the last line counts both; a song changed
    // since its result was made is converted again, and a failure still fails.
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.mp3"));
    const QString added = dir.filePath(QStringLiteral("added.mp3"));
    QVERIFY(makeMp3(first, Mp3Kind::Cbr128, 1.0));
    // The first run leaves first.m4r; its bytes are kept to show later that a skip left them
    // untouched.
    const CliRun once = runCli({first});
    QCOMPARE(once.exitCode, 0);
    const QString firstResult = dir.filePath(QStringLiteral("first.m4r"));
    const QByteArray earlier = fileContents(firstResult);
    QVERIFY(!earlier.isEmpty());

    QVERIFY(makeMp3(added, Mp3Kind::Cbr128, 1.0));
    // A skip line names the result and why it was kept, the closing line counts both kinds, and
    // standard error stays empty.
    const CliRun again = runCli({QStringLiteral("--skip-existing"), first, added});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out,
             QStringLiteral("skipped %1: its result %2 is newer than the input\n"
                            "converted %3 -> %4 (128k)\n"
                            "1 converted, 1 skipped\n")
                 .arg(first, firstResult, added, dir.filePath(QStringLiteral("added.m4r"))));
    QCOMPARE(again.err, QString());
    QCOMPARE(fileContents(firstResult), earlier);

    // The first song is edited (newer than its result); a broken one joins.
    const timespec later[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    const timespec past[2] = {{1700000000, 0}, {1700000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(firstResult).constData(), past, 0), 0);
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(first).constData(), later, 0), 0);
    const QString broken = dir.filePath(QStringLiteral("broken.mp3"));
    QVERIFY(makeMp3(broken, Mp3Kind::Truncated, 1.0));
    // A truncated input joins the run. The lines keep the argument order, and the closing count
    // includes the failure.
    const CliRun third = runCli({QStringLiteral("--skip-existing"), first, added, broken});
    QCOMPARE(third.exitCode, 1);
    const QStringList lines = third.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith(QStringLiteral("converted ") + first), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("skipped ") + added), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("failed ") + broken), qPrintable(lines[2]));
    QCOMPARE(lines[3], QStringLiteral("1 converted, 1 skipped, 1 failed"));
    // Made again, not the result of 2023 left alone.
    QVERIFY(QFileInfo(firstResult).lastModified().toSecsSinceEpoch() > past[1].tv_sec);
}

void TestCli::namesFromTags() {
    // Results named by the songs' tags as ffmpeg wrote them: a missing tag takes the
    // input's name, and two songs of one title are told apart as two of one name are.
    QTemporaryDir dir;
    // The lambda writes a 1-s 440 Hz MP3 with ffmpeg. -map_metadata -1 drops any metadata the
    // source brings, so only the tags passed appear.
    const auto song = [&](const QString& name, const QStringList& tags) {
        QStringList args = {QStringLiteral("-v"),
                            QStringLiteral("error"),
                            QStringLiteral("-f"),
                            QStringLiteral("lavfi"),
                            QStringLiteral("-i"),
                            QStringLiteral("sine=frequency=440:duration=1"),
                            QStringLiteral("-map_metadata"),
                            QStringLiteral("-1")};
        for (const QString& tag : tags) {
            args << QStringLiteral("-metadata") << tag;
        }
        args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << dir.filePath(name);
        return runTool(QStringLiteral("ffmpeg"), args) == 0;
    };
    QVERIFY(song(QStringLiteral("tune.mp3"),
                 {QStringLiteral("title=My Tune"), QStringLiteral("artist=Ann"),
                  QStringLiteral("track=2/9")}));
    QVERIFY(song(QStringLiteral("untagged.mp3"), {}));
    QVERIFY(song(QStringLiteral("a.mp3"), {QStringLiteral("title=Same: Title")}));
    QVERIFY(song(QStringLiteral("b.mp3"), {QStringLiteral("title=Same: Title")}));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QStringList inputs = {
        dir.filePath(QStringLiteral("tune.mp3")), dir.filePath(QStringLiteral("untagged.mp3")),
        dir.filePath(QStringLiteral("a.mp3")), dir.filePath(QStringLiteral("b.mp3"))};
    // {title} takes the tag, and the untagged song falls back to its input's name, with ":" turned
    // into "_". b.mp3, whose title matches a.mp3's, fails as already taken, giving status 1.
    const CliRun titles = runCli(QStringList{QStringLiteral("--name"), QStringLiteral("{title}"),
                                             QStringLiteral("--output-folder"), out} +
                                 inputs);
    QCOMPARE(titles.exitCode, 1);
    QCOMPARE(filesIn(out), (QStringList{"My Tune.m4r", "Same_ Title.m4r", "untagged.m4r"}));
    QVERIFY(ffprobe(out + QStringLiteral("/My Tune.m4r")).ok);
    QVERIFY2(titles.out.contains(QStringLiteral("failed %1: %2/Same_ Title.m4r is already the "
                                                "output of %3")
                                     .arg(inputs[3], out, inputs[2])),
             qPrintable(titles.out));

    // The fields fill in from the tags, "2/9" giving "2", while the missing album takes the
    // input's name, "tune". The kind is added after the whole name.
    const CliRun tagged =
        runCli({QStringLiteral("--name={track} {artist} - {title} {album}"),
                QStringLiteral("--sound"), QStringLiteral("alarm"), QStringLiteral("--format"),
                QStringLiteral("ogg"), QStringLiteral("--output-folder"), out, inputs[0]});
    QCOMPARE(tagged.exitCode, 0);
    QVERIFY(QFile::exists(out + QStringLiteral("/2 Ann - My Tune tune (Alarm).ogg")));

    // An unknown field is a usage error, status 2.
    const CliRun bad = runCli({QStringLiteral("--name"), QStringLiteral("{year}"), inputs[0]});
    QCOMPARE(bad.exitCode, 2);
    QVERIFY2(bad.err.contains(QStringLiteral("--name: {year} is not a field of a name")),
             qPrintable(bad.err));
    // Every run wrote into out or wrote nothing, so the input folder still holds only the four
    // inputs.
    QCOMPARE(filesIn(dir.path()), (QStringList{"a.mp3", "b.mp3", "tune.mp3", "untagged.mp3"}));
}

void TestCli::constantRateAndCut() {
    QTemporaryDir dir;
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("long.mp3")), Mp3Kind::Cbr128, 6.0));
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    // The 6-s input is cut to 2.5 s at 64k; the duration may be off by up to 0.2 s.
    const CliRun r =
        runCli({QStringLiteral("--bitrate"), QStringLiteral("64k"), QStringLiteral("--max-seconds"),
                QStringLiteral("2.5"), QStringLiteral("--output-folder"),
                dir.filePath(QStringLiteral("out")), dir.filePath(QStringLiteral("long.mp3"))});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.endsWith(QStringLiteral("out/long.m4r (64k)\n")));
    QVERIFY(r.err.isEmpty());  // not a terminal: no progress line
    const ProbeInfo p = ffprobe(dir.filePath(QStringLiteral("out/long.m4r")));
    QVERIFY2(p.duration > 2.3 && p.duration < 2.7, qPrintable(QString::number(p.duration)));
    QCOMPARE(p.channels, 1);
}

// Results over 40 seconds are named once on standard error, with the option that
// cuts them; a run cut to 40 seconds says nothing.
void TestCli::tooLongForRingtones() {
    QTemporaryDir dir;
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("long.mp3")), Mp3Kind::Mono, 42.0));
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("long2.mp3")), Mp3Kind::Mono, 41.0));
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("short.mp3")), Mp3Kind::Mono, 1.0));
    const QStringList inputs = {dir.filePath(QStringLiteral("long.mp3")),
                                dir.filePath(QStringLiteral("long2.mp3")),
                                dir.filePath(QStringLiteral("short.mp3"))};
    // The 42-s and 41-s songs are over the limit and the 1-s song is not, so the single notice
    // counts 2 results.
    const CliRun whole = runCli(inputs);
    QCOMPARE(whole.exitCode, 0);
    QCOMPARE(whole.err, QStringLiteral("pelloran-convert: 2 results are longer than 40 seconds: an "
                                       "iPhone takes ringtones of at most 40 seconds. "
                                       "--max-seconds 40 makes them fit.\n"));
    // With --max-seconds 40 no result is over the limit, so nothing is said.
    const CliRun cut =
        runCli(QStringList{QStringLiteral("--max-seconds"), QStringLiteral("40")} + inputs);
    QCOMPARE(cut.exitCode, 0);
    QCOMPARE(cut.err, QString());

    // A section typed too long is advised what goes with --start: --length.
    const QStringList section{QStringLiteral("--start"), QStringLiteral("0"),
                              QStringLiteral("--length"), QStringLiteral("60"), inputs[0]};
    const CliRun longSection = runCli(section);
    QCOMPARE(longSection.exitCode, 0);
    QCOMPARE(longSection.err,
             QStringLiteral("pelloran-convert: 1 result is longer than 40 seconds: an iPhone "
                            "takes ringtones of at most 40 seconds. --length 40 makes it fit.\n"));
    QStringList advised = section;
    // Index 3 holds the value of --length.
    advised[3] = QStringLiteral("40");
    const CliRun followed = runCli(advised);
    QCOMPARE(followed.exitCode, 0);
    QCOMPARE(followed.err, QString());
    // The limit is an iPhone's: Android ringtones and alarms are not held to it.
    const CliRun android =
        runCli(QStringList{QStringLiteral("--format"), QStringLiteral("ogg")} + inputs);
    QCOMPARE(android.exitCode, 0);
    QCOMPARE(android.err, QString());
    const CliRun alarm =
        runCli(QStringList{QStringLiteral("--sound"), QStringLiteral("alarm")} + inputs);
    QCOMPARE(alarm.exitCode, 0);
    QCOMPARE(alarm.err, QString());
}

void TestCli::warningsAndBrokenExiftool() {
    // A file cut short while it was encoded is converted with a warning, and the exit
    // status stays 0; an ExifTool that dies is said once on standard error.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("cut short.mp3"));
    // The Overstated fixture's header gives 30.0 s while the file holds about 1 s. The script put
    // in ExifTool's place exits with 3, so the rate falls back to 128k.
    QVERIFY(makeMp3(in, Mp3Kind::Overstated, 1.0));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLORAN_EXIFTOOL"),
               writeScript(dir.path(), QStringLiteral("exiftool"), QStringLiteral("exit 3")));
    const CliRun r = runCli({in}, env);
    QCOMPARE(r.exitCode, 0);
    // The paths are regex-escaped, and "1\.\d" accepts any tenth of a second in the held length.
    QVERIFY2(
        QRegularExpression(
            QStringLiteral("^converted %1 -> %2 \\(128k; warning: the input holds 1\\.\\d s "
                           "of the 30\\.0 s its header gives\\)\n$")
                .arg(QRegularExpression::escape(in),
                     QRegularExpression::escape(dir.filePath(QStringLiteral("cut short.m4r")))))
            .match(r.out)
            .hasMatch(),
        qPrintable(r.out));
    // The warning is said on standard error too, before the run's notice.
    QVERIFY2(
        QRegularExpression(
            QStringLiteral("^pelloran-convert: warning: %1: the input holds 1\\.\\d s of the "
                           "30\\.0 s its header gives\n"
                           "pelloran-convert: 1 file was given 128k, as its own bit rate "
                           "could not be read: ExifTool ended unexpectedly \\(exit code 3\\)\n$")
                .arg(QRegularExpression::escape(in)))
            .match(r.err)
            .hasMatch(),
        qPrintable(r.err));
}

void TestCli::outputFolderMustExist() {
    QTemporaryDir dir;
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("a.mp3")), Mp3Kind::Mono, 0.5));
    // A folder whose parent is missing too, and a file at the folder's name, stop the
    // run before anything is made.
    for (const QString& nowhere :
         {dir.filePath(QStringLiteral("nowhere/deeper")), dir.filePath(QStringLiteral("a.mp3"))}) {
        const CliRun r = runCli(
            {QStringLiteral("--output-folder"), nowhere, dir.filePath(QStringLiteral("a.mp3"))});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err,
                 QStringLiteral("pelloran-convert: the output folder %1 does not exist. Please "
                                "select another folder.\n")
                     .arg(nowhere));
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("a.mp3")});
    }
    // What the message quotes is escaped as the result lines are.
    const CliRun hostile = runCli({QStringLiteral("--output-folder"),
                                   dir.filePath(QStringLiteral("no/x\x1b]0;t\x07\u202e")),
                                   dir.filePath(QStringLiteral("a.mp3"))});
    QCOMPARE(hostile.exitCode, 2);
    QCOMPARE(hostile.err,
             QStringLiteral("pelloran-convert: the output folder %1/no/x\\x1b]0;t\\x07\\u202e does "
                            "not exist. Please select another folder.\n")
                 .arg(dir.path()));

    // A missing folder whose parent is there is made, and says so: the README's
    // recipe works on a new account.
    const QString fresh = dir.filePath(QStringLiteral("Ringtones"));
    // The trailing slash is kept in the message, and the new folder holds only the result.
    const CliRun made = runCli({QStringLiteral("--output-folder"), fresh + QLatin1Char('/'),
                                dir.filePath(QStringLiteral("a.mp3"))});
    QCOMPARE(made.exitCode, 0);
    QVERIFY2(made.err.startsWith(
                 QStringLiteral("pelloran-convert: made the output folder %1/\n").arg(fresh)),
             qPrintable(made.err));
    QCOMPARE(filesIn(fresh), QStringList{QStringLiteral("a.m4r")});
    QVERIFY(QDir(fresh).removeRecursively());

    // "." in a working folder that was deleted names no folder: nothing is written,
    // least of all into the root folder.
    const QString name = QStringLiteral("pelloran-test-%1").arg(::getpid());
    const QString input = dir.filePath(name + QStringLiteral(".mp3"));
    QVERIFY(QFile::rename(dir.filePath(QStringLiteral("a.mp3")), input));
    QDir(dir.path()).mkdir(QStringLiteral("gone"));
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    // The shell enters the folder, removes it, then execs the program there, so "." names a
    // working folder that no longer exists. "sh" fills $0, and the three paths fill $1 to $3.
    p.start(QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("cd \"$1\" && rmdir \"$1\" && exec \"$2\" --output-folder . \"$3\""),
             QStringLiteral("sh"), dir.filePath(QStringLiteral("gone")),
             QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"), input});
    QVERIFY(p.waitForFinished(60000));
    // Status 1: the file fails with a reason, rather than the run stopping with a usage error.
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
             QStringLiteral("failed %1: its output path cannot be formed: the working folder no "
                            "longer exists\n")
                 .arg(input));
    QVERIFY(!QFile::exists(QLatin1Char('/') + name + QStringLiteral(".m4r")));
    QCOMPARE(filesIn(dir.path()), QStringList{name + QStringLiteral(".mp3")});
}

void TestCli::sameOutputTwice() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("x"));
    QDir(dir.path()).mkpath(QStringLiteral("y"));
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("x/song.mp3")), Mp3Kind::Mono, 0.5));
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("y/song.mp3")), Mp3Kind::Cbr128, 0.5));
    // Two inputs named song.mp3 in different folders map to one result in out. The first converts,
    // and the second fails naming the clash.
    const CliRun r = runCli({QStringLiteral("--output-folder"), dir.filePath(QStringLiteral("out")),
                             dir.filePath(QStringLiteral("x/song.mp3")),
                             dir.filePath(QStringLiteral("y/song.mp3"))});
    QCOMPARE(r.exitCode, 1);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("converted ")));
    QVERIFY2(lines[1].startsWith(
                 QStringLiteral("failed %1: ").arg(dir.filePath(QStringLiteral("y/song.mp3")))) &&
                 lines[1].contains(QStringLiteral("already the output of")),
             qPrintable(lines[1]));
    QCOMPARE(ffprobe(dir.filePath(QStringLiteral("out/song.m4r"))).channels, 1);
}

void TestCli::neverReplacesInput() {
    // EnvironmentGuard restores the working folder that QDir::setCurrent changes below.
    const EnvironmentGuard environment;  // the working folder comes back
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("tone.m4r")));
    f.open(QIODevice::WriteOnly);
    f.write("mine");
    f.close();
    // An .m4r input's result would have the input's own name, so it is refused and its bytes stay
    // "mine".
    const CliRun r = runCli({dir.filePath(QStringLiteral("tone.m4r"))});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.contains(QStringLiteral("the output would replace the input file")));
    QCOMPARE(fileContents(dir.filePath(QStringLiteral("tone.m4r"))), QByteArray("mine"));

    // The second input, named through a link to its folder, is still the first one's
    // output: neither is converted, and it stays as it was.
    QDir(dir.path()).mkdir(QStringLiteral("d"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("d")), dir.filePath(QStringLiteral("l"))));
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("d/song.mp3")), Mp3Kind::Mono, 0.5));
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("other.mp3")), Mp3Kind::Cbr128, 0.5));
    QVERIFY(QFile::rename(dir.filePath(QStringLiteral("other.mp3")),
                          dir.filePath(QStringLiteral("d/song.m4r"))));
    const QByteArray other = fileContents(dir.filePath(QStringLiteral("d/song.m4r")));
    QDir::setCurrent(dir.path());
    // l is a link to d, so l/song.m4r is the same file as d/song.mp3's output. The messages quote
    // each input as given, but the clashing output by its full path.
    const CliRun linked = runCli({QStringLiteral("d/song.mp3"), QStringLiteral("l/song.m4r")});
    QCOMPARE(linked.exitCode, 1);
    QCOMPARE(linked.out,
             QStringLiteral("failed d/song.mp3: its output %1 is an input of this run\n"
                            "failed l/song.m4r: the output would replace the input file\n")
                 .arg(dir.filePath(QStringLiteral("d/song.m4r"))));
    QCOMPARE(fileContents(dir.filePath(QStringLiteral("d/song.m4r"))), other);
}

void TestCli::missingTool() {
    QTemporaryDir dir;
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("a.mp3")), Mp3Kind::Mono, 0.5));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PELLORAN_FFMPEG points at a file that does not exist. The run gives status 2, a message
    // naming the variable, and no file written.
    env.insert(QStringLiteral("PELLORAN_FFMPEG"), dir.filePath(QStringLiteral("no-ffmpeg")));
    const CliRun r = runCli({dir.filePath(QStringLiteral("a.mp3"))}, env);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("PELLORAN_FFMPEG is set to")), qPrintable(r.err));
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("a.mp3")});
}

void TestCli::interrupted_data() {
    // The row tags are also the words the usage text gives beside each status, so renaming a tag
    // breaks the check against cliUsage.
    QTest::addColumn<int>("signal");
    QTest::newRow("interrupted") << SIGINT;
    QTest::newRow("terminated") << SIGTERM;
    QTest::newRow("hung up") << SIGHUP;
}

void TestCli::interrupted() {
    // A signal stops the encoders at once, removes their partial files and the
    // tool folder, and ends with 128 + the signal.
    QFETCH(int, signal);
    QTemporaryDir dir;
    QTemporaryDir tmp;
    QTemporaryDir tools;
    // standInEncoder puts an encoder script in tools, and PELLORAN_FFMPEG then points the program
    // at it.
    standInEncoder(tools.path(), 30);
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
        QFile(dir.filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLORAN_FFMPEG"), tools.filePath(QStringLiteral("ffmpeg")));
    // TMPDIR points at a fresh folder, so any tool folder the program leaves behind would show up
    // there.
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    QElapsedTimer t;
    t.start();
    // Two jobs run, and the signal is sent 1.5 s after the start.
    const CliRun r = runCli({QStringLiteral("--jobs"), QStringLiteral("2"),
                             QStringLiteral("--bitrate"), QStringLiteral("128k"), dir.path()},
                            env, 1500, signal);
    QCOMPARE(r.exitCode, 128 + signal);
    // --help gives the same status for the signal.
    const QString statuses = cliUsage().mid(cliUsage().indexOf(QStringLiteral("Exit status:")));
    QVERIFY2(
        statuses.contains(QStringLiteral("%1 %2").arg(128 + signal).arg(QTest::currentDataTag())),
        qPrintable(statuses));
    // Stopping must take well under the 20 s bound.
    QVERIFY(t.elapsed() < 20000);
    QCOMPARE(filesIn(dir.path()), (QStringList{"a.mp3", "b.mp3", "c.mp3", "d.mp3"}));
    QVERIFY(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(!standInEncoderRunning(tools.path()));
}

// A signal during the search of a big tree ends it at once (before, it was acted on
// only when the whole search was done).
void TestCli::interruptedDuringSearch_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << SIGINT;
    QTest::newRow("terminated") << SIGTERM;
}

void TestCli::interruptedDuringSearch() {
    QFETCH(int, signal);
    // A tree of 2,000 songs named 200 times: a search of 400,000 files that takes
    // seconds.
    QTemporaryDir tree;
    // 20 folders of 100 empty files each.
    for (int i = 0; i < 20; ++i) {
        const QByteArray folder = QFile::encodeName(tree.path()) + "/f" + QByteArray::number(i);
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        for (int j = 0; j < 100; ++j) {
            const QByteArray file = folder + "/s" + QByteArray::number(j) + ".mp3";
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
    }
    QStringList args{QStringLiteral("--bitrate"), QStringLiteral("128k")};
    // Giving the same tree 200 times makes 400,000 files to search.
    for (int i = 0; i < 200; ++i) {
        args << tree.path();
    }
    QTemporaryDir tools;
    standInEncoder(tools.path(), 30);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLORAN_FFMPEG"), tools.filePath(QStringLiteral("ffmpeg")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"), args);
    QVERIFY(p.waitForStarted());
    // The program catches the signal (its handler is set up just before the search,
    // which takes seconds): before that, the signal would end it as the default does.
    const QString status = QStringLiteral("/proc/%1/status").arg(p.processId());
    // SigCgt in /proc/<pid>/status is a hex mask of caught signals, with bit n-1 for signal n;
    // SIGTERM, 15, is bit 14.
    const auto catches = [&] {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("SigCgt:")) {
                bool ok = false;
                const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
                return ok && (mask >> (signal - 1) & 1) != 0;
            }
        }
        return false;
    };
    // Polls for up to 20 s until the handler is installed, so the signal lands while the search is
    // running.
    QTRY_VERIFY_WITH_TIMEOUT(catches(), 20000);
    QElapsedTimer clock;
    clock.start();
    signalProcess(p, signal);
    QVERIFY(p.waitForFinished(20000));
    const qint64 took = clock.elapsed();
    QCOMPARE(p.exitCode(), 128 + signal);
    // The program must stop within 500 ms of the signal and must not have printed any result line.
    QVERIFY2(took < 500, qPrintable(QString::number(took)));
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QVERIFY(!standInEncoderRunning(tools.path()));
}

void TestCli::resultsThatCannotBeWritten() {
    // A reader that goes away (`| head -1`) ends the run as SIGPIPE would; a full
    // disk under standard output ends it with a failure status and a reason.
    QTemporaryDir dir;
    QTemporaryDir tools;
    standInEncoder(tools.path(), 0.2);
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) {
        QFile(dir.filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLORAN_FFMPEG"), tools.filePath(QStringLiteral("ffmpeg")));
    const QString program = QCoreApplication::applicationDirPath() + "/pelloran-convert";
    const QStringList args{"--jobs", "1", "--bitrate", "128k", dir.path()};

    QProcess convert;
    QProcess head;
    convert.setProcessEnvironment(env);
    convert.setStandardInputFile(QProcess::nullDevice());
    // convert's output is piped into head, which is started first and exits after one line.
    // convert's next write then fails as with SIGPIPE, and its status must be 128 plus SIGPIPE.
    convert.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("1")});
    convert.start(program, args);
    QVERIFY(convert.waitForFinished(60000));
    QVERIFY(head.state() == QProcess::NotRunning || head.waitForFinished(10000));
    QCOMPARE(convert.exitCode(), 128 + SIGPIPE);
    QVERIFY(QString::fromUtf8(head.readAllStandardOutput()).startsWith("converted "));
    QVERIFY(!standInEncoderRunning(tools.path()));
    // No file whose name starts with a dot may be left in the input folder.
    for (const QString& name : filesIn(dir.path())) {
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    }

    QProcess full;
    full.setProcessEnvironment(env);
    full.setStandardInputFile(QProcess::nullDevice());
    // /dev/full refuses every write with "No space left on device", so the run must end with
    // status 1 and that reason on standard error.
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(program, args);
    QVERIFY(full.waitForFinished(60000));
    QCOMPARE(full.exitCode(), 1);
    QVERIFY(QString::fromUtf8(full.readAllStandardError()).contains("No space left on device"));
}

void TestCli::oneLinePerFile() {
    // Control characters in a name are escaped in its line; a name that is not valid
    // UTF-8 fails with its reason, and the other files still convert.
    QTemporaryDir dir;
    QVERIFY(makeMp3(dir.filePath(QStringLiteral("new\nline.mp3")), Mp3Kind::Mono, 0.5));
    // The name ends in a lone 0xE9 byte, which is not valid UTF-8.
    const QByteArray bad = QFile::encodeName(dir.path()) + "/caf\xe9.mp3";
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("new\nline.mp3")),
                        dir.filePath(QStringLiteral("copy.mp3"))));
    QVERIFY(::rename(QFile::encodeName(dir.filePath(QStringLiteral("copy.mp3"))).constData(),
                     bad.constData()) == 0);

    // The raw name reaches the program only through exec itself.
    const QByteArray program =
        QFile::encodeName(QCoreApplication::applicationDirPath() + "/pelloran-convert");
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("out.txt")));
    const QByteArray good = QFile::encodeName(dir.filePath(QStringLiteral("new\nline.mp3")));
    // The child sends standard output to out.txt and execs the program with the raw byte names;
    // _exit(127) runs only if exec fails.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        const char* argv[] = {program.constData(), bad.constData(), good.constData(), nullptr};
        ::execv(program.constData(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    // Status 1 comes from the invalid name, while the other file still converts.
    QCOMPARE(WEXITSTATUS(status), 1);
    const QStringList lines = QString::fromUtf8(fileContents(QFile::decodeName(out)))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The invalid name itself is not shown; the line names the folder it is in.
    QVERIFY2(lines[0].startsWith(QStringLiteral("failed ")) &&
                 lines[0].endsWith(
                     QStringLiteral(": the name is not valid UTF-8 and cannot be handled (in %1)")
                         .arg(dir.path())),
             qPrintable(lines[0]));
    // The newline in the name is shown as "\n" in both paths, and 64k is the mono fixture's own
    // rate.
    QCOMPARE(lines[1], QStringLiteral("converted %1 -> %2 (64k)")
                           .arg(dir.filePath(QStringLiteral("new\\nline.mp3")),
                                dir.filePath(QStringLiteral("new\\nline.m4r"))));
    ::unlink(bad.constData());
}

void TestCli::escaping_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Песня 歌 é.mp3") << QStringLiteral("Песня 歌 é.mp3");
    QTest::newRow("line breaks") << QStringLiteral("a\nb\rc\td") << QStringLiteral("a\\nb\\rc\\td");
    QTest::newRow("terminal title")
        << QStringLiteral("/x\x1b]0;t\x07") << QStringLiteral("/x\\x1b]0;t\\x07");
    QTest::newRow("C1 control") << QStringLiteral("a\u009bb") << QStringLiteral("a\\x9bb");
    QTest::newRow("right-to-left override")
        << QStringLiteral("song\u202egpj.mp3") << QStringLiteral("song\\u202egpj.mp3");
    QTest::newRow("marks and isolates") << QStringLiteral("\u200e\u200f\u061c\u2066\u2069")
                                        << QStringLiteral("\\u200e\\u200f\\u061c\\u2066\\u2069");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
}

void TestCli::escaping() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(escapeControlCharacters(text), shown);
}

// The same characters in a JSON string (of --analyse): as \uHHHH, JSON having no \x,
// and read back by a JSON reader as the text they came from.
void TestCli::jsonStrings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");
    QTest::newRow("plain") << QStringLiteral("Песня 歌 é.mp3")
                           << QStringLiteral("\"Песня 歌 é.mp3\"");
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("a \"b\" \\c") << QStringLiteral("\"a \\\"b\\\" \\\\c\"");
    QTest::newRow("line breaks") << QStringLiteral("a\nb\rc\td")
                                 << QStringLiteral("\"a\\nb\\rc\\td\"");
    // DEL, 0x7f, is escaped as well.
    QTest::newRow("terminal title") << QStringLiteral("/x\x1b]0;t\x07\x7f")
                                    << QStringLiteral("\"/x\\u001b]0;t\\u0007\\u007f\"");
    QTest::newRow("C1 control") << QStringLiteral("a\u009bb") << QStringLiteral("\"a\\u009bb\"");
    QTest::newRow("right-to-left override")
        << QStringLiteral("song\u202egpj.mp3") << QStringLiteral("\"song\\u202egpj.mp3\"");
    QTest::newRow("marks, isolates and line separators")
        << QStringLiteral("\u200e\u061c\u2069\u2028\u2029")
        << QStringLiteral("\"\\u200e\\u061c\\u2069\\u2028\\u2029\"");
}

void TestCli::jsonStrings() {
    QFETCH(QString, text);
    QFETCH(QString, json);
    const QByteArray written = jsonString(text);
    QCOMPARE(QString::fromUtf8(written), json);
    // Wrapping the string in brackets makes a JSON array that QJsonDocument::fromJson reads; its
    // first element must equal the original text.
    QCOMPARE(QJsonDocument::fromJson("[" + written + "]").array().first().toString(), text);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
