// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/leftovers.h"
#include "convert/results/lengthverdict.h"
#include "convert/results/paths.h"
#include "convert/run/batch.h"
#include "convert/run/encodeargs.h"
#include "convert/run/encodeoutcome.h"
#include "convert/tools/ffmpegerrors.h"
#include "convert/tools/toolsession.h"
#include "enginerun.h"
#include "environment.h"
#include "faketools.h"
#include "mp3fixtures.h"
#include "scopedenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// QVERIFY returns only from this helper. A failed open marks the test failed, but the calling test
// function goes on.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds a finished run as if the encoder had started, exited with the given code and written the
// given standard error. This lets finishOutput be tested without running any process.
RunResult exitedWith(int code, const QByteArray& errorOutput) {
    RunResult run;
    run.started = true;
    run.exitCode = code;
    run.errorOutput = errorOutput;
    return run;
}

// ffmpeg 5.1's own words for failures that a test cannot bring about as root or
// without a full disk; recorded from real runs (banner and configuration left out).
const QByteArray kUnreadableInput = "file:/music/song.mp3: Permission denied\n";
// The input was read, and the failure comes later, on the temporary file beside it. The reason
// must name the result, not the input.
const QByteArray kUnwritableOutput =
    "Input #0, mp3, from 'file:/music/song.mp3':\n"
    "  Duration: 00:00:03.03, start: 0.025057, bitrate: 129 kb/s\n"
    "  Stream #0:0: Audio: mp3, 44100 Hz, mono, fltp, 128 kb/s\n"
    "file:/music/.pelloran-4242-Ab12Cd.tmp: Permission denied\n";
// Progress lines end in carriage returns, the error is repeated, and statistics and "Conversion
// failed!" follow the real cause.
const QByteArray kFullWhileWriting =
    "Input #0, mp3, from 'file:/music/song.mp3':\n"
    "  Duration: 00:00:30.04, start: 0.025057, bitrate: 128 kb/s\n"
    "size=       0kB time=00:00:00.00 bitrate=N/A speed=N/A    \r"
    "av_interleaved_write_frame(): No space left on device\n"
    "    Last message repeated 2 times\n"
    "Error writing trailer of file:/music/.pelloran-4242-Ab12Cd.tmp: No space left on device\n"
    "size=       0kB time=00:00:16.53 bitrate=   0.0kbits/s speed= 117x    \n"
    "video:0kB audio:257kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: "
    "unknown\n"
    "Error closing file file:/music/.pelloran-4242-Ab12Cd.tmp: No space left on device\n"
    "[aac @ 0x55ebab177e80] Qavg: 3049.544\n"
    "Conversion failed!\n";
// The input opens, but with no audio stream the output gets no stream at all.
const QByteArray kVideoOnly =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:/music/clip.mp4':\n"
    "  Duration: 00:00:01.00, start: 0.000000, bitrate: 70 kb/s\n"
    "Output #0, mp4, to 'file:/music/.pelloran-4242-Ab12Cd.tmp':\n"
    "Output file #0 does not contain any stream\n";
// Holds no failure line. Its Duration 00:03:25.51 is read as 3 × 60 + 25.51 = 205.51 s in
// encoderReport.
const QByteArray kGoodRun =
    "Input #0, mp3, from 'file:/music/song.mp3':\n"
    "  Duration: 00:03:25.51, start: 0.025057, bitrate: 128 kb/s\n"
    "size=     256kB time=00:03:25.48 bitrate=  69.9kbits/s speed= 129x    \n"
    "video:0kB audio:468kB subtitle:0kB other streams:0kB global headers:0kB muxing "
    "overhead: 0.8%\n"
    "[aac @ 0x55b08f2bae80] Qavg: 3180.441\n";

}  // namespace

class TestEncoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arguments();
    void pathsNeverOptions_data();
    void pathsNeverOptions();
    void refusedTargets_data();
    void refusedTargets();
    void failedEncodeKeepsEarlierResult();
    void resultMode_data();
    void resultMode();
    void faultyEncoders_data();
    void faultyEncoders();
    void convertRealFiles_data();
    void convertRealFiles();
    void cutLength();
    void brokenInputs_data();
    void brokenInputs();
    void errorLine_data();
    void errorLine();
    void failureReason_data();
    void failureReason();
    void encoderReport_data();
    void encoderReport();
    void length_data();
    void length();
    void sectionArgs_data();
    void sectionArgs();
    void previewArgs_data();
    void previewArgs();
    void sections_data();
    void sections();
    void progressReport_data();
    void progressReport();
    void outputFolderChanges_data();
    void outputFolderChanges();
    void encoderCannotStart();

private:
    // Shared by every convertRealFiles row. Each row writes under its own name, and the folder
    // lasts as long as the test object.
    QTemporaryDir dir_;
};

// The whole argument list for a plain conversion, in order. The input and output go through the
// file: prefix, and -y comes just before the output.
void TestEncoder::arguments() {
    const QStringList tags{"-map_metadata", "0", "-map_metadata:g", "0:s:a:0"};
    QCOMPARE(encoderArguments(QStringLiteral("/music/song.mp3"), QStringLiteral("/out/song.m4r"),
                              QStringLiteral("128k"), QStringLiteral("aac")),
             (QStringList{"-nostdin", "-progress", "pipe:1", "-i", "file:/music/song.mp3", "-vn",
                          "-ac", "1", "-ab", "128k", "-f", "ipod", "-acodec", "aac"} +
              tags + QStringList{"-y", "file:/out/song.m4r"}));
    // A seek goes before the input, the rest before the output; a section loses the
    // song's gain tags.
    const QStringList args = encoderArguments(
        QStringLiteral("/m/a.mp3"), QStringLiteral("/o/a.m4r"), QStringLiteral("64k"),
        QStringLiteral("aac"), {"-t", "40.000"}, {"-ss", "30.000"});
    // The first 16 entries: -ss lands before -i, so the seek applies to the input.
    QCOMPARE(args.mid(0, 16),
             (QStringList{"-nostdin", "-progress", "pipe:1", "-ss", "30.000", "-i", "file:/m/a.mp3",
                          "-vn", "-ac", "1", "-ab", "64k", "-f", "ipod", "-acodec", "aac"}));
    // The same tag mapping as a whole-song encode follows the audio options.
    QCOMPARE(args.mid(16, 4), tags);
    // The gain tags are assigned with nothing after '='. The test checks only that they are
    // present, not where.
    QVERIFY(args.contains(QStringLiteral("REPLAYGAIN_TRACK_GAIN=")));
    QVERIFY(args.contains(QStringLiteral("R128_TRACK_GAIN=")));
    // The length limit comes after everything else, just before -y and the output.
    QCOMPARE(args.mid(args.size() - 4), (QStringList{"-t", "40.000", "-y", "file:/o/a.m4r"}));
}

// Each name could be read as an option, a protocol, or several words if passed as it stands.
void TestEncoder::pathsNeverOptions_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("leading dash") << "-y.mp3";
    QTest::newRow("colon") << "http:evil.mp3";
    QTest::newRow("space and quotes") << "my \"best\" 'song'.mp3";
    QTest::newRow("newline") << "two\nlines.mp3";
    QTest::newRow("non-latin") << "Песня 歌.mp3";
}

void TestEncoder::pathsNeverOptions() {
    QFETCH(QString, path);
    // A relative name is made absolute. previewArgs shows "-i.mp3" becoming "file:" plus the
    // current folder plus "/-i.mp3". The name itself comes through unchanged at the end.
    const QString arg = encoderPathArgument(path);
    QVERIFY(arg.startsWith(QStringLiteral("file:/")));
    QVERIFY(arg.endsWith(QLatin1Char('/') + path));
}

// The input name, what to make of it, the requested output (empty: none) and a part of the
// expected refusal.
void TestEncoder::refusedTargets_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("kind");  // what the input is: file, none, fifo, folder, zero
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("reason");
    QTest::newRow("same path") << "song.m4r"
                               << "file"
                               << "song.m4r" << kReplacesInput;
    // "./sub/../song.m4r" names the same file as the input. The "sub" folder made below is needed
    // for the path to resolve.
    QTest::newRow("same file other spelling") << "song.m4r"
                                              << "file"
                                              << "./sub/../song.m4r" << kReplacesInput;
    // An empty output is passed as a null string, standing for no place to save.
    QTest::newRow("no save option") << "song.mp3"
                                    << "file"
                                    << "" << kNoSaveOption;
    QTest::newRow("missing folder") << "song.mp3"
                                    << "file"
                                    << "nowhere/song.m4r"
                                    << "the folder";
    QTest::newRow("missing input") << "gone.mp3"
                                   << "none"
                                   << "song.m4r"
                                   << "the file does not exist";
    QTest::newRow("named pipe") << "pipe.mp3"
                                << "fifo"
                                << "song.m4r"
                                << "it is a named pipe (FIFO), not a file";
    QTest::newRow("folder") << "album.mp3"
                            << "folder"
                            << "song.m4r"
                            << "it is a folder, not a file";
    // A link that resolves to a character device is refused, as opposed to one that resolves to a
    // file.
    QTest::newRow("link to /dev/zero") << "zero.mp3"
                                       << "zero"
                                       << "song.m4r"
                                       << "it is a link to a device, not to a file";
}

