// Everything a window test needs around the window: its own settings file, home
// folder, program folder and scripted dialogs, so that no test touches the user's.
#pragma once

#include "core/settings.h"
#include "gui/mainwindow.h"
#include "scopedenv.h"
#include "scriptedui.h"

#include <QTemporaryDir>

#include <memory>

namespace pelloran::testing {

class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    // Creates the window (runs its start-up) with the settings given so far.
    MainWindow& open();
    void close();
    // Presses "Start Converting" and waits until the run has ended (false when it
    // has not within the time).
    bool convert(int timeoutMs = 120000);

    QString path(const QString& relative) const { return root_.filePath(relative); }
    QString programFolder() const { return root_.filePath(QStringLiteral("program")); }

    ScopedEnvironment home_{"HOME"};
    ScopedEnvironment config_{"XDG_CONFIG_HOME"};
    QTemporaryDir root_;
    SettingsStore store;
    ScriptedUi ui;
    std::unique_ptr<MainWindow> window;
};

}  // namespace pelloran::testing
