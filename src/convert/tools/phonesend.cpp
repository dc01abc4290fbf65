// SPDX-License-Identifier: GPL-3.0-or-later
// Sending results to a phone through KDE Connect or an MTP mount.
#include "convert/tools/phonesend.h"

#include "convert/tools/process.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pelloran {

namespace {

// Copies go in 256 KiB pieces, so a cancel is noticed between pieces.
constexpr qint64 kCopyPiece = 256 * 1024;

// Empty when kdeconnect-cli is not on the PATH; callers read empty as KDE Connect not being
// installed.
QString kdeConnectCli() {
    return QStandardPaths::findExecutable(QStringLiteral("kdeconnect-cli"));
}

// The most of a tool's words quoted in a message.
constexpr qsizetype kMostQuoted = 200;

// The last line of the trimmed text, itself trimmed; empty for text with no lines.
QString lastLine(const QString& text) {
    const QStringList lines = splitLines(text.trimmed());
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// Why a finished kdeconnect-cli did not do what it was asked, or empty.
QString childProblem(const CommandStatus& status, const QString& output, int timeoutMs) {
    // The checks run in order: start, timeout, crash, exit code. A status that is both timed out
    // and crashed therefore reads as a timeout.
    if (!status.started) {
        return QStringLiteral("kdeconnect-cli could not be started: %1").arg(status.startError);
    }
    if (status.timedOut) {
        // Integer division of the limit: 2500 ms reads "2 seconds".
        return QStringLiteral("kdeconnect-cli did not answer within %1 seconds")
            .arg(timeoutMs / 1000);
    }
    if (status.crashed) {
        return QStringLiteral("kdeconnect-cli was stopped (signal %1)").arg(status.exitCode);
    }
    if (status.exitCode != 0) {
        // Its own words, from standard error first; one line of them.
        QString said = lastLine(status.errorText);
        if (said.isEmpty()) {
            said = lastLine(output);
        }
        if (said.size() > kMostQuoted) {
            said = said.left(kMostQuoted) + QStringLiteral("...");
        }
        return said.isEmpty()
                   ? QStringLiteral("kdeconnect-cli failed with exit code %1").arg(status.exitCode)
                   : QStringLiteral("kdeconnect-cli: %1").arg(said);
    }
    return QString();
}

// Why a write on the phone failed, in plain words.
QString phoneWriteProblem(int error) {
    // A full disk and a used-up quota both read as full storage.
    if (error == ENOSPC || error == EDQUOT) {
        return QStringLiteral("the phone's storage is full");
    }
    return QStringLiteral("it cannot be written on the phone: %1").arg(systemErrorText(error));
}

// Copies `file` into the kind's folder of the phone mounted at phone.id. The copy is
// made under a temporary name beside the target and takes the target's name only
// once it is whole, so that a failed copy leaves the phone's earlier file as it was.
// A target that is anything but a plain file (a link, a pipe, a folder) is left
// alone, and nothing opened on the phone can block.
QString copyToMtp(const Phone& phone, const QString& file, SoundKind kind,
                  const std::atomic<bool>* cancel) {
    // For an MTP phone, id is the storage folder under the gvfs mount, as mtpPhones sets it.
    const QString folder = phone.id + QLatin1Char('/') + kindPhoneFolder(kind);
    // Checked first, so that a removed mount gives the disconnection message rather than a failed
    // mkpath.
    if (!QFileInfo(phone.id).isDir()) {
        return QStringLiteral("the phone is no longer connected");
    }
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        return QStringLiteral("the folder %1 cannot be made on the phone")
            .arg(kindPhoneFolder(kind));
    }
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) {
        return QStringLiteral("the result cannot be read: %1").arg(source.errorString());
    }
    const QString name = QFileInfo(file).fileName();
    const QString target = folder + QLatin1Char('/') + name;
    const QByteArray targetPath = QFile::encodeName(target);
    struct stat st {};
    // lstat does not follow links, so a link at the target is refused as it stands; a target that
    // is missing (lstat fails) is simply made.
    if (::lstat(targetPath.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return QStringLiteral("%1 on the phone is not a plain file: it was left as it is")
            .arg(kindPhoneFolder(kind) + QLatin1Char('/') + name);
    }
    // A hidden name beside the target, such as ".a.m4r.0a3f19c2.part", with 8 random hex digits;
    // together with O_EXCL, an existing file of that name makes the open fail rather than be
    // written over.
    const QByteArray partPath = QFile::encodeName(
        folder + QStringLiteral("/.%1.%2.part")
                     .arg(name)
                     .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
    // O_NOFOLLOW refuses a link in the part's place, O_NONBLOCK keeps a pipe from blocking the
    // open, and O_CLOEXEC keeps the descriptor out of child processes.
    const int out = ::open(partPath.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (out < 0) {
        return phoneWriteProblem(errno);
    }
    QString problem;
    qint64 written = 0;
    while (problem.isEmpty() && !source.atEnd()) {
        if (cancel && *cancel) {
            problem = QStringLiteral("the sending was stopped");
            break;
        }
        const QByteArray piece = source.read(kCopyPiece);
        // An empty piece together with a device error means the source could not be read.
        if (piece.isEmpty() && source.error() != QFileDevice::NoError) {
            problem = QStringLiteral("the result cannot be read: %1").arg(source.errorString());
            break;
        }
        qsizetype done = 0;
        while (problem.isEmpty() && done < piece.size()) {
            // write may take fewer bytes than asked for; done advances by what it took until the
            // whole piece is written.
            const ssize_t n = ::write(out, piece.constData() + done, size_t(piece.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // A write that takes nothing, without an error, counts as full storage.
                problem = phoneWriteProblem(n < 0 ? errno : ENOSPC);
            } else {
                done += n;
            }
        }
        // written is the number of bytes the phone took; it goes into the size message when the
        // part can no longer be stat'ed.
        written += done;
    }
    // EINVAL and ENOTSUP mean the file system cannot sync at all, so they are not taken as a
    // failed write.
    if (problem.isEmpty() && ::fsync(out) != 0 && errno != EINVAL && errno != ENOTSUP) {
        problem = phoneWriteProblem(errno);
    }
    // An error from close is kept only when nothing failed before it; EINTR is ignored.
    if (::close(out) != 0 && problem.isEmpty() && errno != EINTR) {
        problem = phoneWriteProblem(errno);
    }
    if (problem.isEmpty()) {
        struct stat made {};
        // The part must be as long as the source: a 1048576-byte source with a 786432-byte part
        // reads "holds 786432 of 1048576 bytes".
        if (::lstat(partPath.constData(), &made) != 0 || made.st_size != source.size()) {
            problem =
                QStringLiteral("the copy on the phone holds %1 of %2 bytes")
                    .arg(::lstat(partPath.constData(), &made) == 0 ? qint64(made.st_size) : written)
                    .arg(source.size());
        }
    }
    // Whole: it takes the target's place (a phone that cannot rename over a file
    // has the earlier one taken away first, the new one already whole beside it).
    if (problem.isEmpty() && ::rename(partPath.constData(), targetPath.constData()) != 0) {
        // The rename's errno is kept before lstat and unlink overwrite it.
        const int error = errno;
        struct stat old {};
        // Only a plain file at the target is removed to make room; anything else leaves the
        // rename's own error.
        if (::lstat(targetPath.constData(), &old) == 0 && S_ISREG(old.st_mode) &&
            ::unlink(targetPath.constData()) == 0) {
            if (::rename(partPath.constData(), targetPath.constData()) == 0) {
                return QString();
            }
            // The earlier file is gone: the whole copy stays, under its own name.
            return QStringLiteral("it was copied to the phone as %1 but cannot take its name: %2")
                .arg(QFile::decodeName(partPath.mid(partPath.lastIndexOf('/') + 1)),
                     systemErrorText(errno));
        }
        // No earlier plain file could be taken away, so the rename's saved error is reported.
        problem = phoneWriteProblem(error);
    }
    // This is reached only on failure or success; when the copy keeps its part name, the code has
    // already returned, so that copy stays.
    if (!problem.isEmpty()) {
        ::unlink(partPath.constData());  // what did arrive is of no use on the phone
    }
    return problem;
}

}  // namespace

// Without kdeconnect-cli, the list is empty and problem is left as it was; findPhones then
// explains this through choosePhone.
QList<Phone> kdeConnectPhones(QString* problem, int timeoutMs) {
    QList<Phone> phones;
    const QString cli = kdeConnectCli();
    if (cli.isEmpty()) {
        return phones;
    }
    CommandStatus status;
    const QString output = GetCommandOutput(
        cli, {QStringLiteral("--list-available"), QStringLiteral("--id-name-only")}, true, false,
        timeoutMs, &status);
    // When the child failed, problem (if given) gets the reason and no phones are listed.
    if (const QString why = childProblem(status, output, timeoutMs); !why.isEmpty()) {
        if (problem) {
            *problem = why;
        }
        return phones;
    }
    return parseKdeConnectList(output);
}

QList<Phone> parseKdeConnectList(const QString& output) {
    // A line is an id of 6 to 64 letters, digits, '_' or '-', then spaces, then a name of 1 to 200
    // characters with no control characters: "a1b2c3d4 Pixel 7" gives id "a1b2c3d4" and name
    // "Pixel 7". Other lines are skipped.
    static const QRegularExpression line(
        QStringLiteral("^([A-Za-z0-9_-]{6,64}) +([^\\x00-\\x1f\\x7f]{1,200})$"));
    QList<Phone> phones;
    for (const QString& text : splitLines(output)) {
        const QRegularExpressionMatch m = line.match(text.trimmed());
        if (!m.hasMatch() || m.captured(2).trimmed().isEmpty()) {
            continue;
        }
        phones << Phone{PhoneLink::KdeConnect, m.captured(1), m.captured(2).trimmed()};
    }
    return phones;
}

QList<Phone> mtpPhones() {
    QList<Phone> phones;
    // Only an absolute runtime folder is used; an unset or relative one gives no MTP phones.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.startsWith(QLatin1Char('/'))) {
        return phones;
    }
    const QDir gvfs(runtime + QStringLiteral("/gvfs"));
    const QStringList mounts = gvfs.entryList({QStringLiteral("mtp:host=*")},
                                              QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& mount : mounts) {
        const QDir device(gvfs.filePath(mount));
        const QStringList storages =
            device.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (storages.isEmpty()) {
            continue;  // a phone that has not allowed access shows no storage
        }
        Phone phone;
        phone.link = PhoneLink::Mtp;
        // The first storage, in name order, becomes the phone's folder root.
        phone.id = device.filePath(storages.first());
        // mid(9) drops "mtp:host=", which is 9 characters; the rest is percent-decoded, and
        // underscores become spaces: "mtp:host=Pixel_7" gives "Pixel 7".
        phone.name = QUrl::fromPercentEncoding(mount.mid(9).toUtf8())
                         .replace(QLatin1Char('_'), QLatin1Char(' '));
        phones << phone;
    }
    return phones;
}

PhoneSearch findPhones(int timeoutMs) {
    QString kdeProblem;
    PhoneSearch search;
    // KDE Connect phones come first, then the MTP mounts.
    search.phones = kdeConnectPhones(&kdeProblem, timeoutMs) + mtpPhones();
    if (search.phones.isEmpty()) {
        QString usbProblem;
        // On an empty list, choosePhone always finds no candidate and writes its reason: not
        // installed, or no paired phone.
        if (kdeProblem.isEmpty()) {
            choosePhone({}, {PhoneLink::KdeConnect, {}}, &kdeProblem);
        } else {
            kdeProblem = QStringLiteral("KDE Connect did not answer: ") + kdeProblem;
        }
        choosePhone({}, {PhoneLink::Mtp, {}}, &usbProblem);
        // Both reasons are joined into one sentence: "No phone is within reach: <KDE Connect
        // reason>; <USB reason>."
        search.whyNone =
            QStringLiteral("No phone is within reach: %1; %2.").arg(kdeProblem, usbProblem);
    }
    return search;
}

QString phoneLabel(const Phone& phone) {
    return QStringLiteral("%1 (%2)").arg(phone.name, phone.link == PhoneLink::KdeConnect
                                                         ? QStringLiteral("KDE Connect")
                                                         : QStringLiteral("USB"));
}

std::optional<PhoneWish> parsePhoneWish(const QString& text) {
    PhoneWish wish;
    // The words are matched in any letter case; "kdeconnect:" with nothing after it is no wish.
    if (text.compare(QLatin1String("mtp"), Qt::CaseInsensitive) == 0) {
        wish.link = PhoneLink::Mtp;
        return wish;
    }
    if (text.compare(QLatin1String("kdeconnect"), Qt::CaseInsensitive) == 0) {
        return wish;
    }
    const QString prefix = QStringLiteral("kdeconnect:");
    if (text.startsWith(prefix, Qt::CaseInsensitive) && text.size() > prefix.size()) {
        wish.name = text.mid(prefix.size());
        return wish;
    }
    return std::nullopt;
}

// A phone matches when it has the wished link and either no name is wished, its name equals the
// wish in any case, or its id equals it exactly. One match is returned; otherwise problem, which
// must then point to a string, gets the reason.
std::optional<Phone> choosePhone(const QList<Phone>& phones, const PhoneWish& wish,
                                 QString* problem) {
    QList<Phone> candidates;
    for (const Phone& phone : phones) {
        if (phone.link == wish.link &&
            (wish.name.isEmpty() || phone.name.compare(wish.name, Qt::CaseInsensitive) == 0 ||
             phone.id == wish.name)) {
            candidates << phone;
        }
    }
    if (candidates.size() == 1) {
        return candidates.first();
    }
    const bool kde = wish.link == PhoneLink::KdeConnect;
    if (candidates.isEmpty()) {
        if (kde && !wish.name.isEmpty()) {
            *problem = QStringLiteral("KDE Connect reaches no phone named \"%1\"").arg(wish.name);
        } else if (kde) {
            *problem = kdeConnectCli().isEmpty()
                           ? QStringLiteral(
                                 "KDE Connect is not installed (kdeconnect-cli was "
                                 "not found)")
                           : QStringLiteral(
                                 "KDE Connect reaches no paired phone: is the phone on the same "
                                 "network, with KDE Connect open?");
        } else {
            *problem = QStringLiteral(
                "no phone is mounted over USB (MTP): connect it, choose \"File transfer\" on it "
                "and open it once in the file manager");
        }
        return std::nullopt;
    }
    // Phones of one name are told apart by their ids, which --send takes as well.
    QStringList names;
    // Under KDE Connect, names held by more than one candidate get their ids, e.g. "Pixel, id
    // abc123, Pixel, id def456"; over USB only the names are listed.
    for (const Phone& phone : candidates) {
        const bool shared =
            std::count_if(candidates.cbegin(), candidates.cend(), [&phone](const Phone& other) {
                return other.name.compare(phone.name, Qt::CaseInsensitive) == 0;
            }) > 1;
        names << (shared && kde ? QStringLiteral("%1, id %2").arg(phone.name, phone.id)
                                : phone.name);
    }
    *problem = kde ? QStringLiteral(
                         "KDE Connect reaches %1 phones (%2): name one with --send "
                         "kdeconnect:NAME")
                         .arg(candidates.size())
                         .arg(names.join(QStringLiteral(", ")))
                   : QStringLiteral("%1 phones are mounted over USB (%2): connect only one")
                         .arg(candidates.size())
                         .arg(names.join(QStringLiteral(", ")));
    return std::nullopt;
}

namespace {

// One file to the phone; `timedOut` is set when the tool did not answer in time.
QString sendOne(const Phone& phone, const QString& file, SoundKind kind,
                const std::atomic<bool>* cancel, int timeoutMs, bool* timedOut) {
    // Checked before either way of sending, so a result removed since it was made is reported as
    // gone.
    if (!QFileInfo(file).isFile()) {
        return QStringLiteral("the result is no longer there");
    }
    if (phone.link == PhoneLink::Mtp) {
        return copyToMtp(phone, file, kind, cancel);
    }
    const QString cli = kdeConnectCli();
    if (cli.isEmpty()) {
        return QStringLiteral("KDE Connect is no longer installed");
    }
    CommandStatus status;
    const QString output =
        GetCommandOutput(cli,
                         {QStringLiteral("--share"), QFileInfo(file).absoluteFilePath(),
                          QStringLiteral("--device"), phone.id},
                         true, true, timeoutMs, &status);
    *timedOut = status.timedOut;
    return childProblem(status, output, timeoutMs);
}

}  // namespace

QString sendToPhone(const Phone& phone, const QString& file, SoundKind kind,
                    const std::atomic<bool>* cancel, int timeoutMs) {
    // A single file has no later files to spare, so the timeout flag is dropped.
    bool timedOut = false;
    return sendOne(phone, file, kind, cancel, timeoutMs, &timedOut);
}

QList<SendResult> sendAllToPhone(const Phone& phone, const QStringList& files, SoundKind kind,
                                 const std::atomic<bool>* cancel, int timeoutMs) {
    QList<SendResult> results;
    // A tool that did not answer for one file is not asked again for the others.
    bool timedOut = false;
    // Every file gets a result, in order: after a cancel the rest read as stopped, and after a
    // timeout the rest are not tried.
    for (const QString& file : files) {
        SendResult result;
        result.file = file;
        if (cancel && *cancel) {
            result.problem = QStringLiteral("the sending was stopped");
        } else if (timedOut) {
            result.problem =
                QStringLiteral("not sent: kdeconnect-cli did not answer for an earlier file");
        } else {
            result.problem = sendOne(phone, file, kind, cancel, timeoutMs, &timedOut);
        }
        results << result;
    }
    return results;
}

QString arrivalText(const Phone& phone, SoundKind kind) {
    QString pick;
    switch (kind) {
        case SoundKind::Ringtone:
            pick = QStringLiteral("Settings > Sound > Phone ringtone");
            break;
        case SoundKind::Notification:
            pick = QStringLiteral("Settings > Sound > Default notification sound");
            break;
        case SoundKind::Alarm:
            pick = QStringLiteral("the alarm's sound in the Clock app");
            break;
    }
    // MTP copies land in the kind's folder; KDE Connect shares land where the phone's app puts
    // them.
    if (phone.link == PhoneLink::Mtp) {
        return QStringLiteral(
                   "On %1 they are in the %2 folder, where the phone lists them among its "
                   "sounds: open %3 and choose one.")
            .arg(phone.name, kindPhoneFolder(kind), pick);
    }
    return QStringLiteral(
               "On %1 they arrive in the Download folder (or the folder set in KDE Connect's "
               "settings on the phone): open %2, tap \"Add\" or \"+\" and pick the file.")
        .arg(phone.name, pick);
}

QString iphoneStepsText() {
    return QStringLiteral(
        "An iPhone with iOS 26 or later takes them from \"Share by QR Code\": open the "
        "code's page with the phone's camera, download each file, open it in the Files app, "
        "tap Share, then \"Use as Ringtone\". An earlier iPhone takes ringtones only from a "
        "computer with Apple's software (Finder on a Mac, Apple Devices or iTunes on "
        "Windows): copy the .m4r files there, connect the iPhone, select it in the device "
        "view and drag the files onto it; they are then under Settings > Sounds & Haptics > "
        "Ringtone.");
}

}  // namespace pelloran
