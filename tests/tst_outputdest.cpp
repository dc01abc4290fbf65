#include "convert/outputdest.h"
#include "core/failure.h"
#include "core/settings.h"

#include <QtTest>

using namespace pelloran;

class TestOutputDest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outputPath_data();
    void outputPath();
    void folderBox_data();
    void folderBox();
    void booleans_data();
    void booleans();
    void integers_data();
    void integers();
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

void TestOutputDest::booleans_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");  // -1: failure
    QTest::newRow("True") << "True" << 1;
    QTest::newRow("False") << "False" << 0;
    QTest::newRow("lower case") << "true" << 1;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("-1") << "-1" << 1;
    QTest::newRow("word") << "Yes" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestOutputDest::booleans() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    if (expected < 0) {
        QVERIFY_THROWS_EXCEPTION(Failure, booleanValue(text));
    } else {
        QCOMPARE(booleanValue(text), expected == 1);
    }
}

void TestOutputDest::integers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("fails");
    QTest::newRow("1") << "1" << 1 << false;
    QTest::newRow("spaces") << " 2 " << 2 << false;
    QTest::newRow("half to even") << "2.5" << 2 << false;
    QTest::newRow("1.5") << "1.5" << 2 << false;
    QTest::newRow("negative") << "-1" << -1 << false;
    QTest::newRow("not a number") << "abc" << 0 << true;
    QTest::newRow("too big") << "40000" << 0 << true;
}

void TestOutputDest::integers() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(bool, fails);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(Failure, integer16Value(text));
    } else {
        QCOMPARE(integer16Value(text), expected);
    }
}

QTEST_GUILESS_MAIN(TestOutputDest)
#include "tst_outputdest.moc"
