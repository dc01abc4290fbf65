// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/shareresults.h"

#include "cli/textescape.h"
#include "core/termination.h"
#include "share/qrcode.h"
#include "share/shareaddress.h"
#include "share/shareserver.h"

#include <QCoreApplication>

namespace pelloran {

ShareEnd shareResults(const QStringList& files, const ShareAddress& address,
                      TerminationWatcher& termination, const ShareOutput& output) {
    ShareServer share;
    QString why;
    // A share that cannot start is reported on standard error and counts as NotAllDownloaded, the
    // same as a timeout.
    if (!share.start(files, address.listen, &why, address.shown)) {
        output.complain(QStringLiteral("cannot share the results: %1").arg(why));
        return ShareEnd::NotAllDownloaded;
    }
    output.line(share.link());
    if (output.terminal) {
        if (const std::optional<QrCode> code = makeQrCode(share.link())) {
            // The QR code is printed only on a terminal, and only when one can be made for the
            // link. It is printed without its last character.
            output.line(qrTerminalText(*code).chopped(1));
        }
    }
    // One file reads "1 result … it … until it is downloaded". Several read "N results … them …
    // until each is downloaded once".
    const bool one = files.size() == 1;
    output.complain(
        QStringLiteral("sharing %1 on the local network: anyone on it who has the link can "
                       "download %2, until %3, Ctrl+C, or %4 minutes without a download")
            .arg(one ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(files.size()),
                 one ? QStringLiteral("it") : QStringLiteral("them"),
                 one ? QStringLiteral("it is downloaded")
                     : QStringLiteral("each is downloaded once"))
            .arg(kShareIdleMinutes));
    // Each connection uses the share as its context, so none of them outlives this function.
    QObject::connect(&share, &ShareServer::downloaded, &share,
                     [&](const QString& name, const QString& from) {
                         output.line(QStringLiteral("downloaded ") +
                                     escapeControlCharacters(downloadText(name, from)));
                     });
    QObject::connect(&share, &ShareServer::allDownloaded, &share, [] { QCoreApplication::quit(); });
    QObject::connect(&share, &ShareServer::timedOut, &share, [] { QCoreApplication::quit(); });
    QObject::connect(&termination, &TerminationWatcher::received, &share,
                     [] { QCoreApplication::quit(); });
    // A signal that came before the loop is never followed by its quit, so the loop is not entered
    // at all; quitting before exec has no effect.
    if (termination.signalNumber() == 0) {
        QCoreApplication::exec();
    }
    share.stop();
    // A signal outranks the download state, so an interrupted share reports Interrupted even if
    // every file was fetched.
    if (termination.signalNumber() != 0) {
        return ShareEnd::Interrupted;
    }
    const QStringList missed = share.notDownloaded();
    if (missed.isEmpty()) {
        return ShareEnd::AllDownloaded;
    }
    QStringList shown;
    for (const QString& name : missed) {
        shown << escapeControlCharacters(name);
    }
    // Only the time limit ends a share before every file was downloaded.
    output.complain(shareTimedOutText() +
                    QStringLiteral(" Not downloaded: %1").arg(shown.join(QStringLiteral(", "))));
    return ShareEnd::NotAllDownloaded;
}

}  // namespace pelloran
