// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the share dialog offscreen for the README: the results given shared on the
// local network (on the loopback address when there is none), with one download
// listed as a phone beside this computer would make it. No phone is asked: the
// line is the driver's own.
//   share OUTPUT_FILE RESULT...   (run by docs/screenshots.sh)
#include "core/modalui.h"
#include "gui/sharedialog.h"
#include "share/shareaddress.h"
#include "share/shareserver.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QUrl>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: share OUTPUT_FILE RESULT...\n");
        return 2;
    }
    pelloran::setApplicationTitle(QStringLiteral("Pelloran"));
    QString why;
    if (!pelloran::localNetworkAddress(&why)) {
        pelloran::setLocalNetworkLookup(
            [](QString*) { return QHostAddress(QHostAddress::LocalHost); });
    }
    pelloran::ShareDialog dialog;
    if (!dialog.start(args.mid(2), &why)) {
        std::fprintf(stderr, "share: %s\n", qPrintable(why));
        return 1;
    }
    // A phone on the same network: this computer's address with another last part.
    const QString host = QUrl(dialog.link()).host();
    const QString phone = host.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".40");
    Q_EMIT dialog.server().downloaded(dialog.server().files().first().name, phone);
    dialog.resize(460, dialog.sizeHint().height());
    dialog.show();
    QApplication::processEvents();
    return dialog.grab().save(args[1]) ? 0 : 1;
}
