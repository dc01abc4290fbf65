// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errorreport.h"
#include "faketools.h"
#include "gui/captionprogressbar.h"
#include "gui/filelistview.h"
#include "gui/qtmodalui.h"
#include "gui/ringtonegroup.h"
#include "mp3fixtures.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QToolTip>
#include <QtTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>
#include <QFrame>
#include <csignal>

using namespace pelloran;
using namespace pelloran::testing;

// Tests the program's main window in two ways: by opening it in this process, and by starting the
// built pelloran program as a child process to check signals, a missing display and --version. Qt
// Test runs each private slot as one test function, with init before it and cleanup after it. A
// slot whose name ends in _data runs first and supplies the rows that its namesake reads with
// QFETCH.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstStart();
    void layout();
    void boxesHaveAProportionalFont();
    void versionAndLicence();
    void restoredState_data();
    void restoredState();
    void brokenStoreStillStarts_data();
    void brokenStoreStillStarts();
    void bitRateEntryFollowsText_data();
    void bitRateEntryFollowsText();
    void noHome();
    void optionClicksStore();
    void typingStoresFolder();
    void browseButton_data();
    void browseButton();
    void listRemoval();
    void removalRefusedWhileBusy();
    void homePage_data();
    void homePage();
    void skin();
    void pointers();
    void commandLinePaths();
    void endsOnSignals_data();
    void endsOnSignals();
    void withoutDisplay_data();
    void boxWithAction_data();
    void boxWithAction();
    void withoutDisplay();

private:
    // A single member serves every test function: init starts it and cleanup finishes it, so each
    // test is bracketed by exactly one start and one finish.
    EnvironmentCheck environment_;
};

// Every test leaves the environment and the working folder as it found them.
void TestMainWindow::init() {
    environment_.start();
}

void TestMainWindow::cleanup() {
    environment_.finish();
}

// With nothing stored beforehand, the window must show its defaults. Start-up must also write the
// output folder, the save option and the bit-rate option to the store, and show no box.
void TestMainWindow::firstStart() {
    WindowFixture f;
    MainWindow& w = f.open();
    QCOMPARE(w.windowTitle(), QStringLiteral("Pelloran"));
    QCOMPARE(control<QComboBox>(w, "Constant bit rate")->currentText(), QStringLiteral("128 kbps"));
    // There are eighteen rates, in descending order: index 0 is 320 kbps, index 6 is 128 kbps,
    // index 8 is 96 kbps and index 17 is 8 kbps, as bitRateEntryFollowsText also relies on.
    QCOMPARE(control<QComboBox>(w, "Constant bit rate")->count(), 18);
    QCOMPARE(control<QComboBox>(w, "Constant bit rate")->itemText(17), QStringLiteral("8 kbps"));
    QCOMPARE(control<QLineEdit>(w, "Output folder")->text(),
             f.path(QStringLiteral("home/Desktop/")));
    QVERIFY(
        control<QRadioButton>(w, "Use same bit rate as input file (most efficient)")->isChecked());
    QVERIFY(!control<QRadioButton>(w, "Use this constant bit rate for all files:")->isChecked());
    QVERIFY(control<QRadioButton>(w, "Save results to this folder:")->isChecked());
    QVERIFY(!control<QRadioButton>(w, "Save results in folder of original file")->isChecked());
    // The combo is enabled only while the constant-rate radio button is checked; restoredState
    // checks the same rule for every stored state.
    QVERIFY(!control<QComboBox>(w, "Constant bit rate")->isEnabled());
    // The folder frame follows the "Save results to this folder:" radio button, which is checked
    // at a first start.
    QVERIFY(control<QFrame>(w, "outputFolderFrame")->isEnabled());
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryCount(), 0);
    QCOMPARE(control<FileListView>(w, "Files to convert")->headerText(),
             QStringLiteral("MP3 File(s)"));
    QCOMPARE(control<CaptionProgressBar>(w, "Progress")->caption(), QStringLiteral("Progress Bar"));
    QCOMPARE(control<CaptionProgressBar>(w, "Progress")->value(), 0);
    // The expected value is an empty string rather than the "absent" default that was passed in,
    // so after start-up the snapshot key must read back as empty instead of falling back to the
    // default.
    QCOMPARE(f.store.GetSetting(keys::Snapshot, QStringLiteral("absent")), QString());
    QCOMPARE(f.store.GetSetting(keys::OutputFolder, QString()),
             f.path(QStringLiteral("home/Desktop/")));
    // Settings are kept as text: booleans as "True" or "False" and the bit-rate option as a digit.
    QCOMPARE(f.store.GetSetting(keys::SaveToFolder, QString()), QStringLiteral("True"));
    QCOMPARE(f.store.GetSetting(keys::BitRateOption, QString()), QStringLiteral("1"));
    QVERIFY(f.ui.shown.isEmpty());
}

