// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/shareserver.h"

#include "share/shareaddress.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QtHttpServer/QAbstractHttpServer>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>

#include <algorithm>
#include <array>

namespace pelloran {

namespace {

using Status = QHttpServerResponder::StatusCode;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// 128 random bits from the system's generator, as URL-safe Base64 (22 characters).
QString makeToken() {
    // Four 32-bit words make 16 bytes. Their Base64 is 24 characters, two of them '=' padding, and
    // omitting the padding leaves 22.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(sizeof(words)));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Compares without stopping at the first difference, so that the time taken does
// not tell how much of a guessed token was right.
bool sameText(const QString& a, const QString& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // The OR of the XOR of each pair stays zero only when every pair matches, and the loop always
    // runs the full length. Only a length mismatch returns early.
    char16_t differences = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        differences |= static_cast<char16_t>(a[i].unicode() ^ b[i].unicode());
    }
    return differences == 0;
}

// "name.ext", "name (2).ext", ...: a name no file before it has.
QString uniqueName(const QString& name, const QList<SharedFile>& taken) {
    // Compares against the files added so far, so the first file with a name keeps it unchanged.
    const auto used = [&](const QString& candidate) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const SharedFile& f) { return f.name == candidate; });
    };
    if (!used(name)) {
        return name;
    }
    // The suffix is what follows the last dot. "Bells.m4r" gives base "Bells" and tries "Bells
    // (2).m4r", then "Bells (3).m4r". A name without a dot gets " (2)" at its end.
    const QFileInfo info(name);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = name.left(name.size() - suffix.size());
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (!used(candidate)) {
            return candidate;
        }
    }
}

// Empty text fails, so "bytes=-" and "bytes=5-x" fall back to the whole file.
bool allDigits(const QByteArray& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a Range header asks of a file of `size` bytes. One range of bytes is
// answered; anything else (several ranges, other units, nonsense) gets the whole
// file, as HTTP allows.
struct Range {
    enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
    qint64 first = 0;
    qint64 last = 0;
};

// For a 1000-byte file: "bytes=0-499" gives 0..499, "bytes=500-" gives 500..999, "bytes=-200"
// gives 800..999, "bytes=-5000" gives 0..999, "bytes=0-5000" gives 0..999, "bytes=1000-" is
// unsatisfiable, and "bytes=5-2" or "items=0-1" give the whole file.
Range askedRange(const QByteArray& header, qint64 size) {
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes=") || value.contains(',')) {
        return {};
    }
    const QByteArray wanted = value.mid(6).trimmed();
    const qsizetype dash = wanted.indexOf('-');
    if (dash < 0) {
        return {};
    }
    const QByteArray from = wanted.left(dash).trimmed();
    const QByteArray to = wanted.mid(dash + 1).trimmed();
    if (from.isEmpty()) {  // the last N bytes
        // Allowing at most 18 digits keeps toLongLong inside qint64, whose largest value has 19
        // digits.
        if (!allDigits(to) || to.size() > 18) {
            return {};
        }
        const qint64 suffix = to.toLongLong();
        // A suffix of zero asks for no bytes, and an empty file has none to give.
        if (suffix == 0 || size == 0) {
            return {Range::Unsatisfiable};
        }
        return {Range::Part, std::max<qint64>(0, size - suffix), size - 1};
    }
    if (!allDigits(from) || from.size() > 18 ||
        (!to.isEmpty() && (!allDigits(to) || to.size() > 18))) {
        return {};
    }
    const qint64 first = from.toLongLong();
    // An open end runs to the last byte. For an empty file that makes last -1, but the first >=
    // size check below catches it first.
    const qint64 last = to.isEmpty() ? size - 1 : to.toLongLong();
    if (!to.isEmpty() && last < first) {
        return {};
    }
    if (first >= size) {
        return {Range::Unsatisfiable};
    }
    // An end past the file is cut to its last byte.
    return {Range::Part, first, std::min(last, size - 1)};
}

