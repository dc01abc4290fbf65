// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/leftovers.h"
#include "convert/results/paths.h"
#include "convert/run/runsetup.h"
#include "convert/tools/aacencoder.h"
#include "convert/tools/process.h"
#include "convert/tools/toollookup.h"
#include "convert/tools/toolsession.h"
#include "environment.h"
#include "faketools.h"
#include "mp3fixtures.h"
#include "scopedenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

using namespace pelloran;
using pelloran::testing::EnvironmentGuard;
using pelloran::testing::fileContents;
using pelloran::testing::ScopedEnvironment;
using pelloran::testing::writeScript;

namespace {
// ffmpeg -encoders as a current Debian build prints it (shortened).
const char* kEncoders =
    "Encoders:\n"
    " V..... = Video\n"
    " A..... = Audio\n"
    " ------\n"
    " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC\n"
    " A..... aac                  AAC (Advanced Audio Coding)\n"
    " A....D libmp3lame           libmp3lame MP3 (MPEG audio layer 3)\n";

// Lists the "pelloran-*" subfolders of tmp, hidden ones included, so a test can check that a
// failed or finished provisioning left no session folder behind.
QStringList sessionFolders(const QString& tmp) {
    return QDir(tmp).entryList({QStringLiteral("pelloran-*")}, QDir::Dirs | QDir::Hidden);
}

// An ffmpeg stand-in that offers "aac" and counts how often it was asked.
QString countingFfmpeg(const QString& folder) {
    // Writes an executable script named ffmpeg into folder; each time it runs it appends one line
    // to folder/asked and prints an audio line for "aac", whatever arguments it gets, so
    // chooseAacEncoder picks "aac".
    return writeScript(
        folder, QStringLiteral("ffmpeg"),
        QStringLiteral("echo asked >> '%1/asked'\necho ' A..... aac  AAC'").arg(folder));
}

// Each run of the countingFfmpeg script adds one line to "asked", so the newline count is the
// number of runs.
int timesAsked(const QString& folder) {
    return int(fileContents(folder + QStringLiteral("/asked")).count('\n'));
}

}  // namespace

// Tests how ffmpeg and ExifTool are found, provisioned into a private temporary folder, and asked
// for their AAC encoder. They also cover how that answer is cached and how leftovers of other runs
// are treated.
class TestTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void encoderChoice_data();
    void encoderChoice();
    void lookupOrder();
    void provisionRealTools();
    void missingTools_data();
    void missingTools();
    void badVariable_data();
    void badVariable();
    void noAacEncoder();
    void unansweredQuestion_data();
    void unansweredQuestion();
    void questionCancelled();
    void answerIsRemembered();
    void cacheText_data();
    void cacheText();
    void leftoversAreNeverRun();
    void leftoverFoldersAreRemoved();
    void temporaryFolderChoice_data();
    void temporaryFolderChoice();
    void folderProblemsGiveTheirCause();

private:
    // Optional so that init can emplace a fresh guard for each test and cleanup can drop it.
    std::optional<EnvironmentGuard> environment_;
    // Both folders live as long as the test object, so every test shares them; cleanup removes the
    // encoder cache so each test starts without one.
    QTemporaryDir tmp_;
    QTemporaryDir cache_;
};

// Each test gets its own TMPDIR and cache folder and no tool variables; all goes
// back after it.
void TestTools::init() {
    // Emplaced before the changes below, so the guard holds the environment as it was before the
    // test.
    environment_.emplace();
    // Tool folders and the encoder cache then land in folders the test can inspect, not in the
    // user's.
    qputenv("TMPDIR", tmp_.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cache_.path().toLocal8Bit());
    // With neither variable set, lookup falls back to the program folder and PATH unless a test
    // sets them again.
    qunsetenv("PELLORAN_FFMPEG");
    qunsetenv("PELLORAN_EXIFTOOL");
}

void TestTools::cleanup() {
    // encoderCacheFile is derived from the current environment, so it must be removed before the
    // guard is reset; afterwards it would name the user's cache.
    QFile::remove(encoderCacheFile());
    environment_.reset();
    // Clears the program folder set by lookupOrder and missingTools, so later lookups find no
    // tools/ there.
    SetProgramFolder(QString());
}

