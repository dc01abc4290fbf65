// SPDX-License-Identifier: GPL-3.0-or-later
// Escaping outside text (file names, tools' messages) for a terminal and for JSON.
#include "cli/textescape.h"

namespace pelloran {

namespace {

enum class Escape {
    None,
    Named,    // \n, \r, \t
    Control,  // the other control characters: C0, DEL and C1
    Mark,     // marks that reorder or break the text around them, shown as they are not
};

Escape escapeOf(char16_t u) {
    if (u == '\n' || u == '\r' || u == '\t') {
        return Escape::Named;
    }
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) {
        return Escape::Control;
    }
    if (u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x2028 && u <= 0x202e) ||
        (u >= 0x2066 && u <= 0x2069)) {
        return Escape::Mark;
    }
    return Escape::None;
}

enum class Target { Terminal, Json };

QString escaped(const QString& text, Target target) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (escapeOf(u)) {
            case Escape::Named:
                out += QLatin1Char('\\');
                out += QLatin1Char(u == '\n' ? 'n' : u == '\r' ? 'r' : 't');
                break;
            case Escape::Control:
                if (target == Target::Terminal) {
                    out +=
                        QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
                    break;
                }
                [[fallthrough]];  // JSON knows no \x
            case Escape::Mark:
                out += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
                break;
            case Escape::None:
                if (target == Target::Json && (u == '"' || u == '\\')) {
                    out += QLatin1Char('\\');
                }
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace

QString escapeControlCharacters(const QString& text) {
    return escaped(text, Target::Terminal);
}

QByteArray jsonString(const QString& text) {
    return (QLatin1Char('"') + escaped(text, Target::Json) + QLatin1Char('"')).toUtf8();
}

}  // namespace pelloran
