// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/run/section.h"
#include "gui/progress.h"

#include <QtTest>

using namespace pelloran;

// Lets BatchItem values travel through QVariant, so QTest can hold them in the QList<BatchItem>
// data column of share_data().
Q_DECLARE_METATYPE(pelloran::BatchItem)

namespace {

// Builds an item in any state: doneSeconds is what has been converted so far, expected is its
// known length (absent means not known yet), and section limits the part that counts.
BatchItem item(ItemState state, double doneSeconds = 0, std::optional<double> expected = {},
               std::optional<Section> section = {}) {
    BatchItem i;
    i.state = state;
    i.doneSeconds = doneSeconds;
    i.expectedSeconds = expected;
    i.section = section;
    return i;
}

// A waiting item whose section the run's analysis places.
BatchItem planned(const SectionRequest& request) {
    // Only the request is set, so the item keeps its default state and has no length or section of
    // its own.
    BatchItem i;
    i.request = request;
    return i;
}

}  // namespace

class TestProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void share_data();
    void share();
    void barValue_data();
    void barValue();
    void timeLeft_data();
    void timeLeft();
};

// Each row pairs items with their file sizes in bytes and the fraction of the whole run that
// runShare() should report as done.
void TestProgress::share_data() {
    QTest::addColumn<QList<BatchItem>>("items");
    QTest::addColumn<QList<qint64>>("bytes");
    QTest::addColumn<double>("share");
    const auto W = ItemState::Waiting;
    const auto R = ItemState::Running;
    const auto C = ItemState::Converted;
    QTest::newRow("nothing started")
        << QList<BatchItem>{item(W), item(W)} << QList<qint64>{100, 300} << 0.0;
    // No length known yet: the sizes weigh.
    QTest::newRow("by size") << QList<BatchItem>{item(C), item(W)} << QList<qint64>{100, 300}
                             << 0.25;
    // Seconds reported against a weight in bytes mean nothing.
    QTest::newRow("running, length unknown")
        << QList<BatchItem>{item(R, 5), item(W)} << QList<qint64>{100, 100} << 0.0;
    // 50 of 100 s plus 100 of 100 s gives 150 of 200 s, which is 0.75, whatever the byte sizes.
    QTest::newRow("lengths known")
        << QList<BatchItem>{item(R, 50, 100), item(C, 100, 100)} << QList<qint64>{1, 1} << 0.75;
    // 10 s in 1000 bytes: the waiting 3000 bytes are about 30 s.
    QTest::newRow("unknown at the known pace")
        << QList<BatchItem>{item(R, 5, 10), item(W)} << QList<qint64>{1000, 3000} << 0.125;
    // Cut to 40 s, a 200 s song weighs 40 s; so does its twin not started yet, and
    // one whose best part is still to be found.
    const Section cut = cutSection(40);
    // 20 of 40 s done, with the twin's 40 s still ahead: 20 / 80 = 0.25.
    QTest::newRow("cut") << QList<BatchItem>{item(R, 20, 200, cut), item(W, 0, {}, cut)}
                         << QList<qint64>{500, 500} << 0.25;
    QTest::newRow("best part to be found")
        << QList<BatchItem>{item(R, 20, 200, cut), planned(kindSection(SoundKind::Ringtone))}
        << QList<qint64>{500, 500} << 0.25;
    // Only the section counts, not the 100 s song, so 10 s done gives half.
    QTest::newRow("section") << QList<BatchItem>{item(R, 10, 100, Section{10, 20})}
                             << QList<qint64>{1} << 0.5;
    // A section starting past a 5 s song weighs nothing, which leaves the second item's 1 of 2 s:
    // 0.5.
    QTest::newRow("section past the end")
        << QList<BatchItem>{item(R, 0, 5, Section{10, 20}), item(R, 1, 2)} << QList<qint64>{1, 1}
        << 0.5;
    // A failed item is finished: its estimated length counts as done.
    QTest::newRow("failed") << QList<BatchItem>{item(ItemState::Failed), item(R, 0, 10)}
                            << QList<qint64>{100, 100} << 0.5;
    // Stopped counts as finished, so 10 s are done; the waiting item of equal size is estimated at
    // 10 s too: 10 / 20.
    QTest::newRow("stopped") << QList<BatchItem>{item(ItemState::Stopped, 3, 10), item(W)}
                             << QList<qint64>{100, 100} << 0.5;
    // An encoder that reads more than the header gave finishes its item, no more.
    QTest::newRow("past the header")
        << QList<BatchItem>{item(R, 15, 10), item(W)} << QList<qint64>{100, 100} << 0.5;
    // With no bytes to weigh by, each item weighs the same: one of two finished is half.
    QTest::newRow("empty files") << QList<BatchItem>{item(C), item(W)} << QList<qint64>{0, 0}
                                 << 0.5;
    QTest::newRow("sizes missing") << QList<BatchItem>{item(C), item(W)} << QList<qint64>{} << 0.5;
    // No items gives 0 rather than a division by zero.
    QTest::newRow("no items") << QList<BatchItem>{} << QList<qint64>{} << 0.0;
}