void TestTools::encoderChoice_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("expected");
    QTest::newRow("native aac") << kEncoders << "aac";
    QTest::newRow("libvo_aacenc preferred")
        << QString(kEncoders) + " A..... libvo_aacenc         Android VisualOn AAC\n"
        << "libvo_aacenc";
    // The V-marked "aac_like" entry is a video encoder and is not named "aac", and libmp3lame is
    // not AAC, so no line qualifies.
    QTest::newRow("none") << " A....D libmp3lame   MP3\n V..... aac_like  x\n"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestTools::encoderChoice() {
    QFETCH(QString, list);
    QFETCH(QString, expected);
    QCOMPARE(chooseAacEncoder(list), expected);
}

void TestTools::lookupOrder() {
    QTemporaryDir program;
    // tools/ starts empty, so the first lookup can only come from PATH; this needs an ffmpeg
    // installed on the test machine.
    QDir(program.path()).mkdir(QStringLiteral("tools"));
    SetProgramFolder(program.path());
    // PATH only.
    QVERIFY(locateTool(ffmpegTool()).endsWith(QStringLiteral("/ffmpeg")));
    QVERIFY(!locateTool(ffmpegTool()).startsWith(program.path()));
    // tools/ beside the program wins over PATH.
    const QString bundled =
        writeScript(program.path() + QStringLiteral("/tools"), QStringLiteral("ffmpeg"), "exit 0");
    // writeScript returns the path it wrote, and the lookup must return exactly that path.
    QCOMPARE(locateTool(ffmpegTool()), bundled);
    // The environment wins over both.
    QTemporaryDir other;
    const QString fromEnv = writeScript(other.path(), QStringLiteral("my-ffmpeg"), "exit 0");
    qputenv("PELLORAN_FFMPEG", fromEnv.toLocal8Bit());
    QCOMPARE(locateTool(ffmpegTool()), fromEnv);
    // An environment path that names nothing usable is a problem, not a fallback.
    qputenv("PELLORAN_FFMPEG", other.filePath(QStringLiteral("absent")).toLocal8Bit());
    // An unusable PELLORAN_FFMPEG yields an empty path instead of the bundled or PATH copy, and
    // findTool's problem names the variable.
    QCOMPARE(locateTool(ffmpegTool()), QString());
    QVERIFY(findTool(ffmpegTool()).problem.contains(QStringLiteral("PELLORAN_FFMPEG")));
}

// Uses the ffmpeg and ExifTool installed on the system.
void TestTools::provisionRealTools() {
    QString problem;
    auto session = ToolSession::provision(&problem);
    QVERIFY2(session, qPrintable(problem));
    const QString folder = session->folder();
    // The session folder sits directly under TMPDIR, here tmp_.
    QCOMPARE(QFileInfo(folder).absolutePath(), tmp_.path());
    // The folder's name carries the process id of the run that holds it.
    QCOMPARE(toolFolderOwner(QFileInfo(folder).fileName()), qint64(::getpid()));
    QVERIFY(session->hasExiftool());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Mode 0700: only the owner may read, write or enter the folder.
    QCOMPARE(st.st_mode & 0777, 0700u);
    QVERIFY(QFileInfo(session->ffmpeg()).isExecutable());
    QVERIFY(QFileInfo(session->exiftool()).isExecutable());
    // Either encoder is accepted, since which one the installed ffmpeg offers depends on its
    // build.
    QVERIFY(session->aacEncoder() == QLatin1String("aac") ||
            session->aacEncoder() == QLatin1String("libvo_aacenc"));
    QVERIFY(GetCommandOutput(session->exiftool(), {QStringLiteral("-ver")}, true, false)
                .contains(QLatin1Char('.')));
    // Destroying the session removes its folder.
    session.reset();
    QVERIFY(!QFileInfo::exists(folder));
}

void TestTools::missingTools_data() {
    QTest::addColumn<QString>("missing");
    QTest::newRow("ffmpeg") << "ffmpeg";
    QTest::newRow("exiftool") << "exiftool";
}

