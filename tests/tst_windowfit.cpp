// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the screen it is shown on: inside the screen's free area, every
// control within reach of the mouse, and the room of a larger window given to the
// list and the waveform. Run on a large screen at scale 1 and on a small screen at
// scale 2 (QT_SCALE_FACTOR, an offscreen screen of the size wanted).
#include "gui/captionprogressbar.h"
#include "gui/filelistview.h"
#include "gui/ringtonegroup.h"
#include "gui/waveformview.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// The window's inside as designed.
const QSize kDesigned(944, 622);

QString describe(const QWidget* w) {
    QString text = w->accessibleName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        text = b->text();
    }
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
}

// What a user points at or types into.
QList<QWidget*> controlsOf(MainWindow& w) {
    QList<QWidget*> controls;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        const bool pointedAt =
            qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) ||
            qobject_cast<QAbstractSpinBox*>(c) ||
            (qobject_cast<QLineEdit*>(c) && !qobject_cast<QComboBox*>(c->parent()) &&
             !qobject_cast<QAbstractSpinBox*>(c->parent())) ||
            c == control<FileListView>(w, "Files to convert") ||
            c == control<CaptionProgressBar>(w, "Progress") ||
            c == control<WaveformView>(w, "waveform");
        if (pointedAt && c->isVisibleTo(&w) && !qobject_cast<QScrollBar*>(c->parentWidget())) {
            controls << c;
        }
    }
    return controls;
}

}  // namespace

class TestWindowFit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void insideTheScreen();
    void everyControlReachable();
    void roomGoesToListAndWaveform();

private:
    EnvironmentCheck environment_;
};

void TestWindowFit::init() {
    environment_.start();
}

void TestWindowFit::cleanup() {
    environment_.finish();
}

// On a screen with room the window opens at its designed size with nothing to
// scroll; on one without, its frame lies inside the free area and the inside scrolls.
void TestWindowFit::insideTheScreen() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect free = w.screen()->availableGeometry();
    const QMargins frame = w.windowHandle()->frameMargins();
    QVERIFY2(free.contains(w.frameGeometry()),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside %5x%6")
                            .arg(w.frameGeometry().x())
                            .arg(w.frameGeometry().y())
                            .arg(w.frameGeometry().width())
                            .arg(w.frameGeometry().height())
                            .arg(free.width())
                            .arg(free.height())));
    auto* area = w.findChild<QScrollArea*>();
    QVERIFY(area);
    const QSize room = free.size().shrunkBy(frame);
    if (room.width() >= kDesigned.width() && room.height() >= kDesigned.height()) {
        QCOMPARE(w.size(), kDesigned);
        QCOMPARE(w.minimumSize(), kDesigned);
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        QVERIFY(!area->verticalScrollBar()->isVisible());
    } else {
        QCOMPARE(w.size(), kDesigned.boundedTo(room));
        QCOMPARE(w.minimumSize(), kDesigned.boundedTo(room));
        QCOMPARE(area->widget()->size(), kDesigned);  // nothing squeezed: it scrolls
        QVERIFY(area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible());
    }
}

// Each control can be scrolled into view and is then what the mouse meets there.
void TestWindowFit::everyControlReachable() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* area = w.findChild<QScrollArea*>();
    QVERIFY(area);
    const QList<QWidget*> controls = controlsOf(w);
    QVERIFY(controls.size() >= 25);
    for (QWidget* c : controls) {
        // The whole control (ensureWidgetVisible shows only a line edit's cursor).
        const QPoint at = c->mapTo(area->widget(), QPoint(0, 0));
        area->ensureVisible(at.x() + c->width() / 2, at.y() + c->height() / 2, (c->width() + 1) / 2,
                            (c->height() + 1) / 2);
        const QRect shown(c->mapTo(area->viewport(), QPoint(0, 0)), c->size());
        QVERIFY2(area->viewport()->rect().contains(shown), qPrintable(describe(c)));
        const QPoint middle = c->mapTo(&w, c->rect().center());
        QWidget* hit = w.childAt(middle);
        QVERIFY2(hit && (hit == c || c->isAncestorOf(hit)), qPrintable(describe(c)));
        QVERIFY2(w.rect().contains(middle), qPrintable(describe(c)));
    }
}

// A larger window: the list grows in height, the Ringtone group and its waveform in
// both directions; the controls below the list move down and keep their sizes.
void TestWindowFit::roomGoesToListAndWaveform() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(kDesigned);
    QTRY_COMPARE(w.findChild<QScrollArea*>()->widget()->size(), kDesigned);
    WaveformView* waveform = control<WaveformView>(w, "waveform");
    const QList<QWidget*> below = {
        control<QPushButton>(w, "Add MP3 File(s)"),
        control<QPushButton>(w, "Add All MP3 File(s) In Folder"),
        control<QPushButton>(w, "Clear List"),
        control<QPushButton>(w, "Load Sample/Example Files"),
        control<QGroupBox>(w, "Bit Rate Of Output File Option"),
        control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)"),
        control<QCheckBox>(w, "Even out loudness"),
        control<QGroupBox>(w, "Save Option"),
        control<QPushButton>(w, "startButton"),
        control<CaptionProgressBar>(w, "Progress")};
    QList<QRect> before;
    for (QWidget* c : below) {
        before << c->geometry();
    }
    const QRect list = control<FileListView>(w, "Files to convert")->geometry();
    const QRect group = control<RingtoneGroup>(w, "Ringtone")->geometry();
    const QSize wave = waveform->size();
    const QRect playButton = control<QPushButton>(w, "playButton")->geometry();

    const QSize more(200, 150);
    w.resize(kDesigned + more);
    QTRY_COMPARE(control<RingtoneGroup>(w, "Ringtone")->size(), group.size() + more);
    QCOMPARE(control<FileListView>(w, "Files to convert")->geometry(),
             list.adjusted(0, 0, 0, more.height()));
    QCOMPARE(control<RingtoneGroup>(w, "Ringtone")->pos(), group.topLeft());
    QTRY_VERIFY(waveform->width() >= wave.width() + more.width() - 4);
    QVERIFY(waveform->height() >= wave.height() + more.height() - 4);
    QCOMPARE(control<QPushButton>(w, "playButton")->height(), playButton.height());
    for (int i = 0; i < below.size(); ++i) {
        QCOMPARE(below[i]->geometry(), before[i].translated(0, more.height()));
    }
    // Back to the designed size, everything is where it was.
    w.resize(kDesigned);
    QTRY_COMPARE(control<RingtoneGroup>(w, "Ringtone")->geometry(), group);
    QCOMPARE(control<FileListView>(w, "Files to convert")->geometry(), list);
    QCOMPARE(control<QPushButton>(w, "startButton")->geometry(),
             before[below.indexOf(control<QPushButton>(w, "startButton"))]);
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
