// SPDX-License-Identifier: GPL-3.0-or-later
// One run's tools: ffmpeg and ExifTool linked into a private folder of the run's
// own, and the AAC encoder its ffmpeg offers.
#pragma once

#include "convert/tools/aacencoder.h"
#include "convert/tools/toollookup.h"

#include <QString>

#include <memory>

namespace pelloran {

class HeldLock;

// The folder for the run's tools: $TMPDIR when it is the absolute path of a folder
// other than "/", else /tmp; empty when neither is one (never "/").
QString temporaryFolder();

// One run's tools. provision() creates a private folder (mode 0700) in
// temporaryFolder(), named and locked as convert/results/leftovers.h describes, removes the
// ones that killed runs left there, links both tools into it and finds ffmpeg's AAC encoder
// (remembered in the user's cache folder, else asked with a time limit); the
// folder is removed when the session ends. Nothing found in a shared folder is
// ever run.
class ToolSession {
public:
    // nullptr and a message for the user when ffmpeg is missing or unusable. A
    // missing ExifTool is no failure: hasExiftool() tells, exiftoolProblem() says why.
    // It waits for ffmpeg's answer: for tests and worker threads only.
    static std::unique_ptr<ToolSession> provision(QString* problem,
                                                  int questionTimeoutMs = kToolQuestionTimeoutMs);
    // provision() without the question: when the answer is not remembered,
    // needsEncoderQuestion() is true and an EncoderQuestion asks it.
    static std::unique_ptr<ToolSession> prepare(QString* problem);
    bool needsEncoderQuestion() const { return encoder_.isEmpty(); }
    // The answer to the question, remembered in the cache for this ffmpeg.
    void setEncoder(const QString& encoder);
    // The ffmpeg the session links to, as found.
    QString ffmpegSource() const { return ffmpegSource_; }
    ~ToolSession();
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    QString folder() const { return folder_; }
    QString ffmpeg() const { return folder_ + QStringLiteral("/ffmpeg"); }
    // Empty when there is no ExifTool.
    QString exiftool() const {
        return hasExiftool() ? folder_ + QStringLiteral("/exiftool") : QString();
    }
    bool hasExiftool() const { return exiftoolProblem_.isEmpty(); }
    // Why there is no ExifTool (missingToolMessage or badToolVariableMessage).
    QString exiftoolProblem() const { return exiftoolProblem_; }
    QString aacEncoder() const { return encoder_; }

    // Removes the private folder now (also done by the destructor).
    void remove();

private:
    ToolSession() = default;
    QString folder_;
    std::shared_ptr<HeldLock> folderLock_;  // held while the folder is this run's
    QString ffmpegSource_;
    QString encoder_;
    QString exiftoolProblem_;
};

}  // namespace pelloran
