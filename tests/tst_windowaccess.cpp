// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a new user meets it: every caption readable in its box with the
// fonts the package brings, the keyboard and screen readers served, and the add
// dialog offering more than MP3 files. What a screen reader hears is read through
// Qt's accessibility interfaces, switched on as the platform switches them on for a
// screen reader.
#include "convert/run/songtime.h"
#include "faketools.h"
#include "gui/captionprogressbar.h"
#include "gui/filelistview.h"
#include "gui/ringtonegroup.h"
#include "gui/songwaveform.h"
#include "gui/waveformview.h"
#include "mp3fixtures.h"
#include "songfixtures.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>

#include <QApplication>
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
#include <QTimer>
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

// One change a control told screen readers of, with what the control said then.
struct Heard {
    QAccessible::Event type = QAccessible::InvalidEvent;
    const QObject* object = nullptr;  // the control; for an entry, the list
    int row = -1;                     // an entry's row
    QString name;
    QString description;
    QString value;
    QVariant number;  // what a value event carries
};

// Listens as a screen reader does while it lives: accessibility is on, and every
// change of a name, description or value is kept.
class Listener {
public:
    Listener() {
        current_ = this;
        QAccessible::installUpdateHandler(&Listener::handle);
        setActive(true);
    }
    ~Listener() {
        setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        current_ = nullptr;
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    QList<Heard> of(const QObject* object, QAccessible::Event type, int row = -1) const {
        QList<Heard> found;
        for (const Heard& h : heard) {
            if (h.object == object && h.type == type && h.row == row) {
                found << h;
            }
        }
        return found;
    }
    // The names (or descriptions) heard of one control, in order.
    QStringList names(const QObject* object) const {
        QStringList texts;
        for (const Heard& h : of(object, QAccessible::NameChanged)) {
            texts << h.name;
        }
        return texts;
    }
    QStringList descriptions(const QObject* object, int row = -1) const {
        QStringList texts;
        for (const Heard& h : of(object, QAccessible::DescriptionChanged, row)) {
            texts << h.description;
        }
        return texts;
    }

    QList<Heard> heard;

private:
    static void setActive(bool on) {
        if (QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration()) {
            if (QPlatformAccessibility* accessibility = platform->accessibility()) {
                accessibility->setActive(on);
            }
        }
    }

    static void handle(QAccessibleEvent* event) {
        const QAccessible::Event type = event->type();
        if (!current_ ||
            (type != QAccessible::NameChanged && type != QAccessible::DescriptionChanged &&
             type != QAccessible::ValueChanged)) {
            return;
        }
        QAccessibleInterface* face = event->accessibleInterface();
        if (!face || !face->isValid()) {
            return;
        }
        Heard h;
        h.type = type;
        h.object = face->object();
        if (QAccessibleTableCellInterface* cell = face->tableCellInterface()) {
            h.row = cell->rowIndex();
            h.object = cell->table() ? cell->table()->object() : nullptr;
        }
        h.name = face->text(QAccessible::Name);
        h.description = face->text(QAccessible::Description);
        h.value = face->text(QAccessible::Value);
        if (type == QAccessible::ValueChanged) {
            h.number = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        }
        current_->heard << h;
    }

    static inline Listener* current_ = nullptr;
};

#define LISTEN(listener)                                                    \
    Listener listener;                                                      \
    if (!QAccessible::isActive()) {                                         \
        QSKIP("this platform plugin offers no accessibility to switch on"); \
    }

// The window in front with its list filled, as a keyboard user has it.
bool showInFront(MainWindow& w) {
    w.show();
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w)) {
        return false;
    }
    QDeadlineTimer deadline(30000);
    while (w.isScanning() && !deadline.hasExpired()) {
        QTest::qWait(10);
    }
    return !w.isScanning();
}

// Calls `action` once, as soon as an encoder of standInEncoder is running.
void whenEncoding(QObject* context, const QString& folder, const std::function<void()>& action) {
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [=] {
        if (QFile::exists(folder + QStringLiteral("/encoding"))) {
            poll->stop();
            poll->deleteLater();
            action();
        }
    });
    poll->start(10);
}

