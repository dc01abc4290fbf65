// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: every argument after the program's name is a path to
// add to the list, whatever it looks like. Qt is handed the program's name only, so
// that no file name is ever taken for one of Qt's own options ("-stylesheet=...",
// "-platform"); Qt's settings stay available through its environment variables.
#pragma once

#include <QStringList>

#include <array>

namespace pelloran {

class ProgramArguments {
public:
    ProgramArguments(int argc, char** argv);

    // What to construct the application with: the program's name alone. The count
    // lives as long as this object, as Qt requires.
    int& qtArgc() { return qtArgc_; }
    char** qtArgv() { return qtArgv_.data(); }

    // The arguments after the program's name, decoded as file names, in order.
    const QStringList& paths() const { return paths_; }

private:
    int qtArgc_ = 0;
    std::array<char*, 2> qtArgv_{};
    QStringList paths_;
};

}  // namespace pelloran
