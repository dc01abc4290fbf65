// SPDX-License-Identifier: GPL-3.0-or-later
// The program's only window: its controls and their event procedures.
#include "gui/mainwindow.h"

#include "convert/results/outputformat.h"
#include "convert/results/outputname.h"
#include "convert/results/paths.h"
#include "convert/run/batch.h"
#include "convert/run/runsetup.h"
#include "convert/tools/bitrate.h"
#include "core/errorreport.h"
#include "core/failure.h"
#include "core/modalui.h"
#include "core/settings.h"
#include "filelist/folderwalk.h"
#include "gui/appicon.h"
#include "gui/captionprogressbar.h"
#include "gui/entrystate.h"
#include "gui/filelistview.h"
#include "gui/namedcombobox.h"
#include "gui/ringtoneeditor.h"
#include "gui/ringtonegroup.h"
#include "gui/runprogress.h"
#include "gui/runsummary.h"
#include "gui/samples.h"
#include "gui/sectionplayer.h"
#include "gui/sharedialog.h"
#include "gui/waveformview.h"
#include "gui/windowfont.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTime>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <numeric>

#ifndef PELLORAN_HOME_PAGE
#define PELLORAN_HOME_PAGE ""
#endif

namespace pelloran {

namespace {

const QString kProductName = QStringLiteral("Pelloran");

RandomDraw g_draw;
SectionPlayerFactory g_playerFactory;
std::optional<QString> g_homePage;

// Positions and sizes as designed, in twips (15 to a pixel at 96 dpi).
// The rows added for the length and loudness check boxes, below the bit-rate group.
constexpr int kCutRowHeight = 360;
constexpr int kAddedRowsHeight = 2 * kCutRowHeight;
// The row added at the Save Option group's foot for the names of the results; all
// below it sits that much lower.
constexpr int kNameRowHeight = 360;
constexpr int kBelowSaveHeight = kAddedRowsHeight + kNameRowHeight;
// The Ringtone group, right of the designed controls, from the list's top to the
// progress bar's bottom.
constexpr int kDesignedWidth = 8040;
constexpr int kRingtoneLeft = kDesignedWidth;
constexpr int kRingtoneWidth = 6000;
constexpr int kMargin = 120;
// A Stop this soon after the start is the second click of a double-click.
constexpr qint64 kStopIgnoredMs = 300;
// The box after a scan names this many left-out items at most.
constexpr int kLeftOutShown = 20;

QRect twips(int left, int top, int width, int height) {
    const auto px = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
    return QRect(px(left), px(top), px(width), px(height));
}

// The window's inside as designed: every control shown, none grown.
QSize designedSize() {
    return twips(0, 0, kRingtoneLeft + kRingtoneWidth + kMargin, 8250 + kBelowSaveHeight).size();
}

// The box after a scan: each item left out and why, the first 20, then how many
// more.
QString leftOutText(const QList<WalkEntry>& leftOut) {
    QString text =
        leftOut.size() == 1
            ? QStringLiteral("1 item was not added to the list:\n")
            : QStringLiteral("%1 items were not added to the list:\n").arg(leftOut.size());
    for (int i = 0; i < leftOut.size() && i < kLeftOutShown; ++i) {
        text += QLatin1Char('\n') + leftOut[i].path + QStringLiteral(": ") + leftOut[i].reason;
    }
    if (leftOut.size() > kLeftOutShown) {
        text += QStringLiteral("\nand %1 more").arg(leftOut.size() - kLeftOutShown);
    }
    return text;
}

}  // namespace

void setSectionPlayerFactory(SectionPlayerFactory factory) {
    g_playerFactory = std::move(factory);
}

void setHomePageDraw(RandomDraw draw) {
    g_draw = std::move(draw);
}

QString homePage() {
    return g_homePage.value_or(QStringLiteral(PELLORAN_HOME_PAGE));
}

void setHomePage(std::optional<QString> address) {
    g_homePage = std::move(address);
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), scan_(new FolderScan(this)) {
    buildControls();
    progress_ = new RunProgress(*progressBar, this);
    entryStates_ = new EntryStates(fileList, this);
    connect(scan_, &FolderScan::found, this,
            [this](const QStringList& files) { fileList->AddEntries(files); });
    connect(scan_, &FolderScan::finished, this, &MainWindow::scanFinished);
    loadWindow();
}

MainWindow::~MainWindow() {
    // A scan still running ends (its worker with it) without telling this window.
    scan_->disconnect(this);
    delete scan_;
    if (overrideCursor_) {
        QApplication::restoreOverrideCursor();
    }
}

void MainWindow::buildControls() {
    setFont(windowFont());
    // The controls lie on a canvas of the designed size; the window opens at that size
    // and shows it whole, or scrolls it when the screen has less room.
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setMinimumSize(designedSize());
    content_->resize(designedSize());
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(scrollArea_);
    resize(designedSize());

    fileList = new FileListView(content_);
    fileList->setObjectName(QStringLiteral("fileList"));
    fileList->setGeometry(twips(120, 120, 7800, 2535));
    fileList->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
        "of window to reveal full names."));
    fileList->setAccessibleName(QStringLiteral("Files to convert"));
    fileList->setAccessibleDescription(
        QStringLiteral("The files the next run converts. Delete removes the selected entry."));

    const auto button = [this](const QString& caption, QRect rect, QWidget* parent) {
        auto* b = new QPushButton(caption, parent ? parent : content_);
        b->setGeometry(rect);
        b->setAutoDefault(true);  // Enter presses the focused button, as Space does
        return b;
    };
    addFilesButton =
        button(QStringLiteral("Add MP3 File(s)"), twips(120, 2750, 3840, 405), nullptr);
    addFolderButton = button(QStringLiteral("Add All MP3 File(s) In Folder"),
                             twips(4080, 2750, 3840, 405), nullptr);
    clearButton = button(QStringLiteral("Clear List"), twips(120, 3260, 3840, 405), nullptr);
    samplesButton =
        button(QStringLiteral("Load Sample/Example Files"), twips(4080, 3260, 3840, 405), nullptr);

    bitRateGroup = new QGroupBox(QStringLiteral("Bit Rate Of Output File Option"), content_);
    bitRateGroup->setGeometry(twips(120, 3730, 7800, 1485));
    keepBitRateOption = new QRadioButton(
        QStringLiteral("Use same bit rate as input file (most efficient)"), bitRateGroup);
    keepBitRateOption->setGeometry(twips(240, 300, 4695, 255));
    constantBitRateOption =
        new QRadioButton(QStringLiteral("Use this constant bit rate for all files:"), bitRateGroup);
    constantBitRateOption->setGeometry(twips(240, 650, 3460, 255));
    bitRateCombo = new NamedComboBox(bitRateGroup);
    bitRateCombo->setEditable(true);
    bitRateCombo->setInsertPolicy(QComboBox::NoInsert);
    bitRateCombo->setGeometry(twips(480, 960, 6735, 345));
    // The box and the text field inside it, where the typing goes, carry one name.
    for (QWidget* box :
         {static_cast<QWidget*>(bitRateCombo), static_cast<QWidget*>(bitRateCombo->lineEdit())}) {
        box->setAccessibleName(QStringLiteral("Constant bit rate"));
        box->setAccessibleDescription(
            QStringLiteral("The bit rate of every result when one constant bit rate is chosen, "
                           "in kbps"));
    }
    keepBitRateOption->setChecked(true);

    cutCheckBox =
        new QCheckBox(QStringLiteral("Cut to 40 seconds (iPhone ringtone limit)"), content_);
    cutCheckBox->setGeometry(twips(240, 5280, 7680, 285));
    evenLoudnessCheckBox = new QCheckBox(QStringLiteral("Even out loudness"), content_);
    evenLoudnessCheckBox->setGeometry(twips(240, 5280 + kCutRowHeight, 7680, 285));
    evenLoudnessCheckBox->setToolTip(
        QStringLiteral("Each ringtone at -14 LUFS, its peaks at most -1 dBTP"));

    // Everything below the check boxes sits two rows lower than designed.
    saveGroup = new QGroupBox(QStringLiteral("Save Option"), content_);
    saveGroup->setGeometry(twips(120, 5280 + kAddedRowsHeight, 7800, 1815 + kNameRowHeight));
    saveToFolderOption =
        new QRadioButton(QStringLiteral("Save results to this folder:"), saveGroup);
    saveToFolderOption->setGeometry(twips(240, 300, 3615, 255));
    outputFolderFrame = new QFrame(saveGroup);
    outputFolderFrame->setObjectName(QStringLiteral("outputFolderFrame"));
    outputFolderFrame->setGeometry(twips(480, 510, 6840, 810));
    outputFolderEdit = new QLineEdit(outputFolderFrame);
    outputFolderEdit->setGeometry(twips(240, 300, 5670, 345));
    outputFolderEdit->setAccessibleName(QStringLiteral("Output folder"));
    outputFolderEdit->setAccessibleDescription(
        QStringLiteral("The folder the results are saved in"));
    browseButton = button(QStringLiteral("..."), twips(6000, 300, 600, 345), outputFolderFrame);
    browseButton->setAccessibleName(QStringLiteral("Choose the output folder"));
    browseButton->setAccessibleDescription(
        QStringLiteral("Opens a folder chooser for the output folder"));
    saveBesideInputOption =
        new QRadioButton(QStringLiteral("Save results in folder of original file"), saveGroup);
    saveBesideInputOption->setGeometry(twips(240, 1410, 3615, 255));
    saveToFolderOption->setChecked(true);
    // Beside the last option, where the group has room.
    skipExistingCheckBox = new QCheckBox(QStringLiteral("Skip songs already converted"), saveGroup);
    skipExistingCheckBox->setGeometry(twips(3960, 1410, 3720, 255));
    skipExistingCheckBox->setToolTip(
        QStringLiteral("A song whose result is there already, newer than the song, is left "
                       "alone"));
    // How the results are named: a pattern of the input's name and tags.
    auto* nameLabel = new QLabel(QStringLiteral("Name results"), saveGroup);
    nameLabel->setGeometry(twips(240, 1770, 1500, 255));
    nameResultsEdit = new QLineEdit(kDefaultNamePattern, saveGroup);
    nameResultsEdit->setGeometry(twips(1800, 1725, 5880, 345));
    nameLabel->setBuddy(nameResultsEdit);
    nameResultsEdit->setAccessibleName(QStringLiteral("Name results"));
    nameResultsEdit->setAccessibleDescription(
        QStringLiteral("How each result is named: {name} {title} {artist} {album} {track} "
                       "{kind}"));
    nameResultsEdit->setToolTip(
        QStringLiteral("{name}: the song's file name; {title} {artist} {album} {track}: its "
                       "tags (its file name where one is missing); {kind}: Ringtone, "
                       "Notification or Alarm"));

    startButton = button(QStringLiteral("Start Converting"),
                         twips(120, 7210 + kBelowSaveHeight, 7800, 405), nullptr);
    // Its caption says what it does now (Start or Stop): it is known by this name.
    startButton->setObjectName(QStringLiteral("startButton"));
    progressBar = new CaptionProgressBar(content_);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setGeometry(twips(120, 7730 + kBelowSaveHeight, 7800, 405));
    progressBar->setAccessibleName(QStringLiteral("Progress"));
    progressBar->setAccessibleDescription(
        QStringLiteral("How far the conversion run has got, and the file being converted"));

    ringtoneGroup = new RingtoneGroup(content_);
    ringtoneGroup->setGeometry(
        twips(kRingtoneLeft, 120, kRingtoneWidth, 7730 + kBelowSaveHeight + 405 - 120));
    sectionPlayer = g_playerFactory ? g_playerFactory(this) : new SectionPlayer(this);
    ringtoneEditor = new RingtoneEditor(ringtoneGroup, fileList, sectionPlayer, this);

    // Tab follows the screen from top to bottom, left to right within a row.
    const QList<QWidget*> order = {
        fileList,      addFilesButton,        addFolderButton,       clearButton,
        samplesButton, keepBitRateOption,     constantBitRateOption, bitRateCombo,
        cutCheckBox,   evenLoudnessCheckBox,  saveToFolderOption,    outputFolderEdit,
        browseButton,  saveBesideInputOption, skipExistingCheckBox,  nameResultsEdit,
        startButton};
    for (int i = 0; i + 1 < order.size(); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
    // Then the Ringtone group, top to bottom.
    ringtoneGroup->followInTabOrder(startButton);
    progressBar->setFocusPolicy(Qt::NoFocus);
    for (QWidget* control : content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        placements_.append({control, control->geometry()});
    }
    scrollArea_->setWidget(content_);
    content_->installEventFilter(this);
    updateMinimumSize();

    // Undo and Redo of the sections and of removed entries, wherever the focus is (a
    // text field keeps its own).
    auto* undo = new QAction(tr("Undo"), this);
    undo->setShortcuts(undoKeys());
    connect(undo, &QAction::triggered, this, &MainWindow::undo);
    auto* redo = new QAction(tr("Redo"), this);
    redo->setShortcuts(redoKeys());
    connect(redo, &QAction::triggered, this, &MainWindow::redo);
    addActions({undo, redo});

    connect(addFilesButton, &QPushButton::clicked, this, &MainWindow::addFiles);
    connect(startButton, &QPushButton::clicked, this, &MainWindow::startConverting);
    connect(addFolderButton, &QPushButton::clicked, this, &MainWindow::addFolder);
    connect(clearButton, &QPushButton::clicked, this, &MainWindow::clearList);
    connect(samplesButton, &QPushButton::clicked, this, &MainWindow::loadSamples);
    connect(browseButton, &QPushButton::clicked, this, &MainWindow::browseOutputFolder);
    connect(keepBitRateOption, &QRadioButton::clicked, this, &MainWindow::keepBitRateChosen);
    connect(constantBitRateOption, &QRadioButton::clicked, this,
            &MainWindow::constantBitRateChosen);
    connect(saveToFolderOption, &QRadioButton::clicked, this, &MainWindow::saveToFolderChosen);
    connect(saveBesideInputOption, &QRadioButton::clicked, this,
            &MainWindow::saveBesideInputChosen);
    connect(bitRateCombo, &QComboBox::editTextChanged, this, &MainWindow::bitRateEdited);
    connect(bitRateCombo, &QComboBox::activated, this, &MainWindow::bitRatePicked);
    connect(cutCheckBox, &QCheckBox::clicked, this, &MainWindow::cutChosen);
    // The band shows what a run converts; a section the user picks is to be used.
    connect(cutCheckBox, &QCheckBox::toggled, ringtoneGroup, &RingtoneGroup::setSectionUsed);
    ringtoneGroup->setSectionUsed(cutCheckBox->isChecked());
    connect(ringtoneGroup, &RingtoneGroup::sectionEdited, this, &MainWindow::sectionChosen);
    connect(ringtoneGroup, &RingtoneGroup::bestPartRequested, this, &MainWindow::sectionChosen);
    connect(ringtoneGroup, &RingtoneGroup::useForAllRequested, this, &MainWindow::sectionChosen);
    connect(evenLoudnessCheckBox, &QCheckBox::clicked, this, &MainWindow::evenLoudnessChosen);
    connect(ringtoneGroup, &RingtoneGroup::formatChosen, this, &MainWindow::phoneChosen);
    connect(ringtoneGroup, &RingtoneGroup::soundKindChosen, this, &MainWindow::soundChosen);
    connect(outputFolderEdit, &QLineEdit::textChanged, this, &MainWindow::outputFolderEdited);
    connect(fileList, &FileListView::keyDown, this, &MainWindow::listKeyPressed);
    connect(fileList, &FileListView::doubleClicked, this, &MainWindow::listDoubleClicked);
    connect(fileList, &FileListView::mouseDown, this, &MainWindow::listMousePressed);
    connect(fileList, &FileListView::mouseMoved, this, &MainWindow::listMouseMoved);
    connect(fileList, &FileListView::mouseUp, this, &MainWindow::listMouseReleased);
    connect(fileList, &FileListView::pathsDropped, this, &MainWindow::addDroppedPaths);
}

