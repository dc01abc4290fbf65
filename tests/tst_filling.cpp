// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/folderscan.h"
#include "gui/filelistview.h"
#include "gui/qtmodalui.h"
#include "gui/samples.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <optional>

#include <sys/stat.h>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// This writes one byte so that the file exists and is not empty; whether it could be opened is not
// checked.
void touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// A tree of `folders` folders of `files` songs each; the paths in walk order.
QStringList makeTree(const QString& root, int folders, int files) {
    QStringList paths;
    for (int i = 0; i < folders; ++i) {
        const QString folder = root + QStringLiteral("/f%1").arg(i, 4, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int j = 0; j < files; ++j) {
            paths << folder + QStringLiteral("/s%1.mp3").arg(j, 3, 10, QLatin1Char('0'));
            touch(paths.last());
        }
    }
    return paths;
}

// The macro keeps the event loop running and polls for up to 30 seconds, so the scan's results can
// be delivered while the test waits.
#define WAIT_FOR_SCAN(w) QTRY_VERIFY_WITH_TIMEOUT(!(w).isScanning(), 30000)

// The event is delivered at once through sendEvent, without the real pointer. `button` is the one
// that changed, and `buttons` are those still held once the event has happened.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// A drag-enter is sent to the middle of the viewport, and the drop is sent only if the list
// accepted it. The return value tells whether the list was willing to take the data.
bool dropOn(FileListView* list, QMimeData* data) {
    const QPoint at = list->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    return true;
}

}  // namespace

class TestFilling : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void addFiles_data();
    void addFiles();
    void folderScan();
    void folderScanCancelled_data();
    void folderScanCancelled();
    void dropFilesAndFolders();
    void dropRefusesOtherData();
    void commandLineFolder();
    void busyWhileScanning();
    void scanCancelled_data();
    void scanCancelled();
    void leftOutBox();
    void leftOutBoxWaitsForDialog_data();
    void leftOutBoxWaitsForDialog();
    void reorderByMouse();
    void reorderScrollsNearTheEdges();
    void sampleFiles();
    void samplesAfterTheProgramMoved();
    void noSampleFolder();

private:
    EnvironmentCheck environment_;
};

// Every test leaves the environment and the working folder as it found them.
void TestFilling::init() {
    environment_.start();
}

void TestFilling::cleanup() {
    environment_.finish();
}

void TestFilling::addFiles_data() {
    QTest::addColumn<QStringList>("picked");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("cancel") << QStringList{} << QStringList{};
    // A single pick keeps the path exactly as the chooser returned it, double slash included.
    QTest::newRow("one file as returned") << QStringList{"/m//a.mp3"} << QStringList{"/m//a.mp3"};
    // With several picks the paths are cleaned ("/m//a.mp3" becomes "/m/a.mp3") and keep the
    // chooser's order. "/m/c.mp3" is added a second time beside the entry that was already there.
    QTest::newRow("several, in order") << QStringList{"/m/c.mp3", "/m//a.mp3", "/m/b.MP3"}
                                       << QStringList{"/m/c.mp3", "/m/a.mp3", "/m/b.MP3"};
    QTest::newRow("root folder") << QStringList{"/a.mp3", "/b.mp3"}
                                 << QStringList{"/a.mp3", "/b.mp3"};
}

void TestFilling::addFiles() {
    QFETCH(QStringList, picked);
    QFETCH(QStringList, expected);
    WindowFixture f;
    MainWindow& w = f.open();
    // The entry already in the list shows that picked files are added after existing entries
    // rather than replacing them.
    control<FileListView>(w, "Files to convert")->AddEntry(QStringLiteral("/m/c.mp3"));
    // This is the answer the fake file chooser will return; an empty list stands for cancel.
    f.ui.fileLists.enqueue(picked);
    QTest::mouseClick(control<QPushButton>(w, "Add MP3 File(s)"), Qt::LeftButton);
    QCOMPARE(f.ui.shown.size(), 1);
    QCOMPARE(f.ui.shown[0].caption,
             QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QVERIFY(f.ui.shown[0].extra.startsWith(QStringLiteral("MP3 File (*.mp3);;")));
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             QStringList{QStringLiteral("/m/c.mp3")} + expected);
}

