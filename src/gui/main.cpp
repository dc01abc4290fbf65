// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/modalui.h"
#include "core/termination.h"
#include "gui/mainwindow.h"
#include "gui/programarguments.h"
#include "gui/qtmodalui.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Without a display Qt would abort; say what is wrong instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs(
            "pelloran: no display available (run it on a desktop, or as: xvfb-run -a "
            "pelloran)\n",
            stderr);
        return 1;
    }
    pelloran::ProgramArguments arguments(argc, argv);
    QApplication app(arguments.qtArgc(), arguments.qtArgv());
    QApplication::setApplicationName(QStringLiteral("Pelloran"));
    QApplication::setApplicationVersion(QStringLiteral(PELLORAN_VERSION));
    // A signal that ends the program closes the window first, which stops a run
    // and removes its partial files; the program then ends with 128 + the signal.
    pelloran::TerminationWatcher termination;

    pelloran::QtModalUi dialogs(nullptr);
    pelloran::setModalUi(&dialogs);
    pelloran::MainWindow window;
    dialogs.setOwner(&window);
    window.show();

    QObject::connect(&termination, &pelloran::TerminationWatcher::received, &window, [&] {
        window.close();
        QCoreApplication::exit(termination.exitStatus());
    });
    if (!arguments.paths().isEmpty()) {
        window.addPaths(arguments.paths());
    }
    if (termination.signalNumber() != 0) {
        return termination.exitStatus();  // it came while the window was being made
    }
    const int rc = QApplication::exec();
    pelloran::setModalUi(nullptr);
    return rc;
}
