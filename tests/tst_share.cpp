// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing results on the local network, on the loopback address only: the address
// a share listens on, the page and the files as a phone's browser fetches them,
// everything it refuses, slow and silent clients, the end of a share, and the QR
// code as a terminal shows it.
#include "environment.h"
#include "faketools.h"
#include "loopbackhttp.h"
#include "mp3fixtures.h"
#include "qrreader.h"
#include "share/qrcode.h"
#include "share/shareaddress.h"
#include "share/shareserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

QByteArray bytes(int n, int seed) {
    QByteArray data(n, '\0');
    for (int i = 0; i < n; ++i) {
        data[i] = static_cast<char>((i * 31 + seed) & 0xff);
    }
    return data;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace

class TestShare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void wish_data();
    void wish();
    void defaultRoute_data();
    void defaultRoute();
    void noLocalNetwork();
    void pageAndFiles();
    void ranges_data();
    void ranges();
    void refusals_data();
    void refusals();
    void slowClientsBlockNobody();
    void connectionsPastTheMost();
    void downloadsAndEnd();
    void terminalQrCode();
    void cliSharesUntilEachDownloaded();
    void cliInterrupted();
    void cliWithoutAddressConvertsNothing_data();
    void cliWithoutAddressConvertsNothing();

private:
    // A share of the scratch folder's two results (and a third file beside them
    // that is not shared), with short time-outs.
    void startShare(ShareServer& share, ShareLimits limits = {});
    // pelloran-convert ARGS started, its caches in the scratch folder, no input.
    void startCli(QProcess& process, const QStringList& args);
    // The link it prints, once it has; `out` gets what it printed so far.
    QUrl cliLink(QProcess& process, QByteArray* out = nullptr);

    EnvironmentCheck environment_;
    std::unique_ptr<QTemporaryDir> scratch_;
    QString bells_;
    QString cafe_;
    QString again_;
};

void TestShare::init() {
    environment_.start();
    scratch_ = std::make_unique<QTemporaryDir>();
    bells_ = scratch_->filePath(QStringLiteral("Bells.ogg"));
    cafe_ = scratch_->filePath(QStringLiteral("Café \"Nuit\" ☕.m4r"));
    QVERIFY(QDir().mkpath(scratch_->filePath(QStringLiteral("other"))));
    again_ = scratch_->filePath(QStringLiteral("other/Bells.ogg"));
    QVERIFY(writeFile(bells_, bytes(70000, 1)));
    QVERIFY(writeFile(cafe_, bytes(1234, 2)));
    QVERIFY(writeFile(again_, bytes(10, 3)));
    QVERIFY(writeFile(scratch_->filePath(QStringLiteral("secret.txt")), "not shared"));
}

void TestShare::cleanup() {
    setLocalNetworkLookup({});
    scratch_.reset();
    environment_.finish();
}

void TestShare::startShare(ShareServer& share, ShareLimits limits) {
    if (limits.connectionTimeoutMs == ShareLimits{}.connectionTimeoutMs) {
        limits.connectionTimeoutMs = 400;
    }
    share.setLimits(limits);
    QString why;
    QVERIFY2(share.start({bells_, cafe_, again_}, kLoopback, &why), qPrintable(why));
    QVERIFY(share.isSharing());
}

void TestShare::wish_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("address");  // empty: the local network's
    QTest::newRow("local network") << "web" << true << "";
    QTest::newRow("loopback") << "web:127.0.0.1" << true << "127.0.0.1";
    QTest::newRow("every interface") << "web:0.0.0.0" << true << "0.0.0.0";
    QTest::newRow("IPv6") << "web:::1" << true << "::1";
    QTest::newRow("no address") << "web:" << false << "";
    QTest::newRow("a host name") << "web:phone.local" << false << "";
    QTest::newRow("another word") << "webdav" << false << "";
    QTest::newRow("a phone") << "kdeconnect" << false << "";
}

void TestShare::wish() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, address);
    const std::optional<ShareWish> wish = parseShareWish(text);
    QCOMPARE(wish.has_value(), valid);
    if (valid) {
        QCOMPARE(wish->address.isNull() ? QString() : wish->address.toString(), address);
    }
}

