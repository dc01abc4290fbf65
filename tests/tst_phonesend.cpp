// SPDX-License-Identifier: GPL-3.0-or-later
// Results onto a phone: through a stand-in kdeconnect-cli put first on PATH (it
// records its arguments, and lists a phone, none, or fails), and through a stand-in
// MTP mount in a temporary XDG_RUNTIME_DIR; from the engine and from
// pelloran-convert.
#include "convert/tools/phonesend.h"
#include "environment.h"
#include "faketools.h"
#include "mp3fixtures.h"
#include "scopedenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// A kdeconnect-cli in `folder` that writes each call's arguments, one a line, to
// calls.txt, and answers as $STANDIN_MODE says: "one" lists one phone, "two" two,
// "none" nothing, "fail" fails everything as a missing daemon does, "flood" fails
// after 50 MB on standard error on one line, "refuse" lists
// one phone but fails to share, "hang" shares with a child that never ends.
QString standInKdeConnect(const QString& folder) {
    // The script logs every call, then ends with a "--" line, so calls() can tell one invocation
    // from the next. QString::arg fills both %1 places with the folder and leaves the shell's %s
    // alone. "fail" and "flood" exit before looking at the arguments, so they fail listing and
    // sharing alike. Listing always prints "0 devices found" on standard error and exits 0, even
    // when phones were listed. "hang" backgrounds a 300-second sleep, writes its pid to child.pid,
    // then waits on it. An unknown first argument exits 3.
    return writeScript(
        folder, QStringLiteral("kdeconnect-cli"),
        QStringLiteral("calls='%1/calls.txt'\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$calls\"; done\n"
                       "echo -- >> \"$calls\"\n"
                       "case \"$STANDIN_MODE\" in\n"
                       "  fail) echo 'kdeconnectd is not running' >&2; exit 1;;\n"
                       "  flood) head -c 50000000 /dev/zero | tr '\\0' x >&2; exit 1;;\n"
                       "esac\n"
                       "case \"$1\" in\n"
                       "  --list-available)\n"
                       "    case \"$STANDIN_MODE\" in\n"
                       "      one|refuse) echo 'a1b2c3 Pixel 7';;\n"
                       "      two) echo 'a1b2c3 Pixel 7'; echo 'd4e5f6 Old Tablet';;\n"
                       "    esac\n"
                       "    echo '0 devices found' >&2; exit 0;;\n"
                       "  --share)\n"
                       "    [ \"$STANDIN_MODE\" = hang ] && { sleep 300 & echo $! > "
                       "'%1/child.pid'; wait; }\n"
                       "    [ \"$STANDIN_MODE\" = refuse ] && { echo \"Couldn't find "
                       "device\"; exit 1; }\n"
                       "    echo \"Shared $2\"; exit 0;;\n"
                       "esac\n"
                       "exit 3\n")
            .arg(folder));
}

