// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/tools/phonesend.h"
#include "faketools.h"
#include "gui/captionprogressbar.h"
#include "gui/entrystate.h"
#include "gui/filelistview.h"
#include "gui/runsummary.h"
#include "mp3fixtures.h"
#include "windowcontrol.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

using namespace pelloran;
using namespace pelloran::testing;

namespace {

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

class Run : public RunFolders {
public:
    // The end box's last lines for results in the output folder: where they are, and
    // how iPhone ringtones get onto the phone.
    QString where() const {
        return QStringLiteral("\n\nThe results are in %1.").arg(QDir::cleanPath(out())) +
               QStringLiteral("\n\n") + iphoneStepsText();
    }
};

}  // namespace

class TestConversionRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void emptyList();
    void outputFolderChecked_data();
    void outputFolderChecked();
    void sameNamesNamedByFolder();
    void convertsRealLibraryFiles();
    void folderThatCannotBeOpened();
    void brokenFilesAreReported();
    void neverReplacesItsInput();
    void neitherSaveOption();
    void skipsFinishedWork();
    void progressAndCaptions();
    void constantRate_data();
    void constantRate();
    void busyDuringRun();
    void closingDuringRun();
    void closingEndsTheProgram();
    void missingTool();
    void withoutExiftool();
    void warningsAndBrokenExiftool();
    void stopButton();
    void stopWhilePrepared();
    void doubleClickOnStart();
    void listChangesDuringRun();
    void cutToRingtoneLength();

private:
    EnvironmentCheck environment_;
};

// Every test leaves the environment and the working folder as it found them.
void TestConversionRun::init() {
    environment_.start();
}

void TestConversionRun::cleanup() {
    environment_.finish();
}

void TestConversionRun::emptyList() {
    Run r;
    MainWindow& w = r.f.open();
    QVERIFY(r.f.convert());
    QCOMPARE(r.f.ui.shown.size(), 1);
    QCOMPARE(r.f.ui.shown[0].text, QStringLiteral("No files added."));
    QCOMPARE(r.f.ui.shown[0].caption, QStringLiteral("Pelloran"));
    QCOMPARE(r.f.ui.shown[0].icon, MessageIcon::None);
    QVERIFY(!w.isConverting());
    QCOMPARE(w.mousePointer(), 0);
    QVERIFY(r.leftoverToolFolders().isEmpty());
}

void TestConversionRun::outputFolderChecked_data() {
    QTest::addColumn<QString>("folder");  // "." as it stands, anything else in the fixture
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("workingFolderGone");
    QTest::addColumn<QString>("message");
    const QString refused = QStringLiteral("Folder does not exist. Please select another folder.");
    QTest::newRow("missing folder") << "missing/" << false << false << refused;
    QTest::newRow("a file") << "in/a.mp3" << false << false << refused;
    QTest::newRow("empty") << "" << false << false << refused;
    QTest::newRow("missing but beside input")
        << "missing/" << true << false
        << QStringLiteral("Done.\n\nThe results are beside each original file.\n\n") +
               iphoneStepsText();
    // "." names no folder once the working folder is deleted: the file fails, and
    // nothing goes into the root folder.
    QTest::newRow("working folder deleted")
        << "." << false << true
        << "Done.\n\n1 of 1 files could not be converted:\na.mp3: its output path cannot be "
           "formed: the working folder no longer exists";
}

void TestConversionRun::outputFolderChecked() {
    QFETCH(QString, folder);
    QFETCH(bool, beside);
    QFETCH(bool, workingFolderGone);
    QFETCH(QString, message);
    Run r;
    QVERIFY(makeMp3(r.in(QStringLiteral("a.mp3")), Mp3Kind::Mono, 0.5));
    MainWindow& w = r.f.open();
    control<QLineEdit>(w, "Output folder")
        ->setText(folder.isEmpty() || folder == QLatin1String(".") ? folder : r.f.path(folder));
    if (beside) {
        QTest::mouseClick(control<QRadioButton>(w, "Save results in folder of original file"),
                          Qt::LeftButton);
    }
    w.addPaths({r.in(QStringLiteral("a.mp3"))});
    const QString workingFolder = QDir::currentPath();
    if (workingFolderGone) {
        QVERIFY(QDir().mkpath(r.f.path(QStringLiteral("gone"))));
        QVERIFY(QDir::setCurrent(r.f.path(QStringLiteral("gone"))));
        QVERIFY(QDir().rmdir(r.f.path(QStringLiteral("gone"))));
    }
    r.f.ui.choices.enqueue(0);  // "Open Folder", where there is one
    const bool converted = r.f.convert();
    QDir::setCurrent(workingFolder);
    QVERIFY(converted);
    QCOMPARE(r.f.ui.messages(), QStringList{message});
    if (beside) {
        // Results beside their originals: the first result's folder opens.
        QCOMPARE(r.f.ui.shown.last().kind, QStringLiteral("openUrl"));
        QCOMPARE(r.f.ui.shown.last().extra,
                 QUrl::fromLocalFile(QDir::cleanPath(r.in())).toString());
    } else {
        QCOMPARE(r.f.ui.shown.last().kind, QStringLiteral("message"));
    }
    QCOMPARE(QFile::exists(r.in(QStringLiteral("a.m4r"))),
             message.contains(QLatin1String("The results are")));
    QVERIFY(!QFile::exists(QStringLiteral("/a.m4r")));
    QVERIFY(!w.isConverting());
}

