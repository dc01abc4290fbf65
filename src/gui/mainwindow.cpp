#include "gui/mainwindow.h"

#include "gui/appicon.h"
#include "convert/bitrate.h"
#include "gui/captionprogressbar.h"
#include "convert/encoder.h"
#include "core/errorreport.h"
#include "core/eventpump.h"
#include "core/failure.h"
#include "gui/filelistview.h"
#include "filelist/folderwalk.h"
#include "core/modalui.h"
#include "convert/paths.h"
#include "gui/samples.h"
#include "core/settings.h"
#include "convert/tools.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QTime>

#include <cmath>

#ifndef PELLORAN_HOME_PAGE
#define PELLORAN_HOME_PAGE "https://pelloran.invalid/"
#endif

namespace pelloran {

namespace {

const QString kProductName = QStringLiteral("Pelloran");

RandomDraw g_draw;

// Positions and sizes as designed, in twips (15 to a pixel at 96 dpi).
QRect twips(int left, int top, int width, int height) {
    const auto px = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
    return QRect(px(left), px(top), px(width), px(height));
}

// Event procedures without a report of their own: a failure (a settings file that
// cannot be written) is shown instead of ending the program.
void unguarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        modalUi().message(describeException(e), QStringLiteral("Application Error"),
                          MessageIcon::Warning);
    }
}

QString failureSummary(const QStringList& failures, int total) {
    QString text = QStringLiteral("Done.");
    if (failures.isEmpty()) {
        return text;
    }
    text += QStringLiteral("\n\n%1 of %2 files could not be converted:")
                .arg(failures.size())
                .arg(total);
    constexpr int kShown = 10;
    for (int i = 0; i < failures.size() && i < kShown; ++i) {
        text += QLatin1Char('\n') + failures[i];
    }
    if (failures.size() > kShown) {
        text += QStringLiteral("\n... and %1 more.").arg(failures.size() - kShown);
    }
    return text;
}

}  // namespace

void setHomePageDraw(RandomDraw draw) {
    g_draw = std::move(draw);
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    requestStop(false);
    buildControls();
    Form_Load();
}

MainWindow::~MainWindow() {
    if (overrideCursor_) {
        QApplication::restoreOverrideCursor();
    }
}

