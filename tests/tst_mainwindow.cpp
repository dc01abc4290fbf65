// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errorreport.h"
#include "faketools.h"
#include "gui/captionprogressbar.h"
#include "gui/filelistview.h"
#include "gui/qtmodalui.h"
#include "gui/ringtonegroup.h"
#include "mp3fixtures.h"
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
#include <csignal>

using namespace pelloran;
using namespace pelloran::testing;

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
    EnvironmentCheck environment_;
};

// Every test leaves the environment and the working folder as it found them.
void TestMainWindow::init() {
    environment_.start();
}

void TestMainWindow::cleanup() {
    environment_.finish();
}

void TestMainWindow::firstStart() {
    WindowFixture f;
    MainWindow& w = f.open();
    QCOMPARE(w.windowTitle(), QStringLiteral("Pelloran"));
    QCOMPARE(w.bitRateCombo->currentText(), QStringLiteral("128 kbps"));
    QCOMPARE(w.bitRateCombo->count(), 18);
    QCOMPARE(w.bitRateCombo->itemText(17), QStringLiteral("8 kbps"));
    QCOMPARE(w.outputFolderEdit->text(), f.path(QStringLiteral("home/Desktop/")));
    QVERIFY(w.keepBitRateOption->isChecked());
    QVERIFY(!w.constantBitRateOption->isChecked());
    QVERIFY(w.saveToFolderOption->isChecked());
    QVERIFY(!w.saveBesideInputOption->isChecked());
    QVERIFY(!w.bitRateCombo->isEnabled());
    QVERIFY(w.outputFolderFrame->isEnabled());
    QCOMPARE(w.fileList->EntryCount(), 0);
    QCOMPARE(w.fileList->headerText(), QStringLiteral("MP3 File(s)"));
    QCOMPARE(w.progressBar->caption(), QStringLiteral("Progress Bar"));
    QCOMPARE(w.progressBar->value(), 0);
    QCOMPARE(f.store.GetSetting(keys::Snapshot, QStringLiteral("absent")), QString());
    QCOMPARE(f.store.GetSetting(keys::OutputFolder, QString()),
             f.path(QStringLiteral("home/Desktop/")));
    QCOMPARE(f.store.GetSetting(keys::SaveToFolder, QString()), QStringLiteral("True"));
    QCOMPARE(f.store.GetSetting(keys::BitRateOption, QString()), QStringLiteral("1"));
    QVERIFY(f.ui.shown.isEmpty());
}