// Notes what the bar reads while the end box is up.
class EndBoxWatch : public ScriptedUi {
public:
    explicit EndBoxWatch(const CaptionProgressBar* bar) : bar_(bar) {}
    void message(const QString& text, const QString& caption, MessageIcon icon) override {
        note();
        ScriptedUi::message(text, caption, icon);
    }
    bool messageWithAction(const QString& text, const QString& caption,
                           const QString& action) override {
        note();
        return ScriptedUi::messageWithAction(text, caption, action);
    }
    int messageWithActions(const QString& text, const QString& caption,
                           const QStringList& buttons) override {
        note();
        return ScriptedUi::messageWithActions(text, caption, buttons);
    }
    QList<int> values;

private:
    void note() { values << bar_->value(); }
    const CaptionProgressBar* bar_;
};

}  // namespace

class TestWindowAccess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void captionsFit();
    void tabFollowsTheScreen();
    void everyControlNamed();
    void enterPressesButtons();
    void accessibleNames_data();
    void accessibleNames();
    void addDialogFilters();
    void entryResultsHeard();
    void startKeepsTheFocus();
    void barCaptionHeard_data();
    void barCaptionHeard();
    void sectionHeard();
    void bestPartHeard();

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
    // As the user sees it: the layouts of the Ringtone group have placed its controls.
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
    QWidget* x = control<FileListView>(w, "Files to convert");
    do {
        if (takesTab(x) && !chain.contains(x)) {
            chain << x;
        }
        x = x->nextInFocusChain();
    } while (x != control<FileListView>(w, "Files to convert") && chain.size() < 500);
    QList<QWidget*> all;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (takesTab(c)) {
            all << c;
        }
    }
    QCOMPARE(chain.size(), all.size());
    QList<QWidget*> onScreen = chain;
    const auto column = [&](QWidget* c) {
        return control<RingtoneGroup>(w, "Ringtone")->isAncestorOf(c) ? 1 : 0;
    };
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
    QCOMPARE(chain.first(), static_cast<QWidget*>(control<FileListView>(w, "Files to convert")));
    QCOMPARE(chain[chain.indexOf(static_cast<QWidget*>(control<WaveformView>(w, "waveform"))) - 1],
             static_cast<QWidget*>(control<QPushButton>(w, "startButton")));
    QCOMPARE(chain.last(), static_cast<QWidget*>(control<QPushButton>(w, "Use For All")));
}

// Every control the keyboard reaches has a name a screen reader reads, and no two
// share one: tests find the controls by these names too.
void TestWindowAccess::everyControlNamed() {
    WindowFixture f;
    MainWindow& w = f.open();
    QHash<QString, QWidget*> named;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        // The text field inside a combo or spin box is that box's.
        if (!(c->focusPolicy() & Qt::TabFocus) || !c->isVisibleTo(&w) ||
            qobject_cast<QComboBox*>(c->parentWidget()) ||
            qobject_cast<QAbstractSpinBox*>(c->parentWidget())) {
            continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c);
        QVERIFY(face);
        // A combo box is named by the name it was given; on Linux Qt reads its text.
        const QString name =
            c->accessibleName().isEmpty() ? face->text(QAccessible::Name) : c->accessibleName();
        QVERIFY2(!name.isEmpty(), qPrintable(describe(c)));
        QVERIFY2(!named.contains(name), qPrintable(name));
        named.insert(name, c);
    }
    QVERIFY(named.size() >= 25);
}

void TestWindowAccess::enterPressesButtons() {
    WindowFixture f;
    MainWindow& w = f.open();
    // Start first, on the empty list: it only says so. The dialogs are cancelled.
    for (QPushButton* b :
         {control<QPushButton>(w, "startButton"), control<QPushButton>(w, "Add MP3 File(s)"),
          control<QPushButton>(w, "Add All MP3 File(s) In Folder"),
          control<QPushButton>(w, "Clear List"),
          control<QPushButton>(w, "Choose the output folder"),
          control<QPushButton>(w, "Load Sample/Example Files")}) {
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
    QTest::addColumn<QString>("which");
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
    QFETCH(QString, which);
    QFETCH(QString, name);
    WindowFixture f;
    MainWindow& w = f.open();
    const QHash<QString, QWidget*> controls = {
        {QStringLiteral("fileList"), control<FileListView>(w, "Files to convert")},
        {QStringLiteral("outputFolderEdit"), control<QLineEdit>(w, "Output folder")},
        {QStringLiteral("bitRateCombo"), control<QComboBox>(w, "Constant bit rate")},
        {QStringLiteral("browseButton"), control<QPushButton>(w, "Choose the output folder")},
        {QStringLiteral("progressBar"), control<CaptionProgressBar>(w, "Progress")}};
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(controls.value(which));
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), name);
    QVERIFY(face->text(QAccessible::Description).size() > 10);
    if (which == QStringLiteral("bitRateCombo")) {
        // The box that takes the focus is named, whatever its text: the text is its value.
        QCOMPARE(face->role(), QAccessible::ComboBox);
        for (const QString& text : {QStringLiteral("96 kbps"), QStringLiteral("100 kbps")}) {
            control<QComboBox>(w, "Constant bit rate")->setEditText(text);
            QCOMPARE(face->text(QAccessible::Name), name);
            QCOMPARE(face->text(QAccessible::Value), text);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(
                     control<QComboBox>(w, "Constant bit rate")->lineEdit())
                     ->text(QAccessible::Name),
                 name);
    }
}

