// Form1, the program's only window. Its controls hold the program's state; its
// event procedures do the work, each as the sequence of steps it is.
#pragma once

#include "convert/outputdest.h"

#include <QCursor>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pelloran {

class CaptionProgressBar;
class FileListView;

// The draw of OpenHomePageAtRandom: a number in [0, 1). Tests fix it.
using RandomDraw = std::function<double()>;
void setHomePageDraw(RandomDraw draw);  // empty restores the seeded generator

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Window pointer codes: 0 default, 11 busy (hourglass), 99 custom.
    int MousePointer() const { return mousePointer_; }
    void setMousePointer(int code);
    bool IsConverting() const { return isConverting_; }

    // Paths handed over on the command line, added as dropped paths are.
    void addPaths(const QStringList& paths);

    // Controls, named as the window's form names them.
    FileListView* ListView1 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton7 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QFrame* Frame3 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QRadioButton* Option4 = nullptr;
    QComboBox* Combo1 = nullptr;
    QLineEdit* Text1 = nullptr;
    CaptionProgressBar* ProgressBar1 = nullptr;

public Q_SLOTS:
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton7_Click();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Option4_Click();
    void Combo1_Change();
    void Combo1_Click();
    void Text1_Change();
    void ListView1_KeyDown(int keyCode, Qt::KeyboardModifiers shift);
    void ListView1_DblClick();
    void ListView1_MouseDown(Qt::MouseButton button, const QPoint& at);
    void ListView1_MouseMove(Qt::MouseButtons buttons, const QPoint& at);
    void ListView1_MouseUp(Qt::MouseButton button, const QPoint& at);
    void ListView1_DropPaths(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void ApplySkin();
    void OpenHomePageAtRandom();
    void LoadSampleFiles();
    bool IsFileInList(const QString& path) const;
    SaveChoice saveChoice() const;
    void setOption(QRadioButton* option, bool value);
    void addFolderFiles(const QString& folder, const QString& pattern);

    int mousePointer_ = 0;
    bool overrideCursor_ = false;
    bool isConverting_ = false;
    std::optional<QCursor> handCursor_;

    // Reordering by mouse.
    bool MouseButtonDown = false;
    int DragSourceItem = 0;
    int DropTargetItem = 0;
};

}  // namespace pelloran