void TestFilling::folderScan() {
    WindowFixture f;
    QDir(f.path(QString())).mkpath(QStringLiteral("music/b/deeper"));
    QDir(f.path(QString())).mkpath(QStringLiteral("music/A"));
    // notes.txt does not match the extension, and the "~" name is skipped. "3.MP3" is expected in
    // the list, so the extension is matched without regard to case.
    for (const char* p : {"music/z.mp3", "music/notes.txt", "music/b/2.mp3", "music/b/deeper/3.MP3",
                          "music/A/1.mp3", "music/~tmp.mp3"}) {
        touch(f.path(QString::fromLatin1(p)));
    }
    f.store.SaveSetting(keys::LastFolder, QStringLiteral("/before"));
    MainWindow& w = f.open();
    f.ui.inputs.enqueue(QStringLiteral("mp3"));
    f.ui.folders.enqueue(f.path(QStringLiteral("music")));
    QTest::mouseClick(control<QPushButton>(w, "Add All MP3 File(s) In Folder"), Qt::LeftButton);
    // The scan runs on; the window is busy until it ends.
    QCOMPARE(w.state(), MainWindow::State::Scanning);
    QCOMPARE(w.mousePointer(), 11);
    QVERIFY(!control<QPushButton>(w, "startButton")->isEnabled());
    WAIT_FOR_SCAN(w);
    // The first dialog is the extension prompt, filled with "mp3" because no extension is stored.
    // The folder chooser then opens at the stored last folder.
    QCOMPARE(f.ui.shown.size(), 2);
    QCOMPARE(f.ui.shown[0].kind, QStringLiteral("input"));
    QCOMPARE(f.ui.shown[0].text,
             QStringLiteral("Enter file extension to load:\n\n(* for all files, txt for all txt "
                            "files, doc for all doc files, etc.)"));
    QCOMPARE(f.ui.shown[0].caption, QStringLiteral("Pelloran"));
    QCOMPARE(f.ui.shown[0].extra, QStringLiteral("mp3"));
    QCOMPARE(f.ui.shown[1].caption, QStringLiteral("Please select folder:"));
    QCOMPARE(f.ui.shown[1].extra, QStringLiteral("/before"));
    const QString m = f.path(QStringLiteral("music/"));
    // Files directly in a folder come before those in its subfolders, and A comes before b.
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             (QStringList{m + "z.mp3", m + "A/1.mp3", m + "b/2.mp3", m + "b/deeper/3.MP3"}));
    // Only a completed scan stores both the chosen folder and the extension.
    QCOMPARE(f.store.GetSetting(keys::LastFolder, QString()), f.path(QStringLiteral("music")));
    QCOMPARE(f.store.GetSetting(keys::Extension, QString()), QStringLiteral("mp3"));
    QCOMPARE(w.mousePointer(), 0);
    QVERIFY(control<QPushButton>(w, "startButton")->isEnabled());
}

void TestFilling::folderScanCancelled_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("storedExtension");
    // An empty answer cancels the prompt: the stored "txt" stays and no folder chooser follows.
    QTest::newRow("prompt cancelled") << ""
                                      << "txt";
    // No folder is queued, so the chooser is cancelled; the "*" answer is stored all the same, but
    // the last folder is not.
    QTest::newRow("picker cancelled") << "*"
                                      << "*";
}

void TestFilling::folderScanCancelled() {
    QFETCH(QString, extension);
    QFETCH(QString, storedExtension);
    WindowFixture f;
    f.store.SaveSetting(keys::Extension, QStringLiteral("txt"));
    f.store.SaveSetting(keys::LastFolder, QStringLiteral("/before"));
    MainWindow& w = f.open();
    f.ui.inputs.enqueue(extension);
    QTest::mouseClick(control<QPushButton>(w, "Add All MP3 File(s) In Folder"), Qt::LeftButton);
    // The prompt is filled with the stored extension.
    QCOMPARE(f.ui.shown[0].extra, QStringLiteral("txt"));
    QCOMPARE(f.ui.shown.size(), extension.isEmpty() ? 1 : 2);
    QCOMPARE(f.store.GetSetting(keys::Extension, QString()), storedExtension);
    QCOMPARE(f.store.GetSetting(keys::LastFolder, QString()), QStringLiteral("/before"));
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryCount(), 0);
}