// The add dialog offers MP3 files first, then audio files of every kind ffmpeg reads,
// as two filters of Qt's file dialog.
void TestWindowAccess::addDialogFilters() {
    WindowFixture f;
    MainWindow& w = f.open();
    QTest::mouseClick(control<QPushButton>(w, "Add MP3 File(s)"), Qt::LeftButton);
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

// Each entry's description says what became of it, in the words of its tool tip, and
// the reader is told as it changes: of the entry with the focus it speaks them.
void TestWindowAccess::entryResultsHeard() {
    RunFolders r;
    QVERIFY(makeMp3(r.in(QStringLiteral("good.mp3")), Mp3Kind::Cbr128, 1.0));
    QVERIFY(makeMp3(r.in(QStringLiteral("notes.mp3")), Mp3Kind::NotAudio));
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("good.mp3")), r.in(QStringLiteral("notes.mp3"))});
    QVERIFY(showInFront(w));
    control<FileListView>(w, "Files to convert")->setFocus();
    control<FileListView>(w, "Files to convert")->SelectEntry(2);
    LISTEN(ear);
    QVERIFY(r.f.convert());

    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(control<FileListView>(w, "Files to convert"));
    QVERIFY(list && list->tableInterface());
    const QStringList paths = {r.in(QStringLiteral("good.mp3")), r.in(QStringLiteral("notes.mp3"))};
    for (int row = 0; row < 2; ++row) {
        QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), paths[row]);
        QCOMPARE(cell->text(QAccessible::Description),
                 control<FileListView>(w, "Files to convert")->EntryMarkAt(row + 1).toolTip);
        // Told from the first mark to the last.
        const QStringList told =
            ear.descriptions(control<FileListView>(w, "Files to convert"), row);
        QVERIFY2(told.size() >= 2, qPrintable(told.join(QLatin1Char('|'))));
        QCOMPARE(told.first(), QStringLiteral("Waiting to be converted"));
        QCOMPARE(told.last(), cell->text(QAccessible::Description));
    }
    QCOMPARE(list->tableInterface()->cellAt(0, 0)->text(QAccessible::Description),
             QStringLiteral("Converted to ") + r.out(QStringLiteral("good.m4r")));
    const QString failed = list->tableInterface()->cellAt(1, 0)->text(QAccessible::Description);
    QVERIFY2(failed.startsWith(QStringLiteral("Not converted: ")) &&
                 failed.size() > int(qstrlen("Not converted: ")),
             qPrintable(failed));
}