void TestMainWindow::layout() {
    WindowFixture f;
    MainWindow& w = f.open();
    // Two rows more for the length and loudness check boxes; the Ringtone group to the
    // right of the designed controls.
    QCOMPARE(w.size(), QSize(944, 598));
    // It can be made larger, and no smaller than shows every control unless the screen
    // has less room (its inside then scrolls).
    QCOMPARE(w.minimumSize(), QSize(944, 598).boundedTo(w.screen()->availableGeometry().size()));
    QCOMPARE(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(w.font().family(), QStringLiteral("Arial"));
    QVERIFY(w.font().bold());
    QCOMPARE(w.font().pointSize(), 9);
    QCOMPARE(w.fileList->geometry(), QRect(8, 8, 520, 169));
    QCOMPARE(w.addFilesButton->geometry(), QRect(8, 183, 256, 27));
    QCOMPARE(w.addFolderButton->geometry(), QRect(272, 183, 256, 27));
    QCOMPARE(w.clearButton->geometry(), QRect(8, 217, 256, 27));
    QCOMPARE(w.samplesButton->geometry(), QRect(272, 217, 256, 27));
    QCOMPARE(w.bitRateGroup->geometry(), QRect(8, 249, 520, 99));
    QCOMPARE(w.bitRateCombo->geometry(), QRect(32, 64, 449, 23));
    QCOMPARE(w.cutCheckBox->geometry(), QRect(16, 352, 512, 19));
    QCOMPARE(w.evenLoudnessCheckBox->geometry(), QRect(16, 376, 512, 19));
    QCOMPARE(w.evenLoudnessCheckBox->text(), QStringLiteral("Even out loudness"));
    QCOMPARE(w.saveGroup->geometry(), QRect(8, 400, 520, 121));
    QCOMPARE(w.outputFolderFrame->geometry(), QRect(32, 34, 456, 54));
    QCOMPARE(w.outputFolderEdit->geometry(), QRect(16, 20, 378, 23));
    QCOMPARE(w.browseButton->geometry(), QRect(400, 20, 40, 23));
    QCOMPARE(w.saveBesideInputOption->geometry(), QRect(16, 94, 241, 17));
    QCOMPARE(w.startButton->geometry(), QRect(8, 529, 520, 27));
    QCOMPARE(w.progressBar->geometry(), QRect(8, 563, 520, 27));
    QCOMPARE(w.ringtoneGroup->geometry(), QRect(536, 8, 400, 582));
    QCOMPARE(w.ringtoneGroup->title(), QStringLiteral("Ringtone"));
    QCOMPARE(w.fileList->horizontalHeader()->sectionSize(0), 467);
    QCOMPARE(w.startButton->text(), QStringLiteral("Start Converting"));
    QCOMPARE(w.saveGroup->title(), QStringLiteral("Save Option"));
    QCOMPARE(w.bitRateGroup->title(), QStringLiteral("Bit Rate Of Output File Option"));
    QVERIFY(w.fileList->toolTip().startsWith(QStringLiteral("Drag and drop files here.")));
    // Keyboard order: the screen from top to bottom.
    const QList<QWidget*> expected = {w.fileList,
                                      w.addFilesButton,
                                      w.addFolderButton,
                                      w.clearButton,
                                      w.samplesButton,
                                      w.keepBitRateOption,
                                      w.constantBitRateOption,
                                      w.bitRateCombo,
                                      w.cutCheckBox,
                                      w.evenLoudnessCheckBox,
                                      w.saveToFolderOption,
                                      w.outputFolderEdit,
                                      w.browseButton,
                                      w.saveBesideInputOption,
                                      w.startButton};
    QList<QWidget*> seen;
    QWidget* x = w.fileList;
    for (int guard = 0; guard < 500 && seen.size() < expected.size(); ++guard) {
        if (expected.contains(x) && !seen.contains(x)) {
            seen << x;
        }
        x = x->nextInFocusChain();
    }
    QCOMPARE(seen, expected);
}

void TestMainWindow::restoredState_data() {
    QTest::addColumn<QStringList>("stored");  // key=value pairs
    QTest::addColumn<QString>("checked");     // which of Option1..4 are selected, e.g. "1 4"
    QTest::addColumn<bool>("frame3");
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("reported");  // the key=value the one report names, if any
    QTest::newRow("beside input") << QStringList{"Option3=False", "Option4=True"} << "1 4" << false
                                  << "128 kbps"
                                  << "";
    QTest::newRow("neither") << QStringList{"Option3=False", "Option4=False"} << "1" << false
                             << "128 kbps"
                             << "";
    QTest::newRow("numbers as booleans")
        << QStringList{"Option3=0", "Option4=1"} << "1 4" << false << "128 kbps"
        << "";
    QTest::newRow("constant rate 2")
        << QStringList{"Option=2", "kbps=96 kbps"} << "2 3" << true << "96 kbps"
        << "";
    QTest::newRow("any other number") << QStringList{"Option=-1"} << "2 3" << true << "128 kbps"
                                      << "";
    QTest::newRow("rate not in list") << QStringList{"kbps=100 kbps"} << "1 3" << true << "100 kbps"
                                      << "";
    QTest::newRow("empty rate") << QStringList{"kbps="} << "1 3" << true << ""
                                << "";
    QTest::newRow("non-numeric option") << QStringList{"Option=abc"} << "1 3" << true << "128 kbps"
                                        << "Option=abc";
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
    for (const QString& pair : stored) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        f.store.SaveSetting(pair.left(eq), pair.mid(eq + 1));
    }
    MainWindow& w = f.open();
    QString selected;
    const QList<QRadioButton*> options{w.keepBitRateOption, w.constantBitRateOption,
                                       w.saveToFolderOption, w.saveBesideInputOption};
    for (int i = 0; i < options.size(); ++i) {
        if (options[i]->isChecked()) {
            selected +=
                (selected.isEmpty() ? QString() : QStringLiteral(" ")) + QString::number(i + 1);
        }
    }
    QCOMPARE(selected, checked);
    QCOMPARE(w.outputFolderFrame->isEnabled(), frame3);
    QCOMPARE(w.bitRateCombo->isEnabled(), w.constantBitRateOption->isChecked());
    QCOMPARE(w.bitRateCombo->currentText(), combo);
    if (reported.isEmpty()) {
        QVERIFY(f.ui.shown.isEmpty());
        return;
    }
    // One report that names the setting and its value, not a numbered error report.
    QCOMPARE(f.ui.messages().size(), 1);
    const QString text = f.ui.messages()[0];
    const QStringList keyAndValue = reported.split(QLatin1Char('='));
    QVERIFY2(text.contains(QLatin1Char('"') + keyAndValue[0] + QLatin1Char('"')), qPrintable(text));
    QVERIFY2(text.contains(QLatin1Char('"') + keyAndValue[1] + QLatin1Char('"')), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("at line")));
}

