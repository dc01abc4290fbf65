// SPDX-License-Identifier: GPL-3.0-or-later
// Evening out over several encodes: which gain is tried next, which try is kept,
// and what is said of it, from tables of meter readings.
#include "convert/run/loudnesscheck.h"

#include <QtTest>

#include <cmath>

using namespace pelloran;

namespace {

// "GAIN LUFS PEAK" per try, "-" for a reading of none.
QList<LoudnessTry> tries(const QStringList& rows) {
    QList<LoudnessTry> out;
    for (const QString& row : rows) {
        const QStringList f = row.split(QLatin1Char(' '));
        LoudnessTry t;
        t.section.length = 30;
        t.section.gainDb = f[0].toDouble();
        if (f[1] != QLatin1String("-")) {
            t.lufs = f[1].toDouble();
        }
        if (f[2] != QLatin1String("-")) {
            t.truePeakDbtp = f[2].toDouble();
        }
        out << t;
    }
    return out;
}

}  // namespace

class TestLoudnessCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verdict_data();
    void verdict();
    void decibelText_data();
    void decibelText();
};

void TestLoudnessCheck::verdict_data() {
    QTest::addColumn<QStringList>("readings");  // the tries so far, the latest last
    QTest::addColumn<double>("below");     // EncodeAgain: the next gain is under this; NaN: Keep
    QTest::addColumn<int>("keep");         // Keep: the try kept
    QTest::addColumn<QString>("warning");  // Keep: what is said of it
    QTest::addColumn<bool>("peaksOnly");   // a section not evened out
    QTest::addColumn<bool>("settled");     // its gain settled on its samples before encoding

    const double keep = std::nan("");
    QTest::newRow("on target, under the ceiling")
        << QStringList{"-6 -14.2 -2.0"} << keep << 0 << QString() << false << false;
    QTest::newRow("peaks over: lower")
        << QStringList{"-5.68 -13.9 -0.5"} << -5.68 << -1 << QString() << false << false;
    // The sequence a song once took (-5.68, -6.53, -6.07, ...): after a gain whose
    // peaks passed the ceiling, nothing at or above it is tried again, and a good
    // try is not thrown away.
    QTest::newRow("quiet after lowering: raised, but under the gain that went over")
        << QStringList{"-5.68 -13.9 -0.5", "-6.53 -15.1 -1.8"} << -5.68 << -1 << QString() << false
        << false;
    QTest::newRow("the best compliant try kept when the tries run out")
        << QStringList{"-5.68 -13.9 -0.5", "-6.53 -15.1 -1.8", "-5.9 -14.6 -1.1", "-6.2 -14.8 -1.3",
                       "-6.0 -14.7 -1.21"}
        << keep << 4 << "evened out to -14.7 LUFS: the peaks allow no more" << false << false;
    QTest::newRow("none holds the ceiling: the lowest peak kept, its figure said")
        << QStringList{"-5 -14 -0.5", "-6 -15 -0.7", "-7 -16 -0.9", "-8 -17 -1.0", "-9 -18 -0.96"}
        << keep << 3
        << "its true peak is -1.0 dBTP: the encoder's peaks could not be brought under -1.2 dBTP"
        << false << false;
    QTest::newRow("kept short of the target, in the meter's figure")
        << QStringList{"3 -15.04 -1.25"} << keep << 0
        << "evened out to -15.0 LUFS: the peaks allow no more" << false << false;
    QTest::newRow("the gain named is the gain applied")
        << QStringList{"37 -14.1 -3"} << keep << 0 << "raised by 37 dB: hiss may be heard" << false
        << false;
    QTest::newRow("silence") << QStringList{"0 - -"} << keep << 0 << QString() << false << false;
    QTest::newRow("too short to measure, peaks over: lowered")
        << QStringList{"0 - -0.3"} << 0.0 << -1 << QString() << false << false;
    // Not evened out: only the peaks are held, by turning down as far as they need.
    QTest::newRow("peaks only: a loud master's fold-down over full scale")
        << QStringList{"0 -5 0.8"} << 0.0 << -1 << QString() << true << false;
    QTest::newRow("peaks only: under the ceiling as it is")
        << QStringList{"0 -9 -3"} << keep << 0 << QString() << true << false;
    QTest::newRow("peaks only: turned down, and said")
        << QStringList{"0 -5 0.8", "-2.1 -7.1 -1.3"} << keep << 1
        << "turned down by 2.1 dB to keep its true peak under -1 dBTP" << true << false;
    // A gain settled on the section's own samples is what Play plays: the encodes
    // only take back the encoder's own overshoot.
    QTest::newRow("settled, quiet: kept, not raised")
        << QStringList{"-6.53 -15.1 -1.8"} << keep << 0
        << "evened out to -15.1 LUFS: the peaks allow no more" << false << true;
    QTest::newRow("settled, the encoder's overshoot: lowered")
        << QStringList{"-6 -14 -0.9"} << -6.0 << -1 << QString() << false << true;
}

void TestLoudnessCheck::verdict() {
    QFETCH(QStringList, readings);
    QFETCH(double, below);
    QFETCH(int, keep);
    QFETCH(QString, warning);
    QFETCH(bool, peaksOnly);
    QFETCH(bool, settled);
    const LoudnessCheck check =
        checkLoudness(tries(readings), peaksOnly ? kPeaksOnly : LoudnessTarget{-14.0, -1.0},
                      settled ? GainSteps::DownOnly : GainSteps::UpAndDown);
    if (!std::isnan(below)) {
        QCOMPARE(check.verdict, LoudnessCheck::Verdict::EncodeAgain);
        QVERIFY2(check.section.gainDb < below, qPrintable(QString::number(check.section.gainDb)));
        for (const LoudnessTry& t : tries(readings)) {
            QVERIFY(std::abs(t.section.gainDb - check.section.gainDb) >= 0.1);
        }
        return;
    }
    QCOMPARE(check.verdict, LoudnessCheck::Verdict::Keep);
    QCOMPARE(check.keep, keep);
    QCOMPARE(check.warning, warning);
}

void TestLoudnessCheck::decibelText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("bound");
    QTest::addColumn<QString>("text");
    QTest::newRow("clearly over") << -0.5 << -1.0 << "-0.5";
    QTest::newRow("just over: not \"-1.0 over -1.0\"") << -0.96 << -1.0 << "-0.96";
    QTest::newRow("just under") << -1.04 << -1.0 << "-1.04";
    QTest::newRow("clearly under") << -1.3 << -1.0 << "-1.3";
}

void TestLoudnessCheck::decibelText() {
    QFETCH(double, value);
    QFETCH(double, bound);
    QFETCH(QString, text);
    QCOMPARE(pelloran::decibelText(value, bound), text);
}

QTEST_GUILESS_MAIN(TestLoudnessCheck)
#include "tst_loudnesscheck.moc"