// Start, pressed from the keyboard, keeps the focus through the run: pressed again
// while the run is prepared it does nothing, it turns into Stop and back, and the
// reader is told each new caption.
void TestWindowAccess::startKeepsTheFocus() {
    RunFolders r;
    QTemporaryDir tools;
    qputenv("PELLORAN_FFMPEG", standInEncoder(tools.path(), 0.3).toLocal8Bit());
    MainWindow& w = r.f.open();
    w.addPaths(r.emptyInputs({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
    QVERIFY(showInFront(w));
    control<QPushButton>(w, "startButton")->setFocus();
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget*>(control<QPushButton>(w, "startButton")));
    QObject context;
    QList<QWidget*> focusMoves;
    connect(qApp, &QApplication::focusChanged, &context,
            [&](QWidget*, QWidget* now) { focusMoves << now; });
    LISTEN(ear);
    QTest::keyClick(control<QPushButton>(w, "startButton"), Qt::Key_Space);
    QVERIFY(w.isConverting());
    QTest::keyClick(control<QPushButton>(w, "startButton"), Qt::Key_Space);
    QVERIFY(control<QPushButton>(w, "startButton")->isEnabled());
    QTRY_COMPARE(control<QPushButton>(w, "startButton")->text(), QStringLiteral("Stop Converting"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting(), 60000);
    QCOMPARE(focusMoves, QList<QWidget*>{});
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget*>(control<QPushButton>(w, "startButton")));
    QCOMPARE(ear.names(control<QPushButton>(w, "startButton")),
             (QStringList{QStringLiteral("Stop Converting"), QStringLiteral("Start Converting")}));
    // Converted once, not stopped.
    QCOMPARE(r.f.ui.messages().size(), 1);
    QVERIFY2(r.f.ui.messages()[0].startsWith(QStringLiteral("Done.")),
             qPrintable(r.f.ui.messages()[0]));
    QVERIFY(QFile::exists(r.out(QStringLiteral("a.m4r"))));
    QVERIFY(QFile::exists(r.out(QStringLiteral("b.m4r"))));
}

void TestWindowAccess::barCaptionHeard_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("converted") << false;
    QTest::newRow("stopped") << true;
}

// The bar's caption is its value text: the reader hears the file being converted;
// at the end the bar reports 100, stays so while the end box is up, then rests.
void TestWindowAccess::barCaptionHeard() {
    QFETCH(bool, stop);
    RunFolders r;
    QTemporaryDir tools;
    qputenv("PELLORAN_FFMPEG", standInEncoder(tools.path(), stop ? 30 : 0.3).toLocal8Bit());
    MainWindow& w = r.f.open();
    EndBoxWatch endBox(control<CaptionProgressBar>(w, "Progress"));
    w.addPaths(r.emptyInputs({QStringLiteral("Long One.mp3"), QStringLiteral("Long Two.mp3")}));
    QVERIFY(showInFront(w));
    QAccessibleInterface* bar =
        QAccessible::queryAccessibleInterface(control<CaptionProgressBar>(w, "Progress"));
    QVERIFY(bar && bar->valueInterface());
    QCOMPARE(bar->role(), QAccessible::ProgressBar);
    QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Progress"));
    QCOMPARE(bar->text(QAccessible::Value), QStringLiteral("Progress Bar"));
    QCOMPARE(bar->valueInterface()->currentValue().toInt(), 0);
    LISTEN(ear);
    if (stop) {
        whenEncoding(&w, tools.path(), [&] { w.stopConverting(); });
    }
    QVERIFY(r.f.convert(20000));

    const QList<Heard> heard =
        ear.of(control<CaptionProgressBar>(w, "Progress"), QAccessible::ValueChanged);
    QStringList texts;
    for (const Heard& h : heard) {
        texts << QStringLiteral("%1 %2").arg(h.number.toInt()).arg(h.value);
    }
    const QString told = texts.join(QLatin1Char('|'));
    QVERIFY2(std::any_of(heard.begin(), heard.end(),
                         [](const Heard& h) {
                             return h.value.startsWith(QStringLiteral("Processing: Long ")) &&
                                    h.value.contains(QStringLiteral(".mp3"));
                         }),
             qPrintable(told));
    QCOMPARE(endBox.values, QList<int>{100});
    QVERIFY2(texts.last() == QStringLiteral("0 Progress Bar"), qPrintable(told));
    const auto lastRun = std::find_if(heard.rbegin(), heard.rend(),
                                      [](const Heard& h) { return h.number.toInt() != 0; });
    // Full at the end, and the caption says the run is over: no file is processed.
    const QString ended = QTest::currentDataTag() == QLatin1String("stopped")
                              ? QStringLiteral("Stopped.")
                              : QStringLiteral("Done.");
    QVERIFY2(lastRun != heard.rend() && lastRun->number.toInt() == 100 && lastRun->value == ended,
             qPrintable(told));
    QCOMPARE(bar->text(QAccessible::Value), QStringLiteral("Progress Bar"));
}

// The waveform takes the focus and reads as the section it shows; the reader hears
// the section as the band moves, and why "Play" cannot be used.
void TestWindowAccess::sectionHeard() {
    RingtoneGroup g;
    g.resize(400, 500);
    g.show();
    g.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&g));
    WaveformView* view = control<WaveformView>(g, "waveform");
    QVERIFY(view->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("No song selected"));
    QCOMPARE(face->text(QAccessible::Value), QStringLiteral("No song selected"));
    QVERIFY(!face->text(QAccessible::Description).isEmpty());
    LISTEN(ear);

    SongWaveform song;
    song.seconds = 182;
    song.peaks = QVector<float>(182 * 20, 0.5f);
    g.setWaveform(song, SectionRequest{false, 33.5, 40, 0, 1, {}});
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Section 0:33.5 to 1:13.5 of 3:02"));
    QCOMPARE(face->text(QAccessible::Value), QStringLiteral("Section 0:33.5 to 1:13.5 of 3:02"));
    QTRY_COMPARE(ear.names(view).value(ear.names(view).size() - 1),
                 QStringLiteral("Section 0:33.5 to 1:13.5 of 3:02"));

    // Dragged with the mouse, which gives it the focus: heard where it went.
    const QPoint from = control<WaveformView>(g, "waveform")->bandRect().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, from + QPoint(40, 0));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view));
    QVERIFY(g.section().start > 33.5);
    const QString moved =
        QStringLiteral("Section %1 to %2 of 3:02")
            .arg(formatSongTime(g.section().start), formatSongTime(g.section().start + 40));
    QTRY_COMPARE(ear.names(view).last(), moved);
    QCOMPARE(face->text(QAccessible::Name), moved);

    g.clear();
    QTRY_COMPARE(ear.names(view).last(), QStringLiteral("No song selected"));

    // Without a sound output, "Play" is disabled and the status line beside it says why.
    QLabel* line = control<QLabel>(g, "statusLine");
    QCOMPARE(line->text(), QString());
    g.setPlaybackAvailable(false, QStringLiteral("No sound output device was found."));
    QVERIFY(!control<QPushButton>(g, "playButton")->isEnabled());
    QVERIFY(line->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name),
             QStringLiteral("No sound output device was found."));
    QCOMPARE(ear.names(line), QStringList{QStringLiteral("No sound output device was found.")});
}

