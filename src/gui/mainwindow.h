// SPDX-License-Identifier: GPL-3.0-or-later
// The program's only window: its controls hold the choices, and its event procedures
// act on them, each as the sequence of steps it is.
#pragma once

#include "convert/results/outputdest.h"
#include "convert/tools/phonesend.h"
#include "filelist/folderscan.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace pelloran {

class BatchRun;
class CaptionProgressBar;
class EntryStates;
class RingtoneEditor;
class RingtoneGroup;
class RunProgress;
class RunSetup;
class FileListView;
class SectionPlayer;
class ShareDialog;

// Makes the player of the Ringtone group's "Play" (the system's sound output unless
// a test sets another); empty restores the default.
using SectionPlayerFactory = std::function<SectionPlayer*(QObject* parent)>;
void setSectionPlayerFactory(SectionPlayerFactory factory);

// The draw of OpenHomePageAtRandom: a number in [0, 1). Tests fix it.
using RandomDraw = std::function<double()>;
void setHomePageDraw(RandomDraw draw);  // empty restores the seeded generator

// The page OpenHomePageAtRandom opens: the build setting PELLORAN_HOME_PAGE, which is
// empty unless the build names one; with none, nothing is ever opened. Tests set
// their own; nullopt restores the build's.
QString homePage();
void setHomePage(std::optional<QString> address);

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the window is doing; it decides which controls act and the pointer.
    // Scanning: a folder search fills the list (Start and removing entries wait
    // for it; Clear List cancels it; more folders queue behind it). Converting: a
    // run is prepared or running (the list cannot be changed in a way the run sees).
    enum class State { Idle, Scanning, Converting };
    State state() const;

    // Window pointer codes, an effect of the state: 0 default, 11 busy.
    int mousePointer() const { return state() == State::Idle ? 0 : 11; }
    bool isConverting() const { return state() == State::Converting; }
    bool isScanning() const;

    // Paths handed over on the command line, added as dropped paths are.
    void addPaths(const QStringList& paths);

    // What the Ringtone group shows and edits: the selected entry's song and section,
    // and the sections every entry keeps.
    RingtoneEditor* editor() const { return ringtoneEditor; }
    // Plays the section of the Ringtone group ("Play"); a test gives its own before
    // the window is made (setSectionPlayerFactory).
    SectionPlayer* player() const { return sectionPlayer; }

    // Shares results on the local network in the share dialog beside the window (the
    // end box's "Share by QR Code"); says why when it cannot. A new share ends the
    // one before it.
    void shareResults(const QStringList& files);
    // The share dialog while it is open; none before and after.
    ShareDialog* shareDialog() const;

