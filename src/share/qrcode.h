// SPDX-License-Identifier: GPL-3.0-or-later
// A link as a QR code (libqrencode), and the code drawn in a terminal.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pelloran {

// The modules of a QR code, row by row; true is dark.
struct QrCode {
    int size = 0;  // modules a side
    QList<bool> modules;
    bool dark(int x, int y) const { return modules[y * size + x]; }
};

// The text (UTF-8, byte mode, error correction M) as a QR code; none when it does
// not fit one.
std::optional<QrCode> makeQrCode(const QString& text);

// The light space a reader needs around a code, in modules.
inline constexpr int kQrQuietZone = 4;

// The code in UTF-8 half blocks, two rows of modules a line, light modules drawn in
// white on black whatever the terminal's colours, with a quiet zone of two modules
// (terminal readers cope with that), each line ending in "\n".
QString qrTerminalText(const QrCode& code);

}  // namespace pelloran