// Returns every logged line of every call in order, "--" lines included. A folder where no call
// was made gives an empty list. SkipEmptyParts drops the empty piece after the last newline, and
// would also drop an argument that was itself empty.
QStringList calls(const QString& folder) {
    QFile f(folder + QStringLiteral("/calls.txt"));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// exitCode stays -1 only if nothing set it; runCli sets -2 when the process did not exit normally.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built pelloran-convert beside the test binary and waits for it to finish.
CliRun runCli(const QStringList& args) {
    QProcess p;
    // The system environment is read at this call, so the PATH, XDG_RUNTIME_DIR and STANDIN_MODE
    // the test has set reach the child, and with them the scripted kdeconnect-cli.
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // With standard input on the null device, a child that reads input gets end-of-file at once
    // instead of blocking.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"), args);
    // 180000 ms is three minutes, room for the conversion itself.
    p.waitForFinished(180000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

class TestPhoneSend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void kdeConnectList_data();
    void kdeConnectList();
    void listLines_data();
    void listLines();
    void choosing_data();
    void choosing();
    void kdeConnectShare();
    void mtpCopy();
    void mtpTargetLeftAlone_data();
    void mtpTargetLeftAlone();
    void cliSendsAfterConverting();
    void cliWithoutPhoneConvertsNothing_data();
    void cliWithoutPhoneConvertsNothing();

private:
    // Started in init and finished in cleanup, so it brackets every test function, each data row
    // included.
    EnvironmentCheck environment_;
    // A fresh folder for each test function and row. It holds bin/ (the script, calls.txt,
    // child.pid), run/ (the runtime dir) and the test's own files, and it is deleted in cleanup.
    std::unique_ptr<QTemporaryDir> scratch_;
    std::unique_ptr<ScopedEnvironment> path_;
    std::unique_ptr<ScopedEnvironment> runtime_;
    std::unique_ptr<ScopedEnvironment> mode_;
    // The bin folder: put first on PATH, and where calls() and child.pid are read.
    QString tools_;
    QString mtpStorage_;  // the stand-in phone's storage, made by the tests that want one
};

// Each test starts with one phone on KDE Connect and no MTP phone: run/gvfs is made empty, and
// only tests that create mtpStorage_ mount one.
void TestPhoneSend::init() {
    environment_.start();
    scratch_ = std::make_unique<QTemporaryDir>();
    tools_ = scratch_->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(tools_));
    // The script is written before PATH changes, so the first kdeconnect-cli on PATH is this one.
    standInKdeConnect(tools_);
    path_ = std::make_unique<ScopedEnvironment>(
        "PATH", tools_ + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    const QString runtime = scratch_->filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime + QStringLiteral("/gvfs")));
    runtime_ = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", runtime);
    mode_ = std::make_unique<ScopedEnvironment>("STANDIN_MODE", QStringLiteral("one"));
    // A gvfs MTP mount folder. The phone's name comes from the host part with underscores as
    // spaces: "Google_Pixel_7_1A2B" gives "Google Pixel 7 1A2B", as mtpCopy checks.
    mtpStorage_ = runtime + QStringLiteral(
                                "/gvfs/mtp:host=Google_Pixel_7_1A2B/Internal shared "
                                "storage");
}

// Undone in reverse order of init: the variables are put back before the folder they pointed into
// is deleted, and the environment check runs last.
void TestPhoneSend::cleanup() {
    mode_.reset();
    runtime_.reset();
    path_.reset();
    scratch_.reset();
    environment_.finish();
}

// problem is the exact text kdeConnectPhones leaves in why.
void TestPhoneSend::kdeConnectList_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("phones");  // "id name"
    QTest::addColumn<QString>("problem");
    QTest::newRow("one") << "one" << QStringList{"a1b2c3 Pixel 7"} << "";
    QTest::newRow("two") << "two" << QStringList{"a1b2c3 Pixel 7", "d4e5f6 Old Tablet"} << "";
    QTest::newRow("none") << "none" << QStringList{} << "";
    // The tool's own words, one line of them at most.
    QTest::newRow("daemon down") << "fail" << QStringList{}
                                 << "kdeconnect-cli: kdeconnectd is not running";
    // 50 MB of x on one line comes back as the tool's name, the first 200 characters and "...".
    QTest::newRow("a flood on standard error")
        << "flood" << QStringList{}
        << QStringLiteral("kdeconnect-cli: %1...").arg(QString(200, QLatin1Char('x')));
}

void TestPhoneSend::kdeConnectList() {
    QFETCH(QString, mode);
    QFETCH(QStringList, phones);
    QFETCH(QString, problem);
    // The mode goes into the environment before kdeConnectPhones starts the script.
    mode_->set(mode);
    QString why;
    QStringList found;
    for (const Phone& phone : kdeConnectPhones(&why)) {
        QCOMPARE(phone.link, PhoneLink::KdeConnect);
        found << phone.id + QLatin1Char(' ') + phone.name;
    }
    QCOMPARE(found, phones);
    QCOMPARE(why, problem);
    // Exactly one listing call with these two arguments, in every mode: a failure is not retried.
    QCOMPARE(calls(tools_), (QStringList{"--list-available", "--id-name-only", "--"}));
    // Without kdeconnect-cli there is nothing to ask and nothing wrong.
    path_->set(QStringLiteral("/nonexistent"));
    // why is cleared so that the next check shows nothing was written into it.
    why.clear();
    QVERIFY(kdeConnectPhones(&why).isEmpty());
    QCOMPARE(why, QString());
}

