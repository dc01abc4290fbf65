// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopbackhttp.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

namespace pelloran::testing {

HttpReply loopbackExchange(quint16 port, const QByteArray& request, int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    socket.write(request);
    const bool head = request.startsWith("HEAD ");
    QByteArray data;
    HttpReply reply;
    qsizetype headerEnd = -1;
    qint64 length = -1;
    // qWaitFor calls this between rounds of events. The header is parsed once, when the blank line
    // first appears. After that, the check only waits for the body. The exchange is done when
    // Content-Length bytes have arrived or the peer has closed.
    const auto complete = [&] {
        data += socket.readAll();
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            // "HTTP/1.1 206 Partial Content" gives 206. A status line with no space gives -1.
            const QList<QByteArray> status = lines.first().trimmed().split(' ');
            reply.status = status.size() > 1 ? status[1].toInt() : -1;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0) {
                    // Trimming removes the '\r' left by splitting on '\n'. When a header name is
                    // repeated, the last value is kept.
                    reply.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                         lines[i].mid(colon + 1).trimmed());
                }
            }
            // Without Content-Length, the length stays -1. The wait can then end only when the
            // peer closes, and the reply is rejected below.
            length = head ? 0 : reply.headers.value("content-length", "-1").toLongLong();
        }
        // Example: headerEnd 40 and length 5 need at least 49 bytes. Bytes beyond the body are
        // dropped.
        if (headerEnd >= 0 && length >= 0 && data.size() - headerEnd - 4 >= length) {
            reply.body = data.mid(headerEnd + 4, length);
            return true;
        }
        return socket.state() == QAbstractSocket::UnconnectedState;
    };
    (void)QTest::qWaitFor(complete, timeoutMs);  // what came is judged below
    // The default reply carries status 0, meaning no usable answer.
    if (headerEnd < 0 || length < 0 || reply.body.size() != length) {
        return {};
    }
    return reply;
}

HttpReply loopbackRequest(const QUrl& url, const QByteArray& method, const QByteArray& headers) {
    if (url.host() != QLatin1String("127.0.0.1")) {
        QTest::qFail("a test's request goes to 127.0.0.1 only", __FILE__, __LINE__);
        return {};
    }
    // Only the path is sent; the query and fragment are not.
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    return loopbackExchange(
        static_cast<quint16>(url.port()),
        method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
}

bool loopbackPortOpen(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // The socket closes when it goes out of scope, so the probe leaves no connection open.
    return socket.waitForConnected(3000);
}

}  // namespace pelloran::testing