// Every geometry is an exact pixel rectangle relative to the control's parent. The left column is
// 8 + 520 = 528 wide, and the Ringtone group starts 8 pixels later at 536. That group's 400-pixel
// width plus an 8-pixel margin gives 536 + 400 + 8 = 944, and 8 + 606 + 8 gives the height of 622.
void TestMainWindow::layout() {
    WindowFixture f;
    MainWindow& w = f.open();
    // Two rows more for the length and loudness check boxes, one in the Save Option
    // group for the results' names; the Ringtone group to the right of the designed
    // controls.
    QCOMPARE(w.size(), QSize(944, 622));
    // It can be made larger, and no smaller than shows every control unless the screen
    // has less room (its inside then scrolls).
    QCOMPARE(w.minimumSize(), QSize(944, 622).boundedTo(w.screen()->availableGeometry().size()));
    // The window has no upper size limit, so only the minimum size constrains resizing.
    QCOMPARE(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // These checks fix the window font at Arial, bold, 9 point.
    QCOMPARE(w.font().family(), QStringLiteral("Arial"));
    QVERIFY(w.font().bold());
    QCOMPARE(w.font().pointSize(), 9);
    QCOMPARE(control<FileListView>(w, "Files to convert")->geometry(), QRect(8, 8, 520, 169));
    QCOMPARE(control<QPushButton>(w, "Add MP3 File(s)")->geometry(), QRect(8, 183, 256, 27));
    QCOMPARE(control<QPushButton>(w, "Add All MP3 File(s) In Folder")->geometry(),
             QRect(272, 183, 256, 27));
    QCOMPARE(control<QPushButton>(w, "Clear List")->geometry(), QRect(8, 217, 256, 27));
    QCOMPARE(control<QPushButton>(w, "Load Sample/Example Files")->geometry(),
             QRect(272, 217, 256, 27));
    QCOMPARE(control<QGroupBox>(w, "Bit Rate Of Output File Option")->geometry(),
             QRect(8, 249, 520, 99));
    // The combo's (32, 64) lies inside the bit-rate group that starts at y = 249. In the same way,
    // the output line edit's (16, 20) lies inside outputFolderFrame, which sits at (32, 34) inside
    // the Save Option group.
    QCOMPARE(control<QComboBox>(w, "Constant bit rate")->geometry(), QRect(32, 64, 449, 23));
    // The two check boxes fill the rows at y = 352 and y = 376, between the bit-rate group (which
    // ends at 249 + 99 = 348) and the Save Option group (which starts at 400).
    QCOMPARE(control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")->geometry(),
             QRect(16, 352, 512, 19));
    QCOMPARE(control<QCheckBox>(w, "Even out loudness")->geometry(), QRect(16, 376, 512, 19));
    QCOMPARE(control<QCheckBox>(w, "Even out loudness")->text(),
             QStringLiteral("Even out loudness"));
    QCOMPARE(control<QGroupBox>(w, "Save Option")->geometry(), QRect(8, 400, 520, 145));
    QCOMPARE(control<QFrame>(w, "outputFolderFrame")->geometry(), QRect(32, 34, 456, 54));
    QCOMPARE(control<QLineEdit>(w, "Output folder")->geometry(), QRect(16, 20, 378, 23));
    QCOMPARE(control<QPushButton>(w, "Choose the output folder")->geometry(),
             QRect(400, 20, 40, 23));
    QCOMPARE(control<QRadioButton>(w, "Save results in folder of original file")->geometry(),
             QRect(16, 94, 241, 17));
    QCOMPARE(control<QCheckBox>(w, "Skip songs already converted")->geometry(),
             QRect(264, 94, 248, 17));
    QCOMPARE(control<QLineEdit>(w, "Name results")->geometry(), QRect(120, 115, 392, 23));
    QCOMPARE(control<QLineEdit>(w, "Name results")->text(), QStringLiteral("{name}"));
    QCOMPARE(control<QPushButton>(w, "startButton")->geometry(), QRect(8, 553, 520, 27));
    // The progress bar ends at 587 + 27 = 614, which leaves the same 8-pixel bottom margin as the
    // Ringtone group: 8 + 606 = 614.
    QCOMPARE(control<CaptionProgressBar>(w, "Progress")->geometry(), QRect(8, 587, 520, 27));
    QCOMPARE(control<RingtoneGroup>(w, "Ringtone")->geometry(), QRect(536, 8, 400, 606));
    QCOMPARE(control<RingtoneGroup>(w, "Ringtone")->title(), QStringLiteral("Ringtone"));
    QCOMPARE(control<FileListView>(w, "Files to convert")->horizontalHeader()->sectionSize(0), 467);
    QCOMPARE(control<QPushButton>(w, "startButton")->text(), QStringLiteral("Start Converting"));
    QCOMPARE(control<QGroupBox>(w, "Save Option")->title(), QStringLiteral("Save Option"));
    QCOMPARE(control<QGroupBox>(w, "Bit Rate Of Output File Option")->title(),
             QStringLiteral("Bit Rate Of Output File Option"));
    QVERIFY(control<FileListView>(w, "Files to convert")
                ->toolTip()
                .startsWith(QStringLiteral("Drag and drop files here.")));
    // Keyboard order: the screen from top to bottom.
    const QList<QWidget*> expected = {
        control<FileListView>(w, "Files to convert"),
        control<QPushButton>(w, "Add MP3 File(s)"),
        control<QPushButton>(w, "Add All MP3 File(s) In Folder"),
        control<QPushButton>(w, "Clear List"),
        control<QPushButton>(w, "Load Sample/Example Files"),
        control<QRadioButton>(w, "Use same bit rate as input file (most efficient)"),
        control<QRadioButton>(w, "Use this constant bit rate for all files:"),
        control<QComboBox>(w, "Constant bit rate"),
        control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)"),
        control<QCheckBox>(w, "Even out loudness"),
        control<QRadioButton>(w, "Save results to this folder:"),
        control<QLineEdit>(w, "Output folder"),
        control<QPushButton>(w, "Choose the output folder"),
        control<QRadioButton>(w, "Save results in folder of original file"),
        control<QCheckBox>(w, "Skip songs already converted"),
        control<QLineEdit>(w, "Name results"),
        control<QPushButton>(w, "startButton")};
    // The walk starts at the file list and follows Qt's focus chain, which is circular and also
    // passes through widgets that are not in the list, such as group boxes and the Ringtone
    // controls. Only the first meeting with each expected widget is recorded. The 500-step guard
    // ends the loop if the chain cycles without reaching every expected widget; seen then comes
    // out shorter and the comparison fails.
    QList<QWidget*> seen;
    QWidget* x = control<FileListView>(w, "Files to convert");
    for (int guard = 0; guard < 500 && seen.size() < expected.size(); ++guard) {
        if (expected.contains(x) && !seen.contains(x)) {
            seen << x;
        }
        x = x->nextInFocusChain();
    }
    // Comparing the lists checks both that every expected widget takes focus and the order in
    // which they do.
    QCOMPARE(seen, expected);
}

