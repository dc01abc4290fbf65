// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's command line in a folder of oddly named files: Qt must take
// none of the names for its own options. The application under test is built from
// such a command line, so this file has its own main().
#include "gui/programarguments.h"

#include <QApplication>
#include <QtTest>

using namespace pelloran;

namespace {

// What `pelloran *` gives in a folder holding these files (and a "--").
char kProgram[] = "pelloran";
char kStyleSheet[] = "-stylesheet=evil.mp3";
char kPlatform[] = "-platform";
char kDashes[] = "--";
char kReverse[] = "-reverse";
char kGeometry[] = "-qwindowgeometry";
char kSpaced[] = "a b.mp3";
char* kArgv[] = {kProgram, kStyleSheet, kPlatform, kDashes, kReverse, kGeometry, kSpaced, nullptr};
constexpr int kArgc = 7;

}  // namespace

class TestProgramArguments : public QObject {
    Q_OBJECT
public:
    explicit TestProgramArguments(const ProgramArguments& arguments) : arguments_(arguments) {}

private Q_SLOTS:
    void qtTakesNoneOfThem();
    void everyArgumentIsAPath();

private:
    const ProgramArguments& arguments_;
};

void TestProgramArguments::qtTakesNoneOfThem() {
    QCOMPARE(QApplication::arguments(), QStringList{QStringLiteral("pelloran")});
    QVERIFY2(qApp->styleSheet().isEmpty(), qPrintable(qApp->styleSheet()));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
}

void TestProgramArguments::everyArgumentIsAPath() {
    QCOMPARE(arguments_.paths(), (QStringList{"-stylesheet=evil.mp3", "-platform", "--", "-reverse",
                                              "-qwindowgeometry", "a b.mp3"}));
}

int main(int argc, char* argv[]) {
    ProgramArguments arguments(kArgc, kArgv);
    QApplication app(arguments.qtArgc(), arguments.qtArgv());
    TestProgramArguments test(arguments);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programarguments.moc"
