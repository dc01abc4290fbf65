// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cliargs.h"

#include "convert/bitrate.h"
#include "filelist/folderwalk.h"

#include <cmath>

namespace pelloran {

QString cliBitRate(const QString& text) {
    for (const QString& choice : bitRateChoices()) {
        const QString rate = getBitRate(choice);  // "128 kbps" -> "128k"
        if (text.compare(choice, Qt::CaseInsensitive) == 0 ||
            text.compare(rate, Qt::CaseInsensitive) == 0) {
            return rate;
        }
    }
    return QString();
}

QString cliUsage() {
    return QStringLiteral(
        "Usage: pelloran-convert [options] PATH...\n"
        "Converts MP3 files into M4R ringtones (AAC, one channel, MP4 container).\n"
        "A file is converted as given; a folder is searched with all its subfolders.\n"
        "\n"
        "Options:\n"
        "  --bitrate same|RATE   the input's own bit rate (read with ExifTool, 128k when it\n"
        "                        has none), or one of 320k 256k 224k 192k 160k 144k 128k\n"
        "                        112k 96k 80k 64k 56k 48k 40k 32k 24k 16k 8k\n"
        "                        (\"128 kbps\" works too). Default: same\n"
        "  --output-folder DIR   put every result into DIR (default: beside each input)\n"
        "  --extension EXT       in folders, take files ending in .EXT (default mp3;\n"
        "                        several: mp3,flac,m4a; \"*\" for every file); letter\n"
        "                        case does not matter\n"
        "  --jobs N              encoders running at once (default: one per processor)\n"
        "  --max-seconds S       keep only the first S seconds, fading out over the last\n"
        "                        one (iPhone ringtones: at most 40)\n"
        "  --analyse             convert nothing: print one JSON object per file with its\n"
        "                        length, loudness, true peak and best part\n"
        "  --length SECONDS      the length of the best part --analyse suggests (default 40)\n"
        "  --help                show this text\n"
        "  --version             show the version\n"
        "  --                    every argument after it is a path, even one starting with -\n"
        "\n"
        "Exit status: 0 every file converted, 1 some failed, 2 bad usage or a missing tool,\n"
        "130 interrupted.\n");
}

std::optional<CliOptions> parseCliArguments(const QStringList& args, QString* error) {
    CliOptions options;
    bool onlyPaths = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (onlyPaths || !arg.startsWith(QLatin1String("--"))) {
            if (arg.isEmpty()) {
                *error = QStringLiteral("an empty path was given");
                return std::nullopt;
            }
            options.paths << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            onlyPaths = true;
            continue;
        }
        QString name = arg;
        QString value;
        bool hasValue = false;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            hasValue = true;
        }
        const auto takeValue = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            value = args[++i];
            return true;
        };
        if (name == QLatin1String("--help") && !hasValue) {
            options.help = true;
        } else if (name == QLatin1String("--version") && !hasValue) {
            options.version = true;
        } else if (name == QLatin1String("--analyse") && !hasValue) {
            options.analyse = true;
        } else if (name == QLatin1String("--length")) {
            if (!takeValue()) {
                return std::nullopt;
            }
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) {
                *error = QStringLiteral("--length takes a number of seconds above 0");
                return std::nullopt;
            }
            options.length = seconds;
        } else if (name == QLatin1String("--bitrate")) {
            if (!takeValue()) {
                return std::nullopt;
            }
            if (value.compare(QLatin1String("same"), Qt::CaseInsensitive) == 0) {
                options.sameBitRate = true;
            } else if (const QString rate = cliBitRate(value); !rate.isEmpty()) {
                options.sameBitRate = false;
                options.bitRate = rate;
            } else {
                *error = QStringLiteral("unknown bit rate \"%1\"").arg(value);
                return std::nullopt;
            }
        } else if (name == QLatin1String("--output-folder")) {
            if (!takeValue()) {
                return std::nullopt;
            }
            if (value.isEmpty()) {
                *error = QStringLiteral("--output-folder needs a folder");
                return std::nullopt;
            }
            options.outputFolder = value;
        } else if (name == QLatin1String("--extension")) {
            if (!takeValue()) {
                return std::nullopt;
            }
            const QStringList extensions = parseExtensionList(value);
            if (value.contains(QLatin1Char('/')) ||
                (extensions.isEmpty() && !value.contains(QLatin1Char('*')))) {
                *error = QStringLiteral("unusable extension \"%1\"").arg(value);
                return std::nullopt;
            }
            options.extensions = extensions;
        } else if (name == QLatin1String("--jobs")) {
            if (!takeValue()) {
                return std::nullopt;
            }
            bool ok = false;
            const int jobs = value.toInt(&ok);
            if (!ok || jobs < 1 || jobs > 256) {
                *error = QStringLiteral("--jobs takes a whole number from 1 to 256");
                return std::nullopt;
            }
            options.jobs = jobs;
        } else if (name == QLatin1String("--max-seconds")) {
            if (!takeValue()) {
                return std::nullopt;
            }
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) {
                *error = QStringLiteral("--max-seconds takes a number of seconds above 0");
                return std::nullopt;
            }
            options.maxSeconds = seconds;
        } else {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return std::nullopt;
        }
    }
    if (options.paths.isEmpty() && !options.help && !options.version) {
        *error = QStringLiteral("no file or folder given");
        return std::nullopt;
    }
    return options;
}

}  // namespace pelloran