// In each row, "stored" holds key=value pairs written before the window opens. "checked" lists the
// 1-based positions of the checked radio buttons, in the order that restoredState builds its
// options list. For example, "2 3" means constant rate and save to folder.
void TestMainWindow::restoredState_data() {
    QTest::addColumn<QStringList>("stored");  // key=value pairs
    QTest::addColumn<QString>("checked");     // which of Option1..4 are selected, e.g. "1 4"
    QTest::addColumn<bool>("frame3");
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("reported");  // the key=value the one report names, if any
    QTest::newRow("beside input") << QStringList{"Option3=False", "Option4=True"} << "1 4" << false
                                  << "128 kbps"
                                  << "";
    // With both save keys False, no save radio button is checked, so the folder frame is disabled.
    QTest::newRow("neither") << QStringList{"Option3=False", "Option4=False"} << "1" << false
                             << "128 kbps"
                             << "";
    // The digits 0 and 1 are accepted as booleans without a report.
    QTest::newRow("numbers as booleans")
        << QStringList{"Option3=0", "Option4=1"} << "1 4" << false << "128 kbps"
        << "";
    QTest::newRow("constant rate 2")
        << QStringList{"Option=2", "kbps=96 kbps"} << "2 3" << true << "96 kbps"
        << "";
    // Any number other than 1, here -1, selects the constant rate just as 2 does. Only a value
    // that is not a number falls back to option 1.
    QTest::newRow("any other number") << QStringList{"Option=-1"} << "2 3" << true << "128 kbps"
                                      << "";
    // A stored rate missing from the list is still shown as the combo's text. The current index in
    // that case is covered by bitRateEntryFollowsText.
    QTest::newRow("rate not in list") << QStringList{"kbps=100 kbps"} << "1 3" << true << "100 kbps"
                                      << "";
    // An empty stored rate leaves the combo's text empty rather than restoring the 128 kbps
    // default.
    QTest::newRow("empty rate") << QStringList{"kbps="} << "1 3" << true << ""
                                << "";
    // A value that is not a number leaves the default option 1 in place and produces one report
    // naming both the key and the value.
    QTest::newRow("non-numeric option") << QStringList{"Option=abc"} << "1 3" << true << "128 kbps"
                                        << "Option=abc";
    // The unreadable Option3 value is reported, while the valid Option4=True is still applied,
    // which gives "1 4".
    QTest::newRow("bad boolean") << QStringList{"Option3=maybe", "Option4=True"} << "1 4" << false
                                 << "128 kbps"
                                 << "Option3=maybe";
}

void TestMainWindow::restoredState() {
    QFETCH(QStringList, stored);
    QFETCH(QString, checked);
    QFETCH(bool, frame3);
    QFETCH(QString, combo);
    QFETCH(QString, reported);
    WindowFixture f;
    // Each pair is split at its first '=', so "kbps=" stores an empty value under kbps.
    for (const QString& pair : stored) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        f.store.SaveSetting(pair.left(eq), pair.mid(eq + 1));
    }
    MainWindow& w = f.open();
    QString selected;
    const QList<QRadioButton*> options{
        control<QRadioButton>(w, "Use same bit rate as input file (most efficient)"),
        control<QRadioButton>(w, "Use this constant bit rate for all files:"),
        control<QRadioButton>(w, "Save results to this folder:"),
        control<QRadioButton>(w, "Save results in folder of original file")};
    // The loop joins the 1-based positions with single spaces: checked buttons 2 and 3 give "2 3",
    // and a single button gives "1" with no space.
    for (int i = 0; i < options.size(); ++i) {
        if (options[i]->isChecked()) {
            selected +=
                (selected.isEmpty() ? QString() : QStringLiteral(" ")) + QString::number(i + 1);
        }
    }
    QCOMPARE(selected, checked);
    QCOMPARE(control<QFrame>(w, "outputFolderFrame")->isEnabled(), frame3);
    QCOMPARE(control<QComboBox>(w, "Constant bit rate")->isEnabled(),
             control<QRadioButton>(w, "Use this constant bit rate for all files:")->isChecked());
    QCOMPARE(control<QComboBox>(w, "Constant bit rate")->currentText(), combo);
    // Rows that name no report must leave the window without any box at all.
    if (reported.isEmpty()) {
        QVERIFY(f.ui.shown.isEmpty());
        return;
    }
    // One report that names the setting and its value, not a numbered error report.
    QCOMPARE(f.ui.messages().size(), 1);
    const QString text = f.ui.messages()[0];
    // For example, "Option=abc" requires the text to contain "Option" and "abc", each wrapped in
    // double quotes.
    const QStringList keyAndValue = reported.split(QLatin1Char('='));
    QVERIFY2(text.contains(QLatin1Char('"') + keyAndValue[0] + QLatin1Char('"')), qPrintable(text));
    QVERIFY2(text.contains(QLatin1Char('"') + keyAndValue[1] + QLatin1Char('"')), qPrintable(text));
    // The absence of "at line" distinguishes this plain setting report from a numbered error
    // report.
    QVERIFY(!text.contains(QStringLiteral("at line")));
}