// Two inputs of one name into one folder: the end box names the refused one by its
// folder too, so that its line does not read as if the file refused itself.
void TestConversionRun::sameNamesNamedByFolder() {
    Run r;
    QVERIFY(QDir().mkpath(r.in(QStringLiteral("d1"))) && QDir().mkpath(r.in(QStringLiteral("d2"))));
    QVERIFY(makeMp3(r.in(QStringLiteral("d1/song.mp3")), Mp3Kind::Mono, 0.5));
    QVERIFY(makeMp3(r.in(QStringLiteral("d2/song.mp3")), Mp3Kind::Mono, 0.5));
    QVERIFY(makeMp3(r.in(QStringLiteral("alone.mp3")), Mp3Kind::Mono, 0.5));
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("d1/song.mp3")), r.in(QStringLiteral("d2/song.mp3")),
                r.in(QStringLiteral("alone.mp3"))});
    QVERIFY(r.f.convert());
    const QString shown = r.f.ui.messages().value(0);
    QVERIFY2(shown.contains(QRegularExpression(
                 QStringLiteral(R"(\n(d1|d2)/song\.mp3: .*/song\.m4r is already the output of )"
                                R"(.*/(d1|d2)/song\.mp3)"))),
             qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("\nsong.mp3: ")), qPrintable(shown));
}

void TestConversionRun::convertsRealLibraryFiles() {
    Run r;
    const QList<QPair<QString, Mp3Kind>> inputs = {
        {QStringLiteral("cover art.mp3"), Mp3Kind::Cover},
        {QStringLiteral("vbr.mp3"), Mp3Kind::Vbr},
        {QStringLiteral("-dash 'quote'.MP3"), Mp3Kind::Id3v1},
        {QStringLiteral("Мелодия.mp3"), Mp3Kind::LowRate},
        {QStringLiteral("a.b.mp3"), Mp3Kind::VeryShort},
    };
    QStringList paths;
    QList<QByteArray> before;
    for (const auto& [name, kind] : inputs) {
        QVERIFY(makeMp3(r.in(name), kind, 1.5));
        paths << r.in(name);
        before << fileContents(r.in(name));
    }
    // An earlier result is replaced by a successful conversion.
    QFile old(r.out(QStringLiteral("vbr.m4r")));
    old.open(QIODevice::WriteOnly);
    old.write("old");
    old.close();

    MainWindow& w = r.f.open();
    w.addPaths(paths);
    r.f.ui.choices.enqueue(0);  // "Open Folder"
    QVERIFY(r.f.convert());
    // The end box names the result that replaced the earlier one.
    QCOMPARE(
        r.f.ui.messages(),
        QStringList{QStringLiteral("Done.\n\nreplaced: 1 earlier result\nvbr.m4r") + r.where()});
    QCOMPARE(r.f.ui.shown.size(), 2);
    QCOMPARE(r.f.ui.shown[0].extra, QStringLiteral("Open Folder, Share by QR Code"));
    QCOMPARE(r.f.ui.shown[1].kind, QStringLiteral("openUrl"));
    QCOMPARE(r.f.ui.shown[1].extra, QUrl::fromLocalFile(QDir::cleanPath(r.out())).toString());
    QCOMPARE(filesIn(r.out()), (QStringList{"-dash 'quote'.m4r", "a.b.m4r", "cover art.m4r",
                                            "vbr.m4r", "Мелодия.m4r"}));
    for (const QString& name : filesIn(r.out())) {
        const ProbeInfo p = ffprobe(r.out(name));
        QVERIFY2(p.ok, qPrintable(name));
        QCOMPARE(p.audioStreams, 1);
        QCOMPARE(p.otherStreams, 0);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.channels, 1);
    }
    for (int i = 0; i < paths.size(); ++i) {
        QCOMPARE(fileContents(paths[i]), before[i]);
    }
    QCOMPARE(control<FileListView>(w, "Files to convert")->entries(),
             paths);  // converted entries stay listed
    QVERIFY(r.leftoverToolFolders().isEmpty());
    QCOMPARE(w.mousePointer(), 0);
}

// Without a program to open folders, "Open Folder" says so and where the folder is.
void TestConversionRun::folderThatCannotBeOpened() {
    Run r;
    QVERIFY(makeMp3(r.in(QStringLiteral("a.mp3")), Mp3Kind::Mono, 0.5));
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("a.mp3"))});
    r.f.ui.choices.enqueue(0);  // "Open Folder"
    r.f.ui.opensUrls = false;
    QVERIFY(r.f.convert());
    QCOMPARE(r.f.ui.shown.size(), 3);
    QCOMPARE(r.f.ui.shown[1].kind, QStringLiteral("openUrl"));
    QCOMPARE(r.f.ui.shown[2].kind, QStringLiteral("message"));
    QCOMPARE(r.f.ui.shown[2].icon, MessageIcon::Warning);
    QCOMPARE(r.f.ui.shown[2].text, kFolderNotOpened + QDir::cleanPath(r.out()));
}

