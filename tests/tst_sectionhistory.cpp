// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and Redo in the window: every change of a section (a typed field, the band,
// Best Part, Use For All) and every removal of entries is one step, undone and redone
// whole, with the keys as well as the window's slots.
#include "convert/measure/songanalysis.h"
#include "gui/filelistview.h"
#include "gui/ringtoneeditor.h"
#include "gui/ringtonegroup.h"
#include "gui/waveformview.h"
#include "mp3fixtures.h"
#include "songfixtures.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QtTest>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

// The upper bound in milliseconds for every polling wait in this file. The QTRY macros return as
// soon as their condition holds, so this only lengthens a run that is failing.
constexpr int kWaitMs = 60000;

// What the user sees of the list and its sections: each entry with its own section,
// if any, and the section the group shows.
struct Snapshot {
    // The list's paths in row order.
    QStringList entries;
    // One slot per row. It is empty for a row without a section of its own, so a section that is
    // removed and a section that is only changed compare as different.
    QList<std::optional<SectionRequest>> sections;
    // The section the Ringtone group displays. Comparing it too means Undo has to restore what is
    // on screen as well as what is stored per entry.
    SectionRequest shown;

    // Used by COMPARE_SNAPSHOT and by the check that an edit changed anything at all.
    bool operator==(const Snapshot& other) const {
        return entries == other.entries && sections == other.sections && shown == other.shown;
    }
};

// The rows of the list's model, in order.
Snapshot snapshot(MainWindow& w) {
    Snapshot s;
    const EntryList* rows = control<FileListView>(w, "Files to convert")->entryList();
    s.entries = rows->paths();
    for (int row = 0; row < rows->rowCount(); ++row) {
        // describe pairs sections[i] with entries[i], so this list is built one row at a time from
        // the same model the paths come from.
        s.sections << rows->section(row);
    }
    s.shown = control<RingtoneGroup>(w, "Ringtone")->section();
    return s;
}

// Builds the failure message. A section starting at 3 with no length prints as "3+-1", and one
// with bestStart set gets " best" appended.
QString describe(const Snapshot& s) {
    QStringList parts;
    for (int i = 0; i < s.entries.size(); ++i) {
        const std::optional<SectionRequest>& own = s.sections[i];
        // baseName drops the folder and the extension, so "Other Tone.mp3" is listed as "Other
        // Tone".
        parts << QStringLiteral("%1=%2").arg(
            QFileInfo(s.entries[i]).baseName(),
            own ? QStringLiteral("%1+%2%3")
                      .arg(own->start)
                      .arg(own->length.value_or(-1))
                      .arg(own->bestStart ? QStringLiteral(" best") : QString())
                : QStringLiteral("none"));
    }
    parts << QStringLiteral("shown %1+%2").arg(s.shown.start).arg(s.shown.length.value_or(-1));
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// Polls until the window's snapshot equals the expected one. On timeout it prints the current
// state, then " not ", then the expected state.
#define COMPARE_SNAPSHOT(window, expected)                                                     \
    QTRY_VERIFY2_WITH_TIMEOUT(                                                                 \
        snapshot(window) == (expected),                                                        \
        qPrintable(describe(snapshot(window)) + QStringLiteral(" not ") + describe(expected)), \
        kWaitMs)

class TestSectionHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void undoRedo_data();
    void undoRedo();
    void keys();

private:
    // Shows the entry at a 1-based index and waits until the editor shows that path and the group
    // has its waveform, so edits made next land on that entry.
    void showEntry(MainWindow& w, int index);

    // Started in init and finished in cleanup around every test function.
    EnvironmentCheck environment_;
    // Holds the three songs, which are made once in initTestCase and shared by every test.
    QTemporaryDir songs_;
    // The order matters: the tests add these paths in this order, so entry 1 is Classic, entry 2
    // is Tone and entry 3 is Other Tone.
    QStringList paths_;
};

