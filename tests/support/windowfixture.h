// SPDX-License-Identifier: GPL-3.0-or-later
// Everything a window test needs around the window: its own settings file, home
// folder, program folder and scripted dialogs, so that no test touches the user's.
// The environment and the working folder are put back when the fixture goes.
#pragma once

#include "core/settings.h"
#include "environment.h"
#include "gui/mainwindow.h"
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
    // Waits for a scan filling the list, presses "Start Converting" and waits until
    // the run has ended (false when it has not within the time).
    bool convert(int timeoutMs = 120000);

    QString path(const QString& relative) const { return root_.filePath(relative); }
    QString programFolder() const { return root_.filePath(QStringLiteral("program")); }

    EnvironmentGuard environment_;  // first made, last gone
    QTemporaryDir root_;
    SettingsStore store;
    ScriptedUi ui;
    // The desktop notifications the window sent: "SUMMARY: BODY".
    QStringList notifications;
    std::unique_ptr<MainWindow> window;
};

// A run's folders: the tools' temporary folder (TMPDIR while it lasts), the inputs
// ("in/") and the output folder ("out/", stored as the window's output folder).
class RunFolders {
public:
    RunFolders();
    QString in(const QString& name = {}) const { return f.path(QStringLiteral("in/") + name); }
    QString out(const QString& name = {}) const { return f.path(QStringLiteral("out/") + name); }
    // Empty input files (enough for a stand-in encoder).
    QStringList emptyInputs(const QStringList& names) const;
    // The tools' folders left in the temporary folder.
    QStringList leftoverToolFolders() const;

    EnvironmentGuard environment;  // TMPDIR and the tool variables go back as they were
    QTemporaryDir tmp;
    WindowFixture f;
};

}  // namespace pelloran::testing
