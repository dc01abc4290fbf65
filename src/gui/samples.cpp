// SPDX-License-Identifier: GPL-3.0-or-later
// The example files in the program folder's "Samples" folder.
#include "gui/samples.h"

#include "convert/results/paths.h"
#include "core/settings.h"

#include <QDir>

#ifndef PELLORAN_SNAPSHOT_KEY
#define PELLORAN_SNAPSHOT_KEY "tarnwick"
#endif

namespace pelloran {

QString snapshotKey() {
    return QStringLiteral(PELLORAN_SNAPSHOT_KEY);
}

namespace {

// Adds (direction 1) or takes away (direction -1) the codes of the key, one key
// character per code, starting over at the end of the key; results stay within 1 to
// 255, so a code 0 never appears.
QByteArray shiftByKey(const QByteArray& codes, const QString& key, int direction) {
    QByteArray k = key.toLatin1();
    if (k.isEmpty()) {
        k = QByteArray(1, '\0');
    }
    QByteArray out;
    out.reserve(codes.size());
    qsizetype p = 0;
    for (const char code : codes) {
        int v = static_cast<unsigned char>(code) + direction * static_cast<unsigned char>(k[p]);
        p = (p + 1) % k.size();
        if (v > 255) {
            v -= 255;
        } else if (v < 1) {
            v += 255;
        }
        out += static_cast<char>(v);
    }
    return out;
}

}  // namespace

QString ScrambleText(const QString& text, const QString& key) {
    return QString::fromLatin1(shiftByKey(text.toUtf8(), key, 1));
}

QString UnscrambleText(const QString& text, const QString& key) {
    // A character beyond one byte cannot come from ScrambleText: it counts as "?".
    QByteArray codes;
    codes.reserve(text.size());
    for (const QChar ch : text) {
        codes += ch.unicode() > 255 ? '?' : static_cast<char>(ch.unicode());
    }
    return QString::fromUtf8(shiftByKey(codes, key, -1));
}

QString samplesFolder() {
    return ProgramFolder() + QStringLiteral("/Samples");
}

QString sampleListText() {
    QStringList paths;
    const QString folder = samplesFolder();
    // Regular files (and links to them), hidden ones too, by name without regard to
    // letter case.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        paths << folder + QLatin1Char('/') + name;
    }
    return paths.join(QLatin1Char('|'));
}

void RecordSampleFiles() {
    settings().saveText(keys::Snapshot, ScrambleText(sampleListText(), snapshotKey()));
}

QStringList recordedSamplePaths(const QString& record) {
    return record.isEmpty() ? QStringList() : record.split(QLatin1Char('|'));
}

QStringList samplePathsToLoad() {
    const QStringList recorded =
        recordedSamplePaths(UnscrambleText(settings().text(keys::Snapshot), snapshotKey()));
    for (const QString& path : recorded) {
        if (FileExists(path)) {
            return recorded;
        }
    }
    // The record stays as first written; what the folder holds now is offered in its
    // place.
    const QString current = sampleListText();
    return current.isEmpty() ? recorded : recordedSamplePaths(current);
}

}  // namespace pelloran
