// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowfixture.h"

#include "convert/results/paths.h"
#include "gui/runsummary.h"
#include "windowcontrol.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>

namespace pelloran::testing {

// store is built after root_ because members are initialised in declaration order. Placing it
// above root_ would hand it a path under a folder not yet made.
WindowFixture::WindowFixture() : store(root_.filePath(QStringLiteral("config/Quorvane.conf"))) {
    QDir(root_.path()).mkpath(QStringLiteral("home/Desktop"));
    QDir(root_.path()).mkpath(QStringLiteral("program"));
    // HOME and XDG_CONFIG_HOME point into the temporary folder. environment_ puts them back.
    qputenv("HOME", QFile::encodeName(root_.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_.filePath(QStringLiteral("config"))));
    setSettingsStore(&store);
    SetProgramFolder(programFolder());
    setHomePageDraw([] { return 0.5; });
    // Records each notification and reports it as sent.
    setDesktopNotify([this](const QString& summary, const QString& body) {
        notifications << summary + QStringLiteral(": ") + body;
        return true;
    });
}

// The window goes first, while the settings store and hooks it may still use are set.
WindowFixture::~WindowFixture() {
    window.reset();
    setHomePageDraw({});
    setDesktopNotify({});
    setHomePage(std::nullopt);
    SetProgramFolder(QString());
    setSettingsStore(nullptr);
}

MainWindow& WindowFixture::open() {
    window = std::make_unique<MainWindow>();
    return *window;
}

bool WindowFixture::convert(int timeoutMs) {
    // One deadline covers both waits, so the scan and the run together share timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    // Start waits for the scan that fills the list.
    while (window->isScanning() && !deadline.hasExpired()) {
        QTest::qWait(10);
    }
    // control() ends the test program when no single start button exists.
    QTest::mouseClick(control<QPushButton>(*window, "startButton"), Qt::LeftButton);
    while (window->isConverting() && !deadline.hasExpired()) {
        QTest::qWait(10);
    }
    return !window->isConverting();
}

void WindowFixture::close() {
    window.reset();
}

RunFolders::RunFolders() {
    // Set after the fixture is built, so only what starts later sees this TMPDIR.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    QDir(f.root_.path()).mkpath(QStringLiteral("in"));
    QDir(f.root_.path()).mkpath(QStringLiteral("out"));
    f.store.SaveSetting(keys::OutputFolder, out());
}

QStringList RunFolders::emptyInputs(const QStringList& names) const {
    QStringList paths;
    for (const QString& name : names) {
        // Opening for writing creates an empty file or truncates an existing one. It closes at the
        // end of the statement.
        QFile(in(name)).open(QIODevice::WriteOnly);
        paths << in(name);
    }
    return paths;
}

QStringList RunFolders::leftoverToolFolders() const {
    // Only folders in tmp whose names start with "pelloran-" are listed.
    return QDir(tmp.path()).entryList({QStringLiteral("pelloran-*")}, QDir::Dirs);
}

}  // namespace pelloran::testing
