// Small scripts that stand in for ffmpeg or ExifTool in tests.
#pragma once

#include <QString>

namespace pelloran::testing {

// Writes an executable /bin/sh script with the given body into `folder` and
// returns its path.
QString writeScript(const QString& folder, const QString& name, const QString& body);

}  // namespace pelloran::testing