// A settings store that cannot be read or written: one report at start-up naming the
// file; the window opens with the defaults, and neither typing nor clicking brings
// more boxes.
void TestMainWindow::brokenStoreStillStarts_data() {
    QTest::addColumn<QString>("breakage");
    // A directory sits where the settings file belongs.
    QTest::newRow("folder in the file's place") << "folder";
    QTest::newRow("random bytes") << "random";
    QTest::newRow("read-only config folder") << "read-only";
    // The store path becomes a symbolic link to /dev/zero.
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("named pipe") << "fifo";
}

// Each row damages the store before the window opens, using the folder that contains the store
// file.
void TestMainWindow::brokenStoreStillStarts() {
    QFETCH(QString, breakage);
    WindowFixture f;
    const QString config = QFileInfo(f.store.filePath()).absolutePath();
    // The config folder is created first so that each kind of damage can be placed inside it.
    QDir().mkpath(config);
    if (breakage == QLatin1String("folder")) {
        QDir().mkpath(f.store.filePath());
    } else if (breakage == QLatin1String("random")) {
        QFile file(f.store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The fixed seed of 7 writes the same 2048 bytes on every run.
        QRandomGenerator bytes(7);
        for (int i = 0; i < 2048; ++i) {
            file.putChar(static_cast<char>(bytes.bounded(256)));
        }
    } else if (breakage == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), f.store.filePath()));
    } else if (breakage == QLatin1String("fifo")) {
        // mkfifo returns 0 on success; the named pipe takes the settings file's name with mode
        // 0644.
        QCOMPARE(::mkfifo(QFile::encodeName(f.store.filePath()).constData(), 0644), 0);
    } else {
        // Root writes anywhere: a file where the config folder belongs stops it too.
        if (::geteuid() == 0) {
            QDir(config).removeRecursively();
            QFile(config).open(QIODevice::WriteOnly);
        } else {
            // With only read and execute rights for the owner, no entry can be created in the
            // config folder.
            QFile::setPermissions(config, QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    MainWindow& w = f.open();
    QVERIFY(
        control<QRadioButton>(w, "Use same bit rate as input file (most efficient)")->isChecked());
    QVERIFY(control<QRadioButton>(w, "Save results to this folder:")->isChecked());
    QCOMPARE(control<QComboBox>(w, "Constant bit rate")->currentText(), QStringLiteral("128 kbps"));
    QCOMPARE(control<QComboBox>(w, "Constant bit rate")->count(), 18);
    // Typing and both clicks would each store a setting. The single message expected below shows
    // that none of them raises a further report.
    QTest::keyClicks(control<QLineEdit>(w, "Output folder"), QStringLiteral("abc"));
    QTest::mouseClick(control<QRadioButton>(w, "Save results in folder of original file"),
                      Qt::LeftButton);
    QTest::mouseClick(control<QRadioButton>(w, "Use this constant bit rate for all files:"),
                      Qt::LeftButton);
    // Write access is given back to the config folder, since the read-only row removed it and the
    // folder's entries cannot be deleted without it.
    QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(f.ui.messages().size(), 1);
    // The one report must contain the store file's full path.
    QVERIFY2(f.ui.messages()[0].contains(f.store.filePath()), qPrintable(f.ui.messages()[0]));
}

// No home folder: the window starts with its defaults, says once that settings
// cannot be kept, and writes no settings file.
void TestMainWindow::noHome() {
    WindowFixture f;
    // Both variables are removed before the new store is created, and that store is then handed to
    // setSettingsStore in place of the fixture's store.
    qunsetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    SettingsStore homeless;
    setSettingsStore(&homeless);
    MainWindow& w = f.open();
    QVERIFY(
        control<QRadioButton>(w, "Use same bit rate as input file (most efficient)")->isChecked());
    QTest::mouseClick(control<QRadioButton>(w, "Use this constant bit rate for all files:"),
                      Qt::LeftButton);
    QTest::mouseClick(control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)"),
                      Qt::LeftButton);
    // Clicking a radio button and a check box would each store a setting, yet only the first
    // report appears.
    QCOMPARE(f.ui.messages().size(), 1);
    QVERIFY2(f.ui.messages()[0].startsWith(QStringLiteral("Settings cannot be kept")),
             qPrintable(f.ui.messages()[0]));
    // The fixture's own store file must not have been created either.
    QVERIFY(!QFileInfo::exists(f.store.filePath()));
    // The store named homeless is declared after f, so it is destroyed first; closing here ends
    // the window while that store still exists.
    f.close();
}

// Each click stores its setting at once, so the store is read back after every click.
void TestMainWindow::optionClicksStore() {
    WindowFixture f;
    MainWindow& w = f.open();
    QTest::mouseClick(control<QRadioButton>(w, "Save results in folder of original file"),
                      Qt::LeftButton);
    QVERIFY(control<QRadioButton>(w, "Save results in folder of original file")->isChecked() &&
            !control<QRadioButton>(w, "Save results to this folder:")->isChecked());
    QVERIFY(!control<QFrame>(w, "outputFolderFrame")->isEnabled());
    // The two save keys always hold opposite values, "False" and "True", whichever radio button
    // was clicked.
    QCOMPARE(f.store.GetSetting(keys::SaveToFolder, QString()), QStringLiteral("False"));
    QCOMPARE(f.store.GetSetting(keys::SaveBesideInput, QString()), QStringLiteral("True"));
    QTest::mouseClick(control<QRadioButton>(w, "Save results to this folder:"), Qt::LeftButton);
    QVERIFY(control<QFrame>(w, "outputFolderFrame")->isEnabled());
    QCOMPARE(f.store.GetSetting(keys::SaveToFolder, QString()), QStringLiteral("True"));
    QCOMPARE(f.store.GetSetting(keys::SaveBesideInput, QString()), QStringLiteral("False"));
    QTest::mouseClick(control<QRadioButton>(w, "Use this constant bit rate for all files:"),
                      Qt::LeftButton);
    QVERIFY(control<QComboBox>(w, "Constant bit rate")->isEnabled());
    QCOMPARE(f.store.GetSetting(keys::BitRateOption, QString()), QStringLiteral("2"));
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // signal is emitted by hand for index 8, which is "96 kbps".
    control<QComboBox>(w, "Constant bit rate")->setCurrentIndex(8);
    control<QComboBox>(w, "Constant bit rate")->activated(8);
    QCOMPARE(f.store.GetSetting(keys::Kbps, QString()), QStringLiteral("96 kbps"));
    // Returning to option 1 disables the combo and stores "1", while the previously chosen rate
    // stays in the store.
    QTest::mouseClick(control<QRadioButton>(w, "Use same bit rate as input file (most efficient)"),
                      Qt::LeftButton);
    QVERIFY(!control<QComboBox>(w, "Constant bit rate")->isEnabled());
    QCOMPARE(f.store.GetSetting(keys::BitRateOption, QString()), QStringLiteral("1"));
}

// The list's current entry is the one its text shows, so the arrow keys step on from
// there (and store what they pick).
void TestMainWindow::bitRateEntryFollowsText_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");  // replaces the text first, when not empty
    QTest::addColumn<int>("entry");      // current entry before the key
    QTest::addColumn<QString>("afterDown");
    // 128 kbps is entry 6, so Down moves to entry 7, which is 112 kbps.
    QTest::newRow("start-up text") << "128 kbps"
                                   << "" << 6 << "112 kbps";
    // 320 kbps is entry 0, so Down moves to entry 1, which is 256 kbps.
    QTest::newRow("first entry") << "320 kbps"
                                 << "" << 0 << "256 kbps";
    // Typing 96 kbps makes entry 8 current, so Down moves to entry 9, which is 80 kbps.
    QTest::newRow("typed entry") << "128 kbps"
                                 << "96 kbps" << 8 << "80 kbps";
    // A text that is not in the list gives index -1, and the Down key is not tried.
    QTest::newRow("text not in the list") << "100 kbps"
                                          << "" << -1 << "";
    // Typing is never completed from the list: "1" stays "1", not "128 kbps".
    QTest::newRow("typed start of an entry") << "128 kbps"
                                             << "1" << -1 << "";
}