// Best Part and Use For All say what they did, on the status line and as the
// description of the button, which keeps the focus (a reader speaks the new
// description of the focused control); editing the section takes it away.
void TestWindowAccess::bestPartHeard() {
    QTemporaryDir songs;
    const QString one = songs.filePath(QStringLiteral("One.wav"));
    const QString two = songs.filePath(QStringLiteral("Two.wav"));
    QVERIFY(makeWav(one, QStringLiteral("sine=frequency=440:sample_rate=22050"), 60,
                    QStringLiteral("volume='if(between(t,30,45),1,0.2)':eval=frame")));
    QVERIFY(makeWav(two, QStringLiteral("sine=frequency=660:sample_rate=22050"), 50));
    WindowFixture f;
    MainWindow& w = f.open();
    control<FileListView>(w, "Files to convert")->AddEntry(one);
    control<FileListView>(w, "Files to convert")->AddEntry(two);
    QVERIFY(showInFront(w));
    RingtoneGroup* g = control<RingtoneGroup>(w, "Ringtone");
    control<FileListView>(w, "Files to convert")->SelectEntry(1);
    QTRY_VERIFY_WITH_TIMEOUT(g->hasWaveform(), 60000);
    control<QDoubleSpinBox>(*g, "Length")->setValue(15);
    LISTEN(ear);

    QPushButton* best = control<QPushButton>(*g, "Best Part");
    best->setFocus();
    QTest::keyClick(best, Qt::Key_Space);
    QCOMPARE(g->section().length, 15.0);
    const QString said =
        QStringLiteral("Best part: %1 to %2")
            .arg(formatSongTime(g->section().start), formatSongTime(g->section().start + 15));
    QCOMPARE(control<QLabel>(*g, "statusLine")->text().split(QLatin1Char('\n')).first(), said);
    QVERIFY2(ear.names(control<QLabel>(*g, "statusLine")).last().startsWith(said),
             qPrintable(ear.names(control<QLabel>(*g, "statusLine")).join(QLatin1Char('|'))));
    QCOMPARE(ear.descriptions(best).last(), said);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(best));

    QPushButton* all = control<QPushButton>(*g, "Use For All");
    all->setFocus();
    QTest::keyClick(all, Qt::Key_Space);
    const QString given = QStringLiteral("Best part given to 2 songs");
    QCOMPARE(control<QLabel>(*g, "statusLine")->text().split(QLatin1Char('\n')).first(), given);
    QCOMPARE(ear.descriptions(all).last(), given);
    QCOMPARE(QAccessible::queryAccessibleInterface(best)->text(QAccessible::Description),
             QString());

    // Said once: an edit of the section takes it away.
    control<QDoubleSpinBox>(*g, "Start")->setValue(g->section().start + 1);
    QVERIFY(!control<QLabel>(*g, "statusLine")->text().startsWith(QStringLiteral("Best part")));
    QCOMPARE(QAccessible::queryAccessibleInterface(all)->text(QAccessible::Description), QString());
}

QTEST_MAIN(TestWindowAccess)
#include "tst_windowaccess.moc"
