// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/sharepage.h"

#include <QUrl>

namespace pelloran {

namespace {

QString html(const QString& text) {
    return text.toHtmlEscaped();
}

}  // namespace

// Each name is HTML-escaped for the text and percent-encoded for the href. The href is relative,
// so on the page at "/TOKEN/" the link "Bells%20a.m4r" resolves to "/TOKEN/Bells%20a.m4r". The
// server decodes that back and matches the exact name. toPercentEncoding also encodes '/', so a
// name stays within one path segment.
QByteArray sharePage(const QList<SharedFile>& files) {
    QString items;
    for (const SharedFile& file : files) {
        items += QStringLiteral(
                     "<li><span class=\"name\">%1</span> <span class=\"size\">%2</span>"
                     "<a class=\"get\" href=\"%3\" download>Download</a></li>\n")
                     .arg(html(file.name), sizeText(file.size),
                          QString::fromLatin1(QUrl::toPercentEncoding(file.name)));
    }
    // arg fills %1 only in the template and does not rescan what it inserts, so a "%1" inside a
    // file name stays as it is.
    const QString page =
        QStringLiteral(
            "<!DOCTYPE html>\n"
            "<html lang=\"en\">\n"
            "<head>\n"
            "<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Pelloran: sounds for this phone</title>\n"
            "<style>\n"
            "body { font-family: sans-serif; margin: 1em; line-height: 1.4; }\n"
            "ul { list-style: none; padding: 0; }\n"
            "li { margin: 0 0 1.2em 0; }\n"
            ".name { font-weight: bold; overflow-wrap: anywhere; }\n"
            ".size { color: #555; }\n"
            ".get { display: block; margin-top: 0.4em; padding: 0.8em; text-align: center;\n"
            "       font-size: 1.2em; background: #1a5fb4; color: #fff; border-radius: 0.4em;\n"
            "       text-decoration: none; }\n"
            "h2 { font-size: 1.1em; margin-top: 1.5em; }\n"
            "</style>\n"
            "</head>\n"
            "<body>\n"
            "<h1>Sounds for this phone</h1>\n"
            "<ul>\n%1</ul>\n"
            "<h2>iPhone with iOS 26 or later</h2>\n"
            "<p>Tap Download, open the file in the Files app (Downloads), tap Share, then "
            "&ldquo;Use as Ringtone&rdquo;.</p>\n"
            "<h2>Earlier iPhones</h2>\n"
            "<p>An iPhone before iOS 26 takes a ringtone only from a computer with Finder or "
            "the Apple Devices app, or one made on the phone with GarageBand.</p>\n"
            "<h2>Android</h2>\n"
            "<p>Tap Download, then open Settings, Sound, choose the ringtone (or notification "
            "or alarm sound) and add the file.</p>\n"
            "<p class=\"size\">This page comes from the computer running Pelloran, for as "
            "long as it shares these files.</p>\n"
            "</body>\n"
            "</html>\n")
            .arg(items);
    return page.toUtf8();
}

QByteArray mediaType(const QString& name) {
    const QString lower = name.toLower();
    // Compares the lowered name, so ".M4R" matches as well. Both .m4r and .m4a are MP4 audio.
    if (lower.endsWith(QLatin1String(".m4r")) || lower.endsWith(QLatin1String(".m4a"))) {
        return QByteArrayLiteral("audio/mp4");
    }
    if (lower.endsWith(QLatin1String(".ogg"))) {
        return QByteArrayLiteral("audio/ogg");
    }
    if (lower.endsWith(QLatin1String(".mp3"))) {
        return QByteArrayLiteral("audio/mpeg");
    }
    return QByteArrayLiteral("application/octet-stream");
}

// Every character outside printable ASCII, and every '"' or '\\', becomes '_' in the plain name,
// which keeps the quoted string well formed. For example, "Glöckchen.m4r" gives
// filename="Gl_ckchen.m4r" and filename*=UTF-8''Gl%C3%B6ckchen.m4r.
QByteArray attachmentDisposition(const QString& name) {
    QByteArray plain;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        plain += u >= 0x20 && u < 0x7f && u != '"' && u != '\\' ? static_cast<char>(u) : '_';
    }
    return QByteArrayLiteral("attachment; filename=\"") + plain +
           QByteArrayLiteral("\"; filename*=UTF-8''") + QUrl::toPercentEncoding(name);
}

// Uses decimal units. Below 1000 it gives bytes. Below a million it gives KB rounded to the
// nearest, so 612400 becomes (612400 + 500) / 1000 = 612 KB. Otherwise it gives MB with one
// decimal, so 4830000 becomes "4.8 MB".
QString sizeText(qint64 bytes) {
    if (bytes < 1000) {
        return QStringLiteral("%1 bytes").arg(bytes);
    }
    if (bytes < 1000 * 1000) {
        return QStringLiteral("%1 KB").arg((bytes + 500) / 1000);
    }
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1e6, 0, 'f', 1);
}

}  // namespace pelloran
