// SPDX-License-Identifier: GPL-3.0-or-later
// The system's words for an error number, in the user's locale.
#include "core/systemerror.h"

#include <cstring>

namespace pelloran {

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace pelloran