void TestProgress::share() {
    QFETCH(QList<BatchItem>, items);
    QFETCH(QList<qint64>, bytes);
    QFETCH(double, share);
    // Compared within 1e-9 because the shares come from divisions; the failure message prints the
    // value actually returned.
    const double got = runShare(items, bytes);
    QVERIFY2(qAbs(got - share) < 1e-9, qPrintable(QString::number(got)));
}

void TestProgress::barValue_data() {
    QTest::addColumn<double>("share");
    QTest::addColumn<bool>("allFinished");
    QTest::addColumn<int>("value");
    // The bar floors rather than rounds, so 25.6 % shows 25.
    QTest::newRow("floor") << 0.256 << false << 25;
    QTest::newRow("almost") << 0.999 << false << 99;
    // The last file's result is still being checked: not 100 yet.
    QTest::newRow("all audio, not finished") << 1.0 << false << 99;
    QTest::newRow("finished") << 1.0 << true << 100;
    // Once everything has finished the bar shows 100, even when nothing could be weighed.
    QTest::newRow("finished, nothing weighed") << 0.0 << true << 100;
    QTest::newRow("nothing") << 0.0 << false << 0;
}

void TestProgress::barValue() {
    QFETCH(double, share);
    QFETCH(bool, allFinished);
    QFETCH(int, value);
    QCOMPARE(pelloran::barValue(share, allFinished), value);
}

void TestProgress::timeLeft_data() {
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<double>("share");
    QTest::addColumn<QString>("text");
    // Before 3 s have passed, or at a share of 0 or 1, no estimate is shown.
    QTest::newRow("first seconds") << 2.9 << 0.5 << "";
    QTest::newRow("nothing done") << 10.0 << 0.0 << "";
    QTest::newRow("all done") << 10.0 << 1.0 << "";
    // The time left is elapsed × (1 − share) / share: 10 × 0.5 / 0.5 = 10 s.
    QTest::newRow("seconds") << 10.0 << 0.5 << " (about 10 s left)";
    // 3 × 0.1 / 0.9 ≈ 0.33 s is rounded up to the next multiple of 5.
    QTest::newRow("rounded up to 5") << 3.0 << 0.9 << " (about 5 s left)";
    // 31 s left is rounded up to 35; at 58 s the next step up, 60 s, is shown as a minute.
    QTest::newRow("31 s") << 31.0 << 0.5 << " (about 35 s left)";
    QTest::newRow("58 s is a minute") << 58.0 << 0.5 << " (about 1 min left)";
    // 60 × 0.75 / 0.25 = 180 s, which is 3 min; 100 × 0.6 / 0.4 = 150 s, which rounds up to 3 min.
    QTest::newRow("minutes") << 60.0 << 0.25 << " (about 3 min left)";
    QTest::newRow("2.5 min") << 100.0 << 0.4 << " (about 3 min left)";
    // 600 × 0.9 / 0.1 = 5400 s is shown as 90 min, not in hours.
    QTest::newRow("hours in minutes") << 600.0 << 0.1 << " (about 90 min left)";
}

void TestProgress::timeLeft() {
    QFETCH(double, elapsed);
    QFETCH(double, share);
    QFETCH(QString, text);
    QCOMPARE(timeLeftText(elapsed, share), text);
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
