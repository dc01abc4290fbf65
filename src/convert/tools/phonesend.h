// SPDX-License-Identifier: GPL-3.0-or-later
// Getting results onto a phone: the phones within reach (paired and reachable
// through KDE Connect, or mounted over MTP by the desktop's gvfs), sending files to
// one, and what to tell the user about where they arrive. Everything here waits for
// its children and its copies: for worker threads and pelloran-convert, never the
// window's own thread.
#pragma once

#include "convert/results/outputformat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace pelloran {

enum class PhoneLink { KdeConnect, Mtp };

struct Phone {
    PhoneLink link = PhoneLink::KdeConnect;
    QString id;    // KDE Connect: the device's id; MTP: the storage folder results go into
    QString name;  // as the user knows it
};

// How long kdeconnect-cli may take to list the phones or to take one file.
constexpr int kPhoneQuestionTimeoutMs = 10000;
constexpr int kShareTimeoutMs = 60000;

// The phones KDE Connect can reach: `kdeconnect-cli --list-available --id-name-only`
// ("ID NAME" a line) of the kdeconnect-cli on PATH. None, and no problem, when it is
// not installed; `problem` says why a kdeconnect-cli that is there did not answer.
QList<Phone> kdeConnectPhones(QString* problem = nullptr, int timeoutMs = kPhoneQuestionTimeoutMs);
// The phones in what `kdeconnect-cli --list-available --id-name-only` wrote: lines of
// an id (6 to 64 letters, digits, "_" and "-") and a name (printable, at most
// 200 characters); any other line is not a phone.
QList<Phone> parseKdeConnectList(const QString& output);
// The phones mounted over MTP: each $XDG_RUNTIME_DIR/gvfs/mtp:host=*/ folder with
// its first storage (the first of its folders by name), named by its host.
QList<Phone> mtpPhones();
// The phones of both ways, KDE Connect's first; with none, what each way lacks, in
// the words `--send` uses: "No phone is within reach: KDE Connect is not installed
// (kdeconnect-cli was not found); no phone is mounted over USB (MTP): ...".
struct PhoneSearch {
    QList<Phone> phones;
    QString whyNone;
};
PhoneSearch findPhones(int timeoutMs = kPhoneQuestionTimeoutMs);

// How a phone is named in messages: "Pixel 7 (KDE Connect)", "Pixel 7 (USB)".
QString phoneLabel(const Phone& phone);

// What `--send` asks for: "kdeconnect" (the one phone KDE Connect reaches),
// "kdeconnect:NAME" (that one, by name or id) or "mtp" (the one mounted phone).
struct PhoneWish {
    PhoneLink link = PhoneLink::KdeConnect;
    QString name;  // empty: the only one there is
};
std::optional<PhoneWish> parsePhoneWish(const QString& text);
// The phone of `phones` that `wish` names, or none and why.
std::optional<Phone> choosePhone(const QList<Phone>& phones, const PhoneWish& wish,
                                 QString* problem);

// Sends one result to the phone: through KDE Connect with `kdeconnect-cli --share
// FILE --device ID`; over MTP as a copy into the kind's folder (kindPhoneFolder) of
// its storage, made when missing, checked by its size after the copy (a copy that
// fails is removed from the phone). The local file is only read. Empty when sent,
// else why not. A set `cancel` ends a copy between its pieces.
QString sendToPhone(const Phone& phone, const QString& file, SoundKind kind,
                    const std::atomic<bool>* cancel = nullptr, int timeoutMs = kShareTimeoutMs);

struct SendResult {
    QString file;
    QString problem;  // empty: sent
};
// sendToPhone for each file, one after the other, each reported on its own; once
// kdeconnect-cli has not answered in time, the files after it are not offered to it.
QList<SendResult> sendAllToPhone(const Phone& phone, const QStringList& files, SoundKind kind,
                                 const std::atomic<bool>* cancel = nullptr,
                                 int timeoutMs = kShareTimeoutMs);

// Where the files arrive on the phone and how to pick one there.
QString arrivalText(const Phone& phone, SoundKind kind);

// The plain word for iPhone users: the share's steps for iOS 26 and later, and for
// earlier iPhones the computer with Apple's software that adds ringtones.
QString iphoneStepsText();

}  // namespace pelloran
