// SPDX-License-Identifier: GPL-3.0-or-later
// The sections made without asking the song.
#include "convert/run/section.h"

#include "convert/results/outputformat.h"

namespace pelloran {

Section cutSection(double seconds) {
    Section section;
    section.length = seconds;
    section.fadeOut = seconds > kDefaultFadeOutSeconds ? kDefaultFadeOutSeconds : 0.0;
    return section;
}

}  // namespace pelloran