void TestSectionHistory::initTestCase() {
    QVERIFY(songs_.isValid());
    using P = Part;
    const QString classic = songs_.filePath(QStringLiteral("Classic.mp3"));
    // The only fixture built from parts. The two others are plain MP3s of different lengths.
    QVERIFY(makeSong(classic, {QStringLiteral("classic"),
                               {{P::Intro, 8},
                                {P::Verse, 16},
                                {P::Chorus, 16},
                                {P::Verse, 16},
                                {P::Chorus, 16},
                                {P::Outro, 8}}}));
    const QString tone = songs_.filePath(QStringLiteral("Tone.mp3"));
    QVERIFY(makeMp3(tone, Mp3Kind::Cbr128, 50));
    const QString other = songs_.filePath(QStringLiteral("Other Tone.mp3"));
    QVERIFY(makeMp3(other, Mp3Kind::Cbr128, 45));
    // Index 0 here is entry 1 in the list, as the sectionOf checks in undoRedo confirm after
    // showEntry(w, 2) edits paths_[1].
    paths_ = {classic, tone, other};
}

void TestSectionHistory::init() {
    environment_.start();
}

void TestSectionHistory::cleanup() {
    environment_.finish();
}

void TestSectionHistory::showEntry(MainWindow& w, int index) {
    // The index is 1-based for SelectEntry and EntryText alike.
    control<FileListView>(w, "Files to convert")->SelectEntry(index);
    QTRY_COMPARE_WITH_TIMEOUT(w.editor()->shownPath(),
                              control<FileListView>(w, "Files to convert")->EntryText(index),
                              kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(control<RingtoneGroup>(w, "Ringtone")->hasWaveform(), kWaitMs);
}

// Each row's "edit" string selects one branch of undoRedo.
void TestSectionHistory::undoRedo_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("typed start") << QStringLiteral("type");
    QTest::newRow("typed length") << QStringLiteral("length");
    QTest::newRow("band moved") << QStringLiteral("band");
    QTest::newRow("band dragged with the mouse") << QStringLiteral("drag");
    QTest::newRow("band moved by a key held down") << QStringLiteral("key");
    QTest::newRow("Best Part") << QStringLiteral("best");
    QTest::newRow("Use For All") << QStringLiteral("all");
    QTest::newRow("Delete") << QStringLiteral("delete");
    QTest::newRow("Delete of another entry") << QStringLiteral("delete other");
    QTest::newRow("Clear List") << QStringLiteral("clear");
    QTest::newRow("entry dragged down the list") << QStringLiteral("reorder");
    QTest::newRow("entry dragged onto the next") << QStringLiteral("reorder once");
}

