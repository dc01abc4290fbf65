// SPDX-License-Identifier: GPL-3.0-or-later
// What --version prints: the program and its version, then the copyright and the
// licence.
#pragma once

#include <QString>

namespace pelloran {

// "pelloran-convert 1.0.0", the copyright line and the licence lines, each ending
// in a newline.
QString versionText(const QString& program);

}  // namespace pelloran
