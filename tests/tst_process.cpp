#include "convert/process.h"
#include "core/eventpump.h"
#include "core/failure.h"
#include "faketools.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pelloran;
using pelloran::testing::writeScript;

namespace {

class FakeBar : public ProgressSink {
public:
    QString caption() const override { return caption_; }
    void setCaption(const QString& c) override {
        caption_ = c;
        captions << c;
    }
    int value() const override { return value_; }
    void setValue(int v) override {
        value_ = v;
        values << v;
    }
    QString caption_ = QStringLiteral("Progress Bar");
    int value_ = 0;
    QStringList captions;
    QList<int> values;
};

class CountingPump : public EventPump {
public:
    void processEvents() override {
        ++calls;
        QCoreApplication::processEvents();
    }
    int calls = 0;
};

}  // namespace

class TestProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exitCodes_data();
    void exitCodes();
    void startFailureTouchesNothing();
    void waitAnimatesBar();
    void quickChildLeavesOnlyFinalCaption();
    void noStandardInput();
    void captureLargeOutput();
    void captureStreams_data();
    void captureStreams();
    void captureMissingProgram();
    void captureNeitherStreamFails();
    void argumentsAreNotParsedByAShell();

private:
    QTemporaryDir dir_;
};

void TestProcess::exitCodes_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("crashed");
    QTest::newRow("success") << "exit 0" << 0 << false;
    QTest::newRow("failure 1") << "exit 1" << 1 << false;
    QTest::newRow("failure 69") << "echo 'bad input' >&2; exit 69" << 69 << false;
    QTest::newRow("killed") << "kill -9 $$" << 128 + 9 << true;
    QTest::newRow("terminated") << "kill -15 $$" << 128 + 15 << true;
}

void TestProcess::exitCodes() {
    QFETCH(QString, body);
    QFETCH(int, code);
    QFETCH(bool, crashed);
    const QString tool = writeScript(dir_.path(), QStringLiteral("tool"), body);
    const RunResult r = RunAndWait(tool, {}, nullptr, QString(), 0, 1);
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, code);
    QCOMPARE(r.crashed, crashed);
    QCOMPARE(r.succeeded(), code == 0);
}

void TestProcess::startFailureTouchesNothing() {
    FakeBar bar;
    const RunResult r =
        RunAndWait(dir_.filePath(QStringLiteral("missing")), {}, &bar, QStringLiteral("c"), 25, 4);
    QVERIFY(!r.started);
    QVERIFY(!r.succeeded());
    QCOMPARE(r.exitCode, kStartFailureCode);
    QVERIFY(r.exitCode < 0);
    QVERIFY(bar.captions.isEmpty());
    QVERIFY(bar.values.isEmpty());
}

void TestProcess::waitAnimatesBar() {
    // With a 1 ms tick, a child of 0.6 s lives through well over 200 cycles.
    const QString tool = writeScript(dir_.path(), QStringLiteral("slow"), "sleep 0.6");
    FakeBar bar;
    bar.value_ = 25;
    const RunResult r =
        RunAndWait(tool, {}, &bar, QStringLiteral("Processing: song.mp3"), 25, 4, 1);
    QVERIFY(r.succeeded());
    QVERIFY(bar.captions.size() > 150);
    QCOMPARE(bar.captions.first(), QStringLiteral("Processing: song.mp3, Please wait.. 0"));
    QCOMPARE(bar.captions.last(), QStringLiteral("Processing: song.mp3"));
    QVERIFY(bar.values.size() >= 2);
    QCOMPARE(bar.values[0], 25);
    QCOMPARE(bar.values[1], 27);
}

void TestProcess::quickChildLeavesOnlyFinalCaption() {
    const QString tool = writeScript(dir_.path(), QStringLiteral("quick"), "exit 0");
    FakeBar bar;
    RunAndWait(tool, {}, &bar, QString(), 0, 4);
    QCOMPARE(bar.captions, QStringList{QStringLiteral("Progress Bar")});
    QVERIFY(bar.values.isEmpty());
}

void TestProcess::noStandardInput() {
    // A child that reads standard input gets end-of-file at once instead of waiting.
    const QString tool = writeScript(dir_.path(), QStringLiteral("reader"),
                                     "read answer; [ -z \"$answer\" ] && exit 3; exit 0");
    QElapsedTimer t;
    t.start();
    QCOMPARE(RunAndWait(tool, {}, nullptr, QString(), 0, 1).exitCode, 3);
    QVERIFY(t.elapsed() < 5000);
    QCOMPARE(GetCommandOutput(tool, {}, true, false), QString());
}

void TestProcess::captureLargeOutput() {
    // 5000 numbered lines, far more than one 1024-byte read.
    const QString tool =
        writeScript(dir_.path(), QStringLiteral("talk"),
                    "i=0; while [ $i -lt 5000 ]; do echo \"line $i\"; i=$((i+1)); done");
    CountingPump pump;
    setEventPump(&pump);
    const QString out = GetCommandOutput(tool, {}, true, false);
    setEventPump(nullptr);
    const QStringList lines = splitLines(out);
    QCOMPARE(lines.size(), 5001);  // last one empty after the final line feed
    QCOMPARE(lines[0], QStringLiteral("line 0"));
    QCOMPARE(lines[4999], QStringLiteral("line 4999"));
    QVERIFY(pump.calls >= 1);
}

void TestProcess::captureStreams_data() {
    QTest::addColumn<bool>("out");
    QTest::addColumn<bool>("err");
    QTest::addColumn<QString>("expected");
    QTest::newRow("stdout only") << true << false << "one\nthree\n";
    QTest::newRow("stderr only") << false << true << "two\n";
    QTest::newRow("both in order") << true << true << "one\ntwo\nthree\n";
}

void TestProcess::captureStreams() {
    QFETCH(bool, out);
    QFETCH(bool, err);
    QFETCH(QString, expected);
    const QString tool =
        writeScript(dir_.path(), QStringLiteral("mixed"), "echo one; echo two >&2; echo three");
    QCOMPARE(GetCommandOutput(tool, {}, out, err), expected);
}

void TestProcess::captureMissingProgram() {
    QCOMPARE(GetCommandOutput(dir_.filePath(QStringLiteral("nope")), {}, true, false),
             QStringLiteral("Failed to create process, check the path of the command line."));
}

void TestProcess::captureNeitherStreamFails() {
    QVERIFY_THROWS_EXCEPTION(Failure, GetCommandOutput(QStringLiteral("true"), {}, false, false));
}

void TestProcess::argumentsAreNotParsedByAShell() {
    const QString tool = writeScript(dir_.path(), QStringLiteral("args"),
                                     "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    const QStringList args = {QStringLiteral("a b"), QStringLiteral("$(touch x)"),
                              QStringLiteral("-x;y"), QStringLiteral("\"q\"")};
    QCOMPARE(GetCommandOutput(tool, args, true, false),
             QStringLiteral("[a b][$(touch x)][-x;y][\"q\"]"));
}

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"
