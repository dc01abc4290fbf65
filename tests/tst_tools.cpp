#include "convert/paths.h"
#include "convert/process.h"
#include "convert/tools.h"
#include "environment.h"
#include "faketools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <optional>

using namespace pelloran;
using pelloran::testing::EnvironmentGuard;
using pelloran::testing::writeScript;

namespace {
// ffmpeg -encoders as a current Debian build prints it (shortened).
const char* kEncoders =
    "Encoders:\n"
    " V..... = Video\n"
    " A..... = Audio\n"
    " ------\n"
    " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC\n"
    " A..... aac                  AAC (Advanced Audio Coding)\n"
    " A....D libmp3lame           libmp3lame MP3 (MPEG audio layer 3)\n";

QStringList sessionFolders(const QString& tmp) {
    return QDir(tmp).entryList({QStringLiteral("pelloran-*")}, QDir::Dirs | QDir::Hidden);
}
}  // namespace

class TestTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void encoderChoice_data();
    void encoderChoice();
    void lookupOrder();
    void provisionRealTools();
    void missingTools_data();
    void missingTools();
    void noAacEncoder();
    void leftoversAreNeverRun();

private:
    std::optional<EnvironmentGuard> environment_;
    QTemporaryDir tmp_;
};

// Each test gets its own TMPDIR and no tool variables; all goes back after it.
void TestTools::init() {
    environment_.emplace();
    qputenv("TMPDIR", tmp_.path().toLocal8Bit());
    qunsetenv("PELLORAN_FFMPEG");
    qunsetenv("PELLORAN_EXIFTOOL");
}

void TestTools::cleanup() {
    environment_.reset();
    SetProgramFolder(QString());
}

void TestTools::encoderChoice_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("expected");
    QTest::newRow("native aac") << kEncoders << "aac";
    QTest::newRow("libvo_aacenc preferred")
        << QString(kEncoders) + " A..... libvo_aacenc         Android VisualOn AAC\n"
        << "libvo_aacenc";
    QTest::newRow("none") << " A....D libmp3lame   MP3\n V..... aac_like  x\n"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestTools::encoderChoice() {
    QFETCH(QString, list);
    QFETCH(QString, expected);
    QCOMPARE(chooseAacEncoder(list), expected);
}

void TestTools::lookupOrder() {
    QTemporaryDir program;
    QDir(program.path()).mkdir(QStringLiteral("tools"));
    SetProgramFolder(program.path());
    // PATH only.
    QVERIFY(locateTool(ffmpegTool()).endsWith(QStringLiteral("/ffmpeg")));
    QVERIFY(!locateTool(ffmpegTool()).startsWith(program.path()));
    // tools/ beside the program wins over PATH.
    const QString bundled =
        writeScript(program.path() + QStringLiteral("/tools"), QStringLiteral("ffmpeg"), "exit 0");
    QCOMPARE(locateTool(ffmpegTool()), bundled);
    // The environment wins over both.
    QTemporaryDir other;
    const QString fromEnv = writeScript(other.path(), QStringLiteral("my-ffmpeg"), "exit 0");
    qputenv("PELLORAN_FFMPEG", fromEnv.toLocal8Bit());
    QCOMPARE(locateTool(ffmpegTool()), fromEnv);
    // An environment path that names nothing usable is a missing tool, not a fallback.
    qputenv("PELLORAN_FFMPEG", other.filePath(QStringLiteral("absent")).toLocal8Bit());
    QCOMPARE(locateTool(ffmpegTool()), QString());
}

void TestTools::provisionRealTools() {
    QString problem;
    auto session = ToolSession::provision(&problem);
    QVERIFY2(session, qPrintable(problem));
    const QString folder = session->folder();
    QVERIFY(folder.startsWith(tmp_.path() + QStringLiteral("/pelloran-")));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    QVERIFY(QFileInfo(session->ffmpeg()).isExecutable());
    QVERIFY(QFileInfo(session->exiftool()).isExecutable());
    QVERIFY(session->aacEncoder() == QLatin1String("aac") ||
            session->aacEncoder() == QLatin1String("libvo_aacenc"));
    QVERIFY(GetCommandOutput(session->exiftool(), {QStringLiteral("-ver")}, true, false)
                .contains(QLatin1Char('.')));
    session.reset();
    QVERIFY(!QFileInfo::exists(folder));
}

void TestTools::missingTools_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("package");
    QTest::newRow("ffmpeg") << "PELLORAN_FFMPEG"
                            << "apt-get install ffmpeg";
    QTest::newRow("exiftool") << "PELLORAN_EXIFTOOL"
                              << "apt-get install libimage-exiftool-perl";
}

void TestTools::missingTools() {
    QFETCH(QString, variable);
    QFETCH(QString, package);
    qputenv(variable.toLatin1().constData(), "/nonexistent/tool");
    QString problem;
    QVERIFY(!ToolSession::provision(&problem));
    QVERIFY2(problem.contains(package), qPrintable(problem));
    QVERIFY(problem.contains(QStringLiteral("was not found")));
    QVERIFY(sessionFolders(tmp_.path()).isEmpty());
}

void TestTools::noAacEncoder() {
    QTemporaryDir fake;
    const QString ffmpeg = writeScript(fake.path(), QStringLiteral("ffmpeg"),
                                       "echo ' A....D libmp3lame  MP3'; exit 0");
    qputenv("PELLORAN_FFMPEG", ffmpeg.toLocal8Bit());
    QString problem;
    QVERIFY(!ToolSession::provision(&problem));
    QCOMPARE(problem, noAacEncoderMessage());
    QVERIFY(sessionFolders(tmp_.path()).isEmpty());
}

void TestTools::leftoversAreNeverRun() {
    // Whatever an earlier run or another user left in the temporary folder...
    const QString marker = tmp_.filePath(QStringLiteral("leftover-ran"));
    const QString body = QStringLiteral("touch '%1'; exit 0").arg(marker);
    writeScript(tmp_.path(), QStringLiteral("ffmpeg"), body);
    writeScript(tmp_.path(), QStringLiteral("exiftool"), body);
    QDir(tmp_.path()).mkdir(QStringLiteral("pelloran-AAAAAA"));
    writeScript(tmp_.path() + QStringLiteral("/pelloran-AAAAAA"), QStringLiteral("ffmpeg"), body);
    // ...the run uses the real tools, found on the system.
    QString problem;
    auto session = ToolSession::provision(&problem);
    QVERIFY2(session, qPrintable(problem));
    QVERIFY(
        RunAndWait(session->ffmpeg(), {QStringLiteral("-version")}, nullptr, {}, 0, 1).succeeded());
    GetCommandOutput(session->exiftool(), {QStringLiteral("-ver")}, true, false);
    QVERIFY(!QFile::exists(marker));
}

QTEST_GUILESS_MAIN(TestTools)
#include "tst_tools.moc"
