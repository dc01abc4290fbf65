// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/qrcode.h"

#include <qrencode.h>

namespace pelloran {

// Encodes text as a QR code with libqrencode and draws it for a terminal: makeQrCode copies the
// symbol's square grid of modules row by row, and qrTerminalText prints it inside a two-module
// light border, two module rows per text line.
std::optional<QrCode> makeQrCode(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that holds the UTF-8 bytes, at
    // error-correction level M.
    QRcode* encoded = QRcode_encodeData(static_cast<int>(bytes.size()),
                                        reinterpret_cast<const unsigned char*>(bytes.constData()),
                                        0, QR_ECLEVEL_M);
    if (!encoded) {
        return std::nullopt;
    }
    QrCode code;
    code.size = encoded->width;
    code.modules.reserve(code.size * code.size);
    for (int i = 0; i < code.size * code.size; ++i) {
        code.modules.append((encoded->data[i] & 1) != 0);  // bit 0: dark
    }
    QRcode_free(encoded);
    return code;
}

QString qrTerminalText(const QrCode& code) {
    constexpr int margin = 2;
    const int side = code.size + 2 * margin;
    const auto light = [&](int x, int y) {
        x -= margin;
        y -= margin;
        return x < 0 || y < 0 || x >= code.size || y >= code.size || !code.dark(x, y);
    };
    QString text;
    // For a 21-module code side is 25, giving 13 lines; the last line's missing lower row counts
    // as dark.
    for (int y = 0; y < side; y += 2) {
        text += QStringLiteral("\033[37;40m");  // white on black
        for (int x = 0; x < side; ++x) {
            const bool top = light(x, y);
            const bool bottom = y + 1 < side ? light(x, y + 1) : false;
            // Light modules are drawn as white foreground blocks, and dark ones show through as
            // the black background.
            if (top && bottom) {
                text += QChar(0x2588);  // full block
            } else if (top) {
                text += QChar(0x2580);  // upper half
            } else if (bottom) {
                text += QChar(0x2584);  // lower half
            } else {
                text += QLatin1Char(' ');
            }
        }
        text += QStringLiteral("\033[0m\n");
    }
    return text;
}

}  // namespace pelloran