void TestMainWindow::bitRateEntryFollowsText() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(int, entry);
    QFETCH(QString, afterDown);
    WindowFixture f;
    // Option 2 is stored so that the combo starts enabled and accepts the typing and the key.
    f.store.SaveSetting(keys::BitRateOption, QStringLiteral("2"));
    f.store.SaveSetting(keys::Kbps, stored);
    MainWindow& w = f.open();
    QComboBox* combo = control<QComboBox>(w, "Constant bit rate");
    if (!typed.isEmpty()) {
        // Selecting the whole text first makes the typed characters replace it instead of being
        // appended.
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), typed);
    }
    const QString shown = typed.isEmpty() ? stored : typed;
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(combo->currentIndex(), entry);
    // The text is stored exactly as shown, so a partial entry such as "1" is stored as "1".
    QCOMPARE(f.store.GetSetting(keys::Kbps, QString()), shown);
    // Without a current entry, the Down key's effect is not checked.
    if (afterDown.isEmpty()) {
        return;
    }
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), afterDown);
    QCOMPARE(f.store.GetSetting(keys::Kbps, QString()), afterDown);
}

// Each keystroke stores the folder text as it stands, with its two trailing spaces kept, and
// Backspace stores the text one character shorter.
void TestMainWindow::typingStoresFolder() {
    WindowFixture f;
    MainWindow& w = f.open();
    control<QLineEdit>(w, "Output folder")->clear();
    QTest::keyClicks(control<QLineEdit>(w, "Output folder"), QStringLiteral("/out  "));
    QCOMPARE(f.store.GetSetting(keys::OutputFolder, QString()), QStringLiteral("/out  "));
    QTest::keyClick(control<QLineEdit>(w, "Output folder"), Qt::Key_Backspace);
    QCOMPARE(f.store.GetSetting(keys::OutputFolder, QString()), QStringLiteral("/out "));
}

// "answer" is what the folder box returns, and "box" is the text expected afterwards in the output
// line edit and the store.
void TestMainWindow::browseButton_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("box");
    // A chosen folder gains a trailing slash.
    QTest::newRow("folder") << "/data/out"
                            << "/data/out/";
    // The root folder already ends in a slash and stays "/" without a second one.
    QTest::newRow("root") << "/"
                          << "/";
    // An empty answer means the box was cancelled, so the stored "/before/" stays as it was.
    QTest::newRow("cancel") << ""
                            << "/before/";
}

// The remembered folder is passed to the folder box as its starting place. It is replaced by the
// answer, which has no slash added, only when a folder is chosen.
void TestMainWindow::browseButton() {
    QFETCH(QString, answer);
    QFETCH(QString, box);
    WindowFixture f;
    f.store.SaveSetting(keys::OutputFolder, QStringLiteral("/before/"));
    f.store.SaveSetting(keys::LastFolderDot, QStringLiteral("/remembered"));
    MainWindow& w = f.open();
    // The answer is queued before the click because the click opens the box and consumes the
    // answer during the same call.
    f.ui.folders.enqueue(answer);
    QTest::mouseClick(control<QPushButton>(w, "Choose the output folder"), Qt::LeftButton);
    QCOMPARE(f.ui.shown.size(), 1);
    QCOMPARE(f.ui.shown[0].kind, QStringLiteral("chooseFolder"));
    QCOMPARE(f.ui.shown[0].caption, QStringLiteral("Please select folder:"));
    QCOMPARE(f.ui.shown[0].extra, QStringLiteral("/remembered"));
    QCOMPARE(control<QLineEdit>(w, "Output folder")->text(), box);
    QCOMPARE(f.store.GetSetting(keys::OutputFolder, QString()), box);
    QCOMPARE(f.store.GetSetting(keys::LastFolderDot, QString()),
             answer.isEmpty() ? QStringLiteral("/remembered") : answer);
}

