// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's command line: the paths to add to the list.
#include "gui/programarguments.h"

#include <QFile>

namespace pelloran {

ProgramArguments::ProgramArguments(int argc, char** argv) {
    static char fallbackName[] = "pelloran";
    qtArgv_[0] = argc > 0 && argv[0] ? argv[0] : fallbackName;
    qtArgv_[1] = nullptr;
    qtArgc_ = 1;
    for (int i = 1; i < argc; ++i) {
        paths_ << QFile::decodeName(argv[i]);
    }
}

}  // namespace pelloran