// ---------------------------------------------------------------------------------
// Size and place

// The room beyond the designed size goes to the list (its height) and to the Ringtone
// group (both ways, for its waveform); the controls below the list move down with its
// bottom edge and keep their sizes.
void MainWindow::placeControls() {
    const QSize room = content_->size() - designedSize();
    const int wider = std::max(0, room.width());
    const int taller = std::max(0, room.height());
    for (const Placement& placement : std::as_const(placements_)) {
        QRect place = placement.designed;
        if (placement.control == fileList) {
            place.setHeight(place.height() + taller);
        } else if (placement.control == ringtoneGroup) {
            place.setSize(place.size() + QSize(wider, taller));
        } else {
            place.translate(0, taller);
        }
        placement.control->setGeometry(place);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) {
        placeControls();
    }
    return QWidget::eventFilter(watched, event);
}

// Small enough to show every control unscrolled, unless the screen has less room.
void MainWindow::updateMinimumSize() {
    const QScreen* shownOn = screen();
    if (!shownOn) {
        return;
    }
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = shownOn->availableGeometry().size().shrunkBy(frame);
    setMinimumSize(designedSize().boundedTo(room));
}

// A window larger than the screen's free area (a high scale on a small screen) is
// made to fit it, its frame inside the free area; its controls then scroll.
void MainWindow::fitToScreen() {
    updateMinimumSize();
    const QScreen* shownOn = screen();
    if (!shownOn) {
        return;
    }
    const QRect free = shownOn->availableGeometry();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = free.size().shrunkBy(frame);
    if (size().width() <= room.width() && size().height() <= room.height()) {
        return;  // where the window system puts it
    }
    const QSize fitting = size().boundedTo(room);
    resize(fitting);
    const QSize outer = fitting.grownBy(frame);
    const QPoint corner = free.topLeft() + QPoint((free.width() - outer.width()) / 2,
                                                  (free.height() - outer.height()) / 2);
    move(corner);  // the frame's corner
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!fitted_ && !event->spontaneous()) {
        fitted_ = true;
        fitToScreen();
        if (QWindow* handle = windowHandle()) {
            connect(handle, &QWindow::screenChanged, this, &MainWindow::updateMinimumSize);
        }
    }
    QWidget::showEvent(event);
}

