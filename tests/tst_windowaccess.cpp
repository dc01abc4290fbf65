// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a new user meets it: every caption readable in its box with the
// fonts the package brings, the keyboard and screen readers served, and the add
// dialog offering more than MP3 files.
#include "gui/captionprogressbar.h"
#include "gui/filelistview.h"
#include "gui/ringtonegroup.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include <algorithm>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// Where a widget sits in the window, for reading order.
QPoint placeOf(const QWidget* widget, const QWidget* window) {
    return widget->mapTo(window, QPoint(0, 0));
}

QString describe(const QWidget* w) {
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        text = b->text();
    } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        text = g->title();
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        text = l->text();
    }
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
}

// The width and height the widget's style gives its caption, and the caption's own.
struct Fit {
    QRect room;
    QSize needed;
};

std::optional<Fit> captionFit(QWidget* w) {
    const QFontMetrics fm(w->font());
    const auto textSize = [&](const QString& text) {
        int width = 0;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            width = std::max(width, fm.horizontalAdvance(line));
        }
        return QSize(width, fm.height() * static_cast<int>(lines.size()));
    };
    QStyle* style = w->style();
    if (auto* push = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.text = push->text();
        if (push->autoDefault()) {
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        }
        return Fit{style->subElementRect(QStyle::SE_PushButtonContents, &opt, push),
                   textSize(push->text())};
    }
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        opt.text = radio->text();
        return Fit{style->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio),
                   textSize(radio->text())};
    }
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(check);
        opt.text = check->text();
        return Fit{style->subElementRect(QStyle::SE_CheckBoxContents, &opt, check),
                   textSize(check->text())};
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (group->title().isEmpty()) {
            return std::nullopt;
        }
        // The style places the title at its full width; it has to stay inside the frame.
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = group->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = group->alignment();
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        return Fit{group->rect(), QSize(label.right() + 1, label.bottom() + 1)};
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty()) {
            return std::nullopt;
        }
        if (label->wordWrap()) {
            return Fit{label->contentsRect(),
                       QSize(0, label->heightForWidth(label->contentsRect().width()))};
        }
        return Fit{label->contentsRect(), textSize(label->text())};
    }
    return std::nullopt;
}

}  // namespace

class TestWindowAccess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void captionsFit();
    void tabFollowsTheScreen();
    void enterPressesButtons();
    void accessibleNames_data();
    void accessibleNames();
    void addDialogFilters();

private:
    EnvironmentCheck environment_;
};

void TestWindowAccess::init() {
    environment_.start();
}

void TestWindowAccess::cleanup() {
    environment_.finish();
}

// With Arial, or Liberation Sans in its place (the package depends on
// fonts-liberation2), no label, option, check box or button cuts its caption off.
void TestWindowAccess::captionsFit() {
    QVERIFY2(QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")) ||
                 QFontDatabase::hasFamily(QStringLiteral("Arial")),
             "neither Arial nor Liberation Sans is installed (Debian: fonts-liberation2)");
    WindowFixture f;
    MainWindow& w = f.open();
    // Shown, as a user sees it: the Ringtone group's layout has placed its children.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString used = QFontInfo(w.font()).family();
    QVERIFY2(used == QStringLiteral("Arial") || used == QStringLiteral("Liberation Sans"),
             qPrintable(used));
    int checked = 0;
    const QList<QWidget*> widgets = w.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const std::optional<Fit> fit = captionFit(widget);
        if (!fit) {
            continue;
        }
        ++checked;
        const QString message = QStringLiteral("%1 needs %2x%3, has %4x%5 (font %6)")
                                    .arg(describe(widget))
                                    .arg(fit->needed.width())
                                    .arg(fit->needed.height())
                                    .arg(fit->room.width())
                                    .arg(fit->room.height())
                                    .arg(used);
        QVERIFY2(
            fit->needed.width() <= fit->room.width() && fit->needed.height() <= fit->room.height(),
            qPrintable(message));
    }
    QVERIFY(checked >= 13);  // six buttons, four options, the check box, two frames
}