// Each edit changes what is shown; Undo brings back exactly what was there before it
// (in one step, however many moves a drag made), Redo what was there after it.
void TestSectionHistory::undoRedo() {
    QFETCH(QString, edit);
    WindowFixture f;
    MainWindow& w = f.open();
    for (const QString& path : paths_) {
        control<FileListView>(w, "Files to convert")->AddEntry(path);
    }
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    RingtoneGroup* g = control<RingtoneGroup>(w, "Ringtone");
    // Two entries with sections of their own, the first shown.
    showEntry(w, 2);
    control<QDoubleSpinBox>(*g, "Start")->setValue(7);
    showEntry(w, 1);
    control<QDoubleSpinBox>(*g, "Length")->setValue(20);
    control<QDoubleSpinBox>(*g, "Start")->setValue(3);
    QVERIFY(w.editor()->sectionOf(paths_[0]));
    QVERIFY(w.editor()->sectionOf(paths_[1]));
    const Snapshot before = snapshot(w);
    // The edit must add exactly one step to this count (checked after settle), even a drag of six
    // moves or a key held through three presses.
    const int steps = w.editor()->history()->count();

    WaveformView* view = control<WaveformView>(*g, "waveform");
    if (edit == QStringLiteral("type")) {
        control<QDoubleSpinBox>(*g, "Start")->setFocus();
        control<QDoubleSpinBox>(*g, "Start")->selectAll();
        // By the keys test, where "0:12" reads back as 12.0, this text enters a start of 30
        // seconds.
        QTest::keyClicks(control<QDoubleSpinBox>(*g, "Start"), QStringLiteral("0:30"));
        QTest::keyClick(control<QDoubleSpinBox>(*g, "Start"), Qt::Key_Return);
    } else if (edit == QStringLiteral("length")) {
        control<QDoubleSpinBox>(*g, "Length")->setValue(12.5);
    } else if (edit == QStringLiteral("band")) {
        SectionRequest moved = view->section();
        moved.start += 10;
        // As the view does on a move by the user: its band there, then the signal.
        view->setSection(moved);
        Q_EMIT view->sectionChanged(moved);
    } else if (edit == QStringLiteral("drag")) {
        // Six mouse moves of 10 pixels each from the band's centre, all within one press.
        const QPoint from = view->bandRect().center();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        for (int dx = 10; dx <= 60; dx += 10) {
            QTest::mouseMove(view, from + QPoint(dx, 0));
        }
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
        // Without this, the release might not be handled yet when the snapshot is taken.
        QTest::qWait(0);  // the drag ends once its release has been handled
    } else if (edit == QStringLiteral("key")) {
        // Right pressed, repeated twice, released: three tenths of a second.
        view->setFocus();
        // The two middle presses carry the auto-repeat flag, each preceded by a repeat release.
        // Per the check below, each press moves 0.1 s, so a start of 3 becomes 3.3.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        for (int i = 0; i < 2; ++i) {
            QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(view, &repeatUp);
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(view, &repeat);
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(view, &release);
        QTest::qWait(0);
        // QCOMPARE on doubles is fuzzy, so 3 + 0.3 matches the view's value.
        QCOMPARE(view->section().start, before.shown.start + 0.3);
    } else if (edit == QStringLiteral("best")) {
        control<QPushButton>(*g, "Best Part")->click();
    } else if (edit == QStringLiteral("all")) {
        control<QPushButton>(*g, "Use For All")->click();
        // Use For All runs analysis. The sections are checked only once it has ended, and every
        // path must have one that does not keep bestStart.
        QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isAnalysing(), kWaitMs);
        for (const QString& path : paths_) {
            QVERIFY(w.editor()->sectionOf(path));
            QVERIFY(!w.editor()->sectionOf(path)->bestStart);
        }
    } else if (edit == QStringLiteral("delete")) {
        w.listKeyPressed(Qt::Key_Delete, Qt::NoModifier);  // the shown first entry
        // Deleting Classic takes its section with it, so this waits until the editor no longer has
        // one.
        QTRY_VERIFY(!w.editor()->sectionOf(paths_[0]));
    } else if (edit == QStringLiteral("delete other")) {
        control<FileListView>(w, "Files to convert")->SelectEntry(2);
        // Per the check below, this double-click on the selected second entry removes Tone and its
        // section.
        w.listDoubleClicked();
        QTRY_VERIFY(!w.editor()->sectionOf(paths_[1]));
    } else if (edit == QStringLiteral("clear")) {
        control<QPushButton>(w, "Clear List")->click();
        // With the list empty, the group loses its waveform.
        QTRY_VERIFY(!g->hasWaveform());
    } else if (edit.startsWith(QStringLiteral("reorder"))) {
        // The first entry dragged over the second (and on to the third): one step.
        const int last = edit == QStringLiteral("reorder") ? 3 : 2;
        w.listMousePressed(Qt::LeftButton,
                           control<FileListView>(w, "Files to convert")->entryRect(1).center());
        for (int over = 2; over <= last; ++over) {
            w.listMouseMoved(
                Qt::LeftButton,
                control<FileListView>(w, "Files to convert")->entryRect(over).center());
        }
        w.listMouseReleased(Qt::LeftButton,
                            control<FileListView>(w, "Files to convert")->entryRect(last).center());
        // Classic ends up at row `last`. The entry list's section() is 0-based, hence last - 1,
        // and the section moved with the entry.
        QCOMPARE(control<FileListView>(w, "Files to convert")->EntryText(last), paths_[0]);
        QCOMPARE(*control<FileListView>(w, "Files to convert")->entryList()->section(last - 1),
                 before.shown);
    }
    // After a change of the list, the first entry is shown (when there is one).
    const bool listChange =
        edit.startsWith(QStringLiteral("delete")) || edit == QStringLiteral("clear");
    // After a delete or clear, the first entry is shown again and its waveform awaited, so the
    // snapshot's shown part is stable. This does nothing for other edits or once the list is
    // empty.
    const auto settle = [&] {
        if (listChange && control<FileListView>(w, "Files to convert")->EntryCount() > 0) {
            showEntry(w, 1);
        }
    };
    settle();
    const Snapshot after = snapshot(w);
    // Guards against an edit that did nothing, which would make every undo comparison pass
    // trivially.
    QVERIFY2(!(after == before), qPrintable(describe(after)));
    QCOMPARE(w.editor()->history()->count(), steps + 1);

    w.undo();
    settle();
    COMPARE_SNAPSHOT(w, before);
    w.redo();
    settle();
    COMPARE_SNAPSHOT(w, after);
    // A second Undo checks that Redo left its step there to be undone again.
    w.undo();
    settle();
    COMPARE_SNAPSHOT(w, before);
}