// A settings store that cannot be read or written: one report at start-up naming the
// file; the window opens with the defaults, and neither typing nor clicking brings
// more boxes.
void TestMainWindow::brokenStoreStillStarts_data() {
    QTest::addColumn<QString>("breakage");
    QTest::newRow("folder in the file's place") << "folder";
    QTest::newRow("random bytes") << "random";
    QTest::newRow("read-only config folder") << "read-only";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("named pipe") << "fifo";
}

void TestMainWindow::brokenStoreStillStarts() {
    QFETCH(QString, breakage);
    WindowFixture f;
    const QString config = QFileInfo(f.store.filePath()).absolutePath();
    QDir().mkpath(config);
    if (breakage == QLatin1String("folder")) {
        QDir().mkpath(f.store.filePath());
    } else if (breakage == QLatin1String("random")) {
        QFile file(f.store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QRandomGenerator bytes(7);
        for (int i = 0; i < 2048; ++i) {
            file.putChar(static_cast<char>(bytes.bounded(256)));
        }
    } else if (breakage == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), f.store.filePath()));
    } else if (breakage == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(f.store.filePath()).constData(), 0644), 0);
    } else {
        // Root writes anywhere: a file where the config folder belongs stops it too.
        if (::geteuid() == 0) {
            QDir(config).removeRecursively();
            QFile(config).open(QIODevice::WriteOnly);
        } else {
            QFile::setPermissions(config, QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    MainWindow& w = f.open();
    QVERIFY(w.keepBitRateOption->isChecked());
    QVERIFY(w.saveToFolderOption->isChecked());
    QCOMPARE(w.bitRateCombo->currentText(), QStringLiteral("128 kbps"));
    QCOMPARE(w.bitRateCombo->count(), 18);
    QTest::keyClicks(w.outputFolderEdit, QStringLiteral("abc"));
    QTest::mouseClick(w.saveBesideInputOption, Qt::LeftButton);
    QTest::mouseClick(w.constantBitRateOption, Qt::LeftButton);
    QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(f.ui.messages().size(), 1);
    QVERIFY2(f.ui.messages()[0].contains(f.store.filePath()), qPrintable(f.ui.messages()[0]));
}

// No home folder: the window starts with its defaults, says once that settings
// cannot be kept, and writes no settings file.
void TestMainWindow::noHome() {
    WindowFixture f;
    qunsetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    SettingsStore homeless;
    setSettingsStore(&homeless);
    MainWindow& w = f.open();
    QVERIFY(w.keepBitRateOption->isChecked());
    QTest::mouseClick(w.constantBitRateOption, Qt::LeftButton);
    QTest::mouseClick(w.cutCheckBox, Qt::LeftButton);
    QCOMPARE(f.ui.messages().size(), 1);
    QVERIFY2(f.ui.messages()[0].startsWith(QStringLiteral("Settings cannot be kept")),
             qPrintable(f.ui.messages()[0]));
    QVERIFY(!QFileInfo::exists(f.store.filePath()));
    f.close();
}

void TestMainWindow::optionClicksStore() {
    WindowFixture f;
    MainWindow& w = f.open();
    QTest::mouseClick(w.saveBesideInputOption, Qt::LeftButton);
    QVERIFY(w.saveBesideInputOption->isChecked() && !w.saveToFolderOption->isChecked());
    QVERIFY(!w.outputFolderFrame->isEnabled());
    QCOMPARE(f.store.GetSetting(keys::SaveToFolder, QString()), QStringLiteral("False"));
    QCOMPARE(f.store.GetSetting(keys::SaveBesideInput, QString()), QStringLiteral("True"));
    QTest::mouseClick(w.saveToFolderOption, Qt::LeftButton);
    QVERIFY(w.outputFolderFrame->isEnabled());
    QCOMPARE(f.store.GetSetting(keys::SaveToFolder, QString()), QStringLiteral("True"));
    QCOMPARE(f.store.GetSetting(keys::SaveBesideInput, QString()), QStringLiteral("False"));
    QTest::mouseClick(w.constantBitRateOption, Qt::LeftButton);
    QVERIFY(w.bitRateCombo->isEnabled());
    QCOMPARE(f.store.GetSetting(keys::BitRateOption, QString()), QStringLiteral("2"));
    w.bitRateCombo->setCurrentIndex(8);
    w.bitRateCombo->activated(8);
    QCOMPARE(f.store.GetSetting(keys::Kbps, QString()), QStringLiteral("96 kbps"));
    QTest::mouseClick(w.keepBitRateOption, Qt::LeftButton);
    QVERIFY(!w.bitRateCombo->isEnabled());
    QCOMPARE(f.store.GetSetting(keys::BitRateOption, QString()), QStringLiteral("1"));
}

// The list's current entry is the one its text shows, so the arrow keys step on from
// there (and store what they pick).
void TestMainWindow::bitRateEntryFollowsText_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");  // replaces the text first, when not empty
    QTest::addColumn<int>("entry");      // current entry before the key
    QTest::addColumn<QString>("afterDown");
    QTest::newRow("start-up text") << "128 kbps"
                                   << "" << 6 << "112 kbps";
    QTest::newRow("first entry") << "320 kbps"
                                 << "" << 0 << "256 kbps";
    QTest::newRow("typed entry") << "128 kbps"
                                 << "96 kbps" << 8 << "80 kbps";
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
    f.store.SaveSetting(keys::BitRateOption, QStringLiteral("2"));
    f.store.SaveSetting(keys::Kbps, stored);
    MainWindow& w = f.open();
    QComboBox* combo = w.bitRateCombo;
    if (!typed.isEmpty()) {
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), typed);
    }
    const QString shown = typed.isEmpty() ? stored : typed;
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(combo->currentIndex(), entry);
    QCOMPARE(f.store.GetSetting(keys::Kbps, QString()), shown);
    if (afterDown.isEmpty()) {
        return;
    }
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), afterDown);
    QCOMPARE(f.store.GetSetting(keys::Kbps, QString()), afterDown);
}

