// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, drawn in code.
#pragma once

#include <QIcon>

namespace pelloran {

// The program's icon: a bell over a sound wave on a rounded square, drawn at
// the usual sizes.
QIcon applicationIcon();

}  // namespace pelloran