// Ctrl+Z and Ctrl+Shift+Z in the window: in the section's own fields too, and in the
// list for an entry removed with Delete.
void TestSectionHistory::keys() {
    WindowFixture f;
    MainWindow& w = f.open();
    for (const QString& path : paths_) {
        control<FileListView>(w, "Files to convert")->AddEntry(path);
    }
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    RingtoneGroup* g = control<RingtoneGroup>(w, "Ringtone");
    showEntry(w, 2);
    const double shownStart = g->section().start;
    control<QDoubleSpinBox>(*g, "Start")->setFocus();
    control<QDoubleSpinBox>(*g, "Start")->selectAll();
    QTest::keyClicks(control<QDoubleSpinBox>(*g, "Start"), QStringLiteral("0:12"));
    QTest::keyClick(control<QDoubleSpinBox>(*g, "Start"), Qt::Key_Return);
    QCOMPARE(g->section().start, 12.0);
    // The shortcut is sent to the focused spin box, so it must work from within the section's own
    // fields.
    QTest::keyClick(control<QDoubleSpinBox>(*g, "Start"), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(g->section().start, shownStart);
    QCOMPARE(control<QDoubleSpinBox>(*g, "Start")->value(), shownStart);
    // Undo removes the section the edit created, not only its start.
    QVERIFY(!w.editor()->sectionOf(paths_[1]));
    // Ctrl+Shift+Z redoes here, while Ctrl+Y is used as redo in the list below.
    QTest::keyClick(control<QDoubleSpinBox>(*g, "Start"), Qt::Key_Z,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(g->section().start, 12.0);
    QCOMPARE(w.editor()->sectionOf(paths_[1])->start, 12.0);

    control<FileListView>(w, "Files to convert")->setFocus();
    control<FileListView>(w, "Files to convert")->SelectEntry(1);
    // Delete on the focused list removes the selected entry 1, Classic, leaving paths_ from index
    // 1 on.
    QTest::keyClick(control<FileListView>(w, "Files to convert"), Qt::Key_Delete);
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(), paths_.mid(1));
    QTest::keyClick(control<FileListView>(w, "Files to convert"), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(), paths_);
    // Undo restores the removed entry's selection as well as the entry.
    QCOMPARE(control<FileListView>(w, "Files to convert")->SelectedEntryIndex(), 1);
    QTest::keyClick(control<FileListView>(w, "Files to convert"), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(), paths_.mid(1));
    // The entry's section went with it, and is back with it.
    QTest::keyClick(control<FileListView>(w, "Files to convert"), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.editor()->sectionOf(paths_[1])->start, 12.0);
}

QTEST_MAIN(TestSectionHistory)
#include "tst_sectionhistory.moc"
