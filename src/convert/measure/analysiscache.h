// SPDX-License-Identifier: GPL-3.0-or-later
// The analyses kept on disk: one file per input in the user's cache folder, so that
// a second look at an unchanged song is instant.
#pragma once

#include "convert/measure/songanalysis.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelloran {

// The cache: one file per input in analysis/ beside the encoder cache (none when
// there is no usable cache folder), found by the input's canonical path.
QString analysisCacheFolder();

// What an entry is valid for: the file at `path` as it was when it was analysed.
// The size and modification time alone can be put back after a change (cp -p,
// rsync -a, touch -d); the change time of the inode cannot be set by anyone, and
// the device and inode tell a file put in the old one's place (a rename over it).
struct AnalysisKey {
    QString path;  // canonical
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changedNs = 0;  // st_ctim
    bool operator==(const AnalysisKey& o) const {
        return path == o.path && size == o.size && modifiedNs == o.modifiedNs &&
               device == o.device && inode == o.inode && changedNs == o.changedNs;
    }
};
std::optional<AnalysisKey> analysisKey(const QString& path);
QByteArray serializeAnalysis(const AnalysisKey& key, const SongAnalysis& analysis);
// None for anything damaged, of another version or for another key.
std::optional<SongAnalysis> parseAnalysis(const QByteArray& data, const AnalysisKey& key);

// The file in `folder` that holds the entry for `key`'s path.
QString analysisCacheFile(const QString& folder, const AnalysisKey& key);

// The cached analysis of `path` when there is a sound entry for the file as it is.
// An entry that is read counts as used (its modification time becomes now).
std::optional<SongAnalysis> cachedAnalysis(const QString& folder, const AnalysisKey& key);
// Keeps `analysis` for `key` (best effort) and prunes the folder.
void storeAnalysis(const QString& folder, const AnalysisKey& key, const SongAnalysis& analysis);

// The entries of a cache folder take at most this many bytes together (an entry
// for a two-hour song is some 2.6 MB).
constexpr qint64 kAnalysisCacheBytes = qint64(200) * 1000 * 1000;
// A half-written entry left by a run that ended while writing it is removed once
// it has not been written to for this long: a writer still at work writes its
// entry at once, in one go, and renames it into place within moments.
constexpr int kAnalysisLeftoverSeconds = 10 * 60;
// Removes the entries used longest ago until those left take at most `maxBytes`
// together, and the half-written entries that are older than
// kAnalysisLeftoverSeconds. Anything else in the folder stays.
void pruneAnalysisCache(const QString& folder, qint64 maxBytes = kAnalysisCacheBytes);

}  // namespace pelloran
