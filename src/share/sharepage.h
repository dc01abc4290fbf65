// SPDX-License-Identifier: GPL-3.0-or-later
// What a share serves besides the files themselves: the page a phone opens, and
// the headers that name a file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace pelloran {

struct SharedFile {
    QString name;  // as the page and the link name it: the result's file name, made unique
    QString path;
    qint64 size = 0;
};

// The page for a phone's screen: each file with its size and a large download
// link (relative to the page), and the steps that put a download to use on an
// iPhone or an Android phone. UTF-8 HTML.
QByteArray sharePage(const QList<SharedFile>& files);

// The media type of a result by its extension: audio/mp4 (.m4r), audio/ogg,
// audio/mpeg, else application/octet-stream.
QByteArray mediaType(const QString& name);

// "attachment" with the name: an ASCII stand-in for old browsers, and the name
// itself in UTF-8 (RFC 6266, RFC 5987).
QByteArray attachmentDisposition(const QString& name);

// A size as people read it: "612 KB", "4.8 MB".
QString sizeText(qint64 bytes);

}  // namespace pelloran