void TestConversionRun::brokenFilesAreReported() {
    Run r;
    QVERIFY(makeMp3(r.in(QStringLiteral("good.mp3")), Mp3Kind::Cbr128, 1.0));
    QVERIFY(makeMp3(r.in(QStringLiteral("broken.mp3")), Mp3Kind::Truncated));
    QVERIFY(makeMp3(r.in(QStringLiteral("notes.mp3")), Mp3Kind::NotAudio));
    QFile earlier(r.out(QStringLiteral("broken.m4r")));
    earlier.open(QIODevice::WriteOnly);
    earlier.write("earlier result");
    earlier.close();
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("broken.mp3")), r.in(QStringLiteral("good.mp3")),
                r.in(QStringLiteral("notes.mp3"))});
    QVERIFY(r.f.convert());
    const QStringList shown = r.f.ui.messages();
    QCOMPARE(shown.size(), 1);
    const QStringList lines = shown[0].split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 9);  // the last two: the iPhone's way
    QCOMPARE(lines[0], QStringLiteral("Done."));
    QCOMPARE(QLatin1Char('\n') + lines.mid(5).join(QLatin1Char('\n')), r.where());
    QCOMPARE(lines[1], QString());
    QCOMPARE(lines[2], QStringLiteral("2 of 3 files could not be converted:"));
    QVERIFY2(lines[3].startsWith(QStringLiteral("broken.mp3: ")) && lines[3].size() > 12,
             qPrintable(lines[3]));
    QVERIFY(lines[4].startsWith(QStringLiteral("notes.mp3: ")));
    // Each entry shows what became of it, and keeps its path.
    const auto data = [&w](int row, int role) {
        return control<FileListView>(w, "Files to convert")
            ->model()
            ->data(control<FileListView>(w, "Files to convert")->model()->index(row, 0), role);
    };
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(1).state,
             EntryState::Failed);
    QCOMPARE(data(0, Qt::ToolTipRole).toString(),
             QStringLiteral("Not converted: ") + lines[3].mid(int(qstrlen("broken.mp3: "))));
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(2),
             (EntryMark{EntryState::Converted,
                        QStringLiteral("Converted to ") + r.out(QStringLiteral("good.m4r"))}));
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(3).state,
             EntryState::Failed);
    for (int row = 0; row < 3; ++row) {
        QVERIFY(!data(row, Qt::DecorationRole).value<QIcon>().isNull());
    }
    QCOMPARE(data(1, Qt::DisplayRole).toString(), r.in(QStringLiteral("good.mp3")));
    // A change of the list takes the marks away.
    control<FileListView>(w, "Files to convert")->RemoveEntry(3);
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(1).state, EntryState::None);
    QVERIFY(data(0, Qt::DecorationRole).isNull());
    QVERIFY(data(0, Qt::ToolTipRole).isNull());
    // The window is not the active one: the desktop is told.
    QCOMPARE(r.f.notifications,
             QStringList{QStringLiteral("Pelloran: 1 file converted, 2 failed")});
    QCOMPARE(filesIn(r.out()), (QStringList{"broken.m4r", "good.m4r"}));
    QCOMPARE(fileContents(r.out(QStringLiteral("broken.m4r"))), QByteArray("earlier result"));
    QCOMPARE(ffprobe(r.out(QStringLiteral("good.m4r"))).channels, 1);
    QCOMPARE(filesIn(r.in()), (QStringList{"broken.mp3", "good.mp3", "notes.mp3"}));
}

void TestConversionRun::neverReplacesItsInput() {
    Run r;
    QFile ringtone(r.in(QStringLiteral("song.m4r")));
    ringtone.open(QIODevice::WriteOnly);
    ringtone.write("the user's own ringtone");
    ringtone.close();
    r.f.store.SaveSetting(keys::SaveToFolder, QStringLiteral("False"));
    r.f.store.SaveSetting(keys::SaveBesideInput, QStringLiteral("True"));
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("song.m4r"))});
    QVERIFY(r.f.convert());
    QCOMPARE(r.f.ui.messages(),
             QStringList{QStringLiteral("Done.\n\n1 of 1 files could not be converted:\n"
                                        "song.m4r: the output would replace the input file")});
    QCOMPARE(fileContents(r.in(QStringLiteral("song.m4r"))), QByteArray("the user's own ringtone"));
    QCOMPARE(filesIn(r.in()), QStringList{QStringLiteral("song.m4r")});
}