void TestTools::missingTools() {
    // Neither beside the program nor on PATH: only the other tool is there.
    QFETCH(QString, missing);
    QTemporaryDir program;
    QTemporaryDir bin;
    // An empty program folder, so no tools/ copy can be found.
    SetProgramFolder(program.path());
    for (const QString& tool : {QStringLiteral("ffmpeg"), QStringLiteral("exiftool")}) {
        if (tool != missing) {
            // findExecutable runs before PATH is narrowed to bin below; afterwards it would search
            // only bin and find nothing.
            QVERIFY(QFile::link(QStandardPaths::findExecutable(tool), bin.filePath(tool)));
        }
    }
    ScopedEnvironment path("PATH");
    path.set(bin.path());
    QString problem;
    auto session = ToolSession::provision(&problem);
    if (missing == QLatin1String("ffmpeg")) {
        QVERIFY(!session);
        QCOMPARE(problem, missingToolMessage(ffmpegTool()));
        QVERIFY(problem.contains(QStringLiteral("apt-get install ffmpeg")));
        // A missing ffmpeg fails the whole provisioning and must leave no half-made session
        // folder.
        QVERIFY(sessionFolders(tmp_.path()).isEmpty());
    } else {
        // No ExifTool is no failure: the run goes on with the fallback rate.
        QVERIFY2(session, qPrintable(problem));
        QVERIFY(!session->hasExiftool());
        QCOMPARE(session->exiftool(), QString());
        QCOMPARE(session->exiftoolProblem(), missingToolMessage(exiftoolTool()));
        QVERIFY(session->exiftoolProblem().contains(
            QStringLiteral("apt-get install libimage-exiftool-perl")));
        // Files | System also lists special entries, so this proves ffmpeg alone was placed in the
        // folder.
        QCOMPARE(QDir(session->folder()).entryList(QDir::Files | QDir::System),
                 QStringList{QStringLiteral("ffmpeg")});
    }
}

void TestTools::badVariable_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    QTest::newRow("ffmpeg missing") << "PELLORAN_FFMPEG"
                                    << "missing"
                                    << "does not exist";
    QTest::newRow("ffmpeg a folder") << "PELLORAN_FFMPEG"
                                     << "folder"
                                     << "is a folder, not a program";
    QTest::newRow("ffmpeg not executable") << "PELLORAN_FFMPEG"
                                           << "plain"
                                           << "is not executable";
    QTest::newRow("ffmpeg a device") << "PELLORAN_FFMPEG"
                                     << "device"
                                     << "is not a regular file";
    QTest::newRow("exiftool missing") << "PELLORAN_EXIFTOOL"
                                      << "missing"
                                      << "does not exist";
}

void TestTools::badVariable() {
    QFETCH(QString, variable);
    QFETCH(QString, kind);
    QFETCH(QString, what);
    QTemporaryDir d;
    // Left uncreated, this path serves the "missing" rows; the other kinds create something there
    // or replace it.
    QString value = d.filePath(QStringLiteral("tool"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(d.path()).mkdir(QStringLiteral("tool")));
    } else if (kind == QLatin1String("plain")) {
        QFile f(value);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is created with default permissions, which carry no execute bit.
        f.write("#!/bin/sh\n");
    } else if (kind == QLatin1String("device")) {
        // /dev/null exists but is not a regular file.
        value = QStringLiteral("/dev/null");
    }
    qputenv(variable.toLatin1().constData(), QFile::encodeName(value));
    // The exact expected text; for the "ffmpeg a folder" row it reads 'PELLORAN_FFMPEG is set to
    // "<d>/tool", which is a folder, not a program. Set it to the path of the ffmpeg program, …'.
    const QString message =
        QStringLiteral(
            "%1 is set to \"%2\", which %3. Set it to the path of the %4 "
            "program, or unset it to use the one installed on the system.")
            .arg(variable, value, what,
                 variable.contains(QLatin1String("FFMPEG")) ? QStringLiteral("ffmpeg")
                                                            : QStringLiteral("ExifTool"));
    QString problem;
    auto session = ToolSession::provision(&problem);
    // A bad ffmpeg variable is fatal; a bad ExifTool variable only records exiftoolProblem and the
    // session still comes up.
    if (variable == QLatin1String("PELLORAN_FFMPEG")) {
        QVERIFY(!session);
        QCOMPARE(problem, message);
        QVERIFY(sessionFolders(tmp_.path()).isEmpty());
    } else {
        QVERIFY2(session, qPrintable(problem));
        QCOMPARE(session->exiftoolProblem(), message);
    }
}