// Every refusal must leave the folder exactly as it was. No temporary file is made and the earlier
// result keeps its bytes.
void TestEncoder::refusedTargets() {
    QFETCH(QString, input);
    QFETCH(QString, kind);
    QFETCH(QString, output);
    QFETCH(QString, reason);
    QTemporaryDir d;
    // Makes "./sub/../song.m4r" resolvable, so that row tests another spelling of the same path.
    QDir(d.path()).mkdir(QStringLiteral("sub"));
    // An earlier result exists in every row. The last check proves it was not touched.
    write(d.filePath(QStringLiteral("song.m4r")), "earlier result");
    const QString in = d.filePath(input);
    // For "file", the input may already exist (the same-path rows use song.m4r itself), and then
    // it is not overwritten.
    if (kind == QLatin1String("file") && !QFile::exists(in)) {
        write(in, "input");
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(in).constData(), 0644), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(d.path()).mkdir(input));
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), in));
    }
    // Hidden and system entries are included, so a leftover dot-named temporary file would show
    // up.
    const QStringList before = QDir(d.path()).entryList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot);
    const QString out = output.isEmpty() ? QString() : d.filePath(output);
    OutputTarget t = prepareOutput(in, out);
    QVERIFY(!t.ok());
    QVERIFY2(t.failure.contains(reason), qPrintable(t.failure));
    QVERIFY(t.tempPath.isEmpty());
    QCOMPARE(QDir(d.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot),
             before);
    QCOMPARE(fileContents(d.filePath(QStringLiteral("song.m4r"))), QByteArray("earlier result"));
}

// A failed encode, or an exit 0 with nothing written, must leave the earlier result in place and
// remove the temporary file.
void TestEncoder::failedEncodeKeepsEarlierResult() {
    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("song.mp3"));
    write(in, "input");
    const QString out = d.filePath(QStringLiteral("song.m4r"));
    write(out, "earlier result");
    OutputTarget t = prepareOutput(in, out);
    QVERIFY(t.ok());
    // A short name of this program's, with its process id: ready for any result name.
    const QString tempName = QFileInfo(t.tempPath).fileName();
    // The temporary file sits in the result's own folder.
    QCOMPARE(QFileInfo(t.tempPath).absolutePath(), QFileInfo(out).absolutePath());
    // The owning process id can be read back from the name alone.
    QCOMPARE(temporaryResultOwner(tempName), qint64(::getpid()));
    // The name does not grow with the result's name, so even a 255-byte result name (see
    // convertRealFiles) leaves room for it.
    QVERIFY(tempName.size() < 40);
    // The reason is built from ffmpeg's last line. The "file:/x/song.mp3: " prefix is cut, and the
    // error is put in brackets after a plain-words cause.
    QCOMPARE(finishOutput(t,
                          exitedWith(1,
                                     "file:/x/song.mp3: Invalid data found when "
                                     "processing input\n"),
                          {})
                 .reason,
             QStringLiteral("not an audio file ffmpeg can read (Invalid data found when "
                            "processing input)"));
    // The failed run did not replace the earlier result, and no temporary file is left beside it.
    QCOMPARE(fileContents(out), QByteArray("earlier result"));
    QCOMPARE(filesIn(d.path()), (QStringList{"song.m4r", "song.mp3"}));

    // Exit 0 without any audio written is no success either.
    OutputTarget empty = prepareOutput(in, out);
    // Exit 0 with empty standard error and an empty temporary file still fails.
    QCOMPARE(finishOutput(empty, exitedWith(0, {}), {}).reason,
             QStringLiteral("the encoder wrote no audio"));
    QCOMPARE(fileContents(out), QByteArray("earlier result"));
    QCOMPARE(filesIn(d.path()), (QStringList{"song.m4r", "song.mp3"}));
}

// The expected mode is 0666 with the mask's bits cleared: 022 gives 0644, 077 gives 0600 and 027
// gives 0640.
void TestEncoder::resultMode_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("077") << 077 << 0600;
    QTest::newRow("027") << 027 << 0640;
}

namespace {

// Runs `work` in a child process that is killed (SIGSYS) if it calls umask(), and
// returns the child's wait status.
int runWithoutUmask(const std::function<bool()>& work) {
    // The filter is installed only in the child, so the test process itself can still call
    // umask().
    const pid_t child = ::fork();
    if (child == 0) {
        // Loads the system call number. On umask the jump falls through to the kill; any other
        // call skips one instruction to the allow.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_umask, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        // The program length is the number of instructions in the filter.
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        // no_new_privs must be set before an unprivileged process can install a filter. Exit code
        // 3 keeps a setup failure apart from work's 0 or 1.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            ::_exit(3);
        }
        ::_exit(work() ? 0 : 1);
    }
    // The status stays -1 if waitpid fails.
    int status = -1;
    ::waitpid(child, &status, 0);
    return status;
}

}  // namespace

void TestEncoder::resultMode() {
    // A result gets the mode of a fresh file under the process's mask, and the mask
    // is never changed on the way (umask() can only be read by changing it): threads
    // creating files meanwhile (the analysis cache) would get the changed one.
    QFETCH(int, mask);
    QFETCH(int, mode);
    // Sets the row's mask in the test process. The forked child inherits it, and the scope guard
    // restores the old mask even when a check returns early.
    const mode_t before = ::umask(mode_t(mask));
    const auto restore = qScopeGuard([before] { ::umask(before); });
    // A small valid result, written into the temporary file in place of an encoder's output.
    const QByteArray tiny = tinyM4r();
    QVERIFY(!tiny.isEmpty());
    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("song.mp3"));
    write(in, "input");
    const QString out = d.filePath(QStringLiteral("song.m4r"));
    // Runs the whole prepare, write and finish in the child. A umask() call anywhere on that path
    // kills it with SIGSYS.
    const int status = runWithoutUmask([&] {
        OutputTarget t = prepareOutput(in, out);
        QFile temp(t.tempPath);
        if (!t.ok() || !temp.open(QIODevice::WriteOnly) || temp.write(tiny) != tiny.size()) {
            return false;
        }
        temp.close();
        EncoderProgress progress;
        // 100000 µs is 0.1 s, the length of the tiny result, and progress=end marks the report
        // complete.
        readEncoderProgress(progress, "out_time_us=100000\nprogress=end\n");
        return finishOutput(t, exitedWith(0, {}), progress).converted();
    });
    // A signal means the filter fired, so something on the path called umask().
    QVERIFY2(!WIFSIGNALED(status), "the file mode mask was changed");
    QCOMPARE(WEXITSTATUS(status), 0);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(out).constData(), &st), 0);
    // Only the permission bits are compared. Type bits and anything above 0777 are masked off.
    QCOMPARE(int(st.st_mode & 0777), mode);
}