void TestConversionRun::neitherSaveOption() {
    Run r;
    QTemporaryDir tools;
    const QString marker = tools.filePath(QStringLiteral("ran"));
    qputenv("PELLORAN_FFMPEG",
            writeScript(
                tools.path(), QStringLiteral("ffmpeg"),
                QStringLiteral("case \"$*\" in *-encoders*) echo ' A..... aac AAC'; exit 0;; esac\n"
                               "touch '%1'")
                    .arg(marker))
                .toLocal8Bit());
    QVERIFY(makeMp3(r.in(QStringLiteral("a.mp3")), Mp3Kind::Mono, 0.5));
    r.f.store.SaveSetting(keys::SaveToFolder, QStringLiteral("False"));
    r.f.store.SaveSetting(keys::SaveBesideInput, QStringLiteral("False"));
    MainWindow& w = r.f.open();
    control<QLineEdit>(w, "Output folder")->setText(r.out());
    w.addPaths({r.in(QStringLiteral("a.mp3"))});
    QVERIFY(r.f.convert());
    QCOMPARE(r.f.ui.messages(),
             QStringList{QStringLiteral("Done.\n\n1 of 1 files could not be converted:\n"
                                        "a.mp3: no save option is selected")});
    QVERIFY(!QFile::exists(marker));
}

void TestConversionRun::skipsFinishedWork() {
    // With "Skip songs already converted" a song whose result is newer keeps it as it
    // was; the end box counts what was done and what was left alone. The row says so.
    Run r;
    QVERIFY(makeMp3(r.in(QStringLiteral("done.mp3")), Mp3Kind::Mono, 0.5));
    QVERIFY(makeMp3(r.in(QStringLiteral("new.mp3")), Mp3Kind::Mono, 0.5));
    const timespec past[2] = {{1700000000, 0}, {1700000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(r.in(QStringLiteral("done.mp3"))).constData(),
                         past, 0),
             0);
    QFile earlier(r.out(QStringLiteral("done.m4r")));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("done.mp3")), r.in(QStringLiteral("new.mp3"))});
    QTest::mouseClick(control<QCheckBox>(w, "Skip songs already converted"), Qt::LeftButton);
    QVERIFY(r.f.convert());
    QCOMPARE(r.f.ui.messages(),
             QStringList{QStringLiteral("Done.\n\n1 converted, 1 skipped.") + r.where()});
    QCOMPARE(fileContents(r.out(QStringLiteral("done.m4r"))), QByteArray("earlier"));
    QVERIFY(ffprobe(r.out(QStringLiteral("new.m4r"))).ok);
    const QModelIndex row = control<FileListView>(w, "Files to convert")->model()->index(0, 0);
    QCOMPARE(row.data(Qt::ToolTipRole).toString(),
             QStringLiteral("Skipped: its result %1 is newer than the input")
                 .arg(QDir::cleanPath(r.out(QStringLiteral("done.m4r")))));
}

void TestConversionRun::progressAndCaptions() {
    Run r;
    QStringList paths;
    for (const QString& name : {QStringLiteral("1.mp3"), QStringLiteral("2.mp3"),
                                QStringLiteral("3.mp3"), QStringLiteral("4.mp3")}) {
        QVERIFY(makeMp3(r.in(name), Mp3Kind::Mono, 0.3));
        paths << r.in(name);
    }
    MainWindow& w = r.f.open();
    w.addPaths(paths);
    QList<int> values;
    QStringList captions;
    QList<int> pointers;
    connect(control<CaptionProgressBar>(w, "Progress"), &QProgressBar::valueChanged, this,
            [&](int v) {
                values << v;
                captions << control<CaptionProgressBar>(w, "Progress")->caption();
                pointers << w.mousePointer();
            });
    QVERIFY(r.f.convert());
    // The share of the audio done, up to 100 at the end, then the bar at rest.
    QVERIFY2(values.size() >= 2 && values.last() == 0 && values[values.size() - 2] == 100 &&
                 std::is_sorted(values.begin(), values.end() - 1),
             qPrintable(QDebug::toString(values)));
    QVERIFY2(captions[values.size() - 2].startsWith(QStringLiteral("Processing: ")),
             qPrintable(captions.join(QLatin1Char('|'))));
    QCOMPARE(pointers[0], 11);
    QCOMPARE(control<CaptionProgressBar>(w, "Progress")->caption(), QStringLiteral("Progress Bar"));
    QCOMPARE(w.mousePointer(), 0);
}

// The rate text: a bare number means kbit/s; a text that is no rate stops the run
// before any file is touched, naming the text (also when it is only the fallback of
// "same bit rate").
void TestConversionRun::constantRate_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("list entry") << "2"
                                << "32 kbps" << false;
    QTest::newRow("bare number") << "2"
                                 << "32" << false;
    QTest::newRow("not a number") << "2"
                                  << "abc" << true;
    QTest::newRow("an encoder option") << "2"
                                       << "-filter_complex" << true;
    QTest::newRow("zero") << "2"
                          << "0" << true;
    QTest::newRow("above 320") << "2"
                               << "321 kbps" << true;
    // Under "same bit rate" the box is only the fallback of files whose own rate
    // cannot be read: this file's can, and it converts at it.
    QTest::newRow("fallback of same bit rate") << "1"
                                               << "abc" << false;
}

