// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/bitrate.h"

#include <QtTest>

using namespace pelloran;

class TestBitRate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choices();
    void constantBitRate_data();
    void constantBitRate();
};

void TestBitRate::choices() {
    const QStringList& rates = bitRateChoices();
    QCOMPARE(rates.size(), 18);
    QCOMPARE(rates.first(), QStringLiteral("320 kbps"));
    QCOMPARE(rates[6], QStringLiteral("128 kbps"));
    QCOMPARE(rates.last(), QStringLiteral("8 kbps"));
}

// A rate text as the list shows it or the user types it; a bare number is kbit/s.
// Texts that are no rate give none: the run refuses them.
void TestBitRate::constantBitRate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: no rate
    QTest::newRow("list entry") << "128 kbps"
                                << "128k";
    QTest::newRow("upper case and spaces") << " 64 KBPS "
                                           << "64k";
    QTest::newRow("bare number") << "128"
                                 << "128k";
    QTest::newRow("no space before unit") << "128kbps"
                                          << "128k";
    QTest::newRow("encoder form") << "96k"
                                  << "96k";
    QTest::newRow("lowest entry") << "8 kbps"
                                  << "8k";
    QTest::newRow("highest") << "320"
                             << "320k";
    QTest::newRow("leading zero") << "096 kbps"
                                  << "96k";
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("above 320") << "321 kbps"
                               << "";
    QTest::newRow("far above") << "128000"
                               << "";
    QTest::newRow("not a number") << "abc"
                                  << "";
    QTest::newRow("encoder option") << "-filter_complex"
                                    << "";
    QTest::newRow("negative") << "-128"
                              << "";
    QTest::newRow("fraction") << "128.5 kbps"
                              << "";
    QTest::newRow("other unit") << "128 mbps"
                                << "";
    QTest::newRow("two numbers") << "128 64"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestBitRate::constantBitRate() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QString> rate = pelloran::constantBitRate(text);
    QCOMPARE(rate.value_or(QString()), expected);
    if (rate) {
        QCOMPARE(pelloran::getBitRate(text), expected);
    }
}

QTEST_GUILESS_MAIN(TestBitRate)
#include "tst_bitrate.moc"