void TestMainWindow::typingStoresFolder() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.outputFolderEdit->clear();
    QTest::keyClicks(w.outputFolderEdit, QStringLiteral("/out  "));
    QCOMPARE(f.store.GetSetting(keys::OutputFolder, QString()), QStringLiteral("/out  "));
    QTest::keyClick(w.outputFolderEdit, Qt::Key_Backspace);
    QCOMPARE(f.store.GetSetting(keys::OutputFolder, QString()), QStringLiteral("/out "));
}

void TestMainWindow::browseButton_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("box");
    QTest::newRow("folder") << "/data/out"
                            << "/data/out/";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("cancel") << ""
                            << "/before/";
}

void TestMainWindow::browseButton() {
    QFETCH(QString, answer);
    QFETCH(QString, box);
    WindowFixture f;
    f.store.SaveSetting(keys::OutputFolder, QStringLiteral("/before/"));
    f.store.SaveSetting(keys::LastFolderDot, QStringLiteral("/remembered"));
    MainWindow& w = f.open();
    f.ui.folders.enqueue(answer);
    QTest::mouseClick(w.browseButton, Qt::LeftButton);
    QCOMPARE(f.ui.shown.size(), 1);
    QCOMPARE(f.ui.shown[0].kind, QStringLiteral("chooseFolder"));
    QCOMPARE(f.ui.shown[0].caption, QStringLiteral("Please select folder:"));
    QCOMPARE(f.ui.shown[0].extra, QStringLiteral("/remembered"));
    QCOMPARE(w.outputFolderEdit->text(), box);
    QCOMPARE(f.store.GetSetting(keys::OutputFolder, QString()), box);
    QCOMPARE(f.store.GetSetting(keys::LastFolderDot, QString()),
             answer.isEmpty() ? QStringLiteral("/remembered") : answer);
}