void TestConversionRun::constantRate() {
    QFETCH(QString, option);
    QFETCH(QString, text);
    QFETCH(bool, refused);
    Run r;
    QVERIFY(makeMp3(r.in(QStringLiteral("a.mp3")), Mp3Kind::Cbr128, 2.0));
    r.f.store.SaveSetting(keys::BitRateOption, option);
    r.f.store.SaveSetting(keys::Kbps, text);
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("a.mp3"))});
    QVERIFY(r.f.convert());
    const QStringList shown = r.f.ui.messages();
    QCOMPARE(shown.size(), 1);
    if (refused) {
        QVERIFY2(shown[0].contains(QLatin1Char('"') + text + QLatin1Char('"')),
                 qPrintable(shown[0]));
        QVERIFY(filesIn(r.out()).isEmpty());
        QVERIFY(r.leftoverToolFolders().isEmpty());
        QVERIFY(!w.isConverting());
        QCOMPARE(w.mousePointer(), 0);
        return;
    }
    QCOMPARE(shown[0], QStringLiteral("Done.") + r.where());
    QString out;
    runTool(QStringLiteral("ffprobe"),
            {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=bit_rate", "-of",
             "csv=p=0", r.out(QStringLiteral("a.m4r"))},
            &out);
    const int rate = out.trimmed().toInt();
    QVERIFY2(option == QLatin1String("1") ? rate > 100000 : rate > 20000 && rate < 40000,
             qPrintable(out));
}

void TestConversionRun::busyDuringRun() {
    Run r;
    QTemporaryDir tools;
    qputenv("PELLORAN_FFMPEG", standInEncoder(tools.path(), 0.4).toLocal8Bit());
    QFile(r.in(QStringLiteral("a.mp3"))).open(QIODevice::WriteOnly);
    QFile(r.in(QStringLiteral("b.mp3"))).open(QIODevice::WriteOnly);
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("a.mp3")), r.in(QStringLiteral("b.mp3"))});
    QTRY_VERIFY(!w.isScanning());
    bool checked = false;
    whenEncoding(&w, tools.path(), [&] {
        QVERIFY(w.isConverting());
        QCOMPARE(w.mousePointer(), 11);
        // Selected only now: a selected entry's song is analysed (by the stand-in
        // too), which would mark "encoding" before the run.
        control<FileListView>(w, "Files to convert")->SelectEntry(1);
        QTest::mouseClick(control<QPushButton>(w, "Clear List"),
                          Qt::LeftButton);  // refused while busy
        QTest::keyClick(control<FileListView>(w, "Files to convert"),
                        Qt::Key_Delete);  // refused while busy
        QCOMPARE(control<FileListView>(w, "Files to convert")->EntryCount(), 2);
        QList<EntryState> states{
            control<FileListView>(w, "Files to convert")->EntryMarkAt(1).state,
            control<FileListView>(w, "Files to convert")->EntryMarkAt(2).state};
        QVERIFY(states.contains(EntryState::Converting));
        for (const EntryState state : states) {
            QVERIFY(state == EntryState::Converting || state == EntryState::Waiting);
        }
        checked = true;
    });
    QVERIFY(r.f.convert());
    QVERIFY(checked);
    QCOMPARE(r.f.ui.messages(), QStringList{QStringLiteral("Done.") + r.where()});
    QCOMPARE(filesIn(r.out()), (QStringList{"a.m4r", "b.m4r"}));
    QVERIFY(!w.isConverting());
}

