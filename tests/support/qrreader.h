// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a QR code in a picture as a phone's camera would, with zbar's zbarimg
// (Debian's zbar-tools, which `scripts/setup --tests` installs).
#pragma once

#include <QImage>
#include <QString>

namespace pelloran::testing {

// The text of the code in `image` (saved as a PNG into `folder` for zbarimg);
// empty when it finds none. Fails the test when zbarimg is not installed.
QString readQrCode(const QImage& image, const QString& folder);

}  // namespace pelloran::testing
