// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's start: the application, its arguments and the main window.
#include "core/background.h"
#include "core/modalui.h"
#include "core/termination.h"
#include "core/versiontext.h"
#include "gui/mainwindow.h"
#include "gui/programarguments.h"
#include "gui/qtmodalui.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler g_qtMessages = nullptr;
// How the program was started, for the hint that names it: "build/program/pelloran".
const char* g_programName = "pelloran";

// How to run it without a desktop, with commands that exist on a Debian machine.
QByteArray virtualDisplayHint() {
    return QByteArray("run it on a desktop, or on a virtual display: xvfb-run -a ") +
           g_programName + " (xvfb-run is in Debian's package xvfb)";
}

// The display variables that are set, for the message: "DISPLAY=:99".
QByteArray displayVariables() {
    QByteArray named;
    for (const char* variable : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(variable)) {
            named += (named.isEmpty() ? "" : ", ") + QByteArray(variable) + '=' + qgetenv(variable);
        }
    }
    return named;
}

// While the application object is made, Qt ends the program with abort() when no
// platform can be started (a display that names nothing, a refused connection).
// That is a display that cannot be reached: say so and end as without a display.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (g_qtMessages) {
            g_qtMessages(type, context, text);
        }
        return;
    }
    std::fprintf(stderr, "pelloran: the display cannot be reached (%s); %s\n",
                 displayVariables().constData(), virtualDisplayHint().constData());
    std::_Exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
    // A lone --version is the one option; it needs no display. Any other argument
    // is a path.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        const QByteArray text = pelloran::versionText(QStringLiteral("pelloran")).toUtf8();
        return std::fputs(text.constData(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc > 0 && argv[0] && *argv[0]) {
        g_programName = argv[0];
    }
    // Without a display Qt would abort; say what is wrong instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "pelloran: no display available (%s)\n",
                     virtualDisplayHint().constData());
        return 1;
    }
    pelloran::ProgramArguments arguments(argc, argv);
    g_qtMessages = qInstallMessageHandler(startupMessages);
    QApplication app(arguments.qtArgc(), arguments.qtArgv());
    qInstallMessageHandler(g_qtMessages);
    QApplication::setApplicationName(QStringLiteral("Pelloran"));
    QApplication::setApplicationVersion(QStringLiteral(PELLORAN_VERSION));

    // A signal that ends the program closes whatever box is open (also one that
    // start-up shows) and the window, which stops a run and removes its partial
    // files; the program then ends with 128 + the signal.
    pelloran::TerminationWatcher termination;
    pelloran::QtModalUi dialogs(nullptr);
    pelloran::setModalUi(&dialogs);
    QPointer<pelloran::MainWindow> shown;
    QObject::connect(&termination, &pelloran::TerminationWatcher::received, &app, [&] {
        dialogs.closeAll();
        if (shown) {
            shown->close();
        }
        QCoreApplication::exit(termination.exitStatus());
    });

    int rc = 0;
    {
        pelloran::MainWindow window;
        dialogs.setOwner(&window);
        if (termination.signalNumber() == 0) {
            shown = &window;
            window.show();
            if (!arguments.paths().isEmpty()) {
                window.addPaths(arguments.paths());
            }
        }
        // A signal that came while the window was being made ends it here: the main
        // loop would not see the exit asked for before it started.
        rc = termination.signalNumber() != 0 ? termination.exitStatus() : QApplication::exec();
        dialogs.setOwner(nullptr);
    }
    pelloran::setModalUi(nullptr);
    // The window cancelled its scans and analyses as it closed.
    return pelloran::endAfterBackgroundWork(rc);
}