// The status line, the headers with Content-Length, and the body unless the
// request was HEAD (whose answer says the length a GET would get).
void respond(QHttpServerResponder& responder, Status status, const Headers& headers,
             const QByteArray& body, bool head) {
    responder.writeStatusLine(status);
    for (const auto& [name, value] : headers) {
        responder.writeHeader(name, value);
    }
    // Content-Length is always the body's size, including for HEAD, where the body actually
    // written is empty.
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    responder.writeBody(head ? QByteArray() : body);
}

// Nothing that tells what is there or why.
void refuse(QHttpServerResponder& responder, Status status, bool head) {
    // A 405 carries Allow, naming the two methods answered. Every other refusal carries no headers
    // and an empty body.
    Headers headers;
    if (status == Status::MethodNotAllowed) {
        headers.append({QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD")});
    }
    respond(responder, status, headers, {}, head);
}

}  // namespace

// The guard in front of the HTTP server: each connection gets a read buffer of
// the largest request (a longer one never completes) and a timer that ends it when
// a request takes too long to arrive or a response stops moving; past the most
// connections at once, a new one is closed straight away.
class ShareServer::Listener : public QTcpServer {
public:
    // The limits are copied here, so a setLimits call after start only affects the next start's
    // listener.
    Listener(const ShareLimits& limits, QObject* parent) : QTcpServer(parent), limits_(limits) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        // The new socket is already a child when the children are counted. With maxConnections 8
        // and eight already open, the ninth makes nine and is closed.
        if (!socket->setSocketDescriptor(descriptor) ||
            findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly).size() > limits_.maxConnections) {
            socket->abort();
            delete socket;
            return;
        }
        // A full read buffer stops the socket from reading further. A request larger than
        // maxRequestBytes therefore never completes, and the timer ends it.
        socket->setReadBufferSize(limits_.maxRequestBytes);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        timer->setInterval(limits_.connectionTimeoutMs);
        // The timer is the socket's child. deleteLater keeps both from being destroyed inside the
        // timer's own timeout emission.
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Each piece of a response handed on gives the connection time again; once
        // the response is all out, that is the time for the next request.
        connect(socket, &QTcpSocket::bytesWritten, timer, qOverload<>(&QTimer::start));
        // Reading does not restart the timer. Each request's time runs from the connection's start
        // or from the last bytes written.
        timer->start();
        addPendingConnection(socket);
    }

private:
    ShareLimits limits_;
};

class ShareServer::Http : public QAbstractHttpServer {
public:
    // share_ is the ShareServer that owns this object through http_. Only its file list is read
    // here, and fileSent is reached through it.
    Http(ShareServer& share, const QString& token) : share_(share), token_(token) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QHttpServerResponder responder = makeResponder(request, socket);
        answer(request, responder);
        // disconnectFromHost closes only after pending output is written, so the answer queued
        // just above still goes out.
        if (request.value(QByteArrayLiteral("connection")).toLower() == "close") {
            socket->disconnectFromHost();  // once the answer is out
        }
        return true;
    }

    // A request handleRequest does not take gets a bare 404.
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QHttpServerResponder responder = makeResponder(request, socket);
        refuse(responder, Status::NotFound, false);
    }