// ---------------------------------------------------------------------------------
// Start-up

void MainWindow::loadWindow() {
    Procedure proc(procs::loadWindow);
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
         {addFilesButton, startButton, addFolderButton, clearButton, samplesButton, browseButton}) {
        b->setCursor(hand);
    }
    proc(112, [&] { OpenHomePageAtRandom(); });
    if (proc.test(114, [&] { return settings().text(keys::Snapshot).isEmpty(); })) {
        proc(116, [&] { RecordSampleFiles(); });
    }
    proc(118, [&] { fileList->setHeaderText(QStringLiteral("MP3 File(s)")); });
    proc(120,
         [&] { fileList->horizontalHeader()->resizeSection(0, twips(0, 0, 7000, 0).width()); });
    proc(122, [&] {
        // Filling the list is no edit of the text: nothing is stored.
        const QSignalBlocker quiet(bitRateCombo);
        // What is typed is kept as typed: no entry of the list completes it.
        bitRateCombo->setCompleter(nullptr);
        bitRateCombo->addItems(bitRateChoices());
        bitRateCombo->setCurrentIndex(-1);
    });
    proc(124, [&] {
        bitRateCombo->setEditText(settings().text(keys::Kbps));
        matchBitRateEntry();
    });
    QString desktop;
    proc(126, [&] { desktop = GetDesktopFolder(); });
    proc(128, [&] { outputFolderEdit->setText(settings().text(keys::OutputFolder, desktop)); });
    if (proc.test(130, [&] { return settings().intValue(keys::BitRateOption) == 1; })) {
        proc(132, [&] { setOption(keepBitRateOption, true); });
    } else {
        proc(134, [&] { setOption(constantBitRateOption, true); });
    }
    // Both are read before either is set, since selecting one stores the pair: a value
    // that cannot be used gives way to its default without costing the other one.
    bool saveBesideInput = false;
    proc(136, [&] {
        const bool saveToFolder = settings().boolValue(keys::SaveToFolder);
        saveBesideInput = settings().boolValue(keys::SaveBesideInput);
        setOption(saveToFolderOption, saveToFolder);
    });
    proc(138, [&] { setOption(saveBesideInputOption, saveBesideInput); });
    proc(140, [&] { outputFolderFrame->setEnabled(saveToFolderOption->isChecked()); });
    proc(142, [&] { cutCheckBox->setChecked(settings().boolValue(keys::CutTo40Seconds)); });
    proc(144, [&] {
        evenLoudnessCheckBox->setChecked(settings().boolValue(keys::EvenOutLoudness));
        ringtoneEditor->setEvenLoudness(evenLoudnessCheckBox->isChecked());
    });
    proc(146, [&] {
        ringtoneEditor->setCutFrom(cutFromSetting(settings().choiceValue(keys::CutFrom)));
    });
    proc(148, [&] {
        const OutputFormat format =
            formatFromText(settings().choiceValue(keys::OutputFormat)).value_or(OutputFormat::M4r);
        ringtoneGroup->setFormat(format);
        const SoundKind kind =
            kindFromText(settings().choiceValue(keys::SoundKind)).value_or(SoundKind::Ringtone);
        ringtoneGroup->setSoundKind(kind);
        ringtoneEditor->setSoundKind(kind);
    });
}