void TestShare::defaultRoute_data() {
    const QByteArray heading =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("iface");
    QTest::newRow("Wi-Fi") << heading +
                                  "wlp2s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                  "wlp2s0\t0000A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
                           << "wlp2s0";
    QTest::newRow("the lowest metric")
        << heading +
               "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
               "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        << "eth0";
    QTest::newRow("local routes only")
        << heading + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        << "";
    QTest::newRow("a route that is down")
        << heading + "eth0\t00000000\t0100A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
        << "";
    QTest::newRow("nothing") << QByteArray() << "";
}

void TestShare::defaultRoute() {
    QFETCH(QByteArray, table);
    QFETCH(QString, iface);
    QCOMPARE(defaultRouteInterface(table), iface);
}

// Without a local network a share says why and names nowhere to listen; with
// 0.0.0.0 it listens everywhere and its link names the loopback address.
void TestShare::noLocalNetwork() {
    setLocalNetworkLookup([](QString* why) -> std::optional<QHostAddress> {
        *why = QStringLiteral("no network here");
        return std::nullopt;
    });
    const ShareAddress none = shareAddress(ShareWish{});
    QCOMPARE(none.why, QStringLiteral("no network here"));
    QVERIFY(none.listen.isNull());
    const ShareAddress every = shareAddress(*parseShareWish(QStringLiteral("web:0.0.0.0")));
    QVERIFY(every.why.isEmpty());
    QCOMPARE(every.listen, QHostAddress(QHostAddress::AnyIPv4));
    QCOMPARE(every.shown, kLoopback);
    const ShareAddress named = shareAddress(*parseShareWish(QStringLiteral("web:127.0.0.1")));
    QCOMPARE(named.listen, kLoopback);
    QCOMPARE(named.shown, kLoopback);
}

void TestShare::pageAndFiles() {
    ShareServer share;
    startShare(share);
    const QUrl link(share.link());
    QCOMPARE(link.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(link.port(), int(share.port()));
    // 128 bits and more: at least 22 characters of URL-safe Base64 as the path.
    const QString token = link.path().section(QLatin1Char('/'), 1, 1);
    QVERIFY2(token.size() >= 22, qPrintable(token));
    QCOMPARE(link.path(), QLatin1Char('/') + token + QLatin1Char('/'));
    ShareServer other;
    startShare(other);
    QVERIFY(QUrl(other.link()).path() != link.path());

    const HttpReply page = loopbackRequest(link);
    QCOMPARE(page.status, 200);
    QCOMPARE(page.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
    const QString html = QString::fromUtf8(page.body);
    // A name twice over gets a number, so that each file has a name of its own.
    const QStringList names{"Bells.ogg", "Café \"Nuit\" ☕.m4r", "Bells (2).ogg"};
    QCOMPARE(share.notDownloaded(), names);
    for (const QString& name : names) {
        QVERIFY2(html.contains(name.toHtmlEscaped()), qPrintable(name));
        QVERIFY2(html.contains(QStringLiteral("href=\"%1\"")
                                   .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)))),
                 qPrintable(name));
    }
    QVERIFY(html.contains(QStringLiteral("Use as Ringtone")));
    QVERIFY(html.contains(QStringLiteral("70 KB")));
    QVERIFY(!html.contains(QStringLiteral("secret")));

    struct Expected {
        QString name;
        QString path;
        QByteArray type;
        QByteArray disposition;
    };
    const QList<Expected> expected{
        {names[0], bells_, "audio/ogg",
         "attachment; filename=\"Bells.ogg\"; filename*=UTF-8''Bells.ogg"},
        {names[1], cafe_, "audio/mp4",
         "attachment; filename=\"Caf_ _Nuit_ _.m4r\"; "
         "filename*=UTF-8''Caf%C3%A9%20%22Nuit%22%20%E2%98%95.m4r"},
        {names[2], again_, "audio/ogg",
         "attachment; filename=\"Bells (2).ogg\"; filename*=UTF-8''Bells%20%282%29.ogg"}};
    for (const Expected& e : expected) {
        QFile f(e.path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        const QUrl url = link.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(e.name))));
        for (const QByteArray& method : {QByteArray("GET"), QByteArray("HEAD")}) {
            const HttpReply r = loopbackRequest(url, method);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, method == "GET" ? data : QByteArray());
            QCOMPARE(r.headers.value("content-length"), QByteArray::number(data.size()));
            QCOMPARE(r.headers.value("content-type"), e.type);
            QCOMPARE(r.headers.value("content-disposition"), e.disposition);
            QCOMPARE(r.headers.value("accept-ranges"), QByteArray("bytes"));
        }
    }
}