public Q_SLOTS:
    void addFiles();
    // Starts a run of the list as it stands; during a run, stops it.
    void startConverting();
    void stopConverting();
    // Encoders at once in a run; 0 (the default) is one per processor.
    void setEncoderCount(int count) { encoderCount_ = count; }
    void cutChosen();
    // The user changed a section in the Ringtone group: "Cut to 40 seconds" goes on.
    void sectionChosen();
    void evenLoudnessChosen();
    // "Phone:" and "Sound:" of the Ringtone group: stored, and the kind applied.
    void phoneChosen();
    void soundChosen();
    void addFolder();
    void clearList();
    void loadSamples();
    void browseOutputFolder();
    void keepBitRateChosen();
    void constantBitRateChosen();
    void saveToFolderChosen();
    void saveBesideInputChosen();
    void bitRateEdited();
    void bitRatePicked();
    void outputFolderEdited();
    void listKeyPressed(int keyCode, Qt::KeyboardModifiers shift);
    // Ctrl+Z and Ctrl+Shift+Z: the last change of a section or of the list's entries.
    void undo();
    void redo();
    void listDoubleClicked();
    void listMousePressed(Qt::MouseButton button, const QPoint& at);
    void listMouseMoved(Qt::MouseButtons buttons, const QPoint& at);
    void listMouseReleased(Qt::MouseButton button, const QPoint& at);
    void addDroppedPaths(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls, private to the window: tests find them by the names a screen reader
    // reads, or by their object names.
    FileListView* fileList = nullptr;
    QPushButton* addFilesButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* addFolderButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* samplesButton = nullptr;
    QPushButton* browseButton = nullptr;
    QGroupBox* saveGroup = nullptr;
    QGroupBox* bitRateGroup = nullptr;
    QFrame* outputFolderFrame = nullptr;
    QRadioButton* keepBitRateOption = nullptr;
    QRadioButton* constantBitRateOption = nullptr;
    QRadioButton* saveToFolderOption = nullptr;
    QRadioButton* saveBesideInputOption = nullptr;
    QComboBox* bitRateCombo = nullptr;
    QLineEdit* outputFolderEdit = nullptr;
    QCheckBox* cutCheckBox = nullptr;
    QCheckBox* evenLoudnessCheckBox = nullptr;
    QCheckBox* skipExistingCheckBox = nullptr;
    QLineEdit* nameResultsEdit = nullptr;
    CaptionProgressBar* progressBar = nullptr;
    RingtoneGroup* ringtoneGroup = nullptr;
    RingtoneEditor* ringtoneEditor = nullptr;
    SectionPlayer* sectionPlayer = nullptr;

    void buildControls();
    // The controls at their designed places, the list and the Ringtone group grown by
    // the room the window has beyond its designed size.
    void placeControls();
    // The window inside the screen's free area: smaller than designed when it has to
    // be, its controls then scrolled.
    void fitToScreen();
    void updateMinimumSize();
    void loadWindow();
    void ApplySkin();
    void OpenHomePageAtRandom();
    void LoadSampleFiles();
    bool IsFileInList(const QString& path) const;
    SaveChoice saveChoice() const;
    void setOption(QRadioButton* option, bool value);
    void setupReady();
    void setupFailed(const QString& problem);
    void conversionFinished();
    // Opens `folder` in the file manager; says so, with its path, when it cannot.
    void openFolder(const QString& folder);
    // The box at the end of a run, once the phones within reach are known.
    void showEndBox(std::unique_ptr<BatchRun> run, const PhoneSearch& search);
    void sendToPhone(const Phone& phone, const QStringList& files, SoundKind kind);
    void sendingFinished();
    void matchBitRateEntry();
    void scan(const ScanRequest& request);
    void startNextScan();
    void scanFinished(const QList<WalkEntry>& leftOut, bool cancelled);
    void applyState();

    // The controls sit on `content_`, which the scroll area shows whole when the window
    // is large enough and scrolls when it is not.
    QScrollArea* scrollArea_ = nullptr;
    QWidget* content_ = nullptr;
    // Each control on `content_` and where it was designed to be.
    struct Placement {
        QWidget* control;
        QRect designed;
    };
    QList<Placement> placements_;
    bool fitted_ = false;
    bool overrideCursor_ = false;
    bool isConverting_ = false;
    FolderScan* scan_ = nullptr;
    QList<ScanRequest> queuedScans_;
    QList<WalkEntry> leftOut_;  // by the scans since the list was last idle
    QElapsedTimer runStarted_;
    bool closing_ = false;
    int encoderCount_ = 0;
    QString fallbackNotice_;
    std::unique_ptr<RunSetup> setup_;
    std::unique_ptr<BatchRun> run_;
    RunProgress* progress_ = nullptr;
    EntryStates* entryStates_ = nullptr;
    std::optional<QCursor> handCursor_;
    // At the end of a run: the phones within reach, looked for on a worker (the run
    // waits here meanwhile), and the results being sent to one.
    std::unique_ptr<QFutureWatcher<PhoneSearch>> phoneSearch_;
    std::unique_ptr<BatchRun> endingRun_;
    std::unique_ptr<QFutureWatcher<QList<SendResult>>> sending_;
    std::shared_ptr<std::atomic<bool>> sendCancel_;
    Phone sendingTo_;
    SoundKind sendingKind_ = SoundKind::Ringtone;
    // The results shared on the local network, while they are.
    QPointer<ShareDialog> shareDialog_;

    // Reordering by mouse.
    bool mouseButtonDown_ = false;
    int dragSourceItem_ = 0;
    int dropTargetItem_ = 0;
};

}  // namespace pelloran
