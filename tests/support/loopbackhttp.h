// SPDX-License-Identifier: GPL-3.0-or-later
// A plain HTTP client for the tests of a share: it talks to 127.0.0.1 only, sends
// a request exactly as written (so that a test can send what no browser would) and
// waits for the answer with the event loop running, as the server lives on it.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QUrl>

namespace pelloran::testing {

struct HttpReply {
    int status = 0;                        // 0: no answer in time
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

// Sends `request` to 127.0.0.1:`port` and reads one answer: its body by its
// Content-Length, none for a HEAD request.
HttpReply loopbackExchange(quint16 port, const QByteArray& request, int timeoutMs = 10000);
// METHOD the URL's path (as encoded in it), with `headers` ("Range: bytes=0-1\r\n").
// The URL's host must be 127.0.0.1; a test fails on another.
HttpReply loopbackRequest(const QUrl& url, const QByteArray& method = "GET",
                          const QByteArray& headers = {});
// Whether anything accepts a connection at 127.0.0.1:`port`.
bool loopbackPortOpen(quint16 port);

}  // namespace pelloran::testing
