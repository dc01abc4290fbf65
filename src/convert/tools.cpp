/*
 * Finds ffmpeg and ExifTool and prepares them for one conversion run. locateTool looks first at an
 * environment variable, then in the program folder's tools directory, then on PATH.
 * ToolSession::provision locates both tools, creates a private temporary folder, links or copies
 * each tool into it, and asks the linked ffmpeg for its encoder list, from which chooseAacEncoder
 * picks the AAC encoder. The session's tool paths all come from that folder, which remove() or the
 * destructor deletes.
 */
#include "convert/tools.h"

#include "convert/paths.h"
#include "convert/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

namespace pelloran {

const Tool& ffmpegTool() {
    static const Tool tool{QStringLiteral("ffmpeg"), QStringLiteral("PELLORAN_FFMPEG"),
                           QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg")};
    return tool;
}

const Tool& exiftoolTool() {
    static const Tool tool{QStringLiteral("exiftool"), QStringLiteral("PELLORAN_EXIFTOOL"),
                           QStringLiteral("ExifTool"), QStringLiteral("libimage-exiftool-perl")};
    return tool;
}

namespace {

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

QString locateTool(const Tool& tool) {
    // A variable that is set and not empty decides alone: when it names nothing executable the
    // result is empty, and neither the program folder nor PATH is tried. A variable that is set
    // but empty falls through to them.
    if (qEnvironmentVariableIsSet(tool.envVariable.toLatin1().constData())) {
        const QString given = qEnvironmentVariable(tool.envVariable.toLatin1().constData());
        if (!given.isEmpty()) {
            return isExecutableFile(given) ? QFileInfo(given).absoluteFilePath() : QString();
        }
    }
    const QString bundled = ProgramFolder() + QStringLiteral("/tools/") + tool.name;
    if (isExecutableFile(bundled)) {
        return bundled;
    }
    return QStandardPaths::findExecutable(tool.name);
}

QString chooseAacEncoder(const QString& encoderList) {
    bool haveAac = false;
    // A line such as " A..... aac  AAC ..." simplifies to the fields "A.....", "aac", ...; only
    // lines whose flag field starts with 'A' count.
    for (const QString& line : splitLines(encoderList)) {
        // " A..... aac                  AAC (Advanced Audio Coding)"
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 2 || !fields[0].startsWith(QLatin1Char('A'))) {
            continue;
        }
        // libvo_aacenc wins wherever it appears in the list, while aac is only noted, so a list
        // with both gives libvo_aacenc.
        if (fields[1] == QLatin1String("libvo_aacenc")) {
            return fields[1];
        }
        haveAac = haveAac || fields[1] == QLatin1String("aac");
    }
    return haveAac ? QStringLiteral("aac") : QString();
}

QString missingToolMessage(const Tool& tool) {
    return QStringLiteral("%1 was not found. Please install it: sudo apt-get install %2")
        .arg(tool.label, tool.package);
}

QString noAacEncoderMessage() {
    return QStringLiteral(
        "The ffmpeg on this computer offers no AAC encoder. Please install Debian's ffmpeg: "
        "sudo apt-get install ffmpeg");
}

std::unique_ptr<ToolSession> ToolSession::provision(QString* problem) {
    QStringList problems;
    const QString ffmpeg = locateTool(ffmpegTool());
    // Both tools are looked up before anything is reported, so a user missing both sees both
    // messages, one per line.
    const QString exiftool = locateTool(exiftoolTool());
    if (ffmpeg.isEmpty()) {
        problems << missingToolMessage(ffmpegTool());
    }
    if (exiftool.isEmpty()) {
        problems << missingToolMessage(exiftoolTool());
    }
    if (!problems.isEmpty()) {
        *problem = problems.join(QLatin1Char('\n'));
        return nullptr;
    }

    std::unique_ptr<ToolSession> session(new ToolSession);
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/pelloran-XXXXXX"));
    // mkdtemp replaces the XXXXXX in the buffer in place and creates the folder with mode 0700;
    // the filled-in name is read back below.
    if (!::mkdtemp(pattern.data())) {
        *problem = QStringLiteral("Cannot create a temporary folder in %1.").arg(QDir::tempPath());
        return nullptr;
    }
    session->folder_ = QFile::decodeName(pattern);
    for (const auto& [source, target] :
         {std::pair{ffmpeg, session->ffmpeg()}, std::pair{exiftool, session->exiftool()}}) {
        // A link is tried first and a copy only when linking fails.
        if (!QFile::link(source, target) && !QFile::copy(source, target)) {
            *problem = QStringLiteral("Cannot prepare %1 in %2.").arg(source, session->folder_);
            return nullptr;
        }
    }

    // The encoder list is asked of the ffmpeg inside the private folder, not of the path that was
    // located.
    session->encoder_ = chooseAacEncoder(GetCommandOutput(
        session->ffmpeg(),
        {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-encoders")},
        true, false));
    if (session->encoder_.isEmpty()) {
        *problem = noAacEncoderMessage();
        return nullptr;
    }
    return session;
}

ToolSession::~ToolSession() {
    remove();
}

void ToolSession::remove() {
    if (!folder_.isEmpty()) {
        QDir(folder_).removeRecursively();
        // Clearing the name makes a later call, or the destructor after an explicit remove(), do
        // nothing.
        folder_.clear();
    }
}

}  // namespace pelloran
