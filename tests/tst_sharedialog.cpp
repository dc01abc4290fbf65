// SPDX-License-Identifier: GPL-3.0-or-later
// The window's share on the local network, on the loopback address (the test's
// local network): "Share by QR Code" in the end box, the dialog's code read by a
// QR reader, the link and its Copy button, the downloads listed as they happen, and
// each way the share ends.
#include "gui/mainwindow.h"
#include "gui/sharedialog.h"
#include "loopbackhttp.h"
#include "mp3fixtures.h"
#include "qrreader.h"
#include "share/shareaddress.h"
#include "share/shareserver.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

class TestShareDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void endBoxShares();
    void endings_data();
    void endings();
    void noLocalNetwork();

private:
    // A window whose run has made out/a.m4r, its end box answered with `choice`.
    MainWindow& convertOne(RunFolders& r, int choice);
};

void TestShareDialog::init() {
    setLocalNetworkLookup([](QString*) { return QHostAddress(QHostAddress::LocalHost); });
}

void TestShareDialog::cleanup() {
    setLocalNetworkLookup({});
}

MainWindow& TestShareDialog::convertOne(RunFolders& r, int choice) {
    MainWindow& w = r.f.open();
    [&] { QVERIFY(makeMp3(r.in(QStringLiteral("a.mp3")), Mp3Kind::Mono, 0.5)); }();
    w.addPaths({r.in(QStringLiteral("a.mp3"))});
    r.f.ui.choices.enqueue(choice);
    [&] { QVERIFY(r.f.convert()); }();
    return w;
}

// The end box offers the share beside Open Folder; its dialog shows a code that a
// reader reads as the link, the link itself with Copy, and each download with the
// address it went to. Stop Sharing closes the port.
void TestShareDialog::endBoxShares() {
    RunFolders r;
    MainWindow& w = convertOne(r, 1);
    QCOMPARE(r.f.ui.shown[0].extra, QStringLiteral("Open Folder, Share by QR Code"));
    QTRY_VERIFY(w.shareDialog());
    ShareDialog& dialog = *w.shareDialog();
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.isModal());
    const QUrl link(dialog.link());
    QCOMPARE(link.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(link.toString(), dialog.server().link());
    QCOMPARE(readQrCode(dialog.grab().toImage(), r.f.path({})), dialog.link());

    dialog.copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), dialog.link());

    const HttpReply file = loopbackRequest(link.resolved(QUrl(QStringLiteral("a.m4r"))));
    QCOMPARE(file.status, 200);
    QCOMPARE(file.body, fileContents(r.out(QStringLiteral("a.m4r"))));
    QTRY_COMPARE(dialog.downloads(), QStringList{"a.m4r to 127.0.0.1"});
    // Every file downloaded: the share goes on for another phone.
    QVERIFY(dialog.server().isSharing());

    QCOMPARE(dialog.stopButton()->text(), QStringLiteral("Stop Sharing"));
    dialog.stopButton()->click();
    QTRY_VERIFY(!w.shareDialog());
    QVERIFY(!loopbackPortOpen(static_cast<quint16>(link.port())));
    QCOMPARE(r.f.ui.messages().size(), 1);  // the end box alone
}

void TestShareDialog::endings_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the window closes") << "window";
    QTest::newRow("a new share") << "again";
    QTest::newRow("the time without a download") << "time";
}

// The share ends with the window, with a new share, and after the time without a
// download (the dialog stays up, says so, and shows no code any more).
void TestShareDialog::endings() {
    QFETCH(QString, how);
    RunFolders r;
    MainWindow& w = convertOne(r, 0);  // Open Folder
    w.shareResults({r.out(QStringLiteral("a.m4r"))});
    QVERIFY(w.shareDialog());
    ShareDialog* dialog = w.shareDialog();
    const quint16 port = dialog->server().port();
    QVERIFY(loopbackPortOpen(port));
    if (how == QLatin1String("window")) {
        w.close();
        QVERIFY(!dialog->server().isSharing());
    } else if (how == QLatin1String("again")) {
        w.shareResults({r.out(QStringLiteral("a.m4r"))});
        QVERIFY(w.shareDialog() && w.shareDialog() != dialog);
        QVERIFY(w.shareDialog()->server().port() != port);
    } else {
        Q_EMIT dialog->server().timedOut();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->status(), shareTimedOutText());
        QVERIFY(dialog->codeImage().isNull());
        QCOMPARE(dialog->stopButton()->text(), QStringLiteral("Close"));
        dialog->server().stop();  // as the time-out itself does
    }
    QVERIFY(!loopbackPortOpen(port));
}

// Without a local network the window says why, and nothing listens.
void TestShareDialog::noLocalNetwork() {
    setLocalNetworkLookup([](QString* why) -> std::optional<QHostAddress> {
        *why = QStringLiteral("this computer is not on a local network");
        return std::nullopt;
    });
    RunFolders r;
    MainWindow& w = convertOne(r, 1);
    QTRY_COMPARE(r.f.ui.messages().size(), 2);
    QCOMPARE(r.f.ui.shown[1].icon, MessageIcon::Warning);
    QCOMPARE(r.f.ui.messages()[1], QStringLiteral("The results cannot be shared: this computer is "
                                                  "not on a local network"));
    QVERIFY(!w.shareDialog());
}

QTEST_MAIN(TestShareDialog)
#include "tst_sharedialog.moc"