void TestConversionRun::closingDuringRun() {
    // Closing stops the run at once: no encoder goes on, no partial file stays, and
    // no "Done." is shown.
    Run r;
    QTemporaryDir tools;
    qputenv("PELLORAN_FFMPEG", standInEncoder(tools.path(), 30).toLocal8Bit());
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        QFile(r.in(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    }
    MainWindow& w = r.f.open();
    w.show();
    w.addPaths({r.in(QStringLiteral("a.mp3")), r.in(QStringLiteral("b.mp3")),
                r.in(QStringLiteral("c.mp3"))});
    whenEncoding(&w, tools.path(), [&] { w.close(); });
    QElapsedTimer t;
    t.start();
    QVERIFY(r.f.convert(20000));
    QVERIFY(t.elapsed() < 10000);
    QVERIFY(!w.isVisible());
    QVERIFY(r.f.ui.messages().isEmpty());
    // The killed encoders are collected by the event loop, and their partial files go
    // with them.
    QTRY_VERIFY(filesIn(r.out()).isEmpty());
    QVERIFY(r.leftoverToolFolders().isEmpty());
    QTRY_VERIFY(!standInEncoderRunning(tools.path()));
}

void TestConversionRun::closingEndsTheProgram() {
    // As in the real program: the run starts from the main event loop, and closing the
    // last window makes the application quit at once.
    Run r;
    QTemporaryDir tools;
    qputenv("PELLORAN_FFMPEG", standInEncoder(tools.path(), 30).toLocal8Bit());
    for (const char* name : {"a.mp3", "b.mp3"}) {
        QFile(r.in(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    }
    MainWindow& w = r.f.open();
    w.show();
    w.addPaths({r.in(QStringLiteral("a.mp3")), r.in(QStringLiteral("b.mp3"))});
    // Start is pressed once the list is filled.
    QTimer starter;
    connect(&starter, &QTimer::timeout, &w, [&] {
        if (!w.isScanning()) {
            starter.stop();
            w.startConverting();
        }
    });
    starter.start(10);
    whenEncoding(&w, tools.path(), [&] { w.close(); });
    QElapsedTimer t;
    t.start();
    QApplication::exec();
    QVERIFY(t.elapsed() < 10000);
    QVERIFY(filesIn(r.out()).isEmpty());
    QVERIFY(r.f.ui.messages().isEmpty());
    QVERIFY(r.leftoverToolFolders().isEmpty());
    QVERIFY(!standInEncoderRunning(tools.path()));
}

void TestConversionRun::missingTool() {
    Run r;
    qputenv("PELLORAN_FFMPEG", "/nonexistent/ffmpeg");
    QFile(r.in(QStringLiteral("a.mp3"))).open(QIODevice::WriteOnly);
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("a.mp3"))});
    QVERIFY(r.f.convert());
    QCOMPARE(r.f.ui.shown.size(), 1);
    QVERIFY(r.f.ui.shown[0].text.contains(QStringLiteral("PELLORAN_FFMPEG")));
    QVERIFY(filesIn(r.out()).isEmpty());
    QCOMPARE(w.mousePointer(), 0);
    QVERIFY(!w.isConverting());
    QVERIFY(r.leftoverToolFolders().isEmpty());
}

void TestConversionRun::withoutExiftool() {
    // "Same bit rate" without ExifTool: every file gets the fallback, and the end box
    // says so in one line.
    Run r;
    qputenv("PELLORAN_EXIFTOOL", "/nonexistent/exiftool");
    QVERIFY(makeMp3(r.in(QStringLiteral("a.mp3")), Mp3Kind::Cbr128, 1.0));
    r.f.store.SaveSetting(keys::Kbps, QStringLiteral("64 kbps"));
    MainWindow& w = r.f.open();
    QVERIFY(
        control<QRadioButton>(w, "Use same bit rate as input file (most efficient)")->isChecked());
    w.addPaths({r.in(QStringLiteral("a.mp3"))});
    QVERIFY(r.f.convert());
    const QStringList shown = r.f.ui.messages();
    QCOMPARE(shown.size(), 1);
    const QStringList lines = shown[0].split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 7);  // the last two: the iPhone's way
    QCOMPARE(lines[0], QStringLiteral("Done."));
    QVERIFY2(lines[2].startsWith(QStringLiteral("Every file was converted at 64k")) &&
                 lines[2].contains(QStringLiteral("PELLORAN_EXIFTOOL")),
             qPrintable(lines[2]));
    const ProbeInfo p = ffprobe(r.out(QStringLiteral("a.m4r")));
    QVERIFY(p.ok && p.codec == QStringLiteral("aac") && p.channels == 1);
}

void TestConversionRun::warningsAndBrokenExiftool() {
    // A file cut short while it was encoded is converted with a warning; an ExifTool
    // that dies leaves every file at the fallback rate, said once.
    Run r;
    QTemporaryDir tools;
    qputenv("PELLORAN_EXIFTOOL",
            writeScript(tools.path(), QStringLiteral("exiftool"), QStringLiteral("exit 3"))
                .toLocal8Bit());
    QVERIFY(makeMp3(r.in(QStringLiteral("cut short.mp3")), Mp3Kind::Overstated, 1.0));
    QVERIFY(makeMp3(r.in(QStringLiteral("whole.mp3")), Mp3Kind::Mono, 1.0));
    r.f.store.SaveSetting(keys::Kbps, QStringLiteral("64 kbps"));
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("cut short.mp3")), r.in(QStringLiteral("whole.mp3"))});
    QVERIFY(r.f.convert());
    const QStringList shown = r.f.ui.messages();
    QCOMPARE(shown.size(), 1);
    const QStringList lines = shown[0].split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 10);  // the last two: the iPhone's way
    QCOMPARE(lines[0], QStringLiteral("Done."));
    QCOMPARE(lines[2], QStringLiteral("1 of 2 files were converted with a warning:"));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^cut short\\.mp3: the input holds 1\\.\\d s of the 30\\.0 s "
                                "its header gives$"))
                 .match(lines[3])
                 .hasMatch(),
             qPrintable(lines[3]));
    QCOMPARE(lines[5], QStringLiteral("2 files were given 64k, as their own bit rate could not "
                                      "be read: ExifTool ended unexpectedly (exit code 3)"));
    QCOMPARE(filesIn(r.out()), (QStringList{"cut short.m4r", "whole.m4r"}));
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(1).state,
             EntryState::ConvertedWithWarning);
    QVERIFY(control<FileListView>(w, "Files to convert")
                ->EntryMarkAt(1)
                .toolTip.endsWith(lines[3].mid(int(qstrlen("cut short.mp3: ")))));
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(2).state,
             EntryState::Converted);
}