void TestFilling::dropFilesAndFolders() {
    WindowFixture f;
    QDir(f.path(QString())).mkpath(QStringLiteral("A/sub"));
    QDir(f.path(QString())).mkpath(QStringLiteral("B"));
    // Dropped folders are scanned without an extension filter, so .txt and .wav files arrive,
    // while "~" names are still skipped.
    for (const char* p : {"A/1.txt", "A/sub/2.mp3", "A/~skip.mp3", "B/3.wav", "loose.txt"}) {
        touch(f.path(QString::fromLatin1(p)));
    }
    MainWindow& w = f.open();
    QMimeData data;
    // Items are added in drop order, each folder's contents taking its place. The remote URL is
    // dropped without a word, and gone.mp3 names nothing.
    data.setUrls({QUrl::fromLocalFile(f.path(QStringLiteral("loose.txt"))),
                  QUrl::fromLocalFile(f.path(QStringLiteral("A"))),
                  QUrl::fromLocalFile(f.path(QStringLiteral("gone.mp3"))),
                  QUrl(QStringLiteral("https://example.invalid/x.mp3")),
                  QUrl::fromLocalFile(f.path(QStringLiteral("B")))});
    QVERIFY(dropOn(control<FileListView>(w, "Files to convert"), &data));
    WAIT_FOR_SCAN(w);
    QCOMPARE(
        control<FileListView>(w, "Files to convert")->entries(),
        (QStringList{f.path(QStringLiteral("loose.txt")), f.path(QStringLiteral("A/1.txt")),
                     f.path(QStringLiteral("A/sub/2.mp3")), f.path(QStringLiteral("B/3.wav"))}));
    QCOMPARE(w.mousePointer(), 0);
    // The path that names nothing is no longer passed over in silence.
    QCOMPARE(f.ui.messages(), QStringList{QStringLiteral("1 item was not added to the list:\n\n") +
                                          f.path(QStringLiteral("gone.mp3")) +
                                          QStringLiteral(": no such file or folder")});
}

void TestFilling::dropRefusesOtherData() {
    WindowFixture f;
    MainWindow& w = f.open();
    QMimeData text;
    // Text alone is not accepted, even when it reads as a path.
    text.setText(QStringLiteral("/etc/passwd"));
    QVERIFY(!dropOn(control<FileListView>(w, "Files to convert"), &text));
    QMimeData remote;
    // A list holding only remote URLs is refused at drag-enter.
    remote.setUrls({QUrl(QStringLiteral("https://example.invalid/a.mp3"))});
    QVERIFY(!dropOn(control<FileListView>(w, "Files to convert"), &remote));
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryCount(), 0);
}

void TestFilling::commandLineFolder() {
    WindowFixture f;
    QDir(f.path(QString())).mkpath(QStringLiteral("M"));
    touch(f.path(QStringLiteral("M/a.mp3")));
    touch(f.path(QStringLiteral("M/b.ogg")));
    MainWindow& w = f.open();
    // A folder given through addPaths is scanned with no extension prompt, so both the .mp3 and
    // the .ogg are added.
    w.addPaths({f.path(QStringLiteral("M"))});
    WAIT_FOR_SCAN(w);
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             (QStringList{f.path(QStringLiteral("M/a.mp3")), f.path(QStringLiteral("M/b.ogg"))}));
}

