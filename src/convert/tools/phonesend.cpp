// SPDX-License-Identifier: GPL-3.0-or-later
// Sending results to a phone through KDE Connect or an MTP mount.
#include "convert/tools/phonesend.h"

#include "convert/tools/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace pelloran {

namespace {

constexpr qint64 kCopyPiece = 256 * 1024;

QString kdeConnectCli() {
    return QStandardPaths::findExecutable(QStringLiteral("kdeconnect-cli"));
}

QString lastLine(const QString& text) {
    const QStringList lines = splitLines(text.trimmed());
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// Why a finished kdeconnect-cli did not do what it was asked, or empty.
QString childProblem(const CommandStatus& status, const QString& output, int timeoutMs) {
    if (!status.started) {
        return QStringLiteral("kdeconnect-cli could not be started: %1").arg(status.startError);
    }
    if (status.timedOut) {
        return QStringLiteral("kdeconnect-cli did not answer within %1 seconds")
            .arg(timeoutMs / 1000);
    }
    if (status.crashed) {
        return QStringLiteral("kdeconnect-cli was stopped (signal %1)").arg(status.exitCode);
    }
    if (status.exitCode != 0) {
        const QString said = lastLine(output);
        return said.isEmpty()
                   ? QStringLiteral("kdeconnect-cli failed with exit code %1").arg(status.exitCode)
                   : QStringLiteral("kdeconnect-cli: %1").arg(said);
    }
    return QString();
}

QString copyToMtp(const Phone& phone, const QString& file, SoundKind kind,
                  const std::atomic<bool>* cancel) {
    const QString folder = phone.id + QLatin1Char('/') + kindPhoneFolder(kind);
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
    const QString target = folder + QLatin1Char('/') + QFileInfo(file).fileName();
    QFile copy(target);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return QStringLiteral("it cannot be written on the phone: %1").arg(copy.errorString());
    }
    QString problem;
    while (problem.isEmpty() && !source.atEnd()) {
        if (cancel && *cancel) {
            problem = QStringLiteral("the sending was stopped");
            break;
        }
        const QByteArray piece = source.read(kCopyPiece);
        if (piece.isEmpty() && source.error() != QFileDevice::NoError) {
            problem = QStringLiteral("the result cannot be read: %1").arg(source.errorString());
        } else if (copy.write(piece) != piece.size()) {
            problem =
                QStringLiteral("it cannot be written on the phone: %1").arg(copy.errorString());
        }
    }
    if (problem.isEmpty() && !copy.flush()) {
        problem = QStringLiteral("it cannot be written on the phone: %1").arg(copy.errorString());
    }
    copy.close();
    if (problem.isEmpty() && QFileInfo(target).size() != source.size()) {
        problem = QStringLiteral("the copy on the phone holds %1 of %2 bytes")
                      .arg(QFileInfo(target).size())
                      .arg(source.size());
    }
    if (!problem.isEmpty()) {
        QFile::remove(target);  // what did arrive is of no use on the phone
    }
    return problem;
}

}  // namespace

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
    if (const QString why = childProblem(status, output, timeoutMs); !why.isEmpty()) {
        if (problem) {
            *problem = why;
        }
        return phones;
    }
    for (const QString& line : splitLines(output)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        Phone phone;
        phone.link = PhoneLink::KdeConnect;
        const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
        phone.id = space < 0 ? trimmed : trimmed.left(space);
        phone.name = space < 0 ? trimmed : trimmed.mid(space + 1).trimmed();
        phones << phone;
    }
    return phones;
}

QList<Phone> mtpPhones() {
    QList<Phone> phones;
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
        phone.id = device.filePath(storages.first());
        phone.name = QUrl::fromPercentEncoding(mount.mid(9).toUtf8())
                         .replace(QLatin1Char('_'), QLatin1Char(' '));
        phones << phone;
    }
    return phones;
}

PhoneSearch findPhones(int timeoutMs) {
    QString kdeProblem;
    PhoneSearch search;
    search.phones = kdeConnectPhones(&kdeProblem, timeoutMs) + mtpPhones();
    if (search.phones.isEmpty()) {
        QString usbProblem;
        if (kdeProblem.isEmpty()) {
            choosePhone({}, {PhoneLink::KdeConnect, {}}, &kdeProblem);
        } else {
            kdeProblem = QStringLiteral("KDE Connect did not answer: ") + kdeProblem;
        }
        choosePhone({}, {PhoneLink::Mtp, {}}, &usbProblem);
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
    QStringList names;
    for (const Phone& phone : candidates) {
        names << phone.name;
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

QString sendToPhone(const Phone& phone, const QString& file, SoundKind kind,
                    const std::atomic<bool>* cancel, int timeoutMs) {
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
    return childProblem(status, output, timeoutMs);
}

QList<SendResult> sendAllToPhone(const Phone& phone, const QStringList& files, SoundKind kind,
                                 const std::atomic<bool>* cancel) {
    QList<SendResult> results;
    for (const QString& file : files) {
        SendResult result;
        result.file = file;
        result.problem = cancel && *cancel ? QStringLiteral("the sending was stopped")
                                           : sendToPhone(phone, file, kind, cancel);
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
        "No free tool on Linux can add ringtones to an iPhone: copy the .m4r files to a "
        "computer with Apple's software (Finder on a Mac, Apple Devices or iTunes on "
        "Windows), connect the iPhone, select it in the device view and drag the files onto "
        "it; they are then under Settings > Sounds & Haptics > Ringtone.");
}

}  // namespace pelloran
