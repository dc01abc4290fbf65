// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/tools/bitrate.h"

#include <QtTest>

using namespace pelloran;

// Tests how bit-rate texts are read. bitRateChoices gives the fixed list. constantBitRate turns a
// typed or listed rate into the encoder's "Nk" form or into none, and getBitRate must agree with
// it wherever a rate is accepted. bitRateFromProbeValue turns an ExifTool answer into a rate, or
// into the given fallback with a warning. Each check is data-driven, and an empty expected text
// stands for no rate or no warning.
class TestBitRate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choices();
    void constantBitRate_data();
    void constantBitRate();
    void probedRate_data();
    void probedRate();
};

// The list runs from the highest rate down: 18 entries, with 320 kbps first, 128 kbps seventh and
// 8 kbps last.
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
    // Leading zeros are dropped, so "096 kbps" becomes "96k".
    QTest::newRow("leading zero") << "096 kbps"
                                  << "96k";
    // A value between 8 and 320 is accepted only when the list offers it; 0, 100 and 321 all give
    // none.
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("a rate the list does not offer") << "100 kbps"
                                                    << "";
    QTest::newRow("above 320") << "321 kbps"
                               << "";
    QTest::newRow("far above") << "128000"
                               << "";
    QTest::newRow("not a number") << "abc"
                                  << "";
    // Texts starting with a dash, such as an option name or a negative number, give no rate.
    QTest::newRow("encoder option") << "-filter_complex"
                                    << "";
    QTest::newRow("negative") << "-128"
                              << "";
    // Only one whole number in kbit/s counts; a fraction, another unit or a second number give
    // none.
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
    // value_or maps "no rate" to the empty text the expected column uses for it.
    QCOMPARE(rate.value_or(QString()), expected);
    // getBitRate is checked only on accepted texts, where it must give the same encoder form.
    if (rate) {
        QCOMPARE(pelloran::getBitRate(text), expected);
    }
}

// ExifTool's answer for one file. A rate outside the offered ones is a damaged
// header's: the file takes the fallback, with a warning that says so.
void TestBitRate::probedRate_data() {
    // Unlike typed rates, probed ones may be fractional and need not be in the list. Any value
    // from 8 to 320 kbps inclusive is kept, fraction and all.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("read");  // the rate named by the warning; empty: none
    // A trailing newline in the answer is ignored.
    QTest::newRow("constant") << "192 kbps\n"
                              << "192k"
                              << "";
    QTest::newRow("variable") << "131.123 kbps"
                              << "131.123k"
                              << "";
    QTest::newRow("lowest offered") << "8 kbps"
                                    << "8k"
                                    << "";
    QTest::newRow("highest offered") << "320 kbps"
                                     << "320k"
                                     << "";
    // Values just outside the range on either side fall back, and the warning quotes the number as
    // read, fraction and all.
    QTest::newRow("above the highest") << "320.5 kbps"
                                       << "fallback"
                                       << "320.5";
    QTest::newRow("damaged header, high") << "999 kbps"
                                          << "fallback"
                                          << "999";
    QTest::newRow("damaged header, low") << "1.21 kbps"
                                         << "fallback"
                                         << "1.21";
    QTest::newRow("just below the lowest") << "7.99 kbps"
                                           << "fallback"
                                           << "7.99";
    QTest::newRow("tiny") << "0.001 kbps"
                          << "fallback"
                          << "0.001";
    // Without a positive number to quote, the file falls back with no warning. This covers an
    // empty answer, no number, zero, and an option-like answer.
    QTest::newRow("no rate") << ""
                             << "fallback"
                             << "";
    QTest::newRow("no number") << "Audiok"
                               << "fallback"
                               << "";
    QTest::newRow("zero") << "0 kbps"
                          << "fallback"
                          << "";
    QTest::newRow("option-like") << "-filter_complex"
                                 << "fallback"
                                 << "";
}

void TestBitRate::probedRate() {
    QFETCH(QString, answer);
    QFETCH(QString, rate);
    QFETCH(QString, read);
    // "fallback" is a marker text, so the expected rate shows whether the given fallback came
    // through unchanged.
    const ProbedRate probed = bitRateFromProbeValue(answer, QStringLiteral("fallback"));
    QCOMPARE(probed.rate, rate);
    // The warning's whole wording is checked, with the read number filled in.
    QCOMPARE(probed.warning,
             read.isEmpty() ? QString()
                            : QStringLiteral("its bit rate reads %1 kbps, outside 8 to 320 kbps, "
                                             "so it was converted at fallback")
                                  .arg(read));
}

QTEST_GUILESS_MAIN(TestBitRate)
#include "tst_bitrate.moc"