// During a scan of a big tree Start, Delete and a double-click do nothing, and a
// second scan waits its turn: every file arrives once, in order, and nothing is
// converted.
void TestFilling::busyWhileScanning() {
    WindowFixture f;
    // 5000 files, enough that the scan is still running when the clicks below arrive; the second,
    // smaller tree is scanned after it.
    const QStringList first = makeTree(f.path(QStringLiteral("one")), 200, 25);
    const QStringList second = makeTree(f.path(QStringLiteral("two")), 20, 5);
    MainWindow& w = f.open();
    control<FileListView>(w, "Files to convert")->AddEntry(QStringLiteral("/m/kept.mp3"));
    // Entries are numbered from 1, so this selects the only entry, which gives Delete something it
    // could remove.
    control<FileListView>(w, "Files to convert")->SelectEntry(1);
    // Two answers in each queue, one for each scan's prompt and folder chooser.
    f.ui.inputs << QStringLiteral("mp3") << QStringLiteral("mp3");
    f.ui.folders << f.path(QStringLiteral("one")) << f.path(QStringLiteral("two"));
    QTest::mouseClick(control<QPushButton>(w, "Add All MP3 File(s) In Folder"), Qt::LeftButton);
    QVERIFY(w.isScanning());
    QTest::mouseClick(control<QPushButton>(w, "startButton"), Qt::LeftButton);
    // Both ways of starting are tried: the button, and the slot called directly.
    w.startConverting();
    QVERIFY(!w.isConverting());
    QTest::keyClick(control<FileListView>(w, "Files to convert"), Qt::Key_Delete);
    w.listDoubleClicked();
    QTest::mouseClick(control<QPushButton>(w, "Add All MP3 File(s) In Folder"),
                      Qt::LeftButton);  // queued behind the first
    QCOMPARE(w.state(), MainWindow::State::Scanning);
    WAIT_FOR_SCAN(w);
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             QStringList{QStringLiteral("/m/kept.mp3")} + first + second);
    QCOMPARE(f.ui.shown.size(), 4);  // two prompts and two folder choosers, no box
    QCOMPARE(w.state(), MainWindow::State::Idle);
    QVERIFY(control<QPushButton>(w, "startButton")->isEnabled());
}

// Clear List and closing end a scan: the list stays as they leave it, no box
// follows, and the worker is gone within 0.2 s.
void TestFilling::scanCancelled_data() {
    QTest::addColumn<bool>("closing");
    QTest::newRow("Clear List") << false;
    QTest::newRow("closing") << true;
}

void TestFilling::scanCancelled() {
    QFETCH(bool, closing);
    WindowFixture f;
    // 5000 files, so the scan is still running when it is ended.
    makeTree(f.path(QStringLiteral("one")), 200, 25);
    MainWindow& w = f.open();
    f.ui.inputs << QStringLiteral("mp3");
    f.ui.folders << f.path(QStringLiteral("one"));
    FolderScan* scan = w.findChild<FolderScan*>();
    QVERIFY(scan);
    // The spy is connected before the scan starts, so the worker's end cannot be missed.
    QSignalSpy workerEnded(scan, &FolderScan::workerEnded);
    QTest::mouseClick(control<QPushButton>(w, "Add All MP3 File(s) In Folder"), Qt::LeftButton);
    QVERIFY(w.isScanning());
    QElapsedTimer clock;
    clock.start();
    if (closing) {
        w.close();
        f.close();  // the window goes, and waits for its worker
    } else {
        QTest::mouseClick(control<QPushButton>(w, "Clear List"), Qt::LeftButton);
        QCOMPARE(control<FileListView>(w, "Files to convert")->EntryCount(), 0);
        QCOMPARE(w.state(), MainWindow::State::Idle);
    }
    // The same 200 ms limit holds for Clear List and for closing the window, which waits for its
    // worker.
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
    if (!closing) {
        // What the worker had found before it stopped never arrives: once it has
        // ended, all it handed over has been through the event loop.
        QTRY_COMPARE(workerEnded.size(), 1);
        QCOMPARE(control<FileListView>(w, "Files to convert")->EntryCount(), 0);
    }
    // Only the extension prompt and the folder chooser were shown, with no box about left-out
    // files after the scan was ended.
    QCOMPARE(f.ui.shown.size(), 2);
}

// What a scan leaves out is named in one box at its end: the first 20 with their
// reasons, then how many more.
void TestFilling::leftOutBox() {
    WindowFixture f;
    const QString m = f.path(QStringLiteral("M"));
    QDir().mkpath(m);
    touch(m + QStringLiteral("/song.mp3"));
    QStringList lines;
    // Named pipes exist but are not regular files. Their numbers are padded, so pipe00 to pipe23
    // are reported in order.
    for (int i = 0; i < 24; ++i) {
        const QString fifo = m + QStringLiteral("/pipe%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        lines << fifo + QStringLiteral(": it is not a regular file");
    }
    MainWindow& w = f.open();
    // The missing path is given first, so its line heads the box.
    w.addPaths({f.path(QStringLiteral("missing.mp3")), m});
    WAIT_FOR_SCAN(w);
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             QStringList{m + QStringLiteral("/song.mp3")});
    lines.prepend(f.path(QStringLiteral("missing.mp3")) +
                  QStringLiteral(": no such file or folder"));
    // 1 missing path + 24 pipes = 25 items; the first 20 are listed (the missing path and pipe00
    // to pipe18), and 25 − 20 leaves "and 5 more".
    QCOMPARE(
        f.ui.messages(),
        QStringList{QStringLiteral("25 items were not added to the list:\n\n") +
                    lines.mid(0, 20).join(QLatin1Char('\n')) + QStringLiteral("\nand 5 more")});
}

