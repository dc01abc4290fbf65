// SPDX-License-Identifier: GPL-3.0-or-later
// The two external tools of a conversion run, ffmpeg and ExifTool, found on the
// system and made available for one run in a private folder of its own.
#pragma once

#include <QByteArray>
#include "convert/tools/process.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <memory>

namespace pelloran {

class HeldLock;

struct Tool {
    QString name;         // "ffmpeg", "exiftool"
    QString envVariable;  // PELLORAN_FFMPEG, PELLORAN_EXIFTOOL
    QString label;        // how messages name it
    QString package;      // Debian package that brings it
};

const Tool& ffmpegTool();
const Tool& exiftoolTool();

// Where a tool is, or why the path its variable names cannot be used.
struct ToolLookup {
    QString path;     // absolute; empty when not found
    QString problem;  // a message naming the variable and its value, when that is the cause
};

// The tool's path: the environment variable's path when set (a path that names no
// executable file is a problem, never a reason to look elsewhere), else tools/NAME
// in the program folder, else NAME on PATH.
ToolLookup findTool(const Tool& tool);
// findTool(tool).path.
QString locateTool(const Tool& tool);

// From `ffmpeg -encoders` output: "libvo_aacenc" when offered, else "aac", else empty.
QString chooseAacEncoder(const QString& encoderList);

// The message for a missing tool, naming its Debian package.
QString missingToolMessage(const Tool& tool);
// The message for a tool variable whose value cannot be used; `what` says why
// ("does not exist", "is a folder", ...).
QString badToolVariableMessage(const Tool& tool, const QString& value, const QString& what);
QString noAacEncoderMessage();

// The remembered answers to "which AAC encoder does this ffmpeg offer", one per
// ffmpeg file as it was when asked (its size and modification time in
// nanoseconds), newest first.
struct EncoderCacheEntry {
    QString path;
    qint64 size = 0;
    qint64 modified = 0;
    QString encoder;
    bool operator==(const EncoderCacheEntry& o) const {
        return path == o.path && size == o.size && modified == o.modified && encoder == o.encoder;
    }
};
// Reads the cache file's text; anything it cannot read is left out.
QList<EncoderCacheEntry> parseEncoderCache(const QByteArray& text);
QByteArray formatEncoderCache(const QList<EncoderCacheEntry>& entries);
// $XDG_CACHE_HOME/pelloran/aac-encoders (~/.cache when the variable is not an
// absolute path); empty, and nothing is remembered, when neither it nor HOME is.
QString encoderCacheFile();

// The folder for the run's tools: $TMPDIR when it is the absolute path of a folder
// other than "/", else /tmp; empty when neither is one (never "/").
QString temporaryFolder();

// How long ffmpeg may take to say which encoders it offers before the run gives up.
constexpr int kToolQuestionTimeoutMs = 20000;

// ffmpeg's answer to "which encoders do you offer" (`ffmpeg -encoders`), as the
// child ended: the AAC encoder, or empty and the reason in *problem. `shown` names
// the ffmpeg in messages.
QString encoderFromAnswer(const CommandStatus& status, const QString& output, const QString& shown,
                          int timeoutMs, QString* problem);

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

// Asks a session's ffmpeg which AAC encoder it offers, without waiting: answered()
// follows on the event loop, with the encoder or, empty, the problem. A time limit
// (milliseconds, negative for none) ends a child that does not answer.
class EncoderQuestion : public QObject {
    Q_OBJECT
public:
    EncoderQuestion(const ToolSession& session, int timeoutMs, QObject* parent = nullptr);
    ~EncoderQuestion() override;
    void start();
    // Ends the child; no answer follows.
    void cancel();

Q_SIGNALS:
    void answered(const QString& encoder, const QString& problem);

private:
    void answer(const QString& output);

    QString program_;
    QString shown_;
    int timeoutMs_;
    QProcess process_;
    QTimer limit_;
    QByteArray output_;
    CommandStatus status_;
    bool done_ = false;
};

}  // namespace pelloran
