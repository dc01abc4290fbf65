// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/results/outputdest.h"

#include <QtTest>

using namespace pelloran;

class TestOutputDest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outputPath_data();
    void outputPath();
    void folderBox_data();
    void folderBox();
};

void TestOutputDest::outputPath_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    const int folder = int(SaveChoice::Folder);
    const int beside = int(SaveChoice::BesideInput);
    QTest::newRow("beside") << "/music/song.mp3" << beside << "/ignored"
                            << "/music/song.m4r";
    QTest::newRow("folder without slash") << "/music/song.mp3" << folder << "/out"
                                          << "/out/song.m4r";
    QTest::newRow("folder with slash") << "/music/song.mp3" << folder << "/out/"
                                       << "/out/song.m4r";
    QTest::newRow("network style folder") << "/music/song.mp3" << folder << "//server/share/out"
                                          << "//server/share/out/song.m4r";
    QTest::newRow("two dots") << "/music/a.b.mp3" << beside << ""
                              << "/music/a.b.m4r";
    QTest::newRow("no dot") << "/music/track" << beside << ""
                            << "/music/track.m4r";
    QTest::newRow("dot first") << "/music/.mp3" << beside << ""
                               << "/music/.mp3.m4r";
    QTest::newRow("upper case extension") << "/music/SONG.MP3" << beside << ""
                                          << "/music/SONG.m4r";
    QTest::newRow("trailing spaces kept") << "/m/a.mp3" << folder << "/out  "
                                          << "/out  /a.m4r";
    QTest::newRow("neither") << "/music/song.mp3" << int(SaveChoice::Neither) << "/out"
                             << "";
}

void TestOutputDest::outputPath() {
    QFETCH(QString, input);
    QFETCH(int, choice);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(outputPathFor(input, SaveChoice(choice), folder), expected);
}

void TestOutputDest::folderBox_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "/data/out"
                            << "/data/out/";
    QTest::newRow("root") << "/"
                          << "/";
}

void TestOutputDest::folderBox() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(folderBoxText(chosen), expected);
}

QTEST_GUILESS_MAIN(TestOutputDest)
#include "tst_outputdest.moc"
