// SPDX-License-Identifier: GPL-3.0-or-later
// The analyses kept on disk: one file per input in the user's cache folder, so that
// a second look at an unchanged song is instant.
#pragma once

#include "convert/analysis.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelloran {

// The cache: one file per input in analysis/ beside the encoder cache (none when
// there is no usable cache folder), found by the input's canonical path and valid
// while its size and modification time (ns) stay as they were.
QString analysisCacheFolder();
struct AnalysisKey {
    QString path;  // canonical
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const AnalysisKey& o) const {
        return path == o.path && size == o.size && modifiedNs == o.modifiedNs;
    }
};
std::optional<AnalysisKey> analysisKey(const QString& path);
QByteArray serializeAnalysis(const AnalysisKey& key, const SongAnalysis& analysis);
// None for anything damaged, of another version or for another key.
std::optional<SongAnalysis> parseAnalysis(const QByteArray& data, const AnalysisKey& key);
// At most this many entries are kept; the oldest go first.
constexpr int kAnalysisCacheEntries = 500;

// The cached analysis of `path` when there is a sound entry for the file as it is.
std::optional<SongAnalysis> cachedAnalysis(const QString& folder, const AnalysisKey& key);
// Keeps `analysis` for `key` (best effort) and prunes the folder.
void storeAnalysis(const QString& folder, const AnalysisKey& key, const SongAnalysis& analysis);

}  // namespace pelloran