// SelectEntry, entryRect and EntryText count from 1. From 1, 2, 3, 2, 5, selecting 2 removes the
// first "/m/2.mp3", which leaves 1, 3, 2, 5. Selecting 3 then removes the second "/m/2.mp3", which
// leaves 1, 3, 5.
void TestMainWindow::listRemoval() {
    WindowFixture f;
    MainWindow& w = f.open();
    FileListView* list = control<FileListView>(w, "Files to convert");
    // Delete with entries but none selected: nothing.
    for (const char* p : {"/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/2.mp3", "/m/5.mp3"}) {
        // The list accepts a duplicate path as a separate entry.
        list->AddEntry(QString::fromLatin1(p));
    }
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->EntryCount(), 5);
    // Delete removes the selected one; the rest move up.
    list->SelectEntry(2);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->entries(), (QStringList{"/m/1.mp3", "/m/3.mp3", "/m/2.mp3", "/m/5.mp3"}));
    // Shift+Delete too.
    list->SelectEntry(3);
    QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(list->entries(), (QStringList{"/m/1.mp3", "/m/3.mp3", "/m/5.mp3"}));
    // Other keys do nothing.
    list->SelectEntry(1);
    QTest::keyClick(list, Qt::Key_Backspace);
    QCOMPARE(list->EntryCount(), 3);
    // A double-click removes the entry it selects.
    const QRect row = list->entryRect(3);
    // Row 3 of 1, 3, 5 is "/m/5.mp3", so the double-click leaves 1 and 3.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(list->entries(), (QStringList{"/m/1.mp3", "/m/3.mp3"}));
    QTest::mouseClick(control<QPushButton>(w, "Clear List"), Qt::LeftButton);
    QCOMPARE(list->EntryCount(), 0);
    QTest::keyClick(list, Qt::Key_Delete);  // empty list: nothing, no message
    QVERIFY(f.ui.shown.isEmpty());
}

// Adding the fixture's folder starts a scan that is still running when addPaths returns, so the
// Scanning state can be checked immediately.
void TestMainWindow::removalRefusedWhileBusy() {
    WindowFixture f;
    MainWindow& w = f.open();
    control<FileListView>(w, "Files to convert")->AddEntry(QStringLiteral("/m/a.mp3"));
    control<FileListView>(w, "Files to convert")->SelectEntry(1);
    // While a scan fills the list, entries are not removed one by one.
    w.addPaths({f.path(QString())});
    QCOMPARE(w.state(), MainWindow::State::Scanning);
    QTest::keyClick(control<FileListView>(w, "Files to convert"), Qt::Key_Delete);
    // Calling the double-click handler directly shows that it, too, leaves the list alone while
    // the scan runs.
    w.listDoubleClicked();
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryText(1),
             QStringLiteral("/m/a.mp3"));
    // The test waits until the scan ends, after which Delete acts on the selected entry 1.
    QTRY_VERIFY(!w.isScanning());
    QTest::keyClick(control<FileListView>(w, "Files to convert"), Qt::Key_Delete);
    // The check compares the text of entry 1 rather than the entry count, which holds whatever the
    // scan added.
    QCOMPARE(
        control<FileListView>(w, "Files to convert")->EntryText(1) == QStringLiteral("/m/a.mp3"),
        false);
}

// Only the 0.065 draw with a home page set opens the page. The draws 0.059 and 0.07, on either
// side of it, open nothing, and neither does an empty page.
void TestMainWindow::homePage_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<double>("draw");
    QTest::addColumn<bool>("opened");
    const QString page = QStringLiteral("https://example.org/pelloran");
    QTest::newRow("seven") << page << 0.065 << true;
    QTest::newRow("six") << page << 0.059 << false;
    QTest::newRow("eight") << page << 0.07 << false;
    QTest::newRow("seven, no home page") << "" << 0.065 << false;
}

void TestMainWindow::homePage() {
    QFETCH(QString, page);
    QFETCH(double, draw);
    QFETCH(bool, opened);
    WindowFixture f;
    // The page and the draw function are set before the window opens, so each row fixes the
    // outcome of start-up's draw.
    setHomePage(page);
    setHomePageDraw([draw] { return draw; });
    f.open();
    // At most one box is expected: an openUrl request that carries the page.
    QCOMPARE(f.ui.shown.size(), opened ? 1 : 0);
    if (opened) {
        QCOMPARE(f.ui.shown[0].kind, QStringLiteral("openUrl"));
        QCOMPARE(f.ui.shown[0].extra, page);
    }
}