// A script whose only audio encoder is libmp3lame: provisioning must fail with the no-AAC message
// and leave no folder.
void TestTools::noAacEncoder() {
    QTemporaryDir fake;
    const QString ffmpeg = writeScript(fake.path(), QStringLiteral("ffmpeg"),
                                       "echo ' A....D libmp3lame  MP3'; exit 0");
    qputenv("PELLORAN_FFMPEG", ffmpeg.toLocal8Bit());
    QString problem;
    QVERIFY(!ToolSession::provision(&problem));
    QCOMPARE(problem, noAacEncoderMessage());
    QVERIFY(sessionFolders(tmp_.path()).isEmpty());
}

void TestTools::unansweredQuestion_data() {
    QTest::addColumn<QString>("body");  // empty: a file that is no program
    QTest::addColumn<QString>("problem");
    // exec replaces the shell with sleep, so the process started is the one that never answers
    // within the 300 ms limit given below.
    QTest::newRow("never answers") << "exec sleep 60"
                                   << "did not answer within 0.3 seconds when asked which "
                                      "encoders it offers.";
    // $$ is the script's own shell, so it ends by signal 9.
    QTest::newRow("interrupted") << "kill -9 $$"
                                 << "which encoders it offers was interrupted (signal 9).";
    // The exit code and the stderr line must both appear in the message.
    QTest::newRow("fails") << "echo 'ffmpeg: error while loading shared libraries' >&2; exit 127"
                           << "failed when asked which encoders it offers (exit code 127: "
                              "ffmpeg: error while loading shared libraries).";
    // Only the start of the reason is compared, since the system's own text follows it.
    QTest::newRow("not a program") << ""
                                   << "could not be started: ";
}

void TestTools::unansweredQuestion() {
    QFETCH(QString, body);
    QFETCH(QString, problem);
    QTemporaryDir fake;
    QString ffmpeg = fake.filePath(QStringLiteral("ffmpeg"));
    // An empty body instead gets a file with owner execute permission, so the lookup accepts it
    // and the failure comes only when it is started.
    if (body.isEmpty()) {
        QFile f(ffmpeg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "\x7f"
            "ELF but not really");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else {
        writeScript(fake.path(), QStringLiteral("ffmpeg"), body);
    }
    qputenv("PELLORAN_FFMPEG", QFile::encodeName(ffmpeg));
    QString message;
    // 300 is the time limit in milliseconds, the "0.3 seconds" of the first row.
    QVERIFY(!ToolSession::provision(&message, 300));
    QVERIFY2(message.startsWith(QStringLiteral("Asking ffmpeg (%1) ").arg(ffmpeg)) ||
                 message.startsWith(QStringLiteral("ffmpeg (%1) ").arg(ffmpeg)),
             qPrintable(message));
    QVERIFY2(message.contains(problem), qPrintable(message));
    // A failed question must not be reported as a missing AAC encoder.
    QVERIFY(message != noAacEncoderMessage());
    QVERIFY(sessionFolders(tmp_.path()).isEmpty());
    // A failed question leaves no cache, so the next run asks again.
    QVERIFY(!QFile::exists(encoderCacheFile()));

    // The way both programs ask: the event loop runs on while ffmpeg is asked, and
    // the same reason comes back.
    RunSetup setup(QList<BatchItem>(), BatchSettings(), 300);
    QSignalSpy ready(&setup, &RunSetup::ready);
    QSignalSpy failed(&setup, &RunSetup::failed);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(10);
    setup.start();
    // QTRY_COMPARE keeps the event loop running until the failure signal arrives.
    QTRY_COMPARE(failed.size(), 1);
    // The asynchronous path reports the same text as ToolSession::provision.
    QCOMPARE(failed[0][0].toString(), message);
    QVERIFY(ready.isEmpty());
    if (body.startsWith(QStringLiteral("exec sleep"))) {
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));  // never held up
    }
    QVERIFY(sessionFolders(tmp_.path()).isEmpty());
}