void TestEncoder::faultyEncoders_data() {
    // Stand-in encoders, each run by the engine in place of ffmpeg on a real input
    // whose earlier result exists: $out is the temporary file, $tiny a good
    // 0.1-second result, and the files beside $tiny hold what a test prepared.
    QTest::addColumn<QString>("body");
    // mid(9) strips "warning: ", which is nine characters, before the warning is compared.
    QTest::addColumn<QString>("reason");  // empty: the result is accepted; "warning: " and
                                          // its warning: accepted with that warning
    const QString fullDisk = QStringLiteral("cat \"$(dirname \"$tiny\")/full.txt\" >&2\n");
    // Far more than the 64 KiB of standard error that is kept of a run.
    const QString chatter = QStringLiteral(
        "i=0; while [ $i -lt 20000 ]; do echo \"frame $i: some warning or other\" >&2; "
        "i=$((i+1)); done\n");
    // Writes a Duration line of 30.04 s to standard error, so the 0.1-second result looks short
    // next to the header.
    const QString longInput =
        QStringLiteral("echo '  Duration: 00:00:30.04, start: 0.025057, bitrate: 128 kb/s' >&2\n");
    QTest::newRow("good result") << "cp \"$tiny\" \"$out\""
                                 << "";
    QTest::newRow("empty result, exit 0") << ": > \"$out\""
                                          << "the encoder wrote no audio";
    QTest::newRow("garbage, exit 0") << "printf 'Qavg: nan' > \"$out\""
                                     << "the encoder's result is not an MP4 file";
    QTest::newRow("cut short, exit 0") << "head -c 100 \"$tiny\" > \"$out\""
                                       << "the encoder's result is cut short";
    // The offset is four bytes before the last "moov", where that box's size field starts. Cutting
    // there keeps everything but the index box.
    QTest::newRow("no index, exit 0") << "head -c \"$(cat \"$(dirname \"$tiny\")/index.txt\")\" "
                                         "\"$tiny\" > \"$out\""
                                      << "the encoder's result has no index";
    // The file is cut short and exit is 0, yet the disk-full lines on standard error decide the
    // reason.
    QTest::newRow("disk full at the trailer, exit 0")
        << fullDisk + "head -c 100 \"$tiny\" > \"$out\"; exit 0"
        << "the disk is full (No space left on device)";
    // A complete-looking file does not outweigh a disk-full report.
    QTest::newRow("disk full at the trailer, file looks fine")
        << fullDisk + "cp \"$tiny\" \"$out\"; exit 0"
        << "the disk is full (No space left on device)";
    QTest::newRow("disk full, exit 1") << fullDisk + "exit 1"
                                       << "the disk is full (No space left on device)";
    // The result must hold what the encoder read; that the input held less than its
    // header said is worth a warning, no more.
    QTest::newRow("much shorter than what the encoder read")
        << longInput + "read_us=30040000; cp \"$tiny\" \"$out\""
        << "the result is 0.1 s long but the encoder read 30.0 s";
    QTest::newRow("input holds less than its header gives")
        << longInput + "cp \"$tiny\" \"$out\""
        << "warning: the input holds 0.1 s of the 30.0 s its header gives";
    // With the EXIT trap cleared, the run ends without the report the other rows get.
    QTest::newRow("no progress report") << "cp \"$tiny\" \"$out\"; trap - EXIT"
                                        << "the encoder did not report how much audio it read";
    // An out_time_us line without progress=end does not count as a finished report.
    QTest::newRow("progress report without its end")
        << "cp \"$tiny\" \"$out\"; trap - EXIT; echo out_time_us=100000"
        << "the encoder did not report how much audio it read";
    // ffmpeg names the input's length first and why it failed last: a chatty run
    // in between pushes neither out.
    QTest::newRow("chatty, disk full at the end") << chatter + fullDisk + "cp \"$tiny\" \"$out\""
                                                  << "the disk is full (No space left on device)";
    QTest::newRow("chatty, input holds less than its header gives")
        << longInput + chatter + "cp \"$tiny\" \"$out\""
        << "warning: the input holds 0.1 s of the 30.0 s its header gives";
    // Standard input is empty: an encoder that reads it goes on at once.
    QTest::newRow("reads standard input") << "read answer && exit 3\ncp \"$tiny\" \"$out\""
                                          << "";
    // The partial "part" file is discarded, and the reason names the signal number.
    QTest::newRow("killed") << "printf 'part' > \"$out\"; kill -9 $$"
                            << "the encoder was stopped (signal 9)";
}

void TestEncoder::faultyEncoders() {
    QFETCH(QString, body);
    QFETCH(QString, reason);
    QTemporaryDir tools;
    // Read by the rows built with fullDisk.
    write(tools.filePath(QStringLiteral("full.txt")), kDiskFullOutput);
    const QByteArray tiny = tinyM4r();
    QVERIFY(!tiny.isEmpty());
    // Read by the "no index" row to know where to cut.
    write(tools.filePath(QStringLiteral("index.txt")),
          QByteArray::number(tiny.lastIndexOf("moov") - 4));
    // Restored when the test ends, so later rows and tests use the real encoder again.
    const ScopedEnvironment ffmpeg("PELLORAN_FFMPEG", scriptedEncoder(tools.path(), body));

    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(in, Mp3Kind::Mono, 0.2));
    const QByteArray input = fileContents(in);
    const QString out = d.filePath(QStringLiteral("song.m4r"));
    write(out, "earlier result");

    QList<BatchItem> items = itemsFor({in});
    BatchSettings settings;
    // With sameBitRate off, the constant rate is used, which is why the item's rate is exactly
    // 64k.
    settings.sameBitRate = false;
    settings.constantRate = QStringLiteral("64k");
    QVERIFY(convertItems(items, settings));
    const BatchItem& item = items[0];
    QCOMPARE(item.output, out);
    QCOMPARE(item.rate, QStringLiteral("64k"));
    // A warning row is still accepted. Only a bare reason means failure.
    const bool accepted = reason.isEmpty() || reason.startsWith(QLatin1String("warning: "));
    if (accepted) {
        QVERIFY2(item.converted(), qPrintable(item.reason));
        QCOMPARE(item.warning, reason.mid(reason.isEmpty() ? 0 : 9));
    } else {
        QCOMPARE(item.state, ItemState::Failed);
        QVERIFY2(item.reason.startsWith(reason), qPrintable(item.reason));
    }
    // The input is never modified, whatever the encoder does.
    QCOMPARE(fileContents(in), input);
    QCOMPARE(fileContents(out), accepted ? tiny : QByteArray("earlier result"));
    // replacedEarlier follows acceptance exactly: true only when the result took the earlier
    // file's place.
    QCOMPARE(item.replacedEarlier, accepted);  // only a result in place replaced it
    // No temporary file stays beside the two files, in any row.
    QCOMPARE(filesIn(d.path()), (QStringList{"song.m4r", "song.mp3"}));
}

// Real MP3s of several kinds, under names with a leading dash, quotes, Cyrillic letters or an
// upper-case extension.
void TestEncoder::convertRealFiles_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("rate");  // a regular expression for the input's own rate
    QTest::addColumn<QString>("warning");
    QTest::newRow("cover picture") << int(Mp3Kind::Cover) << "cover art.mp3"
                                   << "^192k$"
                                   << "";
    QTest::newRow("VBR") << int(Mp3Kind::Vbr) << "vbr.mp3"
                         << "^\\d+(\\.\\d+)?k$"
                         << "";
    QTest::newRow("ID3v1") << int(Mp3Kind::Id3v1) << "-leading dash.mp3"
                           << "^96k$"
                           << "";
    QTest::newRow("mono") << int(Mp3Kind::Mono) << "it's \"mono\".mp3"
                          << "^64k$"
                          << "";
    QTest::newRow("8 kHz") << int(Mp3Kind::LowRate) << "Низкий: 8k.mp3"
                           << "^\\d+k$"
                           << "";
    QTest::newRow("very short") << int(Mp3Kind::VeryShort) << "blip.MP3"
                                << "^128k$"
                                << "";
    // The result's name takes all 255 bytes a name may have.
    QTest::newRow("255-byte result name")
        << int(Mp3Kind::Mono) << QString(251, QLatin1Char('n')) + ".mp3"
        << "^64k$"
        << "";
    // 125 × 'é' is 250 bytes in UTF-8; with "n" and ".m4r" that makes 255.
    QTest::newRow("255-byte result name, two-byte letters")
        << int(Mp3Kind::Mono) << QString(125, QChar(0x00e9)) + "n.mp3"
        << "^64k$"
        << "";
    // Cut short while it was encoded: its header still gives the whole length. What
    // it holds is converted, and the result says what is missing.
    QTest::newRow("header overstates the length")
        << int(Mp3Kind::Overstated) << "cut short.mp3"
        << "^128k$"
        << "^the input holds 2\\.\\d s of the 60\\.0 s its header gives$";
}

