// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errorreport.h"
#include "core/failure.h"
#include "core/modalui.h"
#include "scriptedui.h"

#include <QtTest>

using namespace pelloran;
using pelloran::testing::ScriptedUi;

// Tests the error report's text, the Procedure wrapper that reports a failing statement and
// carries on, and the application title.
class TestErrorReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportText_data();
    void reportText();
    void resumesAfterFailingStatement();
    void failingConditionCountsAsMet();
    void twoFailuresTwoReports();
    void applicationTitle_data();
    void applicationTitle();
};

void TestErrorReport::reportText_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("second");
    // The path chosen sets the procedure named on the report's second line, and the line number
    // follows "at line".
    QTest::newRow("run") << procs::startConverting << 124
                         << "in Pelloran2021/08/31.Form1.PushButton2_Click at line 124";
    QTest::newRow("list") << procs::clearList << 100
                          << "in Pelloran2021/08/31.Form1.PushButton4_Click at line 100";
}

void TestErrorReport::reportText() {
    QFETCH(QString, path);
    QFETCH(int, line);
    QFETCH(QString, second);
    // Four lines exactly: the message, where it happened, a blank line, then the request to send a
    // screenshot to the support address.
    const QStringList lines = errorReportText(QStringLiteral("Overflow"), path, line).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("Overflow"));
    QCOMPARE(lines[1], second);
    QCOMPARE(lines[2], QString());
    QCOMPARE(lines[3],
             QStringLiteral("Please email screenshot of this message to ") + supportEmail());
}

void TestErrorReport::resumesAfterFailingStatement() {
    // ui.shown collects each message box a Procedure shows, so the test reads reports without a
    // screen.
    ScriptedUi ui;
    QStringList ran;
    Procedure proc(procs::browseOutputFolder);
    // Each call runs one statement tagged with its line; the Failure at 104 is reported once and
    // 106 still runs, as `ran` shows.
    proc(102, [&] { ran << "102"; });
    proc(104, [&] {
        ran << "104";
        throw Failure(QStringLiteral("Permission denied"));
    });
    proc(106, [&] { ran << "106"; });
    QCOMPARE(ran, (QStringList{"102", "104", "106"}));
    QCOMPARE(ui.shown.size(), 1);
    QCOMPARE(ui.shown[0].caption, QStringLiteral("Application Error"));
    QCOMPARE(ui.shown[0].icon, MessageIcon::Warning);
    QVERIFY(ui.shown[0].text.startsWith(
        "Permission denied\nin Pelloran2021/08/31.Form1.PushButton7_Click at line 104\n\n"));
}

void TestErrorReport::failingConditionCountsAsMet() {
    ScriptedUi ui;
    Procedure proc(procs::loadWindow);
    // A condition that throws, even a std::runtime_error rather than a Failure, counts as met and
    // is reported; a plain false is returned as it is and reports nothing.
    const bool met = proc.test(126, []() -> bool { throw std::runtime_error("Type mismatch"); });
    QVERIFY(met);
    QVERIFY(!proc.test(128, [] { return false; }));
    QCOMPARE(ui.messages().size(), 1);
    QVERIFY(ui.messages()[0].startsWith("Type mismatch\n"));
}

void TestErrorReport::twoFailuresTwoReports() {
    ScriptedUi ui;
    Procedure proc(procs::loadWindow);
    proc(110, [] { throw Failure(QStringLiteral("first")); });
    proc(112, [] {});
    proc(114, [] { throw Failure(QStringLiteral("second")); });
    // Each failing statement gives its own report, in order, naming its own line: two failures
    // here, two messages.
    QCOMPARE(proc.reports(), 2);
    QVERIFY(ui.messages()[0].contains("at line 110"));
    QVERIFY(ui.messages()[1].contains("at line 114"));
}

void TestErrorReport::applicationTitle_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("title");
    QTest::newRow("no space") << "Pelloran"
                              << "Pelloran";
    // From the rows alone: one word is kept whole, three words lose the last, and nine words keep
    // the first seven.
    QTest::newRow("three words") << "Best Ringtone Maker"
                                 << "Best Ringtone";
    QTest::newRow("long") << "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota"
                          << "Alpha Beta Gamma Delta Epsilon Zeta Eta";
}

void TestErrorReport::applicationTitle() {
    QFETCH(QString, product);
    QFETCH(QString, title);
    QCOMPARE(makeApplicationTitle(product), title);
}

// Runs each slot under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
