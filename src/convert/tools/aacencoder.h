// SPDX-License-Identifier: GPL-3.0-or-later
// Which AAC encoder an ffmpeg offers: the question put to it, its answer read, and
// the answers remembered per ffmpeg file in the user's cache folder.
#pragma once

#include "convert/tools/process.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelloran {

// From `ffmpeg -encoders` output: "libvo_aacenc" when offered, else "aac", else empty.
QString chooseAacEncoder(const QString& encoderList);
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

// The answer remembered for the ffmpeg file at `ffmpeg` as it is now (links
// followed); empty when there is none.
QString rememberedAacEncoder(const QString& ffmpeg);
// Remembers `encoder` as the answer of the ffmpeg file at `ffmpeg`, best effort.
void rememberAacEncoder(const QString& ffmpeg, const QString& encoder);

// The arguments that ask an ffmpeg which encoders it offers.
const QStringList& encoderQuestionArguments();

// How long ffmpeg may take to say which encoders it offers before the run gives up.
constexpr int kToolQuestionTimeoutMs = 20000;

// ffmpeg's answer to "which encoders do you offer" (`ffmpeg -encoders`), as the
// child ended: the AAC encoder, or empty and the reason in *problem. `shown` names
// the ffmpeg in messages.
QString encoderFromAnswer(const CommandStatus& status, const QString& output, const QString& shown,
                          int timeoutMs, QString* problem);

}  // namespace pelloran