// Real conversions with ffmpeg. Each result is checked with ffprobe, its reported lengths against
// the probe, and the input for being unchanged.
void TestEncoder::convertRealFiles() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, rate);
    QFETCH(QString, warning);
    const QString in = dir_.filePath(name);
    // Each input is 2.0 s long.
    QVERIFY(makeMp3(in, Mp3Kind(kind), 2.0));
    const QByteArray before = fileContents(in);
    // The result goes beside the input, with the extension replaced by ".m4r".
    const QString out = CollapseSlashes(GetFolderOfPath(in) + QLatin1Char('/') +
                                        RemoveExtension(name) + QStringLiteral(".m4r"));
    QList<BatchItem> items = itemsFor({in});
    BatchSettings settings;
    settings.constantRate = QStringLiteral("56k");  // the fallback, when no rate is found
    QVERIFY(convertItems(items, settings));
    const BatchItem& item = items[0];
    QVERIFY2(item.converted(), qPrintable(item.reason));
    QCOMPARE(item.output, out);
    QVERIFY2(QRegularExpression(rate).match(item.rate).hasMatch(), qPrintable(item.rate));
    if (warning.isEmpty()) {
        QCOMPARE(item.warning, QString());
    } else {
        QVERIFY2(QRegularExpression(warning).match(item.warning).hasMatch(),
                 qPrintable(item.warning));
    }
    // Hidden files are searched too, so no temporary file may be left behind.
    QCOMPARE(
        QDir(dir_.path()).entryList({QStringLiteral(".pelloran-*")}, QDir::Files | QDir::Hidden),
        QStringList());
    const ProbeInfo probe = ffprobe(out);
    QVERIFY(probe.ok);
    QCOMPARE(probe.audioStreams, 1);
    QCOMPARE(probe.otherStreams, 0);
    QCOMPARE(probe.codec, QStringLiteral("aac"));
    QCOMPARE(probe.channels, 1);
    QVERIFY(probe.format.contains(QStringLiteral("mp4")));
    // Typed as audio: the major brand of the iPod kind of MP4.
    QCOMPARE(fileContents(out).mid(8, 4), QByteArray("M4A "));
    // What the encoder read, what the header gave and what the result holds.
    QVERIFY(item.resultSeconds);
    // The result's declared length must match the probe within 0.05 s. What the encoder read must
    // match within 0.3 s.
    QVERIFY2(std::abs(*item.resultSeconds - probe.duration) < 0.05,
             qPrintable(QString::number(*item.resultSeconds)));
    QVERIFY2(std::abs(item.doneSeconds - probe.duration) < 0.3,
             qPrintable(QString::number(item.doneSeconds)));
    // The header's length is compared with the input's probed length only for rows with no warning
    // and not VBR.
    if (warning.isEmpty() && Mp3Kind(kind) != Mp3Kind::Vbr) {
        QVERIFY(item.expectedSeconds);
        QVERIFY2(std::abs(*item.expectedSeconds - ffprobe(in).duration) < 0.01,
                 qPrintable(QString::number(*item.expectedSeconds)));
    }
    QCOMPARE(fileContents(in), before);
}

// A cut the engine asked for gives a short result with no warning. An encoder that reads less on
// its own gives the same short result, but with a warning.
void TestEncoder::cutLength() {
    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("long.mp3"));
    QVERIFY(makeMp3(in, Mp3Kind::Mono, 4.0));
    const QString out = d.filePath(QStringLiteral("long.m4r"));
    BatchSettings settings;
    settings.sameBitRate = false;
    settings.constantRate = QStringLiteral("64k");
    // Told of the cut, the short result is right...
    QList<BatchItem> cut = itemsFor({in});
    // With the cut on the item, the engine expects 1.5 s, and the short result needs no warning.
    cut[0].section = cutSection(1.5);
    QVERIFY(convertItems(cut, settings));
    QVERIFY2(cut[0].converted(), qPrintable(cut[0].reason));
    QVERIFY(std::abs(ffprobe(out).duration - 1.5) < 0.1);
    // ...and from an encoder that reads only part of the song, the result holds what
    // it read, and says how much that is.
    const QString ffmpegPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY(!ffmpegPath.isEmpty());
    QTemporaryDir tools;
    const ScopedEnvironment ffmpeg(
        "PELLORAN_FFMPEG",
        writeScript(tools.path(), QStringLiteral("ffmpeg"),
                    QStringLiteral("case \"$*\" in *-encoders*) exec '%1' \"$@\";; esac\n"
                                   "exec '%1' -t 1.5 \"$@\"")
                        .arg(ffmpegPath)));
    QList<BatchItem> uncut = itemsFor({in});
    QVERIFY(convertItems(uncut, settings));
    QVERIFY2(uncut[0].converted(), qPrintable(uncut[0].reason));
    // The header gives 4.0 s, so reading 1.5 s counts as a short input, not a bad result.
    QCOMPARE(uncut[0].warning,
             QStringLiteral("the input holds 1.5 s of the 4.0 s its header gives"));
    QVERIFY(std::abs(ffprobe(out).duration - 1.5) < 0.1);
    // The second result replaced the first, and no temporary file is left.
    QCOMPARE(filesIn(d.path()), (QStringList{"long.m4r", "long.mp3"}));
}

// Inputs that cannot be converted, the reason each one gets, and the rate found for it.
void TestEncoder::brokenInputs_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("rate");  // as ExifTool finds it; "56k" is the fallback
    const QString notAudio = QStringLiteral("not an audio file ffmpeg can read (Invalid argument)");
    QTest::newRow("empty") << "empty" << notAudio << "56k";
    QTest::newRow("text") << "text" << notAudio << "56k";
    QTest::newRow("random bytes") << "random" << notAudio << "56k";
    // The first bytes of a real MP3 are enough for its 128k to be found, even though the encode
    // fails.
    QTest::newRow("first bytes of an MP3") << "head" << notAudio << "128k";
    QTest::newRow("video without sound")
        << "video"
        << "not an audio file ffmpeg can read (Output file #0 does not contain any stream)"
        << "56k";
    // The rate is empty because an unreadable file is refused before any rate is looked up.
    QTest::newRow("unreadable") << "unreadable"
                                << "the file cannot be read (permission denied)"
                                << "";  // refused before it is probed
    // Hours of audio out of a few bytes: ended before the encoder writes any.
    QTest::newRow("a WAV header giving 1 Hz")
        << "1 Hz"
        << "its header gives a sample rate of 1 Hz, which no sound file has (1 kHz to 768 kHz)"
        << "56k";
}

// Builds the row's broken input, then checks the failure, the rate, and that neither the input nor
// the earlier result changed.
void TestEncoder::brokenInputs() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, rate);
    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("broken.mp3"));
    if (kind == QLatin1String("empty")) {
        QVERIFY(makeMp3(in, Mp3Kind::Empty));
    } else if (kind == QLatin1String("text")) {
        QVERIFY(makeMp3(in, Mp3Kind::NotAudio));
    } else if (kind == QLatin1String("head")) {
        QVERIFY(makeMp3(in, Mp3Kind::Truncated));
    } else if (kind == QLatin1String("random")) {
        // A fixed seed of 7 gives the same 20000 bytes on every run.
        QByteArray noise(20000, '\0');
        QRandomGenerator rng(7);
        for (char& c : noise) {
            c = char(rng.bounded(256));
        }
        write(in, noise);
    } else if (kind == QLatin1String("video")) {
        // One second of a test pattern, encoded as MPEG-4 video with no audio track.
        QCOMPARE(runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-f", "lavfi",
                                                    "-i", "testsrc=duration=1:size=64x48", "-c:v",
                                                    "mpeg4", "-f", "mp4", "-y", "file:" + in}),
                 0);
    } else if (kind == QLatin1String("1 Hz")) {
        write(in, pcmWav(QByteArray(200000, '\x01'), 1));
    } else if (kind == QLatin1String("unreadable")) {
        // Permissions do not stop root from reading, so the row is handed to runRowAsNobody and
        // this run ends here.
        if (::geteuid() == 0) {
            runRowAsNobody();  // root reads every file
            return;
        }
        QVERIFY(makeMp3(in, Mp3Kind::Mono, 0.5));
        // Only the owner's write bit is left, so the file cannot be read.
        QVERIFY(QFile::setPermissions(in, QFile::WriteOwner));
    }
    // The input's bytes after it was made are compared at the end.
    const QByteArray input = fileContents(in);
    const QString out = d.filePath(QStringLiteral("broken.m4r"));
    write(out, "earlier result");
    QList<BatchItem> items = itemsFor({in});
    BatchSettings settings;
    settings.constantRate = QStringLiteral("56k");
    QVERIFY(convertItems(items, settings));
    QCOMPARE(items[0].state, ItemState::Failed);
    QCOMPARE(items[0].reason, reason);
    QCOMPARE(items[0].rate, rate);
    QCOMPARE(fileContents(in), input);
    QCOMPARE(fileContents(out), QByteArray("earlier result"));
    QCOMPARE(filesIn(d.path()), (QStringList{"broken.m4r", "broken.mp3"}));
}

// The line ffmpeg ended on, with the clutter around it removed.
void TestEncoder::errorLine_data() {
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<QString>("expected");
    // The path itself holds ": ", yet only the error text after it is kept.
    QTest::newRow("file prefix cut")
        << QByteArray("x\nfile:/a: b.mp3: Invalid argument\n") << "Invalid argument";
    QTest::newRow("skips conversion failed")
        << QByteArray("Unknown encoder 'libvo_aacenc'\nConversion failed!\n")
        << "Unknown encoder 'libvo_aacenc'";
    // Carriage returns count as line breaks, so "Disk full" is the last line, not the "size="
    // lines before it.
    QTest::newRow("carriage returns") << QByteArray("size=1\rsize=2\rDisk full\r\n") << "Disk full";
    // The statistics printed after the failure are passed over. The "file:" prefix inside the line
    // is dropped, leaving a plain path.
    QTest::newRow("skips the closing statistics")
        << kDiskFullOutput
        << "Error closing file /music/.pelloran-4242-Ab12Cd.tmp: No "
           "space left on device";
    // Blank lines only give an empty string.
    QTest::newRow("nothing") << QByteArray("\n\n") << "";
}