void TestPhoneSend::listLines_data() {
    QTest::addColumn<QString>("output");
    // "|" joins id and name because names hold spaces.
    QTest::addColumn<QStringList>("phones");  // "id|name"
    QTest::newRow("two phones") << "a1b2c3 Pixel 7\n_4f00_ba Old Tablet\n"
                                << QStringList{"a1b2c3|Pixel 7", "_4f00_ba|Old Tablet"};
    // Leading and trailing spaces and the CR of a CRLF ending are trimmed before the line is read.
    QTest::newRow("carriage returns and spaces") << "  a1b2c3 Pixel 7 \r\n"
                                                 << QStringList{"a1b2c3|Pixel 7"};
    // Rows from here give no phone, although some look like an id followed by text.
    QTest::newRow("an id alone") << "a1b2c3\n" << QStringList{};
    QTest::newRow("a message") << "0 devices found: is kdeconnectd running?\n" << QStringList{};
    QTest::newRow("control characters")
        << QStringLiteral("a1b2c3 Pixel\x1b[2J 7\n") << QStringList{};
    QTest::newRow("a flood on one line") << QString(100000, QLatin1Char('x')) + " y\n"
                                         << QStringList{};
    // One character past 200 in the name is enough to drop the line.
    QTest::newRow("a name too long") << "a1b2c3 " + QString(201, QLatin1Char('n')) << QStringList{};
}

// Only lines that are an id and a name are phones.
void TestPhoneSend::listLines() {
    QFETCH(QString, output);
    QFETCH(QStringList, phones);
    QStringList got;
    // Parses a given string without starting any process, so no call is logged here.
    for (const Phone& phone : parseKdeConnectList(output)) {
        QCOMPARE(phone.link, PhoneLink::KdeConnect);
        got << phone.id + QLatin1Char('|') + phone.name;
    }
    QCOMPARE(got, phones);
}

void TestPhoneSend::choosing_data() {
    QTest::addColumn<QString>("wish");
    QTest::addColumn<QString>("chosen");   // the phone's id
    // Matched with contains(), so an empty problem passes whatever why holds.
    QTest::addColumn<QString>("problem");  // a part of it
    QTest::newRow("the only KDE Connect phone") << "kdeconnect"
                                                << "k1"
                                                << "";
    QTest::newRow("by name, any case") << "kdeconnect:old tablet"
                                       << "k2"
                                       << "";
    QTest::newRow("by id") << "kdeconnect:k1"
                           << "k1"
                           << "";
    QTest::newRow("the mounted one") << "mtp"
                                     << "/run/m1"
                                     << "";
    QTest::newRow("unknown name") << "kdeconnect:Watch"
                                  << ""
                                  << "no phone named \"Watch\"";
    QTest::newRow("two of one name") << "kdeconnect:pixel 7"
                                     << ""
                                     << "(Pixel 7, id k1, Pixel 7, id k3)";
}

void TestPhoneSend::choosing() {
    QFETCH(QString, wish);
    QFETCH(QString, chosen);
    QFETCH(QString, problem);
    QList<Phone> phones{{PhoneLink::KdeConnect, "k1", "Pixel 7"},
                        {PhoneLink::Mtp, "/run/m1", "Pixel 7"}};
    // For plain "kdeconnect", k2 is left out, so k1 is the only KDE Connect phone. The MTP phone
    // of the same name does not count against that choice.
    if (wish != QLatin1String("kdeconnect")) {
        phones << Phone{PhoneLink::KdeConnect, "k2", "Old Tablet"};
    }
    // A second KDE Connect "Pixel 7" makes the lowercase name match two phones, and both are
    // listed with their ids.
    if (wish == QLatin1String("kdeconnect:pixel 7")) {
        phones << Phone{PhoneLink::KdeConnect, "k3", "Pixel 7"};
    }
    const std::optional<PhoneWish> parsed = parsePhoneWish(wish);
    QVERIFY(parsed);
    QString why;
    const std::optional<Phone> phone = choosePhone(phones, *parsed, &why);
    // No chosen phone compares as an empty id.
    QCOMPARE(phone ? phone->id : QString(), chosen);
    QVERIFY2(why.contains(problem), qPrintable(why));
    // Two phones KDE Connect reaches: the user names one.
    const QList<Phone> two{{PhoneLink::KdeConnect, "k1", "Pixel 7"},
                           {PhoneLink::KdeConnect, "k2", "Old Tablet"}};
    // A default wish, which is what plain "kdeconnect" gives, does not pick among two KDE Connect
    // phones. The exact comparison shows why is replaced, not appended to.
    QVERIFY(!choosePhone(two, PhoneWish{}, &why));
    QCOMPARE(why, QStringLiteral("KDE Connect reaches 2 phones (Pixel 7, Old Tablet): name one "
                                 "with --send kdeconnect:NAME"));
    // An unknown link, or a colon with no name after it, is no wish at all.
    QVERIFY(!parsePhoneWish(QStringLiteral("bluetooth")));
    QVERIFY(!parsePhoneWish(QStringLiteral("kdeconnect:")));
}