void TestMainWindow::listRemoval() {
    WindowFixture f;
    MainWindow& w = f.open();
    FileListView* list = w.fileList;
    // Delete with entries but none selected: nothing.
    for (const char* p : {"/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/2.mp3", "/m/5.mp3"}) {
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
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(list->entries(), (QStringList{"/m/1.mp3", "/m/3.mp3"}));
    QTest::mouseClick(w.clearButton, Qt::LeftButton);
    QCOMPARE(list->EntryCount(), 0);
    QTest::keyClick(list, Qt::Key_Delete);  // empty list: nothing, no message
    QVERIFY(f.ui.shown.isEmpty());
}

void TestMainWindow::removalRefusedWhileBusy() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.fileList->AddEntry(QStringLiteral("/m/a.mp3"));
    w.fileList->SelectEntry(1);
    // While a scan fills the list, entries are not removed one by one.
    w.addPaths({f.path(QString())});
    QCOMPARE(w.state(), MainWindow::State::Scanning);
    QTest::keyClick(w.fileList, Qt::Key_Delete);
    w.listDoubleClicked();
    QCOMPARE(w.fileList->EntryText(1), QStringLiteral("/m/a.mp3"));
    QTRY_VERIFY(!w.isScanning());
    QTest::keyClick(w.fileList, Qt::Key_Delete);
    QCOMPARE(w.fileList->EntryText(1) == QStringLiteral("/m/a.mp3"), false);
}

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
    setHomePage(page);
    setHomePageDraw([draw] { return draw; });
    f.open();
    QCOMPARE(f.ui.shown.size(), opened ? 1 : 0);
    if (opened) {
        QCOMPARE(f.ui.shown[0].kind, QStringLiteral("openUrl"));
        QCOMPARE(f.ui.shown[0].extra, page);
    }
}

void TestMainWindow::skin() {
    WindowFixture f;
    {
        MainWindow& plain = f.open();
        QVERIFY(plain.styleSheet().isEmpty());
        QVERIFY(!plain.saveGroup->autoFillBackground());
    }
    QDir(f.programFolder()).mkdir(QStringLiteral("x"));
    QFile skin(f.programFolder() + QStringLiteral("/x/o.cjs"));
    QVERIFY(skin.open(QIODevice::WriteOnly));
    skin.write("QPushButton { color: navy; }");
    skin.close();
    MainWindow& w = f.open();
    QCOMPARE(w.styleSheet(), QStringLiteral("QPushButton { color: navy; }"));
    for (QWidget* c : std::initializer_list<QWidget*>{&w, w.saveGroup, w.bitRateGroup,
                                                      w.outputFolderFrame, w.keepBitRateOption,
                                                      w.saveBesideInputOption, w.cutCheckBox}) {
        QVERIFY(c->autoFillBackground());
        QCOMPARE(c->palette().color(QPalette::Window), w.palette().color(QPalette::Button));
    }
}