void TestShare::ranges_data() {
    // Bells.ogg has 70000 bytes.
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");  // the body's bytes, first to last
    QTest::addColumn<QByteArray>("contentRange");
    QTest::newRow("Safari's first ask")
        << QByteArray("bytes=0-1") << 206 << 0LL << 1LL << QByteArray("bytes 0-1/70000");
    QTest::newRow("from a byte on") << QByteArray("bytes=65536-") << 206 << 65536LL << 69999LL
                                    << QByteArray("bytes 65536-69999/70000");
    QTest::newRow("the last bytes") << QByteArray("bytes=-100") << 206 << 69900LL << 69999LL
                                    << QByteArray("bytes 69900-69999/70000");
    QTest::newRow("past the end") << QByteArray("bytes=69990-99999") << 206 << 69990LL << 69999LL
                                  << QByteArray("bytes 69990-69999/70000");
    QTest::newRow("beyond the file")
        << QByteArray("bytes=70000-") << 416 << 0LL << -1LL << QByteArray("bytes */70000");
    QTest::newRow("several ranges: the whole file")
        << QByteArray("bytes=0-1, 5-6") << 200 << 0LL << 69999LL << QByteArray();
    QTest::newRow("backwards: the whole file")
        << QByteArray("bytes=9-2") << 200 << 0LL << 69999LL << QByteArray();
    QTest::newRow("another unit: the whole file")
        << QByteArray("lines=1-2") << 200 << 0LL << 69999LL << QByteArray();
}

void TestShare::ranges() {
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(QByteArray, contentRange);
    ShareServer share;
    startShare(share);
    const HttpReply r = loopbackRequest(QUrl(share.link() + QStringLiteral("Bells.ogg")), "GET",
                                        "Range: " + range + "\r\n");
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, bytes(70000, 1).mid(first, last - first + 1));
    QCOMPARE(r.headers.value("content-range"), contentRange);
    QCOMPARE(r.headers.value("content-length"), QByteArray::number(last - first + 1));
}

void TestShare::refusals_data() {
    // TOKEN stands for the share's token.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const auto get = [](const char* path) {
        return QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    };
    QTest::newRow("a wrong token") << get("/AAAAAAAAAAAAAAAAAAAAAA/Bells.ogg") << 404;
    QTest::newRow("no token") << get("/Bells.ogg") << 404;
    QTest::newRow("the root") << get("/") << 404;
    QTest::newRow("the token without its slash") << get("/TOKEN") << 404;
    QTest::newRow("a file not shared") << get("/TOKEN/secret.txt") << 404;
    QTest::newRow("dot dot") << get("/TOKEN/../TOKEN/Bells.ogg") << 404;
    QTest::newRow("dot dot to a file beside") << get("/TOKEN/../secret.txt") << 404;
    QTest::newRow("encoded dot dot") << get("/TOKEN/%2e%2e/secret.txt") << 404;
    QTest::newRow("encoded dot dot and slash") << get("/TOKEN/%2E%2E%2Fsecret.txt") << 404;
    QTest::newRow("an encoded slash") << get("/TOKEN/other%2FBells.ogg") << 404;
    QTest::newRow("a folder of the share") << get("/TOKEN/other/Bells.ogg") << 404;
    QTest::newRow("a name with a slash after it") << get("/TOKEN/Bells.ogg/") << 404;
    QTest::newRow("an absolute path") << get("/TOKEN//etc/passwd") << 404;
    QTest::newRow("a backslash") << get("/TOKEN/..%5Csecret.txt") << 404;
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
        QTest::newRow(method) << QByteArray(method) +
                                     " /TOKEN/Bells.ogg HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Content-Length: 4\r\n\r\nbody"
                              << 405;
    }
}