void TestFilling::leftOutBoxWaitsForDialog_data() {
    QTest::addColumn<bool>("prompt");  // the extension prompt; else the samples question
    QTest::newRow("samples question") << false;
    QTest::newRow("extension prompt, then the folder chooser") << true;
}

// A scan that ends while a dialog is open leaves that dialog the keys: its box comes
// once no dialog is open, and only what the user answered the dialog is stored.
void TestFilling::leftOutBoxWaitsForDialog() {
    QFETCH(bool, prompt);
    WindowFixture f;
    MainWindow& w = f.open();
    // Real dialogs are installed so that focus and modality can be watched; the fake is put back
    // once the script has ended.
    QtModalUi dialogs(&w);
    setModalUi(&dialogs);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The settings are read straight from the ini file, so the comparison covers every key
    // written, not only those that are asked for.
    const auto storedSettings = [&] {
        QSettings ini(f.store.filePath(), QSettings::IniFormat);
        QMap<QString, QVariant> values;
        for (const QString& key : ini.allKeys()) {
            values.insert(key, ini.value(key));
        }
        return values;
    };
    f.store.SaveSetting(keys::Extension, QStringLiteral("wav"));
    QMap<QString, QVariant> expected = storedSettings();
    if (prompt) {
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // The extension key is matched by its ending, so a group in front of it does not
            // matter. Only in the prompt row does the typed "ogg" replace "wav".
            if (it.key().endsWith(keys::Extension)) {
                it.value() = QStringLiteral("ogg");
            }
        }
    }

    // Driven from a timer, as the dialogs hold the test's thread while they are open.
    const auto active = [] { return QApplication::activeModalWidget(); };
    QWidget* dialog = nullptr;
    QString dialogKind;
    // A window as the checks name it: the dialog open when the scan started, else its
    // kind.
    const auto named = [&](QWidget* window) {
        return !window            ? QStringLiteral("nothing")
               : window == dialog ? QStringLiteral("the dialog")
                                  : QString::fromLatin1(window->metaObject()->className());
    };
    QStringList typedInto;      // the window of each widget typed into
    QStringList overTheDialog;  // what was in front when the scan had ended
    QStringList boxes;          // the texts of the boxes that came after
    int step = 0;
    int ticks = 0;
    // This types into whichever widget has the focus and records that widget's window. With text
    // given, Ctrl+A first selects the filled-in text so that the typed text replaces it, and
    // Return then submits.
    const auto type = [&](const QList<QPair<int, Qt::KeyboardModifiers>>& keys,
                          const QString& text = QString()) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            typedInto << named(nullptr);
            return;
        }
        typedInto << named(focus->window());
        for (const auto& [key, modifiers] : keys) {
            QTest::keyClick(focus, Qt::Key(key), modifiers);
        }
        if (!text.isEmpty()) {
            QTest::keyClicks(focus, text);
            QTest::keyClick(focus, Qt::Key_Return);
        }
    };
    QTimer script;
    // The timer's ticks run inside the dialogs' own event loops, which is how the script goes on
    // while addFolder or loadSamples is blocked in a dialog.
    script.setInterval(10);
    QElapsedTimer clock;
    clock.start();
    connect(&script, &QTimer::timeout, this, [&] {
        ++ticks;
        if (clock.elapsed() > 10000) {
            dialogs.closeAll();  // something else took the keys: end instead of hanging
            script.stop();
            return;
        }
        // The window in front has the keyboard focus, and a few events have passed.
        QWidget* focus = QApplication::focusWidget();
        // "Settled" means at least five ticks, about 50 ms, since the last step, a modal window in
        // front, and the focus inside that window.
        const bool settled = ticks >= 5 && active() && focus && focus->window() == active();
        switch (step) {
            case 0:  // a dialog is open: a scan starts and ends under it
                // The first modal window seen is taken as the dialog. A scan of one missing path
                // is started under it, so it ends quickly and has one item to report.
                if ((dialog = active())) {
                    dialogKind = QString::fromLatin1(dialog->metaObject()->className());
                    w.addPaths({f.path(QStringLiteral("missing.mp3"))});
                    step = 1;
                    ticks = 0;
                }
                break;
            case 1:
                // Once the scan has ended, what is in front must still be the dialog, which shows
                // that the box did not open over it.
                if (w.isScanning() || !settled) {
                    break;
                }
                overTheDialog << named(active());
                if (prompt) {
                    // Ctrl+A and "ogg" answer the prompt; Escape declines the samples question.
                    type({{Qt::Key_A, Qt::ControlModifier}}, QStringLiteral("ogg"));
                } else {
                    type({{Qt::Key_Escape, Qt::NoModifier}});
                }
                step = prompt ? 2 : 3;
                ticks = 0;
                break;
            case 2:  // the folder chooser follows the prompt; the box waits for it too
                // Only the prompt row reaches this step. Escape cancels the folder chooser, so
                // nothing is scanned and no folder is stored.
                if (!qobject_cast<QFileDialog*>(active()) || !settled) {
                    break;
                }
                overTheDialog << named(active());
                type({{Qt::Key_Escape, Qt::NoModifier}});
                step = 3;
                ticks = 0;
                break;
            case 3:
                // The box must come only now that every earlier dialog is closed. Return dismisses
                // it, and step 4 ends the script.
                if (auto* box = qobject_cast<QMessageBox*>(active()); box && settled) {
                    boxes << box->text();
                    type({{Qt::Key_Return, Qt::NoModifier}});
                    step = 4;
                }
                break;
        }
    });
    script.start();
    if (prompt) {
        w.addFolder();
    } else {
        w.loadSamples();
    }
    // The calls above return only after their dialogs close, so this waits for the box that comes
    // after them.
    QTRY_COMPARE(step, 4);
    script.stop();
    setModalUi(&f.ui);

    QCOMPARE(dialogKind, prompt ? QStringLiteral("QInputDialog") : QStringLiteral("QMessageBox"));
    QCOMPARE(overTheDialog,
             prompt ? (QStringList{"the dialog", "QFileDialog"}) : QStringList{"the dialog"});
    QCOMPARE(typedInto, prompt ? (QStringList{"the dialog", "QFileDialog", "QMessageBox"})
                               : (QStringList{"the dialog", "QMessageBox"}));
    QCOMPARE(boxes, QStringList{QStringLiteral("1 item was not added to the list:\n\n") +
                                f.path(QStringLiteral("missing.mp3")) +
                                QStringLiteral(": no such file or folder")});
    QVERIFY(!active());
    // Nothing was stored but the typed extension: cancelling the chooser and declining the
    // question each left the settings alone.
    QCOMPARE(storedSettings(), expected);
}