void TestEncoder::errorLine() {
    QFETCH(QByteArray, stderrText);
    QFETCH(QString, expected);
    QCOMPARE(lastErrorLine(stderrText), expected);
}

// ffmpeg's text is turned into a reason: a plain-words cause followed by ffmpeg's own words in
// brackets.
void TestEncoder::failureReason_data() {
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<QString>("expected");
    const QString full = QStringLiteral("the disk is full (No space left on device)");
    QTest::newRow("disk full at the trailer") << kDiskFullOutput << full;
    QTest::newRow("disk full while writing") << kFullWhileWriting << full;
    QTest::newRow("quota") << QByteArray(
                                  "Input #0, mp3\nError writing trailer of file:/m/x.tmp: "
                                  "Disk quota exceeded\n")
                           << "the disk quota is used up (Disk quota exceeded)";
    // The input's own path in the error line makes this a read failure.
    QTest::newRow("input unreadable")
        << kUnreadableInput << "the file cannot be read (Permission denied)";
    // Recorded from ffmpeg 5.1 converting a 40-channel WAV.
    QTest::newRow("a layout the downmix has no rule for")
        << QByteArray(
               "Input #0, wav, from 'file:/m/ch40.wav':\n"
               "  Duration: 00:00:02.00, bitrate: 28224 kb/s\n"
               "  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, 40 "
               "channels, s16, 28224 kb/s\n"
               "Stream mapping:\n"
               "  Stream #0:0 -> #0:0 (pcm_s16le (native) -> aac (native))\n"
               "Error while processing the decoded data for stream #0:0\n"
               "Conversion failed!\n")
        << "40 channels: ffmpeg cannot fold this layout to one channel";
    // The error names the temporary file, so the failure is about writing the result.
    QTest::newRow("output unwritable")
        << kUnwritableOutput << "the result cannot be written (Permission denied)";
    QTest::newRow("input gone") << QByteArray("file:/music/song.mp3: No such file or directory\n")
                                << "the file was not found (No such file or directory)";
    QTest::newRow("no audio stream")
        << kVideoOnly
        << "not an audio file ffmpeg can read (Output file #0 does not contain any stream)";
    QTest::newRow("invalid data")
        << QByteArray(
               "[mp3 @ 0x5593f1ff9900] Format mp3 detected only with low score of 1, "
               "misdetection possible!\n[mp3 @ 0x5593f1ff9900] Failed to read frame "
               "size: Could not seek to 1026.\nfile:/music/empty.mp3: Invalid argument\n")
        << "not an audio file ffmpeg can read (Invalid argument)";
    // When no known cause matches, ffmpeg's last meaningful line is used as it stands.
    QTest::newRow("anything else: ffmpeg's own line")
        << QByteArray("Input #0, mp3\nUnknown encoder 'libvo_aacenc'\nConversion failed!\n")
        << "Unknown encoder 'libvo_aacenc'";
    // "No space left on device" inside a title's metadata is not taken as a failure.
    QTest::newRow("a song's title is no failure")
        << QByteArray(
               "Input #0, mp3, from 'file:/music/odd.mp3':\n  Metadata:\n"
               "    title           : No space left on device\n"
               "  Duration: 00:00:03.03, start: 0.025057\n"
               "Unknown encoder 'libvo_aacenc'\nConversion failed!\n")
        << "Unknown encoder 'libvo_aacenc'";
    // Empty standard error gives an empty reason.
    QTest::newRow("nothing said") << QByteArray() << "";
}

void TestEncoder::failureReason() {
    QFETCH(QByteArray, stderrText);
    QFETCH(QString, expected);
    QCOMPARE(encoderFailureReason(stderrText), expected);
}

// Per standard error text: whether a fatal line is found, the input length read from it, and
// whether the input is marked as holding less than its header.
void TestEncoder::encoderReport_data() {
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<bool>("fatal");
    QTest::addColumn<double>("seconds");  // -1: no length to go by
    QTest::addColumn<bool>("incomplete");
    QTest::newRow("good run") << kGoodRun << false << 205.51 << false;
    QTest::newRow("disk full at the trailer") << kDiskFullOutput << true << 30.04 << false;
    QTest::newRow("disk full while writing") << kFullWhileWriting << true << 30.04 << false;
    QTest::newRow("length unknown")
        << QByteArray("Input #0, mp3\n  Duration: N/A, start: 0.000000, bitrate: N/A\n") << false
        << -1.0 << false;
    // A length estimated from the bit rate is not trusted, so no length is given.
    QTest::newRow("length only estimated")
        << QByteArray(
               "[mp3 @ 0x1] Estimating duration from bitrate, this may be inaccurate\n"
               "Input #0, mp3\n  Duration: 00:04:00.00, start: 0.000000\n")
        << false << -1.0 << false;
    // The "growing file?" notice keeps the 3.03 s length but marks it incomplete.
    QTest::newRow("file shorter than its header says")
        << QByteArray(
               "[mp3 @ 0x5631ad2de900] filesize and duration do not match (growing "
               "file?)\nInput #0, mp3\n  Duration: 00:00:03.03, start: 0.025057\n")
        << false << 3.03 << true;
    // 1 × 3600 + 2 × 60 + 3.50 = 3723.5 s.
    QTest::newRow("over an hour") << QByteArray("  Duration: 01:02:03.50, start: 0\n") << false
                                  << 3723.5 << false;
    // Only the indented Duration line counts. The one inside a title is ignored, so 30 s rather
    // than 1 s.
    QTest::newRow("a title that says Duration")
        << QByteArray(
               "    title           : Duration: 00:00:01.00\n"
               "  Duration: 00:00:30.00, start: 0\n")
        << false << 30.0 << false;
}

// value_or(-1.0) makes "no length" comparable with the row's -1.
void TestEncoder::encoderReport() {
    QFETCH(QByteArray, stderrText);
    QFETCH(bool, fatal);
    QFETCH(double, seconds);
    QFETCH(bool, incomplete);
    QCOMPARE(!fatalEncoderLine(stderrText).isEmpty(), fatal);
    const InputLength length = reportedInputLength(stderrText);
    QCOMPARE(length.seconds.value_or(-1.0), seconds);
    QCOMPARE(length.incomplete, incomplete);
}