// Ending a question in time: the child goes, no answer follows.
void TestTools::questionCancelled() {
    QTemporaryDir fake;
    writeScript(fake.path(), QStringLiteral("ffmpeg"),
                QStringLiteral("touch '%1/asked'; exec sleep 60").arg(fake.path()));
    qputenv("PELLORAN_FFMPEG", QFile::encodeName(fake.filePath(QStringLiteral("ffmpeg"))));
    QList<BatchItem> items;
    items << BatchItem();
    auto setup = std::make_unique<RunSetup>(items, BatchSettings());
    QSignalSpy ready(setup.get(), &RunSetup::ready);
    QSignalSpy failed(setup.get(), &RunSetup::failed);
    setup->start();
    // Waiting for the marker makes sure the child is really running when cancel is called.
    QTRY_VERIFY(QFile::exists(fake.filePath(QStringLiteral("asked"))));
    QElapsedTimer clock;
    clock.start();
    setup->cancel();
    setup.reset();
    // 2 seconds is far below the script's 60 s sleep, so cancelling does not wait for the child to
    // end by itself.
    QVERIFY(clock.elapsed() < 2000);
    // The set-up is gone: neither answer can come any more, and none came before.
    QVERIFY(ready.isEmpty() && failed.isEmpty());
    QVERIFY(sessionFolders(tmp_.path()).isEmpty());
}

void TestTools::answerIsRemembered() {
    QTemporaryDir fake;
    const QString ffmpeg = countingFfmpeg(fake.path());
    qputenv("PELLORAN_FFMPEG", QFile::encodeName(ffmpeg));
    // Returns the encoder or else the problem text, so a failure shows up as a mismatched string
    // in QCOMPARE.
    const auto provisioned = [] {
        QString problem;
        auto session = ToolSession::provision(&problem);
        return session ? session->aacEncoder() : problem;
    };
    QCOMPARE(provisioned(), QStringLiteral("aac"));
    QCOMPARE(provisioned(), QStringLiteral("aac"));
    // The second provisioning is answered from the cache: one run of the script for two sessions.
    QCOMPARE(timesAsked(fake.path()), 1);
    QVERIFY(encoderCacheFile().startsWith(cache_.path() + QStringLiteral("/pelloran/")));

    // Another ffmpeg in the same place (a new modification time) is asked again.
    QFile file(ffmpeg);
    // The file is opened because setFileTime works only on an open file; moving the time back an
    // hour makes the cached entry no longer match.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                             QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(provisioned(), QStringLiteral("aac"));
    QCOMPARE(timesAsked(fake.path()), 2);
    QCOMPARE(provisioned(), QStringLiteral("aac"));
    // The new time is cached after the second question, so the count stays at 2.
    QCOMPARE(timesAsked(fake.path()), 2);

    // A cache that cannot be read is not there: the tool is asked, and the cache mended.
    QFile garbage(encoderCacheFile());
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("\x00\xff nonsense\n");
    garbage.close();
    QCOMPARE(provisioned(), QStringLiteral("aac"));
    // Unreadable bytes count as no cache: the script runs a third time, and the rewritten cache
    // parses back to exactly one entry.
    QCOMPARE(timesAsked(fake.path()), 3);
    QCOMPARE(parseEncoderCache(fileContents(encoderCacheFile())).size(), 1);

    // One that cannot be written either: asked every time, no failure.
    QFile::remove(encoderCacheFile());
    QTemporaryDir blocked;
    const QString notAFolder = blocked.filePath(QStringLiteral("file"));
    QVERIFY(QFile(notAFolder).open(QIODevice::WriteOnly));
    // A regular file as XDG_CACHE_HOME means no cache folder can be made; both provisionings ask,
    // taking the count from 3 to 5.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(notAFolder));
    QCOMPARE(provisioned(), QStringLiteral("aac"));
    QCOMPARE(provisioned(), QStringLiteral("aac"));
    QCOMPARE(timesAsked(fake.path()), 5);
}

