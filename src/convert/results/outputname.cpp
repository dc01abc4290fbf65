// SPDX-License-Identifier: GPL-3.0-or-later
// Result names from a pattern and the input's tags.
#include "convert/results/outputname.h"

#include "convert/results/outputdest.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace pelloran {

namespace {

// The only names allowed between braces. Their order is the order namePatternProblem lists them
// in.
const QStringList kFields = {QStringLiteral("name"),   QStringLiteral("title"),
                             QStringLiteral("artist"), QStringLiteral("album"),
                             QStringLiteral("track"),  QStringLiteral("kind")};

const QRegularExpression& fieldPattern() {
    // Matches a pair of braces with no brace between them, so "{a{b}" matches only "{b}". It is
    // compiled once and shared by every caller.
    static const QRegularExpression field(QStringLiteral("\\{([^{}]*)\\}"));
    return field;
}

// An empty or default pattern keeps the input's own name, and patternName reads no tags for it.
bool isDefault(const QString& pattern) {
    return pattern.isEmpty() || pattern == kDefaultNamePattern;
}

QString tagValue(AVDictionary* tags, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value).trimmed() : QString();
}

// Every character a file name cannot hold here or on a phone's file system, "_".
QString fileNameSafe(const QString& text) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        safe +=
            (refused.contains(c) || c.category() == QChar::Other_Control) ? QLatin1Char('_') : c;
    }
    // Leading and trailing spaces and dots are dropped, so " .Song. " becomes "Song"; text made
    // only of them becomes empty.
    qsizetype from = 0;
    qsizetype to = safe.size();
    const auto trimmed = [](QChar c) { return c.isSpace() || c == QLatin1Char('.'); };
    while (from < to && trimmed(safe[from])) {
        ++from;
    }
    while (to > from && trimmed(safe[to - 1])) {
        --to;
    }
    return safe.mid(from, to - from);
}

}  // namespace

SongTags readSongTags(const QString& path) {
    SongTags tags;
    // Only a file is opened: a pipe or a device could keep the reader waiting.
    struct stat st {};
    // Only a regular file is handed to avformat_open_input.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return tags;
    }
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) != 0) {
        return tags;
    }
    // The container's tags are preferred; the first audio stream's tags are used only when the
    // container's value is empty. With no audio stream, stream stays null and av_dict_get finds
    // nothing in it.
    AVDictionary* own = context->metadata;
    AVDictionary* stream = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream = context->streams[i]->metadata;
            break;
        }
    }
    const auto read = [&](const char* key) {
        const QString value = tagValue(own, key);
        return value.isEmpty() ? tagValue(stream, key) : value;
    };
    tags.title = read("title");
    tags.artist = read("artist");
    tags.album = read("album");
    // A track written as "3/12" keeps only "3".
    tags.track = read("track").section(QLatin1Char('/'), 0, 0).trimmed();
    avformat_close_input(&context);
    return tags;
}

// Unknown field names are checked first. Only then are stray braces checked, in what is left once
// every matched field is removed. Example: "{title} - {x}" reports "{x}"; "{title" leaves
// "{title", whose brace is reported.
QString namePatternProblem(const QString& pattern) {
    for (const QRegularExpressionMatch& match : fieldPattern().globalMatch(pattern)) {
        if (!kFields.contains(match.captured(1))) {
            return QStringLiteral("%1 is not a field of a name (%2)")
                .arg(match.captured(0), QStringLiteral("{") + kFields.join(QStringLiteral("} {")) +
                                            QStringLiteral("}"));
        }
    }
    QString rest = pattern;
    rest.remove(fieldPattern());
    if (rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}'))) {
        return QStringLiteral("a brace in the name \"%1\" is not closed or not opened")
            .arg(pattern);
    }
    return QString();
}

// {name} and {kind} need no tags, so they do not count.
bool namePatternUsesTags(const QString& pattern) {
    for (const QRegularExpressionMatch& match : fieldPattern().globalMatch(pattern)) {
        const QString field = match.captured(1);
        if (kFields.contains(field) && field != QLatin1String("name") &&
            field != QLatin1String("kind")) {
            return true;
        }
    }
    return false;
}

// Example: pattern "{artist} - {title}", empty artist, title "Song", input name "track01" gives
// "track01 - Song". An empty tag falls back to the input name, as does any field not named in the
// chain.
QString patternName(const QString& pattern, const QString& inputName, const SongTags& tags,
                    SoundKind kind) {
    if (isDefault(pattern)) {
        return inputName;
    }
    QString name;
    qsizetype at = 0;
    for (const QRegularExpressionMatch& match : fieldPattern().globalMatch(pattern)) {
        name += pattern.mid(at, match.capturedStart() - at);
        const QString field = match.captured(1);
        const QString value = field == QLatin1String("title")    ? tags.title
                              : field == QLatin1String("artist") ? tags.artist
                              : field == QLatin1String("album")  ? tags.album
                              : field == QLatin1String("track")  ? tags.track
                              : field == QLatin1String("kind")   ? kindName(kind)
                                                                 : inputName;
        name += value.isEmpty() ? inputName : value;
        at = match.capturedEnd();
    }
    name += pattern.mid(at);
    const QString safe = fileNameSafe(name);
    // A name with nothing left after cleaning falls back to the input's name.
    return safe.isEmpty() ? inputName : safe;
}

// A pattern holding {kind} already names the kind, so no mark is added after it.
QString patternNameMark(const QString& pattern, SoundKind kind) {
    for (const QRegularExpressionMatch& match : fieldPattern().globalMatch(pattern)) {
        if (match.captured(1) == QLatin1String("kind")) {
            return QString();
        }
    }
    return kindNameMark(kind);
}

}  // namespace pelloran
