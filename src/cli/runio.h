// SPDX-License-Identifier: GPL-3.0-or-later
// What goes into a run of pelloran-convert (the inputs its paths name, the engine's
// settings for its options) and what comes out (the lines it prints).
#pragma once

#include "cli/cliargs.h"
#include "cli/textescape.h"
#include "convert/run/batch.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelloran {

// The inputs the paths name, in order: files as given, folders walked for the
// extension. A path that names nothing, or whose absolute path cannot be formed,
// comes already failed with its reason, and so does whatever a folder walk leaves
// out. nullopt when `cancelled` said true during a folder walk.
std::optional<QList<BatchItem>> collectInputs(const CliOptions& options,
                                              const std::function<bool()>& cancelled = {});

// Why there is nothing to do when only folders were named and they held nothing
// to take: "no files ending in .mp3 in DIR".
QString nothingFoundText(const CliOptions& options);

// The engine's settings for the options.
BatchSettings batchSettings(const CliOptions& options);

// The line printed for a finished item; control characters in names are escaped so
// that every item is one line.
QString resultLine(const BatchItem& item);

}  // namespace pelloran
