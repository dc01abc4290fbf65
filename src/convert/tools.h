// The two external tools of a conversion run, ffmpeg and ExifTool, found on the
// system and made available for one run in a private folder of its own.
#pragma once

#include <QString>

#include <memory>

namespace pelloran {

struct Tool {
    QString name;         // "ffmpeg", "exiftool"
    QString envVariable;  // PELLORAN_FFMPEG, PELLORAN_EXIFTOOL
    QString label;        // how messages name it
    QString package;      // Debian package that brings it
};

const Tool& ffmpegTool();
const Tool& exiftoolTool();

// The tool's path: the environment variable's path when set, else tools/NAME in the
// program folder, else NAME on PATH. Empty when not found (or the variable names
// nothing executable).
QString locateTool(const Tool& tool);

// From `ffmpeg -encoders` output: "libvo_aacenc" when offered, else "aac", else empty.
QString chooseAacEncoder(const QString& encoderList);

// The message for a missing tool, naming its Debian package.
QString missingToolMessage(const Tool& tool);
QString noAacEncoderMessage();

// One run's tools. provision() creates a private folder (mode 0700) under the
// system's temporary folder, links both tools into it and asks ffmpeg for its AAC
// encoder; the folder is removed when the session ends. Nothing found in a shared
// folder is ever run.
class ToolSession {
public:
    // nullptr and a message for the user when a tool is missing or unusable.
    static std::unique_ptr<ToolSession> provision(QString* problem);
    ~ToolSession();
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    QString folder() const { return folder_; }
    QString ffmpeg() const { return folder_ + QStringLiteral("/ffmpeg"); }
    QString exiftool() const { return folder_ + QStringLiteral("/exiftool"); }
    QString aacEncoder() const { return encoder_; }

    // Removes the private folder now (also done by the destructor).
    void remove();

private:
    ToolSession() = default;
    QString folder_;
    QString encoder_;
};

}  // namespace pelloran