void MainWindow::buildControls() {
    setFixedSize(twips(0, 0, 8040, 8250).size());
    setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));

    ListView1 = new FileListView(this);
    ListView1->setGeometry(twips(120, 120, 7800, 2535));
    ListView1->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
        "of window to reveal full names."));

    const auto button = [this](const QString& caption, QRect rect, QWidget* parent) {
        auto* b = new QPushButton(caption, parent ? parent : this);
        b->setGeometry(rect);
        return b;
    };
    PushButton1 = button(QStringLiteral("Add MP3 File(s)"), twips(120, 2750, 3840, 405), nullptr);
    PushButton3 = button(QStringLiteral("Add All MP3 File(s) In Folder"),
                         twips(4080, 2750, 3840, 405), nullptr);
    PushButton4 = button(QStringLiteral("Clear List"), twips(120, 3260, 3840, 405), nullptr);
    PushButton5 =
        button(QStringLiteral("Load Sample/Example Files"), twips(4080, 3260, 3840, 405), nullptr);

    Frame2 = new QGroupBox(QStringLiteral("Bit Rate Of Output File Option"), this);
    Frame2->setGeometry(twips(120, 3730, 7800, 1485));
    Option1 = new QRadioButton(QStringLiteral("Use same bit rate as input file (most efficient)"),
                               Frame2);
    Option1->setGeometry(twips(240, 300, 4695, 255));
    Option2 = new QRadioButton(QStringLiteral("Use this constant bit rate for all files:"), Frame2);
    Option2->setGeometry(twips(240, 650, 3460, 255));
    Combo1 = new QComboBox(Frame2);
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setGeometry(twips(480, 960, 6735, 345));
    Option1->setChecked(true);

    Frame1 = new QGroupBox(QStringLiteral("Save Option"), this);
    Frame1->setGeometry(twips(120, 5280, 7800, 1815));
    Option3 = new QRadioButton(QStringLiteral("Save results to this folder:"), Frame1);
    Option3->setGeometry(twips(240, 300, 3615, 255));
    Frame3 = new QFrame(Frame1);
    Frame3->setGeometry(twips(480, 510, 6840, 810));
    Text1 = new QLineEdit(Frame3);
    Text1->setGeometry(twips(240, 300, 5670, 345));
    PushButton7 = button(QStringLiteral("..."), twips(6000, 300, 600, 345), Frame3);
    Option4 = new QRadioButton(QStringLiteral("Save results in folder of original file"), Frame1);
    Option4->setGeometry(twips(240, 1410, 3615, 255));
    Option3->setChecked(true);

    PushButton2 = button(QStringLiteral("Start Converting"), twips(120, 7210, 7800, 405), nullptr);
    ProgressBar1 = new CaptionProgressBar(this);
    ProgressBar1->setGeometry(twips(120, 7730, 7800, 405));

    // Keyboard order as designed.
    const QList<QWidget*> order = {ListView1,   PushButton1, PushButton3, PushButton2, PushButton4,
                                   PushButton5, Combo1,      Option1,     Option2,     Text1,
                                   PushButton7, Option3,     Option4};
    for (int i = 0; i + 1 < order.size(); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
    ProgressBar1->setFocusPolicy(Qt::NoFocus);

    connect(PushButton1, &QPushButton::clicked, this, &MainWindow::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &MainWindow::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &MainWindow::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &MainWindow::PushButton4_Click);
    connect(PushButton5, &QPushButton::clicked, this, &MainWindow::PushButton5_Click);
    connect(PushButton7, &QPushButton::clicked, this, &MainWindow::PushButton7_Click);
    connect(Option1, &QRadioButton::clicked, this, &MainWindow::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &MainWindow::Option2_Click);
    connect(Option3, &QRadioButton::clicked, this, &MainWindow::Option3_Click);
    connect(Option4, &QRadioButton::clicked, this, &MainWindow::Option4_Click);
    connect(Combo1, &QComboBox::editTextChanged, this, &MainWindow::Combo1_Change);
    connect(Combo1, &QComboBox::activated, this, &MainWindow::Combo1_Click);
    connect(Text1, &QLineEdit::textChanged, this, &MainWindow::Text1_Change);
    connect(ListView1, &FileListView::keyDown, this, &MainWindow::ListView1_KeyDown);
    connect(ListView1, &FileListView::doubleClicked, this, &MainWindow::ListView1_DblClick);
    connect(ListView1, &FileListView::mouseDown, this, &MainWindow::ListView1_MouseDown);
    connect(ListView1, &FileListView::mouseMoved, this, &MainWindow::ListView1_MouseMove);
    connect(ListView1, &FileListView::mouseUp, this, &MainWindow::ListView1_MouseUp);
    connect(ListView1, &FileListView::pathsDropped, this, &MainWindow::ListView1_DropPaths);
}

// ---------------------------------------------------------------------------------
// Start-up