void TestMainWindow::pointers() {
    WindowFixture f;
    {
        MainWindow& w = f.open();
        QCOMPARE(w.startButton->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(w.saveGroup->cursor().shape(), Qt::ArrowCursor);
        // The pointer follows the state.
        w.addPaths({f.path(QString())});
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
    QVERIFY(hand.save(f.programFolder() + QStringLiteral("/HAND-M.CUR"), "cur"));
    MainWindow& w = f.open();
    QVERIFY(f.ui.shown.isEmpty());
    for (QPushButton* b : {w.addFilesButton, w.startButton, w.addFolderButton, w.clearButton,
                           w.samplesButton, w.browseButton}) {
        QCOMPARE(b->cursor().shape(), Qt::BitmapCursor);
    }
}

void TestMainWindow::commandLinePaths() {
    WindowFixture f;
    MainWindow& w = f.open();
    QFile(f.path(QStringLiteral("a.mp3"))).open(QIODevice::WriteOnly);
    QDir::setCurrent(f.path(QString()));
    w.addPaths({QStringLiteral("a.mp3"), f.path(QStringLiteral("missing.mp3"))});
    QTRY_VERIFY(!w.isScanning());
    QCOMPARE(w.fileList->entries(), QStringList{f.path(QStringLiteral("a.mp3"))});
    QCOMPARE(f.ui.messages(), QStringList{QStringLiteral("1 item was not added to the list:\n\n") +
                                          f.path(QStringLiteral("missing.mp3")) +
                                          QStringLiteral(": no such file or folder")});
}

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
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString settingsFile = home.filePath(QStringLiteral("config/Quorvane.conf"));
    if (startUpBox) {
        // A value start-up cannot use is reported in a box, just after the output
        // folder is stored.
        QDir(home.path()).mkdir(QStringLiteral("config"));
        QFile settings(settingsFile);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Pelloran]\nOption=abc\n");
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelloran"), args);
    QVERIFY(program.waitForStarted());
    if (startUpBox) {
        QTRY_VERIFY_WITH_TIMEOUT(fileContents(settingsFile).contains("Output%20Folder"),
                                 10000);  // the window is being made
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settingsFile), 10000);  // the window has started
    }
    QElapsedTimer clock;
    clock.start();
    signalProcess(program, signal);
    const bool ended = program.waitForFinished(10000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY(ended);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 128 + signal);
    if (searching) {
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    }
}

void TestMainWindow::withoutDisplay_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << QString()
                          << "pelloran: no display available (run it on a desktop, or as: "
                             "xvfb-run -a pelloran)\n";
    QTest::newRow("one that names nothing")
        << ":9753"
        << "pelloran: the display cannot be reached (DISPLAY=:9753); run it on a desktop, or "
           "as: xvfb-run -a pelloran\n";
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
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(QString::fromLocal8Bit(program.readAllStandardError()).endsWith(message),
             qPrintable(message));
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("config/Quorvane.conf"))));
}

void TestMainWindow::boxWithAction_data() {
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
    QtModalUi ui(nullptr);
    QStringList buttons;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Done."));
        for (QAbstractButton* b : box->buttons()) {
            buttons << b->text().remove(QLatin1Char('&'));
            if (buttons.last() == pressed) {
                b->click();
            }
        }
        if (pressed.isEmpty()) {
            ui.closeAll();
        }
    });
    QCOMPARE(ui.messageWithAction(QStringLiteral("Done."), QStringLiteral("Pelloran"),
                                  QStringLiteral("Open Folder")),
             chosen);
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"OK", "Open Folder"}));
}

// Boxes, tool tips and dialogs take the application's font, which fontconfig picks
// for "sans-serif": with the set-up's fonts it is a proportional one (with only the
// Liberation fonts it was Liberation Mono).
void TestMainWindow::boxesHaveAProportionalFont() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Pelloran"), QStringLiteral("Done."));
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

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
