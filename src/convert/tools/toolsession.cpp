// SPDX-License-Identifier: GPL-3.0-or-later
// Setting up and removing a run's private tool folder: where it goes, the tools linked
// into it, and the AAC encoder remembered or, in provision(), asked for and waited on.
#include "convert/tools/toolsession.h"

#include "convert/results/leftovers.h"
#include "convert/results/paths.h"
#include "convert/tools/process.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>

#include <unistd.h>
#include <cerrno>

namespace pelloran {

// cleanPath() turns values such as "/tmp/.." into "/", which is rejected, and TMPDIR is tried
// before /tmp.
QString temporaryFolder() {
    for (const QString& candidate : {qEnvironmentVariable("TMPDIR"), QStringLiteral("/tmp")}) {
        const QString folder = QDir::cleanPath(candidate);
        // Never the root folder, whatever TMPDIR says: nothing of ours belongs there.
        if (folder.startsWith(QLatin1Char('/')) && folder != QLatin1String("/") &&
            IsFolder(folder) == true) {
            return folder;
        }
    }
    return QString();
}

std::unique_ptr<ToolSession> ToolSession::provision(QString* problem, int questionTimeoutMs) {
    // prepare() does the setup; ffmpeg is asked, and waited on, only when no answer was
    // remembered. A failed question returns nullptr, and the session's destructor deletes the
    // folder.
    std::unique_ptr<ToolSession> session = prepare(problem);
    if (session && session->needsEncoderQuestion()) {
        CommandStatus status;
        const QString output = GetCommandOutput(session->ffmpeg(), encoderQuestionArguments(), true,
                                                true, questionTimeoutMs, &status);
        const QString encoder =
            encoderFromAnswer(status, output, session->ffmpegSource_, questionTimeoutMs, problem);
        if (encoder.isEmpty()) {
            return nullptr;
        }
        session->setEncoder(encoder);
    }
    return session;
}

std::unique_ptr<ToolSession> ToolSession::prepare(QString* problem) {
    const ToolLookup ffmpeg = findTool(ffmpegTool());
    // ffmpeg is required, but ExifTool is not: a missing or unplaceable ExifTool is only recorded
    // in exiftoolProblem_.
    if (ffmpeg.path.isEmpty()) {
        *problem = ffmpeg.problem.isEmpty() ? missingToolMessage(ffmpegTool()) : ffmpeg.problem;
        return nullptr;
    }
    const ToolLookup exiftool = findTool(exiftoolTool());

    const QString tempFolder = temporaryFolder();
    if (tempFolder.isEmpty()) {
        *problem = QStringLiteral(
            "No temporary folder can be had: TMPDIR is not the absolute path of a folder "
            "(other than /), and /tmp is not a folder.");
        return nullptr;
    }
    // Folders of runs that were killed before they could remove their own.
    removeLeftoverToolFolders(tempFolder);

    // Created before the folder, so a failed folder creation destroys a session with nothing to
    // remove.
    std::unique_ptr<ToolSession> session(new ToolSession);
    HeldEntry folder = createToolFolder(tempFolder);
    if (!folder.ok()) {
        *problem = QStringLiteral("Cannot create a temporary folder in %1: %2.")
                       .arg(tempFolder, systemErrorText(folder.error));
        return nullptr;
    }
    // From here on, any early return destroys the session, and its destructor removes this folder.
    session->folder_ = folder.path;
    session->folderLock_ = std::move(folder.lock);
    // A link to the tool, or a copy where links cannot be made; why, when neither.
    const auto place = [](const QString& source, const QString& target) -> QString {
        // The tool is linked, or copied when linking fails; when both fail, the link's error is
        // reported.
        if (::symlink(QFile::encodeName(source).constData(),
                      QFile::encodeName(target).constData()) == 0) {
            return QString();
        }
        const QString linkError = systemErrorText(errno);
        QFile copy(source);
        return copy.copy(target) ? QString() : linkError;
    };
    if (const QString why = place(ffmpeg.path, session->ffmpeg()); !why.isEmpty()) {
        *problem =
            QStringLiteral("Cannot prepare %1 in %2: %3.").arg(ffmpeg.path, session->folder_, why);
        return nullptr;
    }
    if (exiftool.path.isEmpty()) {
        session->exiftoolProblem_ =
            exiftool.problem.isEmpty() ? missingToolMessage(exiftoolTool()) : exiftool.problem;
    } else if (const QString why =
                   place(exiftool.path, session->folder_ + QStringLiteral("/exiftool"));
               !why.isEmpty()) {
        session->exiftoolProblem_ = QStringLiteral("Cannot prepare %1 in %2: %3.")
                                        .arg(exiftool.path, session->folder_, why);
    }

    session->ffmpegSource_ = ffmpeg.path;
    // Looked up by the tool's path as found, not by the link; empty when nothing is remembered,
    // which makes needsEncoderQuestion() true.
    session->encoder_ = rememberedAacEncoder(ffmpeg.path);
    return session;
}

void ToolSession::setEncoder(const QString& encoder) {
    encoder_ = encoder;
    // The answer is stored for this session and handed to the cache for the ffmpeg that was found.
    rememberAacEncoder(ffmpegSource_, encoder);
}

ToolSession::~ToolSession() {
    remove();
}

// The folder is deleted and the path cleared before the lock is released, so repeated calls and
// the destructor are harmless.
void ToolSession::remove() {
    if (!folder_.isEmpty()) {
        QDir(folder_).removeRecursively();
        folder_.clear();
    }
    folderLock_.reset();
}

}  // namespace pelloran