// The header, read and result lengths, the section's cut and start, and the result's rate go in. A
// failure problem or an accepted warning comes out.
void TestEncoder::length_data() {
    QTest::addColumn<double>("header");  // -1: unknown
    QTest::addColumn<double>("read");    // -1: not reported
    QTest::addColumn<double>("result");  // -1: not declared
    QTest::addColumn<double>("cut");     // the section's length; -1: none
    QTest::addColumn<double>("start");   // the section's start
    QTest::addColumn<int>("rate");       // the result's sample rate; 0: not given
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("warning");
    QTest::newRow("all alike") << 30.04 << 30.02 << 30.0 << -1.0 << 0.0 << 0 << ""
                               << "";
    // 0.128 − 0.1 = 0.028 s is within 2048/44100 + 0.01 ≈ 0.056 s.
    QTest::newRow("AAC's padding on a blip") << 0.1 << 0.1 << 0.128 << -1.0 << 0.0 << 44100 << ""
                                             << "";
    // 1.408 − 1.302 = 0.106 s is within 2048/8000 + 0.01 = 0.266 s.
    QTest::newRow("a frame at 8 kHz") << 1.3 << 1.408 << 1.302 << -1.0 << 0.0 << 8000 << ""
                                      << "";
    // Two frames of 1024 samples, at the result's own rate (and a hundredth of a
    // second); at the lowest rate AAC has when the result gives none.
    QTest::newRow("two frames short at 44.1 kHz")
        << 30.0 << 30.0 << 30.0 - 2048 / 44100.0 << -1.0 << 0.0 << 44100 << ""
        << "";
    // 13 × 1024/44100 ≈ 0.302 s short is far past the ≈ 0.056 s allowed.
    QTest::newRow("thirteen frames short at 44.1 kHz")
        << 30.0 << 30.0 << 30.0 - 13 * 1024 / 44100.0 << -1.0 << 0.0 << 44100
        << "the result is 29.7 s long but the encoder read 30.0 s"
        << "";
    // 4 × 1024/48000 ≈ 0.085 s is over 2048/48000 + 0.01 ≈ 0.053 s, whether the result is short
    // (this row) or long (the next).
    QTest::newRow("four frames short at 48 kHz")
        << 30.0 << 30.0 << 30.0 - 4 * 1024 / 48000.0 << -1.0 << 0.0 << 48000
        << "the result is 29.9 s long but the encoder read 30.0 s"
        << "";
    QTest::newRow("four frames long at 48 kHz")
        << 30.0 << 30.0 << 30.0 + 4 * 1024 / 48000.0 << -1.0 << 0.0 << 48000
        << "the result is 30.1 s long but the encoder read 30.0 s"
        << "";
    // 2048/7350 ≈ 0.279 s short still passes, because the allowance is taken at 7350 Hz when no
    // rate is given.
    QTest::newRow("two frames at 7350 Hz, rate not given")
        << 30.0 << 30.0 << 30.0 - 2048 / 7350.0 << -1.0 << 0.0 << 0 << ""
        << "";
    QTest::newRow("no header") << -1.0 << 12.0 << 12.0 << -1.0 << 0.0 << 0 << ""
                               << "";
    QTest::newRow("no progress report") << 30.0 << -1.0 << 30.0 << -1.0 << 0.0 << 0
                                        << "the encoder did not report how much audio it read"
                                        << "";
    QTest::newRow("no length in the result") << 30.0 << 30.0 << -1.0 << -1.0 << 0.0 << 0
                                             << "the encoder's result does not say how long it is"
                                             << "";
    QTest::newRow("result shorter than what was read")
        << 30.0 << 30.0 << 15.0 << -1.0 << 0.0 << 0
        << "the result is 15.0 s long but the encoder read 30.0 s"
        << "";
    // 140 s is under 2% of two hours, yet it fails, so the allowance does not grow with the
    // length.
    QTest::newRow("140 s short of two hours")
        << 7200.0 << 7200.0 << 7060.0 << -1.0 << 0.0 << 0
        << "the result is 7060.0 s long but the encoder read 7200.0 s"
        << "";
    QTest::newRow("result longer than what was read")
        << 30.0 << 30.0 << 60.0 << -1.0 << 0.0 << 0
        << "the result is 60.0 s long but the encoder read 30.0 s"
        << "";
    // Reading far less than the header gives is a warning, not a failure. The result, 0.03 s over
    // the read length, is within the allowance.
    QTest::newRow("header overstates") << 211.0 << 1.9 << 1.93 << -1.0 << 0.0 << 0 << ""
                                       << "the input holds 1.9 s of the 211.0 s its header gives";
    QTest::newRow("VBRI header overstates")
        << 222.0 << 0.4 << 0.42 << -1.0 << 0.0 << 0 << ""
        << "the input holds 0.4 s of the 222.0 s its header gives";
    // A header that gives less than was read raises nothing.
    QTest::newRow("header understates") << 10.0 << 30.0 << 30.0 << -1.0 << 0.0 << 0 << ""
                                        << "";
    QTest::newRow("cut") << 200.0 << 40.0 << 40.0 << 40.0 << 0.0 << 0 << ""
                         << "";
    QTest::newRow("cut longer than the input") << 30.04 << 30.0 << 30.0 << 40.0 << 0.0 << 0 << ""
                                               << "";
    // The cut asked for 40 s but only 10 s were read. With a 200 s header, that shows an input
    // holding less than it claims.
    QTest::newRow("cut, input holds less than the cut")
        << 200.0 << 10.0 << 10.0 << 40.0 << 0.0 << 0 << ""
        << "the input holds 10.0 s of the 200.0 s its header gives";
    QTest::newRow("section in the middle") << 200.0 << 40.0 << 40.02 << 40.0 << 30.0 << 0 << ""
                                           << "";
    // 60 − 50 = 10 s is all that is left after the start, so reading 10 s against a 40 s cut is
    // fine.
    QTest::newRow("section longer than what is left")
        << 60.0 << 10.0 << 10.0 << 40.0 << 50.0 << 0 << ""
        << "";
    // The start and the read add up to what the input holds: 10 + 5 = 15 s of the 211 s.
    QTest::newRow("section of a song that holds less than its header gives")
        << 211.0 << 5.0 << 5.0 << 40.0 << 10.0 << 0 << ""
        << "the input holds 15.0 s of the 211.0 s its header gives";
    // With no length, the section runs to the end: 60 − 10 = 50 s read is expected.
    QTest::newRow("section to the end") << 60.0 << 50.0 << 50.0 << -1.0 << 10.0 << 0 << ""
                                        << "";
    // Without a header there is nothing to measure a shortfall against, so no warning.
    QTest::newRow("cut, no header, shorter") << -1.0 << 12.0 << 12.0 << 40.0 << 0.0 << 0 << ""
                                             << "";
}

void TestEncoder::length() {
    QFETCH(double, header);
    QFETCH(double, read);
    QFETCH(double, result);
    QFETCH(double, cut);
    QFETCH(double, start);
    QFETCH(int, rate);
    QFETCH(QString, problem);
    QFETCH(QString, warning);
    // A negative row value stands for "not known" and becomes an empty optional.
    const auto given = [](double v) { return v >= 0 ? std::optional<double>(v) : std::nullopt; };
    const LengthVerdict verdict = judgeLengths({given(header), given(read), given(result),
                                                rate > 0 ? std::optional<int>(rate) : std::nullopt},
                                               given(cut), start);
    QCOMPARE(verdict.problem, problem);
    QCOMPARE(verdict.warning, warning);
}

namespace {

// A negative length leaves the section's length unset, meaning "to the song's end".
Section section(double start, double length, double fadeIn = 0, double fadeOut = 0,
                double gainDb = 0, bool limiter = false) {
    Section s;
    s.start = start;
    if (length >= 0) {
        s.length = length;
    }
    s.fadeIn = fadeIn;
    s.fadeOut = fadeOut;
    s.gainDb = gainDb;
    s.limiter = limiter;
    return s;
}

}  // namespace

// Each section gives arguments before the input, arguments before the output, and a problem when
// it cannot be made.
void TestEncoder::sectionArgs_data() {
    QTest::addColumn<Section>("given");
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QString>("problem");
    // Every chain starts with the downmix in floating point; the encode is given one
    // only when it does more than that.
    const QString mono = QStringLiteral("aformat=sample_fmts=fltp:channel_layouts=mono,");
    const QString limiter = QStringLiteral("alimiter=limit=0.841:level=false:latency=true");
    QTest::newRow("whole song") << Section() << QStringList() << QStringList() << "";
    // The fade-out covers the last second: it starts at 40 − 1 = 39 s.
    QTest::newRow("the 40-second cut")
        << cutSection(40) << QStringList()
        << QStringList{"-t", "40.000", "-af", mono + "afade=t=out:st=39.000:d=1.000"} << "";
    // With no fade, the chain is only the downmix, so no -af is given.
    QTest::newRow("a cut of a second or less is not faded")
        << cutSection(0.5) << QStringList() << QStringList{"-t", "0.500"} << "";
    // -ss goes before the input. The fade-out starts at 40 − 3 = 37 s into the section.
    QTest::newRow("start, length and fades")
        << section(30, 40, 2, 3) << QStringList{"-ss", "30.000"}
        << QStringList{"-t", "40.000", "-af",
                       mono + "afade=t=in:st=0:d=2.000,afade=t=out:st=37.000:d=3.000"}
        << "";
    // The gain comes first and the limiter after it, so the limiter catches what the gain pushed
    // up.
    QTest::newRow("gain down, limiter")
        << section(0, 20, 0, 0, -3.5, true) << QStringList()
        << QStringList{"-t", "20.000", "-af", mono + "volume=-3.500dB," + limiter} << "";
    QTest::newRow("gain up, no limiter")
        << section(0, 20, 0, 0, 6) << QStringList()
        << QStringList{"-t", "20.000", "-af", mono + "volume=6.000dB"} << "";
    // With the ceiling at −1 dB, the limit becomes 10^(−1/20) ≈ 0.891.
    Section ceiling = section(0, 20, 0, 0, 0, true);
    ceiling.ceilingDb = -1;
    QTest::newRow("limiter at a ceiling of its own")
        << ceiling << QStringList()
        << QStringList{"-t", "20.000", "-af",
                       mono + "alimiter=limit=0.891:level=false:latency=true"}
        << "";
    Section everything = section(5, 20, 1, 2, 4, true);
    everything.removeDc = true;
    // The order is DC removal, gain, limiter, then the fades. The fade-out starts at 20 − 2 = 18
    // s.
    QTest::newRow("DC offset taken out before the gain, then limiter and fades")
        << everything << QStringList{"-ss", "5.000"}
        << QStringList{"-t", "20.000", "-af",
                       mono + "highpass=f=5:p=1,volume=4.000dB," + limiter +
                           ",afade=t=in:st=0:d=1.000,afade=t=out:st=18.000:d=2.000"}
        << "";
    Section dcOnly = section(0, 20);
    dcOnly.removeDc = true;
    QTest::newRow("DC offset only")
        << dcOnly << QStringList() << QStringList{"-t", "20.000", "-af", mono + "highpass=f=5:p=1"}
        << "";
    // Both fades are shortened to the 2 s section. The fade-out then starts at 0.
    QTest::newRow("fades longer than the section")
        << section(0, 2, 5, 5) << QStringList()
        << QStringList{"-t", "2.000", "-af",
                       mono + "afade=t=in:st=0:d=2.000,afade=t=out:st=0.000:d=2.000"}
        << "";
    // Without a length there is no -t, and only the fade-in applies.
    QTest::newRow("to the song's end")
        << section(10, -1, 1) << QStringList{"-ss", "10.000"}
        << QStringList{"-af", mono + "afade=t=in:st=0:d=1.000"} << "";
    // A fade-out needs an end point. Without one the section is refused and no arguments are
    // given.
    QTest::newRow("fade-out without a length")
        << section(10, -1, 0, 2) << QStringList() << QStringList()
        << "a fade-out needs the section's length";
    QTest::newRow("start before the song")
        << section(-1, 10) << QStringList() << QStringList() << "the section cannot start at -1 s";
    // NaN fails the start check, and the message prints it as "nan".
    QTest::newRow("start not a number") << section(std::nan(""), 10) << QStringList()
                                        << QStringList() << "the section cannot start at nan s";
    QTest::newRow("length 0") << section(0, 0) << QStringList() << QStringList()
                              << "the section's length must be more than 0 s, not 0 s";
    // The length is set after the helper, because the helper treats a negative length as "none".
    Section negative = section(5, 10);
    negative.length = -5.0;
    QTest::newRow("negative length") << negative << QStringList() << QStringList()
                                     << "the section's length must be more than 0 s, not -5 s";
    QTest::newRow("negative fade")
        << section(0, 10, -1) << QStringList() << QStringList() << "a fade cannot last -1 s";
    // The limits are −60 to 60 dB.
    QTest::newRow("gain out of range")
        << section(0, 10, 0, 0, 100) << QStringList() << QStringList()
        << "a gain of 100 dB is out of range (-60 to 60 dB)";
}

