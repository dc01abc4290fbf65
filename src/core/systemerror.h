// SPDX-License-Identifier: GPL-3.0-or-later
// The system's own words for an error number ("No space left on device").
#pragma once

#include <QString>

namespace pelloran {

QString systemErrorText(int error);

}  // namespace pelloran
