// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a folder in the file manager or a page in the browser, and knowing whether
// anything opened it.
#include "gui/desktopopen.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <utility>

#include <unistd.h>

namespace pelloran {

namespace {
// How long xdg-open may run before it counts as having opened the place: it hands the
// place to the file manager and ends within a second or two, unless the handler it
// found runs in front, which means that it opened.
constexpr int kStillRunningMs = 8000;
}  // namespace

void openOnDesktop(const QUrl& url, QObject* context, std::function<void(bool opened)> done) {
    // The answer goes out once, to a context that still lives.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const bool watched = context != nullptr;
    QPointer<QObject> alive(context);
    auto tell = [answer, watched, alive](bool opened) {
        const std::function<void(bool)> once = std::exchange(*answer, nullptr);
        if (once && (!watched || alive)) {
            once(opened);
        }
    };

    // Not owned by the window: a handler that stays in front outlives it rather than
    // being ended with it. The process object goes once xdg-open has ended.
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A session of its own: a Ctrl+C meant for this program does not reach the file
    // manager it starts.
    process->setChildProcessModifier([] { ::setsid(); });

    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, process, [tell] { tell(true); });
    QObject::connect(process, &QProcess::finished, process,
                     [process, tell](int exitCode, QProcess::ExitStatus status) {
                         tell(status == QProcess::NormalExit && exitCode == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, tell](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             tell(false);
                             process->deleteLater();
                         }
                     });
    process->start();
    timer->start(kStillRunningMs);
}

}  // namespace pelloran