// Besides the argument lists, the chain itself is checked against the -af value, or against the
// bare downmix.
void TestEncoder::sectionArgs() {
    QFETCH(Section, given);
    QFETCH(QStringList, input);
    QFETCH(QStringList, output);
    QFETCH(QString, problem);
    const SectionArguments args = sectionArguments(given);
    QCOMPARE(args.input, input);
    QCOMPARE(args.output, output);
    QCOMPARE(args.problem, problem);
    // The chain is there whenever the section can be made, given to the encode or not.
    const qsizetype af = output.indexOf(QStringLiteral("-af"));
    if (af >= 0) {
        QCOMPARE(args.chain, output.at(af + 1));
    } else {
        QCOMPARE(args.chain, problem.isEmpty()
                                 ? QStringLiteral("aformat=sample_fmts=fltp:channel_layouts=mono")
                                 : QString());
    }
}

// Preview commands: the same chain as the encode, then resampling to the playback rate and 16-bit
// samples on pipe:1.
void TestEncoder::previewArgs_data() {
    // The section as the result will sound, as PCM on standard output.
    QTest::addColumn<QString>("input");
    QTest::addColumn<Section>("given");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    // Every preview starts quietly and ends with raw 16-bit little-endian PCM on standard output.
    const QStringList start{"-nostdin", "-hide_banner", "-loglevel", "error"};
    const QStringList pcm{"-f", "s16le", "-acodec", "pcm_s16le", "pipe:1"};
    // Even with nothing else to do, the downmix is the float one of the encode.
    QTest::newRow("whole song") << "/m/song.mp3" << Section() << 44100
                                << start +
                                       QStringList{"-i", "file:/m/song.mp3", "-vn", "-af",
                                                   "aformat=sample_fmts=fltp:channel_layouts=mono,"
                                                   "aresample=44100,aformat=sample_fmts=s16"} +
                                       pcm
                                << "";
    QTest::newRow("start, length, fades, gain, limiter")
        << "/m/song.mp3" << section(30, 40, 2, 3, -3.5, true) << 48000
        << start +
               QStringList{"-ss",
                           "30.000",
                           "-i",
                           "file:/m/song.mp3",
                           "-vn",
                           "-t",
                           "40.000",
                           "-af",
                           "aformat=sample_fmts=fltp:channel_layouts=mono,volume=-3.500dB,"
                           "alimiter=limit=0.841:level=false:latency=true,"
                           "afade=t=in:st=0:d=2.000,afade=t=out:st=37.000:d=3.000,"
                           "aresample=48000,aformat=sample_fmts=s16"} +
               pcm
        << "";
    // The relative "-i.mp3" is made absolute with the current folder, so it cannot pass as an
    // option. A 0.5 s cut gets no fade.
    QTest::newRow("option-like name")
        << "-i.mp3" << cutSection(0.5) << 8000
        << start +
               QStringList{"-i",
                           "file:" + QDir::currentPath() + "/-i.mp3",
                           "-vn",
                           "-t",
                           "0.500",
                           "-af",
                           "aformat=sample_fmts=fltp:channel_layouts=mono,"
                           "aresample=8000,aformat=sample_fmts=s16"} +
               pcm
        << "";
    // A section that cannot be made gives no arguments, and the section's own problem.
    QTest::newRow("a section that cannot be made")
        << "/m/song.mp3" << section(10, 0) << 44100 << QStringList()
        << "the section's length must be more than 0 s, not 0 s";
    // A rate of 0 is refused even when the section itself is valid.
    QTest::newRow("no sample rate") << "/m/song.mp3" << section(10, 5) << 0 << QStringList()
                                    << "a sample rate of 0 Hz cannot be played";
}

void TestEncoder::previewArgs() {
    QFETCH(QString, input);
    QFETCH(Section, given);
    QFETCH(int, rate);
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const PreviewArguments preview = previewArguments(input, given, rate);
    QCOMPARE(preview.arguments, arguments);
    QCOMPARE(preview.problem, problem);
}

// Sections applied to a real 6-second MP3, with the expected result length or the failure reason.
void TestEncoder::sections_data() {
    // Real encodes of a 6-second song.
    QTest::addColumn<Section>("given");
    QTest::addColumn<double>("seconds");  // the result's length; -1: it fails
    QTest::addColumn<QString>("reason");
    QTest::newRow("the middle, faded") << section(2, 2, 0.5, 0.5) << 2.0 << "";
    // Starting at 4 s leaves 6 − 4 = 2 s, so a 10 s length gives a 2 s result.
    QTest::newRow("longer than what is left") << section(4, 10) << 2.0 << "";
    // +20 dB with the limiter must reach the ceiling without going far past it.
    QTest::newRow("louder, limited") << section(1, 2, 0.2, 0.2, 20, true) << 2.0 << "";
    Section lower = section(1, 2, 0.2, 0.2, 20, true);
    lower.ceilingDb = -4;
    lower.removeDc = true;
    // A lower ceiling of −4 dB, with DC removal in front of the gain.
    QTest::newRow("DC offset out, limited lower") << lower << 2.0 << "";
    // Only a real encode can find this, because the song's length is not known when the arguments
    // are built.
    QTest::newRow("start past the end")
        << section(10, 5) << -1.0
        << "the section starts at 10.0 s, past the end of the song (6.0 s)";
    QTest::newRow("start before the song")
        << section(-1, 5) << -1.0 << "the section cannot start at -1 s";
}