void TestTools::cacheText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("entries");
    // Every row starts with this version-1 header; entries are tab-separated as encoder, two
    // numbers and an absolute ffmpeg path.
    const QByteArray header = "pelloran aac-encoder cache 1\n";
    QTest::newRow("one") << header + "aac\t123\t456\t/usr/bin/ffmpeg\n" << 1;
    QTest::newRow("two, last line unended")
        << header + "aac\t1\t2\t/usr/bin/ffmpeg\nlibvo_aacenc\t3\t4\t/opt/ffmpeg" << 2;
    // A header of another version rejects the whole text, even well-formed entries.
    QTest::newRow("another version") << QByteArray(
                                            "pelloran aac-encoder cache 2\n"
                                            "aac\t1\t2\t/usr/bin/ffmpeg\n")
                                     << 0;
    QTest::newRow("no header") << QByteArray("aac\t1\t2\t/usr/bin/ffmpeg\n") << 0;
    // An encoder name with a space and a semicolon is rejected.
    QTest::newRow("strange encoder name") << header + "a c;rm\t1\t2\t/usr/bin/ffmpeg\n" << 0;
    QTest::newRow("size not a number") << header + "aac\tbig\t2\t/usr/bin/ffmpeg\n" << 0;
    QTest::newRow("relative path") << header + "aac\t1\t2\tffmpeg\n" << 0;
    QTest::newRow("field missing") << header + "aac\t1\t/usr/bin/ffmpeg\n" << 0;
    // The "x", empty and all-tab lines are skipped one by one; the good entry among them is kept.
    QTest::newRow("good among bad") << header + "x\n\naac\t1\t2\t/usr/bin/ffmpeg\n\t\t\t\n" << 1;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestTools::cacheText() {
    QFETCH(QByteArray, text);
    QFETCH(int, entries);
    const QList<EncoderCacheEntry> parsed = parseEncoderCache(text);
    QCOMPARE(parsed.size(), entries);
    // Formatting the parsed list and parsing it again must give the same list, empty ones
    // included.
    QCOMPARE(parseEncoderCache(formatEncoderCache(parsed)), parsed);
}

void TestTools::leftoversAreNeverRun() {
    // Whatever an earlier run or another user left in the temporary folder...
    const QString marker = tmp_.filePath(QStringLiteral("leftover-ran"));
    const QString body = QStringLiteral("touch '%1'; exit 0").arg(marker);
    writeScript(tmp_.path(), QStringLiteral("ffmpeg"), body);
    writeScript(tmp_.path(), QStringLiteral("exiftool"), body);
    QDir(tmp_.path()).mkdir(QStringLiteral("pelloran-AAAAAA"));
    writeScript(tmp_.path() + QStringLiteral("/pelloran-AAAAAA"), QStringLiteral("ffmpeg"), body);
    // ...the run uses the real tools, found on the system.
    QString problem;
    auto session = ToolSession::provision(&problem);
    QVERIFY2(session, qPrintable(problem));
    CommandStatus ffmpeg;
    // The status must report success, so the session's ffmpeg is a working program, not the "exit
    // 0" script.
    GetCommandOutput(session->ffmpeg(), {QStringLiteral("-version")}, true, false, -1, &ffmpeg);
    QVERIFY(ffmpeg.succeeded());
    GetCommandOutput(session->exiftool(), {QStringLiteral("-ver")}, true, false);
    QVERIFY(!QFile::exists(marker));
}

void TestTools::leftoverFoldersAreRemoved() {
    // A run killed before it could clean up left its folder; the next run removes
    // it, and nothing that a live run holds, whatever process id its name carries.
    const QString killed = newToolFolderName();
    QVERIFY(QDir(tmp_.path()).mkpath(killed));
    writeScript(tmp_.filePath(killed), QStringLiteral("ffmpeg"), "exit 0");
    HeldEntry running = createToolFolder(tmp_.path());
    QVERIFY(running.ok());
    QString problem;
    auto session = ToolSession::provision(&problem);
    QVERIFY2(session, qPrintable(problem));
    QVERIFY(!QFileInfo::exists(tmp_.filePath(killed)));
    QVERIFY(QFileInfo::exists(running.path));
    // Nothing else will remove the held folder, so the test removes it.
    QDir(running.path).removeRecursively();
}