void TestMainWindow::skin() {
    WindowFixture f;
    {
        // The first window opens before any skin file exists. The inner braces end the use of its
        // reference before the fixture opens the next window.
        MainWindow& plain = f.open();
        QVERIFY(plain.styleSheet().isEmpty());
        QVERIFY(!control<QGroupBox>(plain, "Save Option")->autoFillBackground());
    }
    QDir(f.programFolder()).mkdir(QStringLiteral("x"));
    QFile skin(f.programFolder() + QStringLiteral("/x/o.cjs"));
    QVERIFY(skin.open(QIODevice::WriteOnly));
    // The skin file's text must become the window's style sheet unchanged.
    skin.write("QPushButton { color: navy; }");
    skin.close();
    MainWindow& w = f.open();
    QCOMPARE(w.styleSheet(), QStringLiteral("QPushButton { color: navy; }"));
    // In a skinned window, the window itself and these containers and buttons fill their
    // background with the window's button colour.
    for (QWidget* c : std::initializer_list<QWidget*>{
             &w, control<QGroupBox>(w, "Save Option"),
             control<QGroupBox>(w, "Bit Rate Of Output File Option"),
             control<QFrame>(w, "outputFolderFrame"),
             control<QRadioButton>(w, "Use same bit rate as input file (most efficient)"),
             control<QRadioButton>(w, "Save results in folder of original file"),
             control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")}) {
        QVERIFY(c->autoFillBackground());
        QCOMPARE(c->palette().color(QPalette::Window), w.palette().color(QPalette::Button));
    }
}

// The pointer checks cover the start button's pointing hand, the arrow on a group, the override
// cursor during a scan, and a hand image found beside the program.
void TestMainWindow::pointers() {
    WindowFixture f;
    {
        MainWindow& w = f.open();
        QCOMPARE(control<QPushButton>(w, "startButton")->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(control<QGroupBox>(w, "Save Option")->cursor().shape(), Qt::ArrowCursor);
        // The pointer follows the state.
        w.addPaths({f.path(QString())});
        // During the scan the window reports pointer 11 and sets an application-wide wait cursor;
        // when the scan ends it reports 0 and removes the override.
        QCOMPARE(w.mousePointer(), 11);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QTRY_VERIFY(!w.isScanning());
        QCOMPARE(w.mousePointer(), 0);
        QVERIFY(!QApplication::overrideCursor());
    }
    // A hand image beside the program is used on every push button.
    QImage hand(32, 32, QImage::Format_ARGB32);
    hand.fill(Qt::red);
    // The 32-by-32 image is saved in cursor format under the name the window looks for beside the
    // program.
    QVERIFY(hand.save(f.programFolder() + QStringLiteral("/HAND-M.CUR"), "cur"));
    MainWindow& w = f.open();
    // Loading the image must show no box.
    QVERIFY(f.ui.shown.isEmpty());
    for (QPushButton* b :
         {control<QPushButton>(w, "Add MP3 File(s)"), control<QPushButton>(w, "startButton"),
          control<QPushButton>(w, "Add All MP3 File(s) In Folder"),
          control<QPushButton>(w, "Clear List"),
          control<QPushButton>(w, "Load Sample/Example Files"),
          control<QPushButton>(w, "Choose the output folder")}) {
        QCOMPARE(b->cursor().shape(), Qt::BitmapCursor);
    }
}

// A relative path is resolved against the current folder and stored as an absolute path. A missing
// path is reported once, with a count and the reason.
void TestMainWindow::commandLinePaths() {
    WindowFixture f;
    MainWindow& w = f.open();
    QFile(f.path(QStringLiteral("a.mp3"))).open(QIODevice::WriteOnly);
    // The current folder is set so that "a.mp3" names the file just created.
    QDir::setCurrent(f.path(QString()));
    w.addPaths({QStringLiteral("a.mp3"), f.path(QStringLiteral("missing.mp3"))});
    QTRY_VERIFY(!w.isScanning());
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             QStringList{f.path(QStringLiteral("a.mp3"))});
    QCOMPARE(f.ui.messages(), QStringList{QStringLiteral("1 item was not added to the list:\n\n") +
                                          f.path(QStringLiteral("missing.mp3")) +
                                          QStringLiteral(": no such file or folder")});
}

// "startUpBox" means that a box shown at start-up is open when the signal arrives. "searching"
// means a large folder search is running at that moment.
void TestMainWindow::endsOnSignals_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("startUpBox");  // a box that start-up shows is open
    QTest::addColumn<bool>("searching");   // a search of seconds runs meanwhile
    QTest::newRow("terminated") << SIGTERM << false << false;
    QTest::newRow("hang-up") << SIGHUP << false << false;
    QTest::newRow("interrupted") << SIGINT << false << false;
    QTest::newRow("terminated in a start-up box") << SIGTERM << true << false;
    QTest::newRow("hang-up in a start-up box") << SIGHUP << true << false;
    QTest::newRow("terminated while searching") << SIGTERM << false << true;
    QTest::newRow("interrupted while searching") << SIGINT << false << true;
}

void TestMainWindow::endsOnSignals() {
    // The program closes its window, and any box that is open, and ends with 128 +
    // the signal; a folder search ends with it at once.
    QFETCH(int, signal);
    QFETCH(bool, startUpBox);
    QFETCH(bool, searching);
    // The child runs with its own temporary home and config folder, so it never touches the user's
    // settings.
    QTemporaryDir home;
    QStringList args;
    if (searching) {
        // 2,000 songs named 200 times: a search of 400,000 files.
        for (int i = 0; i < 20; ++i) {
            const QString folder = home.filePath(QStringLiteral("music/f%1").arg(i));
            QVERIFY(QDir().mkpath(folder));
            for (int j = 0; j < 100; ++j) {
                QFile(folder + QStringLiteral("/s%1.mp3").arg(j)).open(QIODevice::WriteOnly);
            }
        }
        for (int i = 0; i < 200; ++i) {
            args << home.filePath(QStringLiteral("music"));
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // The offscreen platform lets the child open its window without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString settingsFile = home.filePath(QStringLiteral("config/Quorvane.conf"));
    if (startUpBox) {
        // A value start-up cannot use is reported in a box, just after the output
        // folder is stored.
        QDir(home.path()).mkdir(QStringLiteral("config"));
        QFile settings(settingsFile);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // The value abc for Option is not a number, which makes start-up show a report box, as the
        // non-numeric row of restoredState shows.
        settings.write("[Pelloran]\nOption=abc\n");
    }
    QProcess program;
    program.setProcessEnvironment(env);
    // Standard input comes from the null device, so the child cannot wait on the test's terminal.
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran"), args);
    QVERIFY(program.waitForStarted());
    if (startUpBox) {
        // The encoded key Output%20Folder appears in the file once start-up has stored the output
        // folder, just before the box opens. Waiting for it makes the signal arrive while the box
        // is up.
        QTRY_VERIFY_WITH_TIMEOUT(fileContents(settingsFile).contains("Output%20Folder"),
                                 10000);  // the window is being made
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settingsFile), 10000);  // the window has started
    }
    QElapsedTimer clock;
    clock.start();
    // The clock starts just before the signal, so the elapsed time measures only how long the
    // child takes to end.
    signalProcess(program, signal);
    const bool ended = program.waitForFinished(10000);
    // On a timeout the child is killed and reaped, so no process outlives the test. The QVERIFY on
    // the next line then still fails.
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY(ended);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // The exit code is 128 plus the signal number: SIGTERM, which is 15, gives 143.
    QCOMPARE(program.exitCode(), 128 + signal);
    if (searching) {
        // A search of 400,000 files must stop within half a second of the signal.
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    }
}

