#include "faketools.h"

#include "mp3fixtures.h"

#include <QFile>

namespace pelloran::testing {

QString writeScript(const QString& folder, const QString& name, const QString& body) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("#!/bin/sh\n");
    f.write(body.toUtf8());
    f.write("\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

QString standInEncoder(const QString& folder, double seconds) {
    const QString ringtone = folder + QStringLiteral("/ringtone.m4r");
    if (runTool(QStringLiteral("ffmpeg"),
                {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", "-ac", "1", "-c:a",
                 "aac", "-f", "mp4", "-y", ringtone}) != 0) {
        return QString();
    }
    return writeScript(
        folder, QStringLiteral("ffmpeg"),
        QStringLiteral("case \"$*\" in *-encoders*) echo ' A..... aac  AAC'; exit 0;; esac\n"
                       "for a; do case $a in file:*) in=$out; out=${a#file:};; esac; done\n"
                       "name=$(basename \"$in\" .mp3)\n"
                       "seconds=%2\n"
                       "case $name in *s) s=${name%s}; [ -n \"$s\" ] && seconds=$s;; esac\n"
                       "touch '%1/encoding' '%1/'\"$name\".running\n"
                       "sleep \"$seconds\"\n"
                       "cp '%1/ringtone.m4r' \"$out\"\n"
                       "rm -f '%1/encoding'\n")
            .arg(folder)
            .arg(seconds));
}

}  // namespace pelloran::testing
