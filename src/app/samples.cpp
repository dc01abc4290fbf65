/*
 * Stores the list of files in the program's Samples folder in the settings as a single '|'-joined
 * text, scrambled with a key. ScrambleText and UnscrambleText shift bytes in opposite directions,
 * by the key's Latin-1 codes taken in turn. Both yield to pending events after every character.
 */
#include "samples.h"

#include "eventpump.h"
#include "folderwalk.h"
#include "paths.h"
#include "settings.h"

#ifndef PELLORAN_SNAPSHOT_KEY
#define PELLORAN_SNAPSHOT_KEY "tarnwick"
#endif

namespace pelloran {

QString snapshotKey() {
    return QStringLiteral(PELLORAN_SNAPSHOT_KEY);
}

namespace {

QByteArray keyCodes(const QString& key) {
    QByteArray codes = key.toLatin1();
    // An empty key becomes a single zero byte, so k never has size zero and the modulo at the
    // position step never divides by zero.
    return codes.isEmpty() ? QByteArray(1, '\0') : codes;
}

}  // namespace

QString ScrambleText(const QString& text, const QString& key) {
    const QByteArray bytes = text.toUtf8();
    const QByteArray k = keyCodes(key);
    QString result;
    result.reserve(bytes.size());
    qsizetype p = 0;
    for (const char byte : bytes) {
        yieldToEvents();
        // Worked example: byte 200 with key code 100 gives 300, which wraps to 45. UnscrambleText
        // turns 45 - 100 = -55 back into 200 by adding 255.
        const int c = static_cast<unsigned char>(byte);
        const int kc = static_cast<unsigned char>(k[p]);
        // The key position cycles independently of the data, so with a key of n codes byte n+1
        // reuses the first code.
        p = (p + 1) % k.size();
        int v = c + kc;
        if (v > 255) {
            v -= 255;
        }
        result += QChar(static_cast<char16_t>(v));
    }
    return result;
}

QString UnscrambleText(const QString& text, const QString& key) {
    const QByteArray k = keyCodes(key);
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype p = 0;
    for (const QChar ch : text) {
        yieldToEvents();
        // ScrambleText never produces characters above 255; any such character is read as '?'
        // before the shift.
        const int c = ch.unicode() > 255 ? '?' : ch.unicode();
        const int kc = static_cast<unsigned char>(k[p]);
        p = (p + 1) % k.size();
        int v = c - kc;
        if (v < 1) {
            v += 255;
        }
        bytes += static_cast<char>(v);
    }
    return QString::fromUtf8(bytes);
}

QString samplesFolder() {
    return ProgramFolder() + QStringLiteral("/Samples");
}

QString sampleListText() {
    QStringList paths;
    const QString folder = samplesFolder();
    for (const QString& name : ListFilesInFolder(folder, QStringLiteral("*.*"))) {
        paths << folder + QLatin1Char('/') + name;
    }
    // Full paths are joined by '|', the separator recordedSamplePaths splits on; an empty folder
    // gives an empty text.
    return paths.join(QLatin1Char('|'));
}

void RecordSampleFiles() {
    settings().SaveSetting(keys::Snapshot, ScrambleText(sampleListText(), snapshotKey()));
}

QStringList recordedSamplePaths(const QString& record) {
    // An empty record gives no paths, where split would have given one empty path.
    return record.isEmpty() ? QStringList() : record.split(QLatin1Char('|'));
}

}  // namespace pelloran