void TestMainWindow::withoutDisplay_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("message");
    // The hint names the program as it was started, and where xvfb-run comes from.
    const QString hint = QStringLiteral(
                             "run it on a desktop, or on a virtual display: xvfb-run -a %1 "
                             "(xvfb-run is in Debian's package xvfb)")
                             .arg(QCoreApplication::applicationDirPath() + "/pelloran");
    // Without DISPLAY the message says that no display is available. With a DISPLAY that reaches
    // nothing, the message names the value.
    QTest::newRow("none") << QString() << "pelloran: no display available (" + hint + ")\n";
    QTest::newRow("one that names nothing")
        << ":9753"
        << "pelloran: the display cannot be reached (DISPLAY=:9753); " + hint + "\n";
}

void TestMainWindow::withoutDisplay() {
    // Without a display that can be reached the program says so and ends with 1,
    // never with Qt's abort.
    QFETCH(QString, display);
    QFETCH(QString, message);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // All three variables that could let Qt find a display are removed; only the row's own DISPLAY
    // is put back.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    if (!display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran"), {});
    // The longer 20-second wait leaves time for the child's attempt to connect to the display.
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // Only the end of standard error is compared, so any output printed before the message is
    // ignored.
    QVERIFY2(QString::fromLocal8Bit(program.readAllStandardError()).endsWith(message),
             qPrintable(message));
    // A start-up that fails this way must not write a settings file.
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("config/Quorvane.conf"))));
}

void TestMainWindow::boxWithAction_data() {
    // An empty "pressed" means no button is clicked; closeAll closes the box instead.
    QTest::addColumn<QString>("pressed");  // a button's text; empty: the program ends
    QTest::addColumn<bool>("chosen");
    QTest::newRow("action") << "Open Folder" << true;
    QTest::newRow("OK") << "OK" << false;
    QTest::newRow("closed as the program ends") << "" << false;
}

// The real box: OK and the action beside it; only the action's button chooses it.
void TestMainWindow::boxWithAction() {
    QFETCH(QString, pressed);
    QFETCH(bool, chosen);
    // A real QtModalUi with no parent shows an actual QMessageBox. messageWithAction blocks in
    // that box's own event loop.
    QtModalUi ui(nullptr);
    QStringList buttons;
    // The zero-delay timer fires inside that loop, once the box is the active modal widget, and
    // acts on it. The lambda captures by reference, which works because the call below does not
    // return until the box closes.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Done."));
        for (QAbstractButton* b : box->buttons()) {
            // The '&' mnemonic markers are removed so that the button texts compare as plain
            // words.
            buttons << b->text().remove(QLatin1Char('&'));
            if (buttons.last() == pressed) {
                b->click();
            }
        }
        if (pressed.isEmpty()) {
            // Closing every box without a click, as happens when the program ends, must count as
            // not choosing the action.
            ui.closeAll();
        }
    });
    QCOMPARE(ui.messageWithAction(QStringLiteral("Done."), QStringLiteral("Pelloran"),
                                  QStringLiteral("Open Folder")),
             chosen);
    // Sorting makes the check independent of the order in which the buttons were laid out.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"OK", "Open Folder"}));
}

// Boxes, tool tips and dialogs take the application's font, which fontconfig picks
// for "sans-serif": with the set-up's fonts it is a proportional one (with only the
// Liberation fonts it was Liberation Mono).
void TestMainWindow::boxesHaveAProportionalFont() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Pelloran"), QStringLiteral("Done."));
    // QFontInfo describes the font actually resolved, not the one requested, so fixedPitch reports
    // what the box and tool tips really use.
    const QFontInfo boxFont(box.font());
    QVERIFY2(!boxFont.fixedPitch(), qPrintable(boxFont.family()));
    const QFontInfo tipFont(QToolTip::font());
    QVERIFY2(!tipFont.fixedPitch(), qPrintable(tipFont.family()));
}

// `pelloran --version` (alone) prints the version, the copyright and the licence,
// with no display needed; with anything beside it, it is a path like any other.
void TestMainWindow::versionAndLicence() {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three display variables are removed, so a successful run shows that --version needs no
    // display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(env);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran"),
                  {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(out.startsWith(QStringLiteral("pelloran ")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("\nCopyright (C) ")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("\nLicense GPL-3.0-or-later")), qPrintable(out));
}

// QTEST_MAIN creates the application object that the widgets need and runs every test slot in
// declaration order. The moc include that follows is needed because this Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
