// SPDX-License-Identifier: GPL-3.0-or-later
#include "qrreader.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace pelloran::testing {

// Looks zbarimg up on PATH on every call, so a test run with it missing fails at the first code it
// reads.
QString readQrCode(const QImage& image, const QString& folder) {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) {
        // qFail only records the failure; the empty return that follows is what stops the
        // function.
        QTest::qFail("needs zbarimg (Debian's zbar-tools): run scripts/setup --tests", __FILE__,
                     __LINE__);
        return {};
    }
    // The .png suffix picks the format, and each call overwrites the same file in the folder.
    const QString png = folder + QStringLiteral("/code.png");
    if (!image.save(png)) {
        return {};
    }
    QProcess p;
    p.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace pelloran::testing