void TestShare::refusals() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    ShareServer share;
    startShare(share);
    const QByteArray token = QUrl(share.link()).path().section(QLatin1Char('/'), 1, 1).toLatin1();
    const HttpReply r = loopbackExchange(share.port(), request.replace("TOKEN", token));
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, QByteArray());  // no detail
    QCOMPARE(r.headers.value("allow"), status == 405 ? QByteArray("GET, HEAD") : QByteArray());
}

// A client that connects and says nothing, one that sends its request a little at
// a time, and one whose headers never end are dropped after the time-out; a
// download beside them goes through at once.
void TestShare::slowClientsBlockNobody() {
    ShareServer share;
    startShare(share);  // 400 ms to send a request
    QTcpSocket silent;
    QTcpSocket slow;
    QTcpSocket endless;
    for (QTcpSocket* s : {&silent, &slow, &endless}) {
        s->connectToHost(kLoopback, share.port());
        QVERIFY(s->waitForConnected(3000));
    }
    slow.write("GET /");
    endless.write("GET / HTTP/1.1\r\nX-Long: " + QByteArray(64 * 1024, 'a'));
    QElapsedTimer clock;
    clock.start();
    const HttpReply r = loopbackRequest(QUrl(share.link() + QStringLiteral("Bells.ogg")));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, bytes(70000, 1));
    QVERIFY2(clock.elapsed() < 400, qPrintable(QString::number(clock.elapsed())));
    // More of the slow request does not give it more time.
    QTest::qWait(200);
    slow.write("TOKEN/ HTTP/1.1\r\n");
    for (QTcpSocket* s : {&silent, &slow, &endless}) {
        QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 3000);
        QVERIFY(!s->readAll().startsWith("HTTP/1.1 200"));
    }
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