// Selecting an option runs its click procedure; clearing it does nothing more.
void MainWindow::setOption(QRadioButton* option, bool value) {
    if (value) {
        option->setChecked(true);
        if (option == keepBitRateOption) {
            keepBitRateChosen();
        } else if (option == constantBitRateOption) {
            constantBitRateChosen();
        } else if (option == saveToFolderOption) {
            saveToFolderChosen();
        } else if (option == saveBesideInputOption) {
            saveBesideInputChosen();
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
    for (QWidget* w : std::initializer_list<QWidget*>{
             this, saveGroup, bitRateGroup, outputFolderFrame, keepBitRateOption,
             constantBitRateOption, saveToFolderOption, saveBesideInputOption, cutCheckBox,
             evenLoudnessCheckBox}) {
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
    const QString address = homePage();
    const QUrl page(address);
    if (address.isEmpty() || !page.isValid()) {
        return;  // no home page: nothing is ever opened
    }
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
        modalUi().openUrl(page);
    }
}

// ---------------------------------------------------------------------------------
// Shutdown

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the program at once: a folder scan stops at its next entry, and a
    // run stops its encoders and removes their partial files.
    closing_ = true;
    if (sendCancel_) {
        *sendCancel_ = true;  // a copy onto a phone ends between its pieces
    }
    if (shareDialog_) {
        shareDialog_->close();  // nothing listens any more
    }
    ringtoneEditor->stopAll();
    queuedScans_.clear();
    scan_->cancel();
    if (setup_) {
        setup_->cancel();
    }
    if (run_) {
        run_->stop();
    }
    hide();
    event->accept();
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------
// State

bool MainWindow::isScanning() const {
    return scan_->isRunning() || !queuedScans_.isEmpty();
}

MainWindow::State MainWindow::state() const {
    if (isConverting_) {
        return State::Converting;
    }
    return isScanning() ? State::Scanning : State::Idle;
}

// Every control that depends on what the window is doing, and the pointer.
void MainWindow::applyState() {
    const State now = state();
    // Start waits for a scan; a run being prepared can be stopped as well. Through the
    // run the button stays enabled: it keeps the keyboard focus it was pressed with.
    const bool running = run_ || setup_;
    startButton->setEnabled(now != State::Scanning);
    startButton->setText(running ? QStringLiteral("Stop Converting")
                                 : QStringLiteral("Start Converting"));
    // Clear List cancels a scan; during a run the list stays as it is.
    clearButton->setEnabled(now != State::Converting);
    const bool busy = now != State::Idle;
    if (busy && !overrideCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        overrideCursor_ = true;
    } else if (!busy && overrideCursor_) {
        QApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
}

// ---------------------------------------------------------------------------------
// Bit rate and save options

void MainWindow::keepBitRateChosen() {
    settings().saveInt(keys::BitRateOption, 1);
    bitRateCombo->setEnabled(false);
}

void MainWindow::constantBitRateChosen() {
    settings().saveInt(keys::BitRateOption, 2);
    bitRateCombo->setEnabled(true);
}

void MainWindow::bitRateEdited() {
    matchBitRateEntry();
    settings().saveText(keys::Kbps, bitRateCombo->currentText());
}

// The list's current entry is the one its text shows (none for a text that is not
// in the list), so that the arrow keys step on from what the user sees.
void MainWindow::matchBitRateEntry() {
    const QString text = bitRateCombo->currentText();
    const int entry = bitRateCombo->findText(text);
    if (entry == bitRateCombo->currentIndex()) {
        return;
    }
    const QSignalBlocker quiet(bitRateCombo);
    QLineEdit* edit = bitRateCombo->lineEdit();
    const int cursor = edit->cursorPosition();
    bitRateCombo->setCurrentIndex(entry);
    if (entry < 0) {
        // No entry clears the text; the user's text stays as typed.
        edit->setText(text);
        edit->setCursorPosition(cursor);
    }
}

void MainWindow::bitRatePicked() {
    bitRateEdited();
}

void MainWindow::saveToFolderChosen() {
    settings().saveBool(keys::SaveToFolder, saveToFolderOption->isChecked());
    settings().saveBool(keys::SaveBesideInput, saveBesideInputOption->isChecked());
    outputFolderFrame->setEnabled(saveToFolderOption->isChecked());
}

void MainWindow::saveBesideInputChosen() {
    saveToFolderChosen();
}

void MainWindow::cutChosen() {
    settings().saveBool(keys::CutTo40Seconds, cutCheckBox->isChecked());
}

void MainWindow::sectionChosen() {
    // Whoever moves the band, types a field or asks for a best part wants that part
    // as the ringtone, not the whole song.
    if (!cutCheckBox->isChecked()) {
        cutCheckBox->setChecked(true);
        cutChosen();
    }
}

void MainWindow::evenLoudnessChosen() {
    settings().saveBool(keys::EvenOutLoudness, evenLoudnessCheckBox->isChecked());
    ringtoneEditor->setEvenLoudness(evenLoudnessCheckBox->isChecked());
}

void MainWindow::phoneChosen() {
    settings().saveText(keys::OutputFormat, formatExtension(ringtoneGroup->format()));
}

void MainWindow::soundChosen() {
    const SoundKind kind = ringtoneGroup->soundKind();
    settings().saveText(keys::SoundKind, kindName(kind));
    ringtoneEditor->setSoundKind(kind);
}

void MainWindow::outputFolderEdited() {
    settings().saveText(keys::OutputFolder, outputFolderEdit->text());
}

SaveChoice MainWindow::saveChoice() const {
    if (saveToFolderOption->isChecked()) {
        return SaveChoice::Folder;
    }
    return saveBesideInputOption->isChecked() ? SaveChoice::BesideInput : SaveChoice::Neither;
}

void MainWindow::browseOutputFolder() {
    Procedure proc(procs::browseOutputFolder);
    QString remembered;
    QString chosen;
    proc(102, [&] { remembered = settings().text(keys::LastFolderDot); });
    proc(104, [&] {
        chosen = modalUi().chooseFolder(QStringLiteral("Please select folder:"), remembered);
    });
    if (proc.test(106, [&] { return chosen.isEmpty(); })) {
        return;
    }
    proc(108, [&] { settings().saveText(keys::LastFolderDot, chosen); });
    proc(110, [&] { outputFolderEdit->setText(folderBoxText(chosen)); });
}

// ---------------------------------------------------------------------------------
// The list

void MainWindow::listKeyPressed(int keyCode, Qt::KeyboardModifiers) {
    if (keyCode != Qt::Key_Delete || state() != State::Idle) {
        return;
    }
    if (fileList->EntryCount() > 0 && fileList->SelectedEntryIndex() > 0) {
        ringtoneEditor->removeEntries({fileList->SelectedEntryIndex()}, tr("Remove Entry"));
    }
}

// Entries are put back or taken out only while the list could be changed by hand.
void MainWindow::undo() {
    QUndoStack* history = ringtoneEditor->history();
    if (!history->canUndo() || (ringtoneEditor->undoChangesList() && state() != State::Idle)) {
        return;
    }
    const QString what = history->undoText();
    history->undo();
    ringtoneGroup->announce(tr("Undone: %1").arg(what));
}

void MainWindow::redo() {
    QUndoStack* history = ringtoneEditor->history();
    if (!history->canRedo() || (ringtoneEditor->redoChangesList() && state() != State::Idle)) {
        return;
    }
    const QString what = history->redoText();
    history->redo();
    ringtoneGroup->announce(tr("Redone: %1").arg(what));
}

void MainWindow::listDoubleClicked() {
    listKeyPressed(Qt::Key_Delete, Qt::NoModifier);
}

void MainWindow::clearList() {
    Procedure proc(procs::clearList);
    if (state() == State::Converting) {
        return;
    }
    // A scan still filling the list ends here, and what it left out is forgotten.
    queuedScans_.clear();
    leftOut_.clear();
    scan_->cancel();
    proc(100, [&] {
        QList<int> all(fileList->EntryCount());
        std::iota(all.begin(), all.end(), 1);
        ringtoneEditor->removeEntries(all, tr("Clear List"));
    });
    applyState();
}

void MainWindow::listMousePressed(Qt::MouseButton, const QPoint& at) {
    mouseButtonDown_ = true;
    // Qt reports an item click on release; the drag source is taken on the press.
    if (fileList->HitTestEntry(at) > 0) {
        const QString icon = ProgramFolder() + QStringLiteral("/drag.ico");
        const QPixmap image(icon);
        fileList->viewport()->setCursor(image.isNull() ? QCursor(Qt::ClosedHandCursor)
                                                       : QCursor(image));
        dragSourceItem_ = fileList->SelectedEntryIndex();
        ringtoneEditor->beginListDrag();
    }
}

void MainWindow::listMouseMoved(Qt::MouseButtons, const QPoint& at) {
    if (!mouseButtonDown_) {
        return;
    }
    dropTargetItem_ = fileList->HitTestEntry(at);
    const int source = dragSourceItem_;
    const int target = dropTargetItem_;
    if (source > 0 && target > 0 && source <= fileList->EntryCount()) {
        const QString dragged = fileList->EntryText(source);
        const QString other = fileList->EntryText(target);
        if (dragged != other) {
            // The entries swap places, their sections with them, as one step of Undo.
            ringtoneEditor->swapEntries(source, target);
            dragSourceItem_ = target;
            // Near the top of the list the entry before comes into view, near the
            // bottom the entry after.
            const int height = fileList->viewport()->height();
            if (at.y() < height / 3) {
                if (target - 1 >= 1) {
                    fileList->EnsureEntryVisible(target - 1);
                }
            } else if (at.y() >= height - height / 3) {
                if (fileList->EntryCount() >= target + 1) {
                    fileList->EnsureEntryVisible(target + 1);
                }
            }
        }
    }
    dropTargetItem_ = 0;
}

void MainWindow::listMouseReleased(Qt::MouseButton, const QPoint&) {
    mouseButtonDown_ = false;
    fileList->viewport()->setCursor(Qt::ArrowCursor);
}

// ---------------------------------------------------------------------------------
// Filling the list

void MainWindow::addFiles() {
    Procedure proc(procs::addFiles);
    QStringList files;
    // Two filters, ";;" between them as Qt's file dialog takes them: MP3 first and
    // active, then every kind of audio file ffmpeg reads.
    proc(102, [&] {
        files = modalUi().openFiles(
            QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
            QStringLiteral("MP3 File (*.mp3);;Audio files (*.mp3 *.m4a *.aac *.flac *.wav *.ogg "
                           "*.opus *.wma)"));
    });
    if (files.size() == 1) {
        proc(104, [&] { fileList->AddEntry(files[0]); });
        return;
    }
    for (const QString& file : files) {
        proc(106, [&] { fileList->AddEntry(CollapseSlashes(file)); });
    }
}

// A scan runs on its own thread; one asked for while another runs waits its turn.
void MainWindow::scan(const ScanRequest& request) {
    if (closing_ || request.paths.isEmpty()) {
        return;
    }
    queuedScans_.append(request);
    startNextScan();
    applyState();
}

void MainWindow::startNextScan() {
    if (scan_->isRunning() || queuedScans_.isEmpty()) {
        return;
    }
    scan_->start(queuedScans_.takeFirst());
}

// After the last queued scan, one box names what the scans left out (once no dialog
// is open).
void MainWindow::scanFinished(const QList<WalkEntry>& leftOut, bool cancelled) {
    if (!cancelled) {
        leftOut_ << leftOut;
        startNextScan();
    }
    applyState();
    if (cancelled || isScanning() || leftOut_.isEmpty() || closing_) {
        return;
    }
    const QString text = leftOutText(std::exchange(leftOut_, {}));
    showWhenNoDialog(this, [this, text] {
        if (!closing_) {
            showInfo(text);
        }
    });
}

void MainWindow::addFolder() {
    Procedure proc(procs::addFolder);
    QString extension;
    QString remembered;
    QString folder;
    proc(102, [&] { extension = settings().text(keys::Extension); });
    proc(104, [&] {
        extension = modalUi().inputBox(
            QStringLiteral("Enter file extension to load:\n\n(* for all files, txt for all txt "
                           "files, doc for all doc files, etc.)"),
            applicationTitle(), extension);
    });
    if (!extension.isEmpty()) {
        proc(106, [&] { settings().saveText(keys::Extension, extension); });
    }
    if (extension.isEmpty()) {
        return;
    }
    proc(108, [&] { remembered = settings().text(keys::LastFolder); });
    proc(110, [&] {
        folder = modalUi().chooseFolder(QStringLiteral("Please select folder:"), remembered);
    });
    if (proc.test(112, [&] { return folder.isEmpty(); })) {
        return;
    }
    proc(114, [&] { settings().saveText(keys::LastFolder, folder); });
    ScanRequest request;
    request.paths = QStringList{folder};
    request.rules.extensions = parseExtensionList(extension);
    proc(116, [&] { scan(request); });
}

// Dropped (and command-line) files are taken as they are; folders give every file
// in them.
void MainWindow::addDroppedPaths(const QStringList& paths) {
    ScanRequest request;
    request.paths = paths;
    scan(request);
}

void MainWindow::addPaths(const QStringList& paths) {
    QStringList absolute;
    for (const QString& p : paths) {
        absolute << (p.isEmpty() ? p : QFileInfo(p).absoluteFilePath());
    }
    addDroppedPaths(absolute);
}

bool MainWindow::IsFileInList(const QString& path) const {
    bool found = false;
    const int n = fileList->EntryCount();
    for (int i = 1; i <= n; ++i) {
        if (fileList->EntryText(i) == path) {
            found = true;
        }
    }
    return found;
}

void MainWindow::LoadSampleFiles() {
    for (const QString& path : samplePathsToLoad()) {
        if (FileExists(path) && !IsFileInList(path)) {
            fileList->AddEntry(path);
        }
    }
    if (modalUi().question(kOpenSamplesQuestion, applicationTitle())) {
        openFolder(samplesFolder() + QLatin1Char('/'));
    }
}

void MainWindow::loadSamples() {
    Procedure proc(procs::loadSamples);
    proc(100, [&] { LoadSampleFiles(); });
}

// ---------------------------------------------------------------------------------
// The conversion run

void MainWindow::startConverting() {
    // During a run (and while it is prepared) the button reads "Stop Converting". A
    // second click of the double-click that started the run is no Stop.
    if (run_ || setup_) {
        if (runStarted_.isValid() && runStarted_.elapsed() >= kStopIgnoredMs) {
            stopConverting();
        }
        return;
    }
    // The list is converted once the scan that fills it has ended.
    if (state() != State::Idle) {
        return;
    }
    isConverting_ = true;
    struct Idle {
        MainWindow* window;
        ~Idle() {
            if (!window->run_ && !window->setup_) {
                window->isConverting_ = false;
            }
            window->applyState();
        }
    } idle{this};

    Procedure proc(procs::startConverting);
    if (proc.test(102, [&] { return fileList->EntryCount() == 0; })) {
        showInfo(QStringLiteral("No files added."));
        return;
    }
    if (!proc.test(104, [&] {
            return IsFolder(outputFolderEdit->text()) == true || saveBesideInputOption->isChecked();
        })) {
        showInfo(QStringLiteral("Folder does not exist. Please select another folder."));
        return;
    }
    // Under "same bit rate as input" the rate is only the fallback of the files whose
    // own rate cannot be read: the run looks at it for those alone.
    if (constantBitRateOption->isChecked() && !constantBitRate(bitRateCombo->currentText())) {
        showInfo(QStringLiteral("The bit rate \"%1\" cannot be used: it must be one of the rates "
                                "in the list, for example \"128 kbps\".")
                     .arg(bitRateCombo->currentText()));
        return;
    }
    applyState();
    entryStates_->begin();

    // The list as it stands now is what gets converted: handed over shared, not
    // copied, its items made off this thread. With the cut box on, and for every
    // notification or alarm, each file is cut to its section: the entry's own, else
    // the kind's where "Cut From" says; the run analyses what only an analysis can
    // place.
    const SoundKind kind = ringtoneEditor->soundKind();
    RunEntries entries;
    proc(106, [&] {
        entries.cut.cut = cutCheckBox->isChecked();
        entries.cut.evenLoudness = evenLoudnessCheckBox->isChecked();
        entries.cut.fromBestPart =
            cutFromSetting(settings().choiceValue(keys::CutFrom)) == CutFrom::BestPart;
        entries.cut.kind = kind;
        entries.shown = fileList->entryList()->paths();
        entries.sections = fileList->entryList()->sections();
    });
    BatchSettings settings;
    proc(108, [&] {
        settings.sameBitRate = keepBitRateOption->isChecked();
        settings.constantRate = getBitRate(bitRateCombo->currentText());
        settings.save = saveChoice();
        settings.jobs = encoderCount_;
        settings.format = ringtoneGroup->format();
        settings.kind = kind;
        settings.skipExisting = skipExistingCheckBox->isChecked();
        settings.namePattern = nameResultsEdit->text();
        if (settings.save == SaveChoice::Folder) {
            settings.folder = outputFolderEdit->text();  // planning makes it absolute
        }
    });

    // The plan (made off this thread: it looks at every file) and the tools (made
    // available for this run only, in a private folder); the run starts once they
    // are ready. Stop is offered from now on.
    setup_ = std::make_unique<RunSetup>(std::move(entries), settings);
    connect(setup_.get(), &RunSetup::ready, this, &MainWindow::setupReady);
    connect(setup_.get(), &RunSetup::failed, this, &MainWindow::setupFailed);
    runStarted_.start();
    proc(110, [&] { setup_->start(); });
}

void MainWindow::setupReady() {
    RunSetup* setup = setup_.release();
    setup->deleteLater();  // it is the sender
    // Without ExifTool every file gets the fallback rate; the end box says so.
    fallbackNotice_.clear();
    if (!setup->fallbackReason().isEmpty()) {
        fallbackNotice_ = QStringLiteral(
                              "Every file was converted at %1, as the input's own bit "
                              "rate could not be read: %2")
                              .arg(setup->settings().constantRate, setup->fallbackReason());
    }
    run_ = setup->takeRun();
    connect(run_.get(), &BatchRun::finished, this, &MainWindow::conversionFinished,
            Qt::QueuedConnection);
    progress_->follow(run_.get());
    entryStates_->follow(run_.get());
    applyState();
    run_->start();
}

void MainWindow::setupFailed(const QString& problem) {
    setup_.release()->deleteLater();
    isConverting_ = false;
    applyState();
    showWhenNoDialog(this, [this, problem] {
        if (!closing_) {
            modalUi().message(problem, applicationTitle(), MessageIcon::Warning);
        }
    });
}

void MainWindow::stopConverting() {
    if (run_) {
        run_->stop();
        return;
    }
    if (setup_) {
        // Stopped while the run was prepared: the planning ends, and so does the run,
        // having converted nothing.
        const std::unique_ptr<RunSetup> setup = std::move(setup_);
        fallbackNotice_.clear();
        run_ = setup->stoppedRun();
        entryStates_->follow(run_.get());
        conversionFinished();
    }
}

void MainWindow::conversionFinished() {
    if (!run_) {
        return;
    }
    std::unique_ptr<BatchRun> run = std::move(run_);
    runStarted_.invalidate();
    applyState();
    const bool results = run->convertedCount() > 0;
    // Android and other phones can take the results: which are within reach is
    // asked on a worker (kdeconnect-cli may take its time), and the box waits for it.
    if (!closing_ && results && run->settings().format != OutputFormat::M4r) {
        endingRun_ = std::move(run);
        phoneSearch_ = std::make_unique<QFutureWatcher<PhoneSearch>>();
        connect(phoneSearch_.get(), &QFutureWatcherBase::finished, this, [this] {
            const PhoneSearch search = phoneSearch_->result();
            phoneSearch_.release()->deleteLater();  // it is the sender
            showEndBox(std::move(endingRun_), search);
        });
        phoneSearch_->setFuture(QtConcurrent::run([] { return findPhones(); }));
        return;
    }
    showEndBox(std::move(run), {});
}

void MainWindow::showEndBox(std::unique_ptr<BatchRun> run, const PhoneSearch& search) {
    const QList<Phone>& phones = search.phones;
    isConverting_ = false;
    applyState();
    if (closing_) {
        return;  // the window is gone: no summary
    }
    notifyRunEnd(*run, isActiveWindow());
    // The bar stays full while the end box is up, and rests once it is closed. The box
    // waits for any dialog that is open.
    EndBox box = endBox(*run, fallbackNotice_);
    QStringList files;
    for (const BatchItem& item : run->items()) {
        if (item.converted()) {
            files << item.output;
        }
    }
    const SoundKind kind = run->settings().kind;
    // Results for a phone and none within reach: how to reach one.
    if (!search.whyNone.isEmpty() && !box.folder.isEmpty()) {
        box.text += QStringLiteral("\n\n") + search.whyNone;
    }
    showWhenNoDialog(this, [this, box, phones, files, kind]() mutable {
        if (closing_) {
            return;
        }
        if (box.folder.isEmpty()) {
            showInfo(box.text);
            progress_->reset();
            return;
        }
        // A phone within reach, and no sending under way: the results can go to it.
        // Any phone on the local network can take them from a share.
        const bool send = !phones.isEmpty() && !sending_;
        QStringList actions{kOpenFolder};
        if (send) {
            box.text += QStringLiteral("\n\n\"%1\" sends them to %2.")
                            .arg(kSendToPhone, phoneLabel(phones.first()));
            actions << kSendToPhone;
        }
        actions << kShareByQrCode;
        const QString chosen =
            actions.value(modalUi().messageWithActions(box.text, applicationTitle(), actions));
        progress_->reset();
        if (chosen == kOpenFolder) {
            openFolder(box.folder);
        } else if (closing_) {
            return;
        } else if (chosen == kSendToPhone) {
            sendToPhone(phones.first(), files, kind);
        } else if (chosen == kShareByQrCode) {
            shareResults(files);
        }
    });
}

void MainWindow::openFolder(const QString& folder) {
    // Opening a folder needs a program that opens it (xdg-open) and a file manager;
    // when nothing opened it, the user is told where it is.
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    modalUi().openUrl(QUrl::fromLocalFile(folder), [this, shown](bool opened) {
        if (!opened) {
            showWhenNoDialog(this, [shown] {
                modalUi().message(kFolderNotOpened + shown, applicationTitle(),
                                  MessageIcon::Warning);
            });
        }
    });
}

ShareDialog* MainWindow::shareDialog() const {
    return shareDialog_;
}

void MainWindow::shareResults(const QStringList& files) {
    if (shareDialog_) {
        shareDialog_->close();
    }
    auto* dialog = new ShareDialog(this);
    dialog->setWindowFlag(Qt::Window);
    QString why;
    if (!dialog->start(files, &why)) {
        delete dialog;
        showWhenNoDialog(this, [why] {
            modalUi().message(QStringLiteral("The results cannot be shared: %1").arg(why),
                              applicationTitle(), MessageIcon::Warning);
        });
        return;
    }
    shareDialog_ = dialog;
    dialog->show();
}

// The results go to the phone on a worker, one by one; the window stays usable and
// a box says how it went. The local results are only read.
void MainWindow::sendToPhone(const Phone& phone, const QStringList& files, SoundKind kind) {
    sendingTo_ = phone;
    sendingKind_ = kind;
    sendCancel_ = std::make_shared<std::atomic<bool>>(false);
    sending_ = std::make_unique<QFutureWatcher<QList<SendResult>>>();
    connect(sending_.get(), &QFutureWatcherBase::finished, this, &MainWindow::sendingFinished);
    const std::shared_ptr<std::atomic<bool>> cancel = sendCancel_;
    sending_->setFuture(QtConcurrent::run(
        [phone, files, kind, cancel] { return sendAllToPhone(phone, files, kind, cancel.get()); }));
}

void MainWindow::sendingFinished() {
    const QList<SendResult> results = sending_->result();
    sending_.release()->deleteLater();  // it is the sender
    sendCancel_.reset();
    if (closing_) {
        return;
    }
    QStringList failures;
    for (const SendResult& result : results) {
        if (!result.problem.isEmpty()) {
            failures << GetFileNameFromPath(result.file) + QStringLiteral(": ") + result.problem;
        }
    }
    const int sent = static_cast<int>(results.size() - failures.size());
    const QString label = phoneLabel(sendingTo_);
    QString text = sent == 1 ? QStringLiteral("1 file was sent to %1.").arg(label)
                             : QStringLiteral("%1 files were sent to %2.").arg(sent).arg(label);
    if (!failures.isEmpty()) {
        text += QStringLiteral(
                    "\n\n%1 of %2 files could not be sent (they are still on this "
                    "computer):\n")
                    .arg(failures.size())
                    .arg(results.size()) +
                failures.join(QLatin1Char('\n'));
    }
    if (sent > 0) {
        text += QStringLiteral("\n\n") + arrivalText(sendingTo_, sendingKind_);
    }
    showInfo(text);
}

}  // namespace pelloran