void MainWindow::Form_Load() {
    Procedure proc(procs::Form_Load);
    proc(102, [&] { ApplySkin(); });
    proc(104, [&] { setWindowTitle(kProductName); });
    proc(106, [&] { setWindowIcon(applicationIcon()); });
    proc(108, [&] { setApplicationTitle(makeApplicationTitle(kProductName)); });
    proc(110, [&] {
        const QString cursorFile = ProgramFolder() + QStringLiteral("/HAND-M.CUR");
        if (FileExists(cursorFile)) {
            const QPixmap image(cursorFile);
            if (image.isNull()) {
                throw Failure(QStringLiteral("Invalid picture: %1").arg(cursorFile));
            }
            handCursor_ = QCursor(image);
        }
    });
    const QCursor hand = handCursor_.value_or(QCursor(Qt::PointingHandCursor));
    for (QPushButton* b :
         {PushButton1, PushButton2, PushButton3, PushButton4, PushButton5, PushButton7}) {
        b->setCursor(hand);
    }
    proc(112, [&] { OpenHomePageAtRandom(); });
    if (proc.test(114, [&] {
            return settings().GetSetting(keys::Snapshot, defaults::Snapshot).isEmpty();
        })) {
        proc(116, [&] { RecordSampleFiles(); });
    }
    proc(118, [&] { ListView1->setHeaderText(QStringLiteral("MP3 File(s)")); });
    proc(120,
         [&] { ListView1->horizontalHeader()->resizeSection(0, twips(0, 0, 7000, 0).width()); });
    proc(122, [&] {
        // Filling the list is no edit of the text: nothing is stored.
        const QSignalBlocker quiet(Combo1);
        Combo1->addItems(bitRateChoices());
        Combo1->setEditText(QString());
    });
    proc(124, [&] { Combo1->setEditText(settings().GetSetting(keys::Kbps, defaults::Kbps)); });
    QString desktop;
    proc(126, [&] { desktop = GetDesktopFolder(); });
    proc(128, [&] { Text1->setText(settings().GetSetting(keys::OutputFolder, desktop)); });
    if (proc.test(130, [&] {
            return integer16Value(settings().GetSetting(keys::Option, defaults::Option)) == 1;
        })) {
        proc(132, [&] { setOption(Option1, true); });
    } else {
        proc(134, [&] { setOption(Option2, true); });
    }
    proc(136, [&] {
        setOption(Option3, booleanValue(settings().GetSetting(keys::Option3, defaults::Option3)));
    });
    proc(138, [&] {
        setOption(Option4, booleanValue(settings().GetSetting(keys::Option4, defaults::Option4)));
    });
    proc(140, [&] { Frame3->setEnabled(Option3->isChecked()); });
}

// Selecting an option runs its click procedure; clearing it does nothing more.
void MainWindow::setOption(QRadioButton* option, bool value) {
    if (value) {
        option->setChecked(true);
        if (option == Option1) {
            Option1_Click();
        } else if (option == Option2) {
            Option2_Click();
        } else if (option == Option3) {
            Option3_Click();
        } else if (option == Option4) {
            Option4_Click();
        }
        return;
    }
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
}

void MainWindow::ApplySkin() {
    const QString skin = ProgramFolder() + QStringLiteral("/x/o.cjs");
    if (!QFileInfo(skin).isFile()) {
        return;
    }
    const QColor face = palette().color(QPalette::Button);
    for (QWidget* w : std::initializer_list<QWidget*>{this, Frame1, Frame2, Frame3, Option1,
                                                      Option2, Option3, Option4}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, face);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }
    QFile file(skin);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Cannot load skin %1: %2").arg(skin, file.errorString()));
    }
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void MainWindow::OpenHomePageAtRandom() {
    double r = 0;
    if (g_draw) {
        r = g_draw();
    } else {
        QRandomGenerator generator(
            static_cast<quint32>(QTime::currentTime().msecsSinceStartOfDay()));
        r = generator.generateDouble();
    }
    const int n = static_cast<int>(std::floor(r * 100)) + 1;
    if (n == 7) {
        modalUi().openUrl(QUrl(QStringLiteral(PELLORAN_HOME_PAGE)));
    }
}

// ---------------------------------------------------------------------------------
// Shutdown

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the program: a run or scan that is yielding stops at its next step.
    // An encoder already started still finishes its file, which is then put in place
    // (the waits for children outlast the application's quitting).
    requestStop();
    hide();
    event->accept();
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------
// Pointer