// Tab visits the controls top to bottom, left to right within a row, then those of
// the Ringtone group to their right the same way, and reaches every control that
// takes the keyboard.
void TestWindowAccess::tabFollowsTheScreen() {
    WindowFixture f;
    MainWindow& w = f.open();
    const auto takesTab = [&](QWidget* x) {
        // The line edit inside the bit-rate box (or a spin box) is that box's.
        return x != &w && (x->focusPolicy() & Qt::TabFocus) && x->isVisibleTo(&w) &&
               !qobject_cast<QComboBox*>(x->parentWidget()) &&
               !qobject_cast<QAbstractSpinBox*>(x->parentWidget());
    };
    QList<QWidget*> chain;
    QWidget* x = w.fileList;
    do {
        if (takesTab(x) && !chain.contains(x)) {
            chain << x;
        }
        x = x->nextInFocusChain();
    } while (x != w.fileList && chain.size() < 500);
    QList<QWidget*> all;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (takesTab(c)) {
            all << c;
        }
    }
    QCOMPARE(chain.size(), all.size());
    QList<QWidget*> onScreen = chain;
    const auto column = [&](QWidget* c) { return w.ringtoneGroup->isAncestorOf(c) ? 1 : 0; };
    std::stable_sort(onScreen.begin(), onScreen.end(), [&](QWidget* a, QWidget* b) {
        const QPoint pa = placeOf(a, &w);
        const QPoint pb = placeOf(b, &w);
        if (column(a) != column(b)) {
            return column(a) < column(b);
        }
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList got;
    QStringList want;
    for (int i = 0; i < chain.size(); ++i) {
        got << describe(chain[i]);
        want << describe(onScreen[i]);
    }
    QCOMPARE(got, want);
    QCOMPARE(chain.first(), static_cast<QWidget*>(w.fileList));
    QCOMPARE(chain[chain.indexOf(static_cast<QWidget*>(w.ringtoneGroup->startBox())) - 1],
             static_cast<QWidget*>(w.startButton));
    QCOMPARE(chain.last(), static_cast<QWidget*>(w.ringtoneGroup->useForAllButton()));
}

void TestWindowAccess::enterPressesButtons() {
    WindowFixture f;
    MainWindow& w = f.open();
    // Start first, on the empty list: it only says so. The dialogs are cancelled.
    for (QPushButton* b : {w.startButton, w.addFilesButton, w.addFolderButton, w.clearButton,
                           w.browseButton, w.samplesButton}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QSignalSpy clicked(b, &QPushButton::clicked);
            QTest::keyClick(b, key);
            QVERIFY2(clicked.size() == 1, qPrintable(b->text()));
        }
    }
    QVERIFY(!w.isConverting());
    QCOMPARE(f.ui.shown.first().text, QStringLiteral("No files added."));
}

void TestWindowAccess::accessibleNames_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("list") << "fileList"
                          << "Files to convert";
    QTest::newRow("folder field") << "outputFolderEdit"
                                  << "Output folder";
    QTest::newRow("bit-rate box") << "bitRateCombo"
                                  << "Constant bit rate";
    QTest::newRow("...") << "browseButton"
                         << "Choose the output folder";
    QTest::newRow("bar") << "progressBar"
                         << "Progress";
}

// What a screen reader is told: the name and a description.
void TestWindowAccess::accessibleNames() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    WindowFixture f;
    MainWindow& w = f.open();
    const QHash<QString, QWidget*> controls = {
        {QStringLiteral("fileList"), w.fileList},
        {QStringLiteral("outputFolderEdit"), w.outputFolderEdit},
        {QStringLiteral("bitRateCombo"), w.bitRateCombo->lineEdit()},
        {QStringLiteral("browseButton"), w.browseButton},
        {QStringLiteral("progressBar"), w.progressBar}};
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(controls.value(control));
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), name);
    QVERIFY(face->text(QAccessible::Description).size() > 10);
    if (control == QStringLiteral("bitRateCombo")) {
        QCOMPARE(w.bitRateCombo->accessibleName(), name);
    }
}

// The add dialog offers MP3 files first, then audio files of every kind ffmpeg reads,
// as two filters of Qt's file dialog.
void TestWindowAccess::addDialogFilters() {
    WindowFixture f;
    MainWindow& w = f.open();
    QTest::mouseClick(w.addFilesButton, Qt::LeftButton);
    QCOMPARE(f.ui.shown.size(), 1);
    QCOMPARE(f.ui.shown[0].kind, QStringLiteral("openFiles"));
    QFileDialog dialog;
    dialog.setNameFilter(f.ui.shown[0].extra);
    QCOMPARE(dialog.nameFilters(),
             (QStringList{QStringLiteral("MP3 File (*.mp3)"),
                          QStringLiteral("Audio files (*.mp3 *.m4a *.aac *.flac *.wav *.ogg "
                                         "*.opus *.wma)")}));
    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("MP3 File (*.mp3)"));
}

QTEST_MAIN(TestWindowAccess)
#include "tst_windowaccess.moc"