void TestConversionRun::stopButton() {
    // During a run the button reads "Stop Converting"; pressing it stops the run,
    // keeps what was converted and says so.
    Run r;
    QTemporaryDir tools;
    qputenv("PELLORAN_FFMPEG", standInEncoder(tools.path(), 30).toLocal8Bit());
    QStringList inputs;
    for (const char* name : {"0s.mp3", "a.mp3", "b.mp3", "c.mp3"}) {
        QFile f(r.in(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name[0] == '0' ? "bigger than the others" : "");  // started first
        inputs << f.fileName();
    }
    MainWindow& w = r.f.open();
    w.addPaths(inputs);
    bool pressed = false;
    whenEncoding(&w, tools.path(), [&] {
        QTRY_VERIFY(QFile::exists(r.out(QStringLiteral("0s.m4r"))));
        QTRY_VERIFY(QFile::exists(tools.filePath(QStringLiteral("a.running"))));
        QCOMPARE(control<QPushButton>(w, "startButton")->text(), QStringLiteral("Stop Converting"));
        // A Stop in the first 300 ms of a run is the second click of a double-click.
        QTest::qWait(300);
        QTest::mouseClick(control<QPushButton>(w, "startButton"), Qt::LeftButton);
        pressed = true;
    });
    QElapsedTimer t;
    t.start();
    QVERIFY(r.f.convert(20000));
    QVERIFY(pressed);
    QVERIFY(t.elapsed() < 15000);
    QCOMPARE(r.f.ui.messages(),
             QStringList{QStringLiteral("Stopped.\n\n1 of 4 files were converted.") + r.where()});
    QCOMPARE(control<QPushButton>(w, "startButton")->text(), QStringLiteral("Start Converting"));
    // The stopped encoders' partial files go once the event loop has collected them.
    QTRY_COMPARE(filesIn(r.out()), QStringList{QStringLiteral("0s.m4r")});
    QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(1).state,
             EntryState::Converted);
    for (int i = 2; i <= 4; ++i) {
        QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(i).state,
                 EntryState::Waiting);
        QVERIFY(control<FileListView>(w, "Files to convert")
                    ->EntryMarkAt(i)
                    .toolTip.startsWith(QStringLiteral("Not converted: ")));
    }
    QVERIFY(r.leftoverToolFolders().isEmpty());
    QTRY_VERIFY(!standInEncoderRunning(tools.path()));
    QCOMPARE(w.mousePointer(), 0);
}

// Stop is offered as soon as Start is pressed, while the run is still prepared (its
// plan looks at every file): pressing it then ends the run before any file is touched.
void TestConversionRun::stopWhilePrepared() {
    Run r;
    QTemporaryDir tools;
    qputenv("PELLORAN_FFMPEG", standInEncoder(tools.path(), 30).toLocal8Bit());
    QStringList inputs;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        QFile(r.in(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
        inputs << r.in(QString::fromLatin1(name));
    }
    MainWindow& w = r.f.open();
    w.addPaths(inputs);
    QTRY_VERIFY(!w.isScanning());
    QTest::mouseClick(control<QPushButton>(w, "startButton"), Qt::LeftButton);
    QVERIFY(w.isConverting());
    QVERIFY(control<QPushButton>(w, "startButton")->isEnabled());
    QCOMPARE(control<QPushButton>(w, "startButton")->text(), QStringLiteral("Stop Converting"));
    w.stopConverting();  // what the button does once a double-click's time is over
    QVERIFY(!w.isConverting());
    QCOMPARE(control<QPushButton>(w, "startButton")->text(), QStringLiteral("Start Converting"));
    QCOMPARE(w.mousePointer(), 0);
    QCOMPARE(r.f.ui.messages(),
             QStringList{QStringLiteral("Stopped.\n\n0 of 3 files were converted.")});
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(i).state,
                 EntryState::Waiting);
        QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(i).toolTip,
                 QStringLiteral("Not converted: the run was stopped"));
    }
    QVERIFY(r.leftoverToolFolders().isEmpty());
    // Nothing of the prepared run follows.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(tools.filePath(QStringLiteral("encoding"))));
    QVERIFY(filesIn(r.out()).isEmpty());
    QCOMPARE(r.f.ui.shown.size(), 1);
    QVERIFY(!w.isConverting());
}