// One call per file with the file and the device as arguments; a refusal is the
// file's own, and the local result stays as it was.
void TestPhoneSend::kdeConnectShare() {
    // The quote, double quote, dollar and spaces must reach the script as one argument, unchanged:
    // calls() shows the name as a single line.
    const QString file = scratch_->filePath(QStringLiteral("it's a \"tone\" $x.ogg"));
    QVERIFY(makeMp3(file, Mp3Kind::Mono, 0.5));
    const QByteArray before = fileContents(file);
    const Phone phone{PhoneLink::KdeConnect, QStringLiteral("a1b2c3"), QStringLiteral("Pixel 7")};
    // The missing second file gets its own problem and no share call: calls() holds exactly one
    // share.
    const QList<SendResult> results =
        sendAllToPhone(phone, {file, file + QStringLiteral(".gone")}, SoundKind::Ringtone);
    QCOMPARE(results.size(), 2);
    QCOMPARE(results[0].problem, QString());
    QCOMPARE(results[1].problem, QStringLiteral("the result is no longer there"));
    QCOMPARE(calls(tools_), (QStringList{"--share", file, "--device", "a1b2c3", "--"}));
    // In "refuse" mode the script's standard output line comes back prefixed with the tool's name.
    mode_->set(QStringLiteral("refuse"));
    QCOMPARE(sendToPhone(phone, file, SoundKind::Ringtone),
             QStringLiteral("kdeconnect-cli: Couldn't find device"));
    QCOMPARE(fileContents(file), before);
    QVERIFY(arrivalText(phone, SoundKind::Ringtone)
                .startsWith(QStringLiteral("On Pixel 7 they arrive in the Download folder")));

    // A share that never ends is ended with what it started, and the files after it
    // are not offered to it.
    mode_->set(QStringLiteral("hang"));
    // The log is cleared so that the count below covers only the hanging run.
    QFile::remove(tools_ + QStringLiteral("/calls.txt"));
    const QList<SendResult> hung =
        sendAllToPhone(phone, {file, file, file}, SoundKind::Ringtone, nullptr, 1000);
    QCOMPARE(hung.size(), 3);
    QCOMPARE(hung[0].problem, QStringLiteral("kdeconnect-cli did not answer within 1 seconds"));
    QCOMPARE(hung[1].problem,
             QStringLiteral("not sent: kdeconnect-cli did not answer for an earlier file"));
    QCOMPARE(hung[2].problem, hung[1].problem);
    // Only the first file was offered; the two after it were given the earlier file's problem
    // without a call.
    QCOMPARE(calls(tools_).count(QStringLiteral("--share")), 1);
    QFile pidFile(tools_ + QStringLiteral("/child.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QByteArray child = pidFile.readAll().trimmed();
    // The background sleep must be gone within 5 s as well, not just the script, or a stuck child
    // would be left behind.
    QTRY_VERIFY_WITH_TIMEOUT(!processRunning(child), 5000);
}

// Into the kind's folder of the first storage, made when missing, whole; a phone
// that went or a folder that cannot be made is said, and nothing is left half-copied.
void TestPhoneSend::mtpCopy() {
    QVERIFY(QDir().mkpath(mtpStorage_));
    // A second storage beside the first in the same mount still gives one phone, whose id is the
    // Internal shared storage folder.
    QVERIFY(QDir().mkpath(QFileInfo(mtpStorage_).path() + QStringLiteral("/SD card")));
    const QList<Phone> phones = mtpPhones();
    QCOMPARE(phones.size(), 1);
    QCOMPARE(phones[0].link, PhoneLink::Mtp);
    QCOMPARE(phones[0].name, QStringLiteral("Google Pixel 7 1A2B"));
    QCOMPARE(phones[0].id, mtpStorage_);
    const QString file = scratch_->filePath(QStringLiteral("Bells.mp3"));
    QVERIFY(makeMp3(file, Mp3Kind::Mono, 3.0));
    // Notifications does not exist yet; the send makes it and copies the whole file in.
    QCOMPARE(sendToPhone(phones[0], file, SoundKind::Notification), QString());
    QCOMPARE(fileContents(mtpStorage_ + QStringLiteral("/Notifications/Bells.mp3")),
             fileContents(file));
    QVERIFY(arrivalText(phones[0], SoundKind::Notification)
                .contains(QStringLiteral("in the Notifications folder")));
    // "Alarms" is a file on this phone: no folder can be made there.
    QFile blocker(mtpStorage_ + QStringLiteral("/Alarms"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QCOMPARE(sendToPhone(phones[0], file, SoundKind::Alarm),
             QStringLiteral("the folder Alarms cannot be made on the phone"));
    // Removing the whole mount folder is a phone that went away between listing and sending.
    QVERIFY(QDir(QFileInfo(mtpStorage_).path()).removeRecursively());
    QCOMPARE(sendToPhone(phones[0], file, SoundKind::Ringtone),
             QStringLiteral("the phone is no longer connected"));
    // A failed send leaves the local result in place.
    QVERIFY(QFileInfo(file).isFile());
}

void TestPhoneSend::mtpTargetLeftAlone_data() {
    QTest::addColumn<QString>("what");  // what is at the target's name on the phone
    QTest::addColumn<QString>("said");  // the start of the reason
    // Only the "file" row depends on the 64 KiB write limit making the copy fail. The other two
    // rows are refused because of what is at the target.
    QTest::newRow("an earlier file, the copy failing part way")
        << "file"
        << "it cannot be written on the phone";
    QTest::newRow("a pipe") << "fifo"
                            << "Ringtones/Bells.mp3 on the phone is not a plain file";
    QTest::newRow("a link out of the phone's folder")
        << "link"
        << "Ringtones/Bells.mp3 on the phone is not a plain file";
}

// A send that cannot complete leaves what was on the phone as it was: an earlier
// file whole, a pipe unopened (nothing waits on it), a link and what it points to
// untouched; and no part of the copy stays behind.
void TestPhoneSend::mtpTargetLeftAlone() {
    QFETCH(QString, what);
    QFETCH(QString, said);
    const QString folder = mtpStorage_ + QStringLiteral("/Ringtones");
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/Bells.mp3");
    const QString outside = scratch_->filePath(QStringLiteral("outside.txt"));
    const QByteArray earlier("the phone's own Bells, not to be lost");
    QFile::remove(target);
    if (what == QLatin1String("file")) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    } else if (what == QLatin1String("fifo")) {
        // A FIFO at the target: opening it for writing would block with no reader, so it must be
        // noticed without being opened.
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    } else {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(earlier);
        f.close();
        // The link points into the scratch folder, outside the phone's storage, at a file whose
        // contents are checked afterwards.
        QVERIFY(QFile::link(outside, target));
    }
    const QList<Phone> phones = mtpPhones();
    QCOMPARE(phones.size(), 1);
    const QString file = scratch_->filePath(QStringLiteral("Bells.mp3"));
    // A 20-second file; the "file" row counts on its copy running past 64 KiB.
    QVERIFY(makeMp3(file, Mp3Kind::Mono, 20.0));
    QString reason;
    {
        // Writes past 64 KiB fail (as on a storage that fills up part way).
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 64 * 1024;
        // With SIGXFSZ ignored, a write over the limit fails with EFBIG instead of killing the
        // process. The handler is set before the limit and put back after it.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        reason = sendToPhone(phones[0], file, SoundKind::Ringtone);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
    }
    QVERIFY2(reason.startsWith(said), qPrintable(reason));
    QFileInfo left(target);
    if (what == QLatin1String("file")) {
        QCOMPARE(fileContents(target), earlier);
    } else if (what == QLatin1String("fifo")) {
        // lstat does not follow links or open the FIFO, so the node itself is checked to still be
        // a pipe.
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(target).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    } else {
        QVERIFY(left.isSymLink());
        QCOMPARE(fileContents(outside), earlier);
    }
    // Hidden catches dot-named partial copies and System lists the FIFO, so any leftover beside
    // the target would show here.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"Bells.mp3"});
    QVERIFY(QFile::remove(target));
}

void TestPhoneSend::cliSendsAfterConverting() {
    const QString song = scratch_->filePath(QStringLiteral("Bells.mp3"));
    QVERIFY(makeMp3(song, Mp3Kind::Cbr128, 8.0));
    const QString out = scratch_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // Plain "kdeconnect" with the "one" mode picks the single listed phone.
    const CliRun kde = runCli({"--format", "ogg", "--sound", "notification", "--send", "kdeconnect",
                               "--output-folder", out, song});
    QCOMPARE(kde.exitCode, 0);
    const QString result = out + QStringLiteral("/Bells (Notification).ogg");
    QVERIFY2(kde.out.endsWith(QStringLiteral("sent %1 -> Pixel 7 (KDE Connect)\n").arg(result)),
             qPrintable(kde.out));
    // One listing, then one share of the converted file, not the source song.
    QCOMPARE(calls(tools_), (QStringList{"--list-available", "--id-name-only", "--", "--share",
                                         result, "--device", "a1b2c3", "--"}));
    // Standard error carries advice that names the default notification sound.
    QVERIFY2(kde.err.contains(QStringLiteral("Default notification sound")), qPrintable(kde.err));

    // The storage is made only now, so the KDE Connect run above saw no MTP phone.
    QVERIFY(QDir().mkpath(mtpStorage_));
    // The "--opt=value" form is used here, so both spellings are checked.
    const CliRun mtp =
        runCli({"--format=mp3", "--sound=alarm", "--send=mtp", "--output-folder", out, song});
    QCOMPARE(mtp.exitCode, 0);
    const QString alarm = out + QStringLiteral("/Bells (Alarm).mp3");
    QCOMPARE(fileContents(mtpStorage_ + QStringLiteral("/Alarms/Bells (Alarm).mp3")),
             fileContents(alarm));
    QCOMPARE(ffprobe(alarm).codec, QStringLiteral("mp3"));

    // A send that fails is the file's own: the result stays, the exit status says so.
    mode_->set(QStringLiteral("refuse"));
    const CliRun refused =
        runCli({"--format", "ogg", "--send", "kdeconnect:Pixel 7", "--output-folder", out, song});
    // Exit status 1 is a send that failed after converting; 2, in the test below, is a stop before
    // any converting.
    QCOMPARE(refused.exitCode, 1);
    // Without --sound the result's name has no suffix.
    const QString ringtone = out + QStringLiteral("/Bells.ogg");
    QVERIFY2(
        refused.out.endsWith(
            QStringLiteral("not sent %1: kdeconnect-cli: Couldn't find device\n").arg(ringtone)),
        qPrintable(refused.out));
    QCOMPARE(ffprobe(ringtone).codec, QStringLiteral("vorbis"));
    // The notification made before it is still there beside it.
    QCOMPARE(ffprobe(result).codec, QStringLiteral("vorbis"));
}

void TestPhoneSend::cliWithoutPhoneConvertsNothing_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    // Each row fails while finding a phone, before any file is converted.
    QTest::newRow("KDE Connect reaches none")
        << "none" << QStringList{"--format", "ogg", "--send", "kdeconnect"}
        << "pelloran-convert: cannot send to a phone: KDE Connect reaches no paired phone";
    QTest::newRow("KDE Connect down")
        << "fail" << QStringList{"--format", "ogg", "--send", "kdeconnect"}
        << "pelloran-convert: cannot send to a phone: kdeconnect-cli: kdeconnectd is not running";
    QTest::newRow("no such phone")
        << "two" << QStringList{"--format", "mp3", "--send", "kdeconnect:Watch"}
        << "pelloran-convert: cannot send to a phone: KDE Connect "
           "reaches no phone named \"Watch\"";
    // The "one" mode lists a KDE Connect phone, but mtp is asked for and gvfs holds no mount.
    QTest::newRow("nothing mounted")
        << "one" << QStringList{"--format", "ogg", "--send", "mtp"}
        << "pelloran-convert: cannot send to a phone: no phone is mounted over USB (MTP)";
    // Without --format, --send is refused outright.
    QTest::newRow("an iPhone's format")
        << "one" << QStringList{"--send", "kdeconnect"}
        << "pelloran-convert: --send is for Android and other phones";
}

void TestPhoneSend::cliWithoutPhoneConvertsNothing() {
    QFETCH(QString, mode);
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    // Set before runCli, since the child inherits the environment at start.
    mode_->set(mode);
    const QString song = scratch_->filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(song, Mp3Kind::Mono, 1.0));
    const CliRun r = runCli(args + QStringList{song});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith(reason), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    // Only the song is in the scratch folder, so no result was written there.
    QCOMPARE(filesIn(scratch_->path()), QStringList{QStringLiteral("song.mp3")});
}

// A QCoreApplication is enough, and runCli needs it for applicationDirPath.
QTEST_GUILESS_MAIN(TestPhoneSend)
#include "tst_phonesend.moc"