void TestTools::temporaryFolderChoice_data() {
    // "@" is replaced by tmp_'s path in both columns before use.
    QTest::addColumn<QString>("tmpdir");    // "@" stands for a folder of the test's
    QTest::addColumn<QString>("expected");  // where the tools go
    QTest::newRow("a folder") << "@"
                              << "@";
    QTest::newRow("with a trailing slash") << "@/"
                                           << "@";
    QTest::newRow("unset") << QString() << "/tmp";
    QTest::newRow("empty") << ""
                           << "/tmp";
    // A "tmp" folder exists in the current folder, yet a relative name is refused and /tmp used.
    QTest::newRow("relative") << "tmp"
                              << "/tmp";
    QTest::newRow("missing") << "@/missing"
                             << "/tmp";
    QTest::newRow("a file") << "@/file"
                            << "/tmp";
    QTest::newRow("the root folder") << "/"
                                     << "/tmp";
}

void TestTools::temporaryFolderChoice() {
    // The tools never go into "/", nor anywhere that is not an absolute folder.
    QFETCH(QString, tmpdir);
    QFETCH(QString, expected);
    // Creates the regular file for the "a file" row and the folder for the "relative" row.
    QFile(tmp_.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    QDir(tmp_.path()).mkdir(QStringLiteral("tmp"));
    QDir::setCurrent(tmp_.path());  // a relative "tmp" would name a folder here
    ScopedEnvironment variable("TMPDIR");
    if (tmpdir.isNull()) {
        variable.unset();
    } else {
        variable.set(QString(tmpdir).replace(QLatin1Char('@'), tmp_.path()));
    }
    expected.replace(QLatin1Char('@'), tmp_.path());
    // A trailing slash is dropped: "@/" gives "@".
    QCOMPARE(temporaryFolder(), expected);
    QString problem;
    auto session = ToolSession::provision(&problem);
    QVERIFY2(session, qPrintable(problem));
    // In the fallback rows the session folder really is made under /tmp.
    QCOMPARE(QFileInfo(session->folder()).absolutePath(), expected);
}

void TestTools::folderProblemsGiveTheirCause() {
    // A folder path so long that the tool's own name no longer fits under the
    // system's limit: the message says why the tool cannot be prepared.
    // The folder fits within 4095 bytes, "/ffmpeg" after it does not.
    const qsizetype target = 4095 - 1 - newToolFolderName().size() - 3;
    QString deep = tmp_.path();
    // Adds "/" plus at most 200 characters per step, keeping each name short; the loop stops when
    // fewer than 2 characters are left, as a step needs "/" and at least one character.
    while (target - deep.size() >= 2) {
        deep += QLatin1Char('/') +
                QString(std::min<qsizetype>(200, target - deep.size() - 1), QLatin1Char('d'));
    }
    QVERIFY(QDir().mkpath(deep));
    qputenv("TMPDIR", QFile::encodeName(deep));
    QString problem;
    QVERIFY(!ToolSession::provision(&problem));
    QVERIFY2(problem.startsWith(QStringLiteral("Cannot prepare ")) &&
                 problem.endsWith(QStringLiteral(": File name too long.")),
             qPrintable(problem));
    // The failure must leave no half-made session folder in deep.
    QVERIFY(sessionFolders(deep).isEmpty());

    // Without a usable home or cache folder nothing is remembered, least of all in
    // "/.cache": the tool is simply asked again.
    QTemporaryDir fake;
    qputenv("PELLORAN_FFMPEG", QFile::encodeName(countingFfmpeg(fake.path())));
    qputenv("TMPDIR", tmp_.path().toLocal8Bit());
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("HOME");
    // With neither XDG_CACHE_HOME nor HOME set there is no cache path at all.
    QCOMPARE(encoderCacheFile(), QString());
    for (int i = 0; i < 2; ++i) {
        auto session = ToolSession::provision(&problem);
        QVERIFY2(session, qPrintable(problem));
    }
    // Nothing was cached, so each of the two provisionings ran the script.
    QCOMPARE(timesAsked(fake.path()), 2);
}

QTEST_GUILESS_MAIN(TestTools)
#include "tst_tools.moc"