// A double-click on Start starts the run once and does not stop it.
void TestConversionRun::doubleClickOnStart() {
    Run r;
    QTemporaryDir tools;
    qputenv("PELLORAN_FFMPEG", standInEncoder(tools.path(), 0.3).toLocal8Bit());
    QFile(r.in(QStringLiteral("a.mp3"))).open(QIODevice::WriteOnly);
    QFile(r.in(QStringLiteral("b.mp3"))).open(QIODevice::WriteOnly);
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("a.mp3")), r.in(QStringLiteral("b.mp3"))});
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTRY_VERIFY(!w.isScanning());
    // The second click comes before the run has started (Start waits for the tools)
    // or just after it.
    QTest::mouseClick(control<QPushButton>(w, "startButton"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(w, "startButton"), Qt::LeftButton);
    QVERIFY(w.isConverting());
    QTRY_COMPARE(control<QPushButton>(w, "startButton")->text(), QStringLiteral("Stop Converting"));
    QTest::mouseClick(control<QPushButton>(w, "startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting(), 60000);
    QCOMPARE(r.f.ui.messages(), QStringList{QStringLiteral("Done.") + r.where()});
    QVERIFY(r.f.notifications.isEmpty());  // the window is in front: no notification
    QCOMPARE(filesIn(r.out()), (QStringList{"a.m4r", "b.m4r"}));
}

void TestConversionRun::listChangesDuringRun() {
    // What is converted is the list as it stood when the run started: reordering,
    // adding or clearing meanwhile changes nothing of it.
    Run r;
    QTemporaryDir tools;
    qputenv("PELLORAN_FFMPEG", standInEncoder(tools.path(), 0.3).toLocal8Bit());
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "late.mp3"}) {
        QFile(r.in(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    }
    MainWindow& w = r.f.open();
    w.addPaths({r.in(QStringLiteral("a.mp3")), r.in(QStringLiteral("b.mp3")),
                r.in(QStringLiteral("c.mp3"))});
    whenEncoding(&w, tools.path(), [&] {
        control<FileListView>(w, "Files to convert")
            ->SetEntryText(1, r.in(QStringLiteral("c.mp3")));
        control<FileListView>(w, "Files to convert")
            ->SetEntryText(3, r.in(QStringLiteral("a.mp3")));
        w.addPaths({r.in(QStringLiteral("late.mp3"))});
        QTRY_COMPARE(control<FileListView>(w, "Files to convert")->EntryCount(), 4);
        QTest::mouseClick(control<QPushButton>(w, "Clear List"),
                          Qt::LeftButton);  // refused while busy
        QCOMPARE(control<FileListView>(w, "Files to convert")->EntryCount(), 4);
        control<FileListView>(w, "Files to convert")->RemoveEntry(2);
    });
    QVERIFY(r.f.convert());
    QCOMPARE(r.f.ui.messages(), QStringList{QStringLiteral("Done.") + r.where()});
    QCOMPARE(filesIn(r.out()), (QStringList{"a.m4r", "b.m4r", "c.m4r"}));
    // The list changed during the run: its entries carry no marks of it.
    for (int i = 1; i <= control<FileListView>(w, "Files to convert")->EntryCount(); ++i) {
        QCOMPARE(control<FileListView>(w, "Files to convert")->EntryMarkAt(i).state,
                 EntryState::None);
    }
}

void TestConversionRun::cutToRingtoneLength() {
    Run r;
    QVERIFY(makeMp3(r.in(QStringLiteral("long.mp3")), Mp3Kind::Mono, 45.0));
    QVERIFY(makeMp3(r.in(QStringLiteral("short.mp3")), Mp3Kind::Mono, 3.0));
    MainWindow& w = r.f.open();
    QVERIFY(!control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)")
                 ->isChecked());  // a first start behaves as before
    w.addPaths({r.in(QStringLiteral("long.mp3")), r.in(QStringLiteral("short.mp3"))});
    // Uncut, the long result is named with the check box that makes it fit.
    QVERIFY(r.f.convert());
    QCOMPARE(r.f.ui.messages(),
             QStringList{QStringLiteral("Done.\n\n1 result is longer than 40 seconds: an iPhone "
                                        "takes ringtones of at most 40 seconds. \"Cut to 40 "
                                        "seconds\" makes it fit.") +
                         r.where()});
    r.f.ui.shown.clear();
    QTest::mouseClick(control<QCheckBox>(w, "Cut to 40 seconds (iPhone ringtone limit)"),
                      Qt::LeftButton);
    QCOMPARE(r.f.store.GetSetting(keys::CutTo40Seconds, QString()), QStringLiteral("True"));
    QVERIFY(r.f.convert());
    // The cut results took the places of the whole ones: the box says so.
    QCOMPARE(
        r.f.ui.messages(),
        QStringList{QStringLiteral("Done.\n\nreplaced: 2 earlier results\nlong.m4r\nshort.m4r") +
                    r.where()});
    QVERIFY(qAbs(ffprobe(r.out(QStringLiteral("long.m4r"))).duration - 40.0) < 0.2);
    QVERIFY(qAbs(ffprobe(r.out(QStringLiteral("short.m4r"))).duration - 3.0) < 0.2);
    r.f.close();
    MainWindow& again = r.f.open();
    QVERIFY(control<QCheckBox>(again, "Cut to 40 seconds (iPhone ringtone limit)")->isChecked());
}

QTEST_MAIN(TestConversionRun)
#include "tst_conversionrun.moc"
