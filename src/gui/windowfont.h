// SPDX-License-Identifier: GPL-3.0-or-later
// The window's font.
#pragma once

#include <QFont>

namespace pelloran {

// Arial 9 point bold, the font the window's layout was drawn for. Where Arial is not
// installed, Liberation Sans (Arial's metric twin, Debian's fonts-liberation2) takes
// its place, so that every caption keeps the width it was given room for.
QFont windowFont();

}  // namespace pelloran
