// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing results on the local network: a small web server (Qt HTTP Server) that
// serves a page for a phone's screen and the results themselves under a link with
// a random token, to anyone on the network who has the link, for as long as it
// runs. It answers GET and HEAD for the page and the files and nothing else, keeps
// a few connections at once, and drops a client that is too slow to ask or to take
// its answer; it ends on stop(), when it is destroyed, or after a time without a
// download.
#pragma once

#include "share/sharepage.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;

namespace pelloran {

// How long a share waits for a download before it ends by itself.
inline constexpr int kShareIdleMinutes = 15;

struct ShareLimits {
    int idleMs = kShareIdleMinutes * 60 * 1000;  // no download this long: the share ends
    // A connection has this long to send each request whole, and a response that
    // stops moving for this long ends its connection.
    int connectionTimeoutMs = 10000;
    int maxConnections = 8;          // more are closed at once
    qint64 maxRequestBytes = 16384;  // a request's line, headers and body together
};

class ShareServer : public QObject {
    Q_OBJECT
public:
    explicit ShareServer(QObject* parent = nullptr);
    ~ShareServer() override;

    // Serves `files` on `listen` at a port the system picks, the link naming
    // `shown` (listen when null). False, and why in *why, when a file cannot be read
    // or nothing can listen there.
    bool start(const QStringList& files, const QHostAddress& listen, QString* why,
               const QHostAddress& shown = {});
    // Closes the port and every connection at once.
    void stop();
    bool isSharing() const;

    void setLimits(const ShareLimits& limits);  // before start()

    // "http://ADDRESS:PORT/TOKEN/": the page.
    QString link() const;
    quint16 port() const;
    const QList<SharedFile>& files() const { return files_; }
    // The names of the files not yet downloaded whole, in the page's order.
    QStringList notDownloaded() const;

Q_SIGNALS:
    // A file went out whole (every byte of it handed to the connection) to `address`.
    void downloaded(const QString& name, const QString& address);
    // Each file has been downloaded at least once; the share goes on.
    void allDownloaded();
    // The share ended by itself: kShareIdleMinutes without a download.
    void timedOut();

private:
    class Http;
    class Listener;
    void fileSent(const QString& name, const QString& address);

    ShareLimits limits_;
    QList<SharedFile> files_;
    QSet<QString> downloaded_;
    QString link_;
    std::unique_ptr<Http> http_;
    Listener* listener_ = nullptr;
    QTimer* idle_ = nullptr;
};

// A download as both faces say it: "Bells.m4r to 192.168.1.23".
QString downloadText(const QString& name, const QString& address);
// Why a share ended by itself.
QString shareTimedOutText();

}  // namespace pelloran