// Past the most connections at once, a new one is closed straight away; once the
// silent ones are dropped, the next is answered.
void TestShare::connectionsPastTheMost() {
    ShareServer share;
    ShareLimits limits;
    limits.maxConnections = 2;
    startShare(share, limits);
    QTcpSocket first;
    QTcpSocket second;
    for (QTcpSocket* s : {&first, &second}) {
        s->connectToHost(kLoopback, share.port());
        QVERIFY(s->waitForConnected(3000));
    }
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(loopbackRequest(QUrl(share.link())).status, 0);
    QVERIFY2(clock.elapsed() < 400, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(first.state(), QAbstractSocket::UnconnectedState, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::UnconnectedState, 3000);
    QCOMPARE(loopbackRequest(QUrl(share.link())).status, 200);
}

// Each file counts when a response that ends it is all out (a first range or a
// HEAD does not count), and once every file has been downloaded that is said once;
// stopping closes the port, and so does a time without a download.
void TestShare::downloadsAndEnd() {
    ShareServer share;
    ShareLimits limits;
    limits.idleMs = 1500;
    startShare(share, limits);
    QSignalSpy downloaded(&share, &ShareServer::downloaded);
    QSignalSpy all(&share, &ShareServer::allDownloaded);
    QSignalSpy timedOut(&share, &ShareServer::timedOut);
    const QString link = share.link();
    QCOMPARE(
        loopbackRequest(QUrl(link + QStringLiteral("Bells.ogg")), "GET", "Range: bytes=0-1\r\n")
            .status,
        206);
    QCOMPARE(loopbackRequest(QUrl(link + QStringLiteral("Bells.ogg")), "HEAD").status, 200);
    QCOMPARE(loopbackRequest(QUrl(link + QStringLiteral("Bells.ogg")), "GET", "Range: bytes=2-\r\n")
                 .status,
             206);
    QTRY_COMPARE(downloaded.size(), 1);
    QCOMPARE(downloaded[0], (QVariantList{"Bells.ogg", "127.0.0.1"}));
    QCOMPARE(downloadText(QStringLiteral("Bells.ogg"), QStringLiteral("127.0.0.1")),
             QStringLiteral("Bells.ogg to 127.0.0.1"));
    QCOMPARE(share.notDownloaded(), (QStringList{"Café \"Nuit\" ☕.m4r", "Bells (2).ogg"}));
    for (const char* name :
         {"Caf%C3%A9%20%22Nuit%22%20%E2%98%95.m4r", "Bells%20(2).ogg", "Bells.ogg"}) {
        QCOMPARE(loopbackRequest(QUrl(link + QLatin1String(name))).status, 200);
    }
    QTRY_COMPARE(downloaded.size(), 4);
    QCOMPARE(all.size(), 1);
    QVERIFY(share.notDownloaded().isEmpty());

    // Downloads put the time limit off; without them the share ends by itself.
    QVERIFY(share.isSharing());
    QTRY_COMPARE_WITH_TIMEOUT(timedOut.size(), 1, 5000);
    QVERIFY(!share.isSharing());
    QVERIFY(!loopbackPortOpen(static_cast<quint16>(QUrl(link).port())));
    QCOMPARE(shareTimedOutText(),
             QStringLiteral("Sharing ended: 15 minutes passed without a download."));

    // Stopped with a connection open: nothing listens, and the connection is closed.
    ShareServer stopped;
    startShare(stopped);
    const quint16 port = stopped.port();
    QTcpSocket open;
    open.connectToHost(kLoopback, port);
    QVERIFY(open.waitForConnected(3000));
    QVERIFY(loopbackPortOpen(port));
    QTest::qWait(50);
    stopped.stop();
    QVERIFY(!stopped.isSharing());
    QVERIFY(!loopbackPortOpen(port));
    QTRY_COMPARE_WITH_TIMEOUT(open.state(), QAbstractSocket::UnconnectedState, 1000);
}

// The terminal's code, drawn back into pixels (a light module white), reads as the
// link; every line is as wide as the code and its margin.
void TestShare::terminalQrCode() {
    const QString link = QStringLiteral("http://192.168.1.23:43567/0123456789abcdefABCDEF/");
    const std::optional<QrCode> code = makeQrCode(link);
    QVERIFY(code);
    QString text = qrTerminalText(*code);
    QVERIFY(text.endsWith(QStringLiteral("\033[0m\n")));
    text.remove(QStringLiteral("\033[37;40m")).remove(QStringLiteral("\033[0m"));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int side = code->size + 4;
    const int rows = static_cast<int>(lines.size());
    QCOMPARE(rows, (side + 1) / 2);
    constexpr int scale = 6;
    QImage image((side + 8) * scale, (2 * rows + 8) * scale, QImage::Format_Grayscale8);
    image.fill(0);  // a terminal's black
    for (int row = 0; row < rows; ++row) {
        QCOMPARE(lines[row].size(), side);
        for (int x = 0; x < side; ++x) {
            const QChar c = lines[row][x];
            const bool top = c == QChar(0x2588) || c == QChar(0x2580);
            const bool bottom = c == QChar(0x2588) || c == QChar(0x2584);
            QVERIFY(top || bottom || c == QLatin1Char(' '));
            for (int half = 0; half < 2; ++half) {
                if (half == 0 ? top : bottom) {
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) {
                            image.setPixel((x + 4) * scale + dx, (2 * row + half + 4) * scale + dy,
                                           qRgb(255, 255, 255));
                        }
                    }
                }
            }
        }
    }
    // Around the code and its two light modules, the terminal's black: a reader sees
    // the light margin as the quiet zone.
    QCOMPARE(readQrCode(image, scratch_->path()), link);
}

void TestShare::startCli(QProcess& process, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), scratch_->filePath(QStringLiteral("cache")));
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran-convert"),
                  args);
}

QUrl TestShare::cliLink(QProcess& process, QByteArray* printed) {
    QByteArray out;
    const auto linkLine = [&] {
        out += process.readAllStandardOutput();
        const qsizetype at = out.indexOf("\nhttp://");
        return at >= 0 && out.indexOf('\n', at + 1) > at;
    };
    if (!QTest::qWaitFor(linkLine, 120000)) {
        return {};
    }
    const qsizetype at = out.indexOf("\nhttp://") + 1;
    if (printed) {
        *printed = out;
    }
    return QUrl(QString::fromUtf8(out.mid(at, out.indexOf('\n', at) - at)));
}