// Encodes the row's section, checks the length with ffprobe, and measures the true peak of limited
// results.
void TestEncoder::sections() {
    QFETCH(Section, given);
    QFETCH(double, seconds);
    QFETCH(QString, reason);
    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(in, Mp3Kind::Mono, 6.0));
    const QString out = d.filePath(QStringLiteral("song.m4r"));
    QList<BatchItem> items = itemsFor({in});
    items[0].section = given;
    BatchSettings settings;
    settings.sameBitRate = false;
    QVERIFY(convertItems(items, settings));
    const BatchItem& item = items[0];
    if (seconds < 0) {
        QCOMPARE(item.state, ItemState::Failed);
        QCOMPARE(item.reason, reason);
        // A failed section leaves no result and no temporary file. Only the input remains.
        QCOMPARE(filesIn(d.path()), QStringList{QStringLiteral("song.mp3")});
        return;
    }
    QVERIFY2(item.converted(), qPrintable(item.reason));
    QCOMPARE(item.warning, QString());
    const ProbeInfo p = ffprobe(out);
    QVERIFY2(std::abs(p.duration - seconds) < 0.1, qPrintable(QString::number(p.duration)));
    // Measured by ffmpeg's own meter: the fades and the limiter did their work.
    QProcess meter;
    // ebur128 with peak=true prints a true-peak summary on standard error. "-f null -" throws the
    // decoded audio away.
    meter.start(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-i", "file:" + out, "-af",
                                           "ebur128=peak=true", "-f", "null", "-"});
    QVERIFY(meter.waitForFinished(60000));
    const QString report = QString::fromUtf8(meter.readAllStandardError());
    // The capture is a number or "-inf", as ebur128 prints it.
    const QRegularExpressionMatch peak =
        QRegularExpression(QStringLiteral("True peak:\\s+Peak:\\s+(-?[\\d.]+|-inf) dBFS"))
            .match(report);
    QVERIFY2(peak.hasMatch(), qPrintable(report.right(400)));
    if (given.limiter) {
        // Half a decibel over the ceiling at most: the peaks between the samples.
        QVERIFY2(peak.captured(1).toDouble() <= given.ceilingDb + 0.5,
                 qPrintable(peak.captured(1)));
        // And louder than the song was.
        QVERIFY2(peak.captured(1).toDouble() >= given.ceilingDb - 1, qPrintable(peak.captured(1)));
    }
}

// Progress pieces, the seconds read at the end, whether progress=end was seen, and how many pieces
// moved the time forward.
void TestEncoder::progressReport_data() {
    // What ffmpeg writes with "-progress pipe:1", in the pieces it arrives in.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<double>("seconds");  // -1: none yet
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("advances");  // pieces after which the seconds advanced
    const QByteArray start =
        "bitrate=N/A\ntotal_size=44\nout_time_us=N/A\nout_time_ms=N/A\nout_time=N/A\n"
        "speed=N/A\nprogress=continue\n";
    const QByteArray middle =
        "bitrate=  69.2kbits/s\ntotal_size=21300\nout_time_us=1200000\nout_time_ms=1200000\n"
        "out_time=00:00:01.200000\nspeed=6.5x\nprogress=continue\n";
    const QByteArray end =
        "total_size=21300\nout_time_us=2461315\nout_time_ms=2461315\n"
        "out_time=00:00:02.461315\nspeed=6.56x\nprogress=end\n";
    // out_time_us=N/A gives no time yet, and nothing advances.
    QTest::newRow("nothing yet") << QList<QByteArray>{start} << -1.0 << false << 0;
    // 2461315 µs is 2.461315 s. The middle and end pieces each advance, which makes 2.
    QTest::newRow("a whole run") << QList<QByteArray>{start, middle, end} << 2.461315 << true << 2;
    // The cut at 50 falls inside the middle's out_time_us line, and the cut at 30 inside the
    // end's. The advances come with the second and fourth pieces, still 2 in all.
    QTest::newRow("split inside a line")
        << QList<QByteArray>{middle.left(50), middle.mid(50), end.left(30), end.mid(30)} << 2.461315
        << true << 2;
    // The same time read again is not an advance.
    QTest::newRow("same time twice") << QList<QByteArray>{middle, middle} << 1.2 << false << 1;
    // A negative time before the first packet is ignored, so no time is set.
    QTest::newRow("before the first packet")
        << QList<QByteArray>{"out_time_us=-9223372036854775807\n"
                             "out_time=-2562047788:00:54.775807\nprogress=continue\n"}
        << -1.0 << false << 0;
    // With no out_time_us, the clock form is used: 01:02:03.5 is 3723.5 s. CRLF line ends are
    // accepted.
    QTest::newRow("only out_time")
        << QList<QByteArray>{"out_time=01:02:03.500000\r\nprogress=end\r\n"} << 3723.5 << true << 1;
    // "progress=en" has no line end yet, so it waits in pending and ended stays false.
    QTest::newRow("end not yet complete")
        << QList<QByteArray>{"out_time_us=1000000\nprogress=en"} << 1.0 << false << 1;
    // A 5000-byte run with no line end must not grow pending past 4096. The line that follows is
    // still read.
    QTest::newRow("no line ends at all")
        << QList<QByteArray>{QByteArray(5000, 'x'), "\nout_time_us=1000000\n"} << 1.0 << false << 1;
}

// Feeds the pieces in order to one progress state and counts the calls that reported an advance.
void TestEncoder::progressReport() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(double, seconds);
    QFETCH(bool, ended);
    QFETCH(int, advances);
    EncoderProgress progress;
    int advanced = 0;
    for (const QByteArray& piece : pieces) {
        advanced += readEncoderProgress(progress, piece) ? 1 : 0;
    }
    QCOMPARE(progress.seconds.value_or(-1.0), seconds);
    QCOMPARE(progress.ended, ended);
    QCOMPARE(advanced, advances);
    // The buffer of unfinished lines stays bounded whatever arrives.
    QVERIFY(progress.pending.size() <= 4096);
}

void TestEncoder::outputFolderChanges_data() {
    // The output folder changes while the encoder runs ($dir: the folder).
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("reason");  // %1: the folder
    QTest::newRow("removed") << "cp \"$tiny\" \"$out\"; rm -rf \"$dir\""
                             << "the output folder %1 was removed during the conversion";
    QTest::newRow("removed before the result was written")
        << "rm -rf \"$dir\"; cp \"$tiny\" \"$out\" || exit 1"
        << "the output folder %1 was removed during the conversion";
    QTest::newRow("renamed") << "cp \"$tiny\" \"$out\"; mv \"$dir\" \"$dir-renamed\""
                             << "the output folder %1 was moved or renamed during the conversion";
    // A new empty folder at the same path still counts as a different folder.
    QTest::newRow("replaced") << "cp \"$tiny\" \"$out\"; mv \"$dir\" \"$dir-old\"; mkdir \"$dir\""
                              << "the output folder %1 was replaced during the conversion";
}

void TestEncoder::outputFolderChanges() {
    QFETCH(QString, body);
    QFETCH(QString, reason);
    QTemporaryDir tools;
    const ScopedEnvironment ffmpeg(
        "PELLORAN_FFMPEG",
        scriptedEncoder(tools.path(), QStringLiteral("dir=$(dirname \"$out\")\n") + body));
    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(in, Mp3Kind::Mono, 0.2));
    const QString folder = d.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    QList<BatchItem> items = itemsFor({in});
    BatchSettings settings;
    settings.sameBitRate = false;
    // Results go to "out" rather than beside the input.
    settings.save = SaveChoice::Folder;
    settings.folder = folder;
    QVERIFY(convertItems(items, settings));
    QCOMPARE(items[0].state, ItemState::Failed);
    QCOMPARE(items[0].reason, reason.arg(folder));
    // No temporary file is left behind, wherever the folder went.
    QStringList left;
    // The walk covers subfolders and hidden files, so temporary files in a renamed or moved folder
    // beside "out" are found too.
    QDirIterator it(d.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        left << QDir(d.path()).relativeFilePath(it.next());
    }
    QCOMPARE(left, QStringList{QStringLiteral("song.mp3")});
}

// The tools are provisioned, then the encoder's file is removed, so starting it fails with "no
// such file or directory".
void TestEncoder::encoderCannotStart() {
    // As when the process limit is reached: the reason says why it could not start.
    QTemporaryDir tools;
    const ScopedEnvironment ffmpeg("PELLORAN_FFMPEG",
                                   scriptedEncoder(tools.path(), QStringLiteral("exit 0")));
    QTemporaryDir d;
    const QString in = d.filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(in, Mp3Kind::Mono, 0.2));
    QList<BatchItem> items = itemsFor({in});
    BatchSettings settings;
    settings.sameBitRate = false;
    // Planning and provisioning are done by hand here, so the provisioned encoder can be removed
    // before the run.
    planBatch(items, settings);
    auto session = provisionTools();
    QVERIFY(session);
    // Removing the file after provisioning means the failure comes when the process starts, not
    // during setup.
    QVERIFY(QFile::remove(session->ffmpeg()));
    BatchRun run(items, settings, std::move(session));
    QVERIFY(runToEnd(run));
    const BatchItem& item = run.items()[0];
    QCOMPARE(item.state, ItemState::Failed);
    QCOMPARE(item.reason,
             QStringLiteral("the encoder could not be started (no such file or directory)"));
    // A start failure leaves nothing behind but the input.
    QCOMPARE(filesIn(d.path()), QStringList{QStringLiteral("song.mp3")});
}

QTEST_GUILESS_MAIN(TestEncoder)
#include "tst_encoder.moc"