void MainWindow::setMousePointer(int code) {
    mousePointer_ = code;
    if (code == 11 && !overrideCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        overrideCursor_ = true;
    } else if (code != 11 && overrideCursor_) {
        QApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
}

// ---------------------------------------------------------------------------------
// Bit rate and save options

void MainWindow::Option1_Click() {
    unguarded([&] { settings().SaveSetting(keys::Option, QStringLiteral("1")); });
    Combo1->setEnabled(false);
}

void MainWindow::Option2_Click() {
    unguarded([&] { settings().SaveSetting(keys::Option, QStringLiteral("2")); });
    Combo1->setEnabled(true);
}

void MainWindow::Combo1_Change() {
    unguarded([&] { settings().SaveSetting(keys::Kbps, Combo1->currentText()); });
}

void MainWindow::Combo1_Click() {
    Combo1_Change();
}

void MainWindow::Option3_Click() {
    unguarded([&] {
        settings().SaveSetting(keys::Option3, booleanText(Option3->isChecked()));
        settings().SaveSetting(keys::Option4, booleanText(Option4->isChecked()));
    });
    Frame3->setEnabled(Option3->isChecked());
}

void MainWindow::Option4_Click() {
    Option3_Click();
}

void MainWindow::Text1_Change() {
    unguarded([&] { settings().SaveSetting(keys::OutputFolder, Text1->text()); });
}

SaveChoice MainWindow::saveChoice() const {
    if (Option3->isChecked()) {
        return SaveChoice::Folder;
    }
    return Option4->isChecked() ? SaveChoice::BesideInput : SaveChoice::Neither;
}

void MainWindow::PushButton7_Click() {
    Procedure proc(procs::PushButton7_Click);
    QString remembered;
    QString chosen;
    proc(102,
         [&] { remembered = settings().GetSetting(keys::LastFolderDot, defaults::LastFolderDot); });
    proc(104, [&] {
        chosen = modalUi().chooseFolder(QStringLiteral("Please select folder:"), remembered);
    });
    if (proc.test(106, [&] { return chosen.isEmpty(); })) {
        return;
    }
    proc(108, [&] { settings().SaveSetting(keys::LastFolderDot, chosen); });
    proc(110, [&] { Text1->setText(folderBoxText(chosen)); });
}

// ---------------------------------------------------------------------------------
// The list

void MainWindow::ListView1_KeyDown(int keyCode, Qt::KeyboardModifiers) {
    if (keyCode != Qt::Key_Delete || mousePointer_ == 11) {
        return;
    }
    if (ListView1->EntryCount() > 0 && ListView1->SelectedEntryIndex() > 0) {
        ListView1->RemoveEntry(ListView1->SelectedEntryIndex());
    }
}

void MainWindow::ListView1_DblClick() {
    ListView1_KeyDown(Qt::Key_Delete, Qt::NoModifier);
}

void MainWindow::PushButton4_Click() {
    Procedure proc(procs::PushButton4_Click);
    if (mousePointer_ == 11) {
        return;
    }
    proc(100, [&] { ListView1->ClearEntries(); });
}

void MainWindow::ListView1_MouseDown(Qt::MouseButton, const QPoint& at) {
    MouseButtonDown = true;
    // Qt reports an item click on release; the drag source is taken on the press.
    if (ListView1->HitTestEntry(at) > 0) {
        const QString icon = ProgramFolder() + QStringLiteral("/drag.ico");
        const QPixmap image(icon);
        ListView1->viewport()->setCursor(image.isNull() ? QCursor(Qt::ClosedHandCursor)
                                                        : QCursor(image));
        DragSourceItem = ListView1->SelectedEntryIndex();
    }
}

void MainWindow::ListView1_MouseMove(Qt::MouseButtons, const QPoint& at) {
    if (!MouseButtonDown) {
        return;
    }
    DropTargetItem = ListView1->HitTestEntry(at);
    const int source = DragSourceItem;
    const int target = DropTargetItem;
    if (source > 0 && target > 0 && source <= ListView1->EntryCount()) {
        const QString dragged = ListView1->EntryText(source);
        const QString other = ListView1->EntryText(target);
        if (dragged != other) {
            ListView1->SetEntryText(source, other);
            ListView1->SetEntryText(target, dragged);
            ListView1->SelectEntry(target);
            DragSourceItem = target;
            // Near the top of the list the entry before comes into view, near the
            // bottom the entry after.
            const int height = ListView1->viewport()->height();
            if (at.y() < height / 3) {
                if (target - 1 >= 1) {
                    ListView1->EnsureEntryVisible(target - 1);
                }
            } else if (at.y() >= height - height / 3) {
                if (ListView1->EntryCount() >= target + 1) {
                    ListView1->EnsureEntryVisible(target + 1);
                }
            }
        }
    }
    DropTargetItem = 0;
}

void MainWindow::ListView1_MouseUp(Qt::MouseButton, const QPoint&) {
    MouseButtonDown = false;
    ListView1->viewport()->setCursor(Qt::ArrowCursor);
}

// ---------------------------------------------------------------------------------
// Filling the list

void MainWindow::PushButton1_Click() {
    Procedure proc(procs::PushButton1_Click);
    QStringList files;
    proc(102, [&] {
        files =
            modalUi().openFiles(QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
                                QStringLiteral("MP3 File (*.mp3)"));
    });
    if (files.size() == 1) {
        proc(104, [&] { ListView1->AddEntry(files[0]); });
        return;
    }
    for (const QString& file : files) {
        proc(106, [&] { ListView1->AddEntry(NormalizeBackslashes(file)); });
    }
}

void MainWindow::addFolderFiles(const QString& folder, const QString& pattern) {
    WalkFolderFiles(folder, pattern,
                    [this](const QStringList& paths) { ListView1->AddEntries(paths); });
}

void MainWindow::PushButton3_Click() {
    Procedure proc(procs::PushButton3_Click);
    QString extension;
    QString remembered;
    QString folder;
    proc(102, [&] { extension = settings().GetSetting(keys::Extension, defaults::Extension); });
    proc(104, [&] {
        extension = modalUi().inputBox(
            QStringLiteral("Enter file extension to load:\n\n(* for all files, txt for all txt "
                           "files, doc for all doc files, etc.)"),
            applicationTitle(), extension);
    });
    if (!extension.isEmpty()) {
        proc(106, [&] { settings().SaveSetting(keys::Extension, extension); });
    }
    if (extension.isEmpty()) {
        return;
    }
    proc(108, [&] { remembered = settings().GetSetting(keys::LastFolder, defaults::LastFolder); });
    proc(110, [&] {
        folder = modalUi().chooseFolder(QStringLiteral("Please select folder:"), remembered);
    });
    if (proc.test(112, [&] { return folder.isEmpty(); })) {
        return;
    }
    proc(114, [&] { settings().SaveSetting(keys::LastFolder, folder); });
    setMousePointer(11);
    proc(116, [&] { addFolderFiles(folder, QStringLiteral("*.") + extension); });
    setMousePointer(0);
}

void MainWindow::ListView1_DropPaths(const QStringList& paths) {
    for (const QString& p : paths) {
        if (stopRequested()) {
            return;
        }
        if (IsFolder(p) == true) {
            addFolderFiles(p, QStringLiteral("*.*"));
        } else if (FileExists(p)) {
            ListView1->AddEntry(p);
        }
    }
}

void MainWindow::addPaths(const QStringList& paths) {
    QStringList absolute;
    for (const QString& p : paths) {
        absolute << (p.isEmpty() ? p : QFileInfo(p).absoluteFilePath());
    }
    ListView1_DropPaths(absolute);
}

bool MainWindow::IsFileInList(const QString& path) const {
    bool found = false;
    const int n = ListView1->EntryCount();
    for (int i = 1; i <= n; ++i) {
        if (ListView1->EntryText(i) == path) {
            found = true;
        }
    }
    return found;
}

void MainWindow::LoadSampleFiles() {
    const QString record = settings().GetSetting(keys::Snapshot, defaults::SnapshotInSampleLoader);
    const QString text = UnscrambleText(record, snapshotKey());
    for (const QString& path : recordedSamplePaths(text)) {
        if (FileExists(path) && !IsFileInList(path)) {
            ListView1->AddEntry(path);
        }
    }
    if (modalUi().question(kOpenSamplesQuestion, applicationTitle())) {
        modalUi().openUrl(QUrl::fromLocalFile(samplesFolder() + QLatin1Char('/')));
    }
}

void MainWindow::PushButton5_Click() {
    Procedure proc(procs::PushButton5_Click);
    proc(100, [&] { LoadSampleFiles(); });
}

// ---------------------------------------------------------------------------------
// The conversion run

void MainWindow::PushButton2_Click() {
    if (isConverting_) {
        return;
    }
    isConverting_ = true;
    struct Idle {
        bool& flag;
        ~Idle() { flag = false; }
    } idle{isConverting_};

    Procedure proc(procs::PushButton2_Click);
    if (proc.test(102, [&] { return ListView1->EntryCount() == 0; })) {
        showInfo(QStringLiteral("No files added."));
        return;
    }
    if (!proc.test(104, [&] { return IsFolder(Text1->text()) == true || Option4->isChecked(); })) {
        showInfo(QStringLiteral("Folder does not exist. Please select another folder."));
        return;
    }
    setMousePointer(11);

    // The tools are made available for this run only, in a private folder.
    std::unique_ptr<ToolSession> tools;
    QString problem;
    proc(106, [&] { tools = ToolSession::provision(&problem); });
    if (!tools) {
        setMousePointer(0);
        modalUi().message(
            problem.isEmpty() ? QStringLiteral("The encoder could not be prepared.") : problem,
            applicationTitle(), MessageIcon::Warning);
        return;
    }

    int n = 0;
    proc(108, [&] { n = ListView1->EntryCount(); });
    QStringList failures;
    for (int i = 1; i <= n && !stopRequested(); ++i) {
        yieldToEvents();
        if (stopRequested()) {
            break;
        }
        setMousePointer(11);
        QString input;
        bool haveInput = false;
        proc(110, [&] {
            input = ListView1->EntryText(i);
            haveInput = true;
        });
        if (!haveInput) {
            continue;
        }
        proc(112, [&] {
            const int count = ListView1->EntryCount();
            if (count == 0) {
                throw Failure(QStringLiteral("Division by zero"));
            }
            ProgressBar1->setValue(static_cast<int>(std::floor(double(i) / count * 100.0)));
        });
        proc(114, [&] {
            ProgressBar1->setCaption(QStringLiteral("Processing: ") + GetFileNameFromPath(input));
        });
        yieldToEvents();

        QString output;
        proc(116, [&] { output = outputPathFor(input, saveChoice(), Text1->text()); });
        OutputTarget target;
        proc(118, [&] { target = prepareOutput(input, output); });
        if (!target.ok() || target.tempPath.isEmpty()) {
            failures << GetFileNameFromPath(input) + QStringLiteral(": ") +
                            (target.failure.isEmpty() ? QStringLiteral("cannot write the output")
                                                      : target.failure);
            continue;
        }
        QString rate;
        proc(120, [&] {
            rate = Option1->isChecked()
                       ? getAudioBitRate(tools->exiftool(), input, Combo1->currentText())
                       : getBitRate(Combo1->currentText());
        });
        if (stopRequested()) {
            // The window was closed while the rate was read: no new encoder.
            abandonOutput(target);
            break;
        }
        RunResult run;
        proc(122, [&] {
            run = RunAndWait(tools->ffmpeg(),
                             encoderArguments(input, target.tempPath, rate, tools->aacEncoder()),
                             ProgressBar1, ProgressBar1->caption(), ProgressBar1->value(),
                             ListView1->EntryCount());
        });
        const QString reason = finishOutput(target, run);
        if (!reason.isEmpty()) {
            failures << GetFileNameFromPath(input) + QStringLiteral(": ") + reason;
        }
    }

    tools.reset();
    if (stopRequested()) {
        return;  // the window is gone: no "Done."
    }
    setMousePointer(0);
    ProgressBar1->setValue(0);
    ProgressBar1->setCaption(QStringLiteral("Progress Bar"));
    showInfo(failureSummary(failures, n));
}

}  // namespace pelloran