void TestFilling::reorderByMouse() {
    WindowFixture f;
    MainWindow& w = f.open();
    FileListView* list = control<FileListView>(w, "Files to convert");
    // The two equal "/same" entries at positions 4 and 5 are used to check that equal texts are
    // never exchanged.
    for (const char* p : {"/1", "/2", "/3", "/same", "/same"}) {
        list->AddEntry(QString::fromLatin1(p));
    }
    QWidget* vp = list->viewport();
    const auto row = [&](int i) { return list->entryRect(i).center(); };
    // Moving without a button changes nothing.
    sendMouse(vp, QEvent::MouseMove, row(2), Qt::NoButton, Qt::NoButton);
    QCOMPARE(list->entries(), (QStringList{"/1", "/2", "/3", "/same", "/same"}));
    // Press on entry 1, drag over 2 then 3: it travels down, selection following.
    sendMouse(vp, QEvent::MouseButtonPress, row(1), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(vp->cursor().shape() == Qt::ClosedHandCursor ||
            vp->cursor().shape() == Qt::BitmapCursor);
    // Dragging onto the next row swaps the two entries, and the selection follows the dragged
    // entry to position 2.
    sendMouse(vp, QEvent::MouseMove, row(2), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(list->entries(), (QStringList{"/2", "/1", "/3", "/same", "/same"}));
    QCOMPARE(list->SelectedEntryIndex(), 2);
    sendMouse(vp, QEvent::MouseMove, row(3), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(list->entries(), (QStringList{"/2", "/3", "/1", "/same", "/same"}));
    QCOMPARE(list->SelectedEntryIndex(), 3);
    // A jump swaps, it does not move the ones in between.
    sendMouse(vp, QEvent::MouseMove, row(1), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(list->entries(), (QStringList{"/1", "/3", "/2", "/same", "/same"}));
    sendMouse(vp, QEvent::MouseButtonRelease, row(1), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(vp->cursor().shape(), Qt::ArrowCursor);
    // Equal texts are never exchanged.
    sendMouse(vp, QEvent::MouseButtonPress, row(4), Qt::LeftButton, Qt::LeftButton);
    // Position 5 holds the same text, so nothing moves and the selection stays at 4.
    sendMouse(vp, QEvent::MouseMove, row(5), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(list->SelectedEntryIndex(), 4);
    sendMouse(vp, QEvent::MouseButtonRelease, row(5), Qt::LeftButton, Qt::NoButton);
    // After the release, moves do nothing.
    sendMouse(vp, QEvent::MouseMove, row(1), Qt::NoButton, Qt::NoButton);
    QCOMPARE(list->entries(), (QStringList{"/1", "/3", "/2", "/same", "/same"}));
}

void TestFilling::reorderScrollsNearTheEdges() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.show();
    FileListView* list = control<FileListView>(w, "Files to convert");
    // 40 entries, more than the viewport shows, so the list can scroll. The window is shown and
    // exposed first, so the viewport has its real height.
    for (int i = 1; i <= 40; ++i) {
        list->AddEntry(QStringLiteral("/m/%1.mp3").arg(i));
    }
    QWidget* vp = list->viewport();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int rowHeight = list->entryRect(1).height();
    // This counts only the rows that fit whole: a 200 px viewport with 20 px rows gives 10.
    const int visibleRows = vp->height() / rowHeight;
    // Drag the last fully visible entry down one row, near the bottom edge: the
    // entry after it comes into view.
    const int last = visibleRows;
    sendMouse(vp, QEvent::MouseButtonPress, list->entryRect(last - 1).center(), Qt::LeftButton,
              Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, list->entryRect(last).center(), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(list->SelectedEntryIndex(), last);
    // After the move, entry last + 1 is fully inside the viewport, which shows that the list
    // scrolled down.
    QVERIFY(vp->rect().contains(list->entryRect(last + 1).bottomLeft()));
    sendMouse(vp, QEvent::MouseButtonRelease, list->entryRect(last).center(), Qt::LeftButton,
              Qt::NoButton);
    // An entry selected first, then dragged down near the bottom edge and let go
    // where the pointer stopped: the list has scrolled under the pointer, and the
    // dragged entry stays selected, not the one now under it.
    const int dragged = list->SelectedEntryIndex();
    const QString draggedText = list->EntryText(dragged);
    sendMouse(vp, QEvent::MouseButtonPress, list->entryRect(dragged).center(), Qt::LeftButton,
              Qt::LeftButton);
    const QPoint stop = list->entryRect(dragged + 1).center();
    sendMouse(vp, QEvent::MouseMove, stop, Qt::NoButton, Qt::LeftButton);
    // The list scrolled during the move, so the row under the stopped pointer is no longer dragged
    // + 1.
    QVERIFY(list->HitTestEntry(stop) != dragged + 1);  // scrolled under the pointer
    sendMouse(vp, QEvent::MouseButtonRelease, stop, Qt::LeftButton, Qt::NoButton);
    // On release the selection stays with the dragged entry at its new place, not with the row now
    // under the pointer.
    QCOMPARE(list->SelectedEntryIndex(), dragged + 1);
    QCOMPARE(list->EntryText(dragged + 1), draggedText);
    // In the middle of the list nothing scrolls.
    const int top = list->HitTestEntry(QPoint(5, 1));
    // For example, with top 3 and 10 visible rows, entry 8 is dragged, far from either edge.
    const int middle = top + visibleRows / 2;
    sendMouse(vp, QEvent::MouseButtonPress, list->entryRect(middle).center(), Qt::LeftButton,
              Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, list->entryRect(middle + 1).center(), Qt::NoButton,
              Qt::LeftButton);
    QCOMPARE(list->HitTestEntry(QPoint(5, 1)), top);
    sendMouse(vp, QEvent::MouseButtonRelease, list->entryRect(middle + 1).center(), Qt::LeftButton,
              Qt::NoButton);
}

void TestFilling::sampleFiles() {
    WindowFixture f;
    const QString samples = f.programFolder() + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    touch(samples + QStringLiteral("/tune.mp3"));
    touch(samples + QStringLiteral("/notes.txt"));
    MainWindow& w = f.open();  // the first start records them
    // The record is written at the first start, before any button is pressed.
    QVERIFY(!f.store.GetSetting(keys::Snapshot, QString()).isEmpty());
    // The name is in upper case, yet notes.txt is still added beside it, so existing entries are
    // compared by exact text. Samples of any extension are loaded.
    control<FileListView>(w, "Files to convert")->AddEntry(samples + QStringLiteral("/NOTES.TXT"));
    // Yes to the question opens the Samples folder, which is recorded as an openUrl whose URL ends
    // in a slash.
    f.ui.answers.enqueue(true);
    QTest::mouseClick(control<QPushButton>(w, "Load Sample/Example Files"), Qt::LeftButton);
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             (QStringList{samples + "/NOTES.TXT", samples + "/notes.txt", samples + "/tune.mp3"}));
    QCOMPARE(f.ui.shown.size(), 2);
    QCOMPARE(f.ui.shown[0].kind, QStringLiteral("question"));
    QCOMPARE(f.ui.shown[0].text, kOpenSamplesQuestion);
    QCOMPARE(f.ui.shown[0].caption, QStringLiteral("Pelloran"));
    QCOMPARE(f.ui.shown[1].kind, QStringLiteral("openUrl"));
    QCOMPARE(QUrl(f.ui.shown[1].extra).toLocalFile(), samples + QLatin1Char('/'));
    // Again: nothing new, asked again; No opens nothing.
    QFile::remove(samples + QStringLiteral("/tune.mp3"));
    control<FileListView>(w, "Files to convert")->ClearEntries();
    QTest::mouseClick(control<QPushButton>(w, "Load Sample/Example Files"), Qt::LeftButton);
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             QStringList{samples + "/notes.txt"});
    QCOMPARE(f.ui.shown.size(), 3);
    QCOMPARE(f.ui.shown[2].kind, QStringLiteral("question"));
}

// Built, then installed: the record names the build's samples, which are gone; the
// Samples folder beside the program holds the same files. They are loaded, and the
// record stays as it was first written.
void TestFilling::samplesAfterTheProgramMoved() {
    WindowFixture f;
    const QString samples = f.programFolder() + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    touch(samples + QStringLiteral("/tune.mp3"));
    const QString moved = f.path(QStringLiteral("build/program/Samples/tune.mp3"));
    // The record names a path under build/ where no file exists; it is scrambled with
    // snapshotKey() as the window expects.
    f.store.SaveSetting(keys::Snapshot, ScrambleText(moved, snapshotKey()));
    MainWindow& w = f.open();
    QTest::mouseClick(control<QPushButton>(w, "Load Sample/Example Files"), Qt::LeftButton);
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             QStringList{samples + QStringLiteral("/tune.mp3")});
    // Loading from the Samples folder beside the program leaves the record exactly as it was
    // saved.
    QCOMPARE(UnscrambleText(f.store.GetSetting(keys::Snapshot, QString()), snapshotKey()), moved);
}

void TestFilling::noSampleFolder() {
    WindowFixture f;
    MainWindow& w = f.open();
    // With no Samples folder the record is written empty, not left out, since the default "absent"
    // does not come back.
    QCOMPARE(f.store.GetSetting(keys::Snapshot, QStringLiteral("absent")), QString());
    QTest::mouseClick(control<QPushButton>(w, "Load Sample/Example Files"), Qt::LeftButton);
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryCount(), 0);
    // The question is still asked, but nothing is loaded and no folder is opened.
    QCOMPARE(f.ui.shown.size(), 1);
    QCOMPARE(f.ui.shown[0].kind, QStringLiteral("question"));
}

QTEST_MAIN(TestFilling)
#include "tst_filling.moc"