// The link on a line of its own (and no QR code when standard output is no
// terminal), the page and each result as the engine serves them, a line for each
// download, and the end with exit 0 once each was downloaded: then nothing listens.
void TestShare::cliSharesUntilEachDownloaded() {
    const QString bells = scratch_->filePath(QStringLiteral("Bells.mp3"));
    const QString night = scratch_->filePath(QStringLiteral("Nuit étoilée.mp3"));
    QVERIFY(makeMp3(bells, Mp3Kind::Cbr128, 2.0));
    QVERIFY(makeMp3(night, Mp3Kind::Mono, 2.0));
    QProcess cli;
    startCli(cli, {"--format", "ogg", "--send", "web:127.0.0.1", bells, night});
    QByteArray printed;
    const QUrl link = cliLink(cli, &printed);
    QCOMPARE(link.host(), QStringLiteral("127.0.0.1"));
    const HttpReply page = loopbackRequest(link);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("Bells.ogg"));
    QVERIFY(page.body.contains("Nuit étoilée.ogg"));
    for (const QString& name : {QStringLiteral("Bells.ogg"), QStringLiteral("Nuit étoilée.ogg")}) {
        const HttpReply file = loopbackRequest(
            link.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(name)))));
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, fileContents(scratch_->filePath(name)));
    }
    // It may have ended already, while the downloads were read.
    QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList out =
        QString::fromUtf8(printed + cli.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(out.mid(2), (QStringList{link.toString(), "downloaded Bells.ogg to 127.0.0.1",
                                      "downloaded Nuit étoilée.ogg to 127.0.0.1", ""}));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("sharing 2 results on the local network: anyone on it "
                                         "who has the link can download them")),
             qPrintable(err));
    QVERIFY(!loopbackPortOpen(static_cast<quint16>(link.port())));
}

// Ctrl+C ends a share as it ends a run: exit 130, and nothing listens any more.
// An iPhone's M4R can be shared as well as any other.
void TestShare::cliInterrupted() {
    const QString song = scratch_->filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(song, Mp3Kind::Mono, 1.0));
    QProcess cli;
    startCli(cli, {"--send=web:127.0.0.1", song});
    const QUrl link = cliLink(cli);
    QVERIFY(link.isValid());
    QCOMPARE(loopbackRequest(link.resolved(QUrl(QStringLiteral("song.m4r"))), "HEAD").status, 200);
    signalProcess(cli, SIGINT);
    // It may have ended already, while the downloads were read.
    QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 130);
    QVERIFY(cli.readAllStandardError().endsWith("pelloran-convert: interrupted\n"));
    QVERIFY(!loopbackPortOpen(static_cast<quint16>(link.port())));
}

void TestShare::cliWithoutAddressConvertsNothing_data() {
    QTest::addColumn<QString>("send");
    QTest::addColumn<QString>("reason");
    // A documentation address (RFC 5737) is no address of this computer: nothing is
    // sent to it, the port is only asked of the system.
    QTest::newRow("not this computer's")
        << "web:192.0.2.1"
        << "pelloran-convert: cannot share on the local network: nothing can listen on 192.0.2.1: ";
    QTest::newRow("not an address")
        << "web:phone.local"
        << "pelloran-convert: --send takes kdeconnect, kdeconnect:NAME, mtp, web or web:ADDRESS";
}

void TestShare::cliWithoutAddressConvertsNothing() {
    QFETCH(QString, send);
    QFETCH(QString, reason);
    const QString song = scratch_->filePath(QStringLiteral("song.mp3"));
    QVERIFY(makeMp3(song, Mp3Kind::Mono, 1.0));
    QProcess cli;
    startCli(cli, {"--send", send, song});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 2);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.startsWith(reason), qPrintable(err));
    QCOMPARE(cli.readAllStandardOutput(), QByteArray());
    QVERIFY(!QFile::exists(scratch_->filePath(QStringLiteral("song.m4r"))));
}

QTEST_GUILESS_MAIN(TestShare)
#include "tst_share.moc"