private:
    void answer(const QHttpServerRequest& request, QHttpServerResponder& responder) {
        const QHttpServerRequest::Method method = request.method();
        const bool head = method == QHttpServerRequest::Method::Head;
        if (method != QHttpServerRequest::Method::Get && !head) {
            refuse(responder, Status::MethodNotAllowed, head);
            return;
        }
        // "/TOKEN/" is the page, "/TOKEN/NAME" a file by its exact name; nothing
        // else is looked up, on disk or anywhere.
        const QString path = request.url().path(QUrl::FullyEncoded);
        const qsizetype second = path.indexOf(QLatin1Char('/'), 1);
        // second < 0 refuses "/TOKEN" without its trailing slash, as well as "/" alone.
        if (!path.startsWith(QLatin1Char('/')) || second < 0 ||
            !sameText(path.mid(1, second - 1), token_)) {
            refuse(responder, Status::NotFound, head);
            return;
        }
        const QString rest = path.mid(second + 1);
        if (rest.isEmpty()) {
            respond(
                responder, Status::Ok,
                {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")},
                 {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")},
                 {QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer")},
                 {QByteArrayLiteral("Content-Security-Policy"),
                  QByteArrayLiteral("default-src 'none'; style-src 'unsafe-inline'")}},
                sharePage(share_.files_), head);
            return;
        }
        // Decoding happens after the split. A name holding '/' matches only when sent as "%2F",
        // and a literal '/' in rest, meaning a deeper path, is refused below.
        const QString name = QUrl::fromPercentEncoding(rest.toLatin1());
        const auto file = std::find_if(share_.files_.cbegin(), share_.files_.cend(),
                                       [&](const SharedFile& f) { return f.name == name; });
        if (rest.contains(QLatin1Char('/')) || file == share_.files_.cend()) {
            refuse(responder, Status::NotFound, head);
            return;
        }
        sendFile(*file, request, responder, head);
    }

    void sendFile(const SharedFile& file, const QHttpServerRequest& request,
                  QHttpServerResponder& responder, bool head) {
        // The file is opened on every request, so its size comes from disk now, not from files_.
        QFile in(file.path);
        if (!in.open(QIODevice::ReadOnly)) {
            refuse(responder, Status::NotFound, head);  // gone since the share began
            return;
        }
        const qint64 size = in.size();
        Headers headers{
            {QByteArrayLiteral("Content-Type"), mediaType(file.name)},
            {QByteArrayLiteral("Content-Disposition"), attachmentDisposition(file.name)},
            {QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes")},
            {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")},
            {QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")}};
        const QByteArray rangeHeader = request.value(QByteArrayLiteral("range"));
        // No Range header, or one askedRange cannot read, means the whole file.
        const Range range = rangeHeader.isEmpty() ? Range{} : askedRange(rangeHeader, size);
        if (range.kind == Range::Unsatisfiable) {
            headers.append(
                {QByteArrayLiteral("Content-Range"), "bytes */" + QByteArray::number(size)});
            respond(responder, Status::RequestRangeNotSatisfiable, headers, {}, head);
            return;
        }
        Status status = Status::Ok;
        qint64 first = 0;
        qint64 last = size - 1;
        if (range.kind == Range::Part) {
            status = Status::PartialContent;
            first = range.first;
            last = range.last;
            headers.append({QByteArrayLiteral("Content-Range"),
                            "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) +
                                '/' + QByteArray::number(size)});
        }
        // A whole empty file gives last = -1, so length is 0, nothing is read, and a 200 with an
        // empty body goes out.
        const qint64 length = last - first + 1;
        QByteArray body;
        // A failed seek, or a short read from a file that shrank since its size was read, answers
        // 404 rather than a body of the wrong length.
        if (length > 0 && (!in.seek(first) || (body = in.read(length)).size() != length)) {
            refuse(responder, Status::NotFound, head);
            return;
        }
        respond(responder, status, headers, body, head);
        // The file counts as downloaded once the part that ends it is all out.
        if (!head && last == size - 1) {
            QTcpSocket* socket = responder.socket();
            watchSent(socket, file.name, socket->peerAddress());
        }
    }

    void watchSent(QTcpSocket* socket, const QString& name, const QHostAddress& peer) {
        QPointer<ShareServer> share(&share_);
        const QString address = peer.toString().remove(QStringLiteral("::ffff:"));
        // The connection is shared so the lambda can disconnect itself. It is assigned only after
        // connect has copied the lambda.
        auto connection = std::make_shared<QMetaObject::Connection>();
        const auto check = [socket, share, name, address, connection] {
            // Bytes still waiting in the socket's buffer mean the response is not all handed on
            // yet.
            if (socket->bytesToWrite() > 0) {
                return false;
            }
            QObject::disconnect(*connection);
            // Said from the event loop, never from inside the socket's own signal.
            QTimer::singleShot(0, share, [share, name, address] {
                if (share) {
                    share->fileSent(name, address);
                }
            });
            return true;
        };
        // If everything is already written, the report goes out now. Otherwise the check runs
        // after each bytesWritten until the buffer drains. A socket that closes first never
        // reports.
        if (!check()) {
            *connection = QObject::connect(socket, &QTcpSocket::bytesWritten, socket, check);
        }
    }

    ShareServer& share_;
    QString token_;
};

// stop() runs before timedOut, so a slot sees isSharing() already false.
ShareServer::ShareServer(QObject* parent) : QObject(parent), idle_(new QTimer(this)) {
    idle_->setSingleShot(true);
    connect(idle_, &QTimer::timeout, this, [this] {
        stop();
        Q_EMIT timedOut();
    });
}

ShareServer::~ShareServer() = default;

bool ShareServer::start(const QStringList& files, const QHostAddress& listen, QString* why,
                        const QHostAddress& shown) {
    // Ends any earlier share and forgets its files and downloads, whatever happens next.
    stop();
    files_.clear();
    downloaded_.clear();
    for (const QString& path : files) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) {
            *why = QStringLiteral("%1 cannot be read").arg(path);
            // One unreadable file fails the whole start and leaves no files.
            files_.clear();
            return false;
        }
        // "a/Bells.m4r" and "b/Bells.m4r" become "Bells.m4r" and "Bells (2).m4r".
        files_.append({uniqueName(info.fileName(), files_), path, info.size()});
    }
    // A fresh token on every start, so a link from an earlier share no longer matches.
    const QString token = makeToken();
    auto http = std::make_unique<Http>(*this, token);
    // The listener has no parent until bind, so it is deleted by hand when listen fails. Port 0
    // lets the system pick.
    auto* listener = new Listener(limits_, nullptr);
    if (!listener->listen(listen, 0)) {
        *why = listenProblem(listen, listener->errorString());
        delete listener;
        return false;
    }
    http->bind(listener);  // the HTTP server owns it from here
    http_ = std::move(http);
    listener_ = listener;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // The URL's host is the shown address, or the listen address when shown is null. QUrl puts an
    // IPv6 host in brackets.
    url.setHost((shown.isNull() ? listen : shown).toString());
    url.setPort(listener->serverPort());
    url.setPath(QLatin1Char('/') + token + QLatin1Char('/'));
    link_ = url.toString(QUrl::FullyEncoded);
    // The idle clock starts now, and fileSent restarts it on each download.
    idle_->start(limits_.idleMs);
    return true;
}

void ShareServer::stop() {
    idle_->stop();
    if (!http_) {
        return;
    }
    // Closing the port first stops new connections before the open ones are aborted.
    listener_->close();
    for (QTcpSocket* socket : listener_->findChildren<QTcpSocket*>()) {
        socket->abort();
    }
    // Cleared before the reset, since destroying http_ also destroys the listener.
    listener_ = nullptr;
    http_.reset();  // with the listener and every connection
}

bool ShareServer::isSharing() const {
    return http_ != nullptr;
}

void ShareServer::setLimits(const ShareLimits& limits) {
    limits_ = limits;
}

QString ShareServer::link() const {
    return link_;
}

quint16 ShareServer::port() const {
    // Zero when not sharing.
    return listener_ ? listener_->serverPort() : 0;
}

QStringList ShareServer::notDownloaded() const {
    QStringList names;
    for (const SharedFile& file : files_) {
        if (!downloaded_.contains(file.name)) {
            names << file.name;
        }
    }
    return names;
}

// Reached from the event loop through watchSent's single shot, and ignored after stop. Every
// download restarts the idle clock. allDownloaded fires only when a name's first download
// completes the set, so repeated downloads do not fire it again.
void ShareServer::fileSent(const QString& name, const QString& address) {
    if (!isSharing()) {
        return;
    }
    idle_->start(limits_.idleMs);
    const bool first = !downloaded_.contains(name);
    downloaded_.insert(name);
    Q_EMIT downloaded(name, address);
    if (first && downloaded_.size() == files_.size()) {
        Q_EMIT allDownloaded();
    }
}

QString downloadText(const QString& name, const QString& address) {
    return QStringLiteral("%1 to %2").arg(name, address);
}

QString shareTimedOutText() {
    return QStringLiteral("Sharing ended: %1 minutes passed without a download.")
        .arg(kShareIdleMinutes);
}

}  // namespace pelloran
