// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/progress.h"

#include <QtTest>

using namespace pelloran;

class TestProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundHalfEven_data();
    void roundHalfEven();
    void creep_data();
    void creep();
    void captions();
};

void TestProgress::roundHalfEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("3.5") << 3.5 << 4;
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("1.5") << 1.5 << 2;
    QTest::newRow("3.33") << 10.0 / 3 << 3;
    QTest::newRow("-2.5") << -2.5 << -2;
}

void TestProgress::roundHalfEven() {
    QFETCH(double, value);
    QFETCH(int, expected);
    QCOMPARE(pelloran::roundHalfEven(value), expected);
}

void TestProgress::creep_data() {
    QTest::addColumn<int>("cycle");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("expected");  // -1: value untouched
    // Four entries, entry 1 running: 25 at 50, 27 at 200, 29 at 350 ... at most 48.
    QTest::newRow("before 50") << 49 << 25 << 4 << -1;
    QTest::newRow("cycle 50") << 50 << 25 << 4 << 25;
    QTest::newRow("cycle 51") << 51 << 25 << 4 << -1;
    QTest::newRow("cycle 200") << 200 << 25 << 4 << 27;
    QTest::newRow("cycle 350") << 350 << 25 << 4 << 29;
    QTest::newRow("ceiling") << 50 + 150 * 11 << 25 << 4 << 47;
    QTest::newRow("capped") << 50 + 150 * 12 << 25 << 4 << 48;
    QTest::newRow("far past") << 50 + 150 * 40 << 25 << 4 << 48;
    // One entry: step 10, ceiling 100 + 100 - 10 = 190, value 100 -> 110 ...
    QTest::newRow("one entry") << 200 << 100 << 1 << 110;
    // 300 entries: step rounds to 0, the bar stays where it was.
    QTest::newRow("many entries") << 350 << 1 << 300 << 1;
    QTest::newRow("total zero") << 50 << 25 << 0 << -1;
}

void TestProgress::creep() {
    QFETCH(int, cycle);
    QFETCH(int, current);
    QFETCH(int, total);
    QFETCH(int, expected);
    const ProgressTick tick = progressForCycle(cycle, QStringLiteral("x"), current, total);
    QCOMPARE(tick.value.has_value(), expected >= 0);
    if (expected >= 0) {
        QCOMPARE(*tick.value, expected);
    }
}

void TestProgress::captions() {
    QVERIFY(!progressForCycle(49, QStringLiteral("Processing: a.mp3"), 25, 4).caption);
    QCOMPARE(*progressForCycle(50, QStringLiteral("Processing: song.mp3"), 25, 4).caption,
             QStringLiteral("Processing: song.mp3, Please wait.. 0"));
    QCOMPARE(*progressForCycle(173, QString(), 25, 4).caption, QStringLiteral("Please wait.. 123"));
    QCOMPARE(*progressForCycle(50, QString(), 25, 0).caption, QStringLiteral("Please wait.. 0"));
    QCOMPARE(captionAfterWait(QString()), QStringLiteral("Progress Bar"));
    QCOMPARE(captionAfterWait(QStringLiteral("Processing: a.mp3")),
             QStringLiteral("Processing: a.mp3"));
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
