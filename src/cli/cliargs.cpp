// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing pelloran-convert's command line into its options, with their errors.
#include "cli/cliargs.h"

#include "convert/results/outputname.h"

#include "convert/run/songtime.h"
#include "convert/tools/bitrate.h"
#include "convert/tools/phonesend.h"
#include "filelist/folderwalk.h"
#include "share/shareaddress.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace pelloran {

namespace {

// A number of seconds from `lowest` to a day; none otherwise.
std::optional<double> secondsValue(const QString& text, double lowest, bool zeroAllowed) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < lowest || (!zeroAllowed && seconds == 0) ||
        seconds > 86400) {
        return std::nullopt;
    }
    return seconds;
}

// Loudness targets below this are refused, as are those above 0.
constexpr double kQuietestTarget = -70;  // where EBU R128's gate starts

}  // namespace

// The usage text lists the same eighteen options that optionList builds, plus "--". --help prints
// only this text, so a change to one needs the same change in the other.
QString cliUsage() {
    return QStringLiteral(
        "Usage: pelloran-convert [options] PATH...\n"
        "Converts MP3 files into ringtones, notification and alarm sounds for phones:\n"
        "M4R for an iPhone (AAC, one channel, MP4 container), Ogg Vorbis for Android,\n"
        "or MP3. A file is converted as given; a folder is searched with all its\n"
        "subfolders.\n"
        "\n"
        "Options:\n"
        "  --format m4r|ogg|mp3  the results' format, one channel each: m4r for an iPhone\n"
        "                        (the default), ogg for Android (Ogg Vorbis; the bit rate\n"
        "                        is its nominal one, from 32k to 240k), mp3 for any other\n"
        "                        phone\n"
        "  --sound KIND          what the results are for: ringtone (the default: the\n"
        "                        whole song unless a section is given), notification\n"
        "                        (the song's best part, 5 seconds, fading out over the\n"
        "                        last half second) or alarm (the best part, 60 seconds);\n"
        "                        --start, --length and --fade-out change that section.\n"
        "                        A song shorter than it is not padded\n"
        "  --send PHONE          send the results to a phone once converted: kdeconnect\n"
        "                        (the one phone KDE Connect reaches), kdeconnect:NAME\n"
        "                        (that one), or mtp (the phone mounted over USB: into its\n"
        "                        Ringtones, Notifications or Alarms folder); not for .m4r.\n"
        "                        Without such a phone nothing is converted (exit 2).\n"
        "                        Or web: share them on the local network, any format, for\n"
        "                        any phone: prints a link (and its QR code on a terminal)\n"
        "                        that anyone on the network who has it can open, until\n"
        "                        each result was downloaded, Ctrl+C, or 15 minutes without\n"
        "                        a download; web:ADDRESS listens on ADDRESS (127.0.0.1:\n"
        "                        this computer only; 0.0.0.0: every interface) instead of\n"
        "                        the local network's. Without a local network nothing is\n"
        "                        converted (exit 2)\n"
        "  --bitrate same|RATE   the input's own bit rate (read with ExifTool, 128k when it\n"
        "                        has none), or one of 320k 256k 224k 192k 160k 144k 128k\n"
        "                        112k 96k 80k 64k 56k 48k 40k 32k 24k 16k 8k\n"
        "                        (\"128 kbps\" works too). Default: same\n"
        "  --output-folder DIR   put every result into DIR (default: beside each input)\n"
        "  --name PATTERN        name each result by PATTERN (default {name}, the input's\n"
        "                        name): {title} {artist} {album} {track} from the input's\n"
        "                        tags (its name where the tag is missing), {kind} the\n"
        "                        sound's kind; characters a file name cannot hold become _\n"
        "  --extension EXT       in folders, take files ending in .EXT (default mp3;\n"
        "                        several: mp3,flac,m4a; \"*\" for every file); letter\n"
        "                        case does not matter\n"
        "  --jobs N              encoders running at once (default: one per processor)\n"
        "  --skip-existing       leave alone each input whose result exists and is newer\n"
        "                        than the input; it counts as skipped, not failed\n"
        "  --max-seconds S       keep only the first S seconds, fading out over the last\n"
        "                        one (iPhone ringtones: at most 40)\n"
        "  --start TIME|best     convert only a section, starting TIME into the song\n"
        "                        (seconds, or m:ss), or at its best part (its chorus),\n"
        "                        faded out over its last second as in the window\n"
        "  --length SECONDS      the section's length (default with --start: 40, or the\n"
        "                        --sound's length); it ends at the song's end when the\n"
        "                        song ends first\n"
        "  --fade-in S           fade the section in over S seconds (default 0)\n"
        "  --fade-out S          fade it out over its last S seconds (default 1 with\n"
        "                        --start, 0.5 for a notification, else 0)\n"
        "  --loudness LUFS|off   even out loudness: bring each section to LUFS (for\n"
        "                        example -14) with its true peak at or below -1 dBTP\n"
        "                        (default off)\n"
        "  --analyse             convert nothing: print one JSON object per file (folders\n"
        "                        are searched as for converting) with its length, its\n"
        "                        loudness and true peak as standard meters read the\n"
        "                        file as it is, on its own channels, and its best part\n"
        "                        (of --length seconds)\n"
        "  --help                show this text\n"
        "  --version             show the version, the copyright and the licence\n"
        "  --                    every argument after it is a path, even one starting with -\n"
        "\n"
        "Exit status: 0 every file converted or skipped (and sent, or downloaded), 1 some\n"
        "failed (or were not downloaded), 2 bad usage, a missing tool, or no phone or\n"
        "local network for --send, 130 interrupted (INT, Ctrl+C),\n"
        "143 terminated (TERM), 129 hung up (HUP).\n");
}

namespace {

// The options pelloran-convert takes; those with a value name take a value, as the
// next argument or after "=" ("--jobs 4", "--jobs=4"). --help prints cliUsage(),
// which the man page follows, so the parser's own help text is not used.
const QList<QCommandLineOption>& optionList() {
    // Built once on the first call as a function-local static; later calls return the same list.
    static const QList<QCommandLineOption> options = [] {
        QList<QCommandLineOption> list;
        // An empty value name marks a flag: splitArguments refuses a value given after "=", and
        // the parser takes none.
        const std::pair<const char*, const char*> names[] = {{"format", "m4r|ogg|mp3"},
                                                             {"sound", "KIND"},
                                                             {"send", "PHONE"},
                                                             {"bitrate", "same|RATE"},
                                                             {"output-folder", "DIR"},
                                                             {"name", "PATTERN"},
                                                             {"extension", "EXT"},
                                                             {"jobs", "N"},
                                                             {"max-seconds", "S"},
                                                             {"start", "TIME|best"},
                                                             {"length", "SECONDS"},
                                                             {"fade-in", "S"},
                                                             {"fade-out", "S"},
                                                             {"loudness", "LUFS|off"},
                                                             {"skip-existing", ""},
                                                             {"analyse", ""},
                                                             {"help", ""},
                                                             {"version", ""}};
        for (const auto& [name, value] : names) {
            // Each option has only its long name, which is what splitArguments matches through
            // names().constFirst().
            list << QCommandLineOption(QString::fromLatin1(name), QString(),
                                       QString::fromLatin1(value));
        }
        return list;
    }();
    return options;
}

// QCommandLineParser reads every argument that starts with "-" as an option; here only
// "--NAME" and "--NAME=VALUE" are options, while "-a.mp3", "-" and everything after
// "--" are paths. So the arguments are first split into options, each with its value,
// and paths, and only the options go to the parser. What the parser would refuse is
// refused here, naming the first such argument: an option that does not exist, a value
// given to an option that takes none, an option whose value is missing.
bool splitArguments(const QStringList& args, QStringList* options, QStringList* paths,
                    QString* error) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Only a leading "--" marks an option, so "-", "-x.mp3" and "a--b" are all paths.
        if (!arg.startsWith(QLatin1String("--"))) {
            *paths << arg;
            continue;
        }
        // A lone "--" sends every later argument to the paths, so "-- --help" names a file called
        // --help.
        if (arg == QLatin1String("--")) {
            *paths << args.mid(i + 1);
            break;
        }
        // For "--jobs=4", equals is 6 and the name is "jobs". Without "=", the whole text after
        // "--" is the name.
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg.mid(2) : arg.mid(2, equals - 2);
        const auto option = std::find_if(
            optionList().cbegin(), optionList().cend(),
            [&](const QCommandLineOption& o) { return o.names().constFirst() == name; });
        // A flag given a value, such as "--help=yes", is reported as an unknown option, the same
        // as a misspelt name.
        if (option == optionList().cend() || (equals >= 0 && option->valueName().isEmpty())) {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        }
        *options << arg;
        // A valued option without "=" takes the next argument whatever it is, so "--name --x" uses
        // "--x" as the pattern. When no argument follows, that is an error.
        if (equals < 0 && !option->valueName().isEmpty()) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            *options << args[++i];
        }
    }
    return true;
}

}  // namespace

std::optional<CliOptions> parseCliArguments(const QStringList& args, QString* error) {
    CliOptions options;
    QStringList optionArguments;
    // Paths go straight into options.paths, and only the option arguments reach
    // QCommandLineParser.
    if (!splitArguments(args, &optionArguments, &options.paths, error)) {
        return std::nullopt;
    }
    // An empty argument, such as "" on the command line, is refused before any option is checked.
    if (options.paths.contains(QString())) {
        *error = QStringLiteral("an empty path was given");
        return std::nullopt;
    }
    QCommandLineParser parser;
    parser.addOptions(optionList());
    // QCommandLineParser treats the first element as the program name, so one is put in front of
    // the options.
    if (!parser.parse(QStringList{QStringLiteral("pelloran-convert")} + optionArguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Each value of an option given more than once is checked; the last one counts.
    const auto values = [&](const char* name) { return parser.values(QString::fromLatin1(name)); };
    // What the section options asked for, and which of them were given.
    std::optional<SectionRequest> request;
    // The request is created on first use, so a set request later means at least one of --start,
    // --fade-in, --fade-out or --loudness was given. --length never touches it.
    const auto section = [&]() -> SectionRequest& {
        if (!request) {
            request.emplace();
        }
        return *request;
    };
    std::optional<double> length;
    // These are recorded up front because the defaults further down depend on whether the options
    // were given, not on their values.
    const bool startGiven = parser.isSet(QStringLiteral("start"));
    const bool fadeOutGiven = parser.isSet(QStringLiteral("fade-out"));
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    options.analyse = parser.isSet(QStringLiteral("analyse"));
    options.skipExisting = parser.isSet(QStringLiteral("skip-existing"));
    // Values are checked in order and the first bad one fails, even if a valid value follows. For
    // example, "--format x --format ogg" fails on x.
    for (const QString& value : values("format")) {
        const std::optional<OutputFormat> format = formatFromText(value);
        // formatFromText decides which spellings are accepted; the error quotes the value as it
        // was given.
        if (!format) {
            *error = QStringLiteral("--format takes m4r, ogg or mp3, not \"%1\"").arg(value);
            return std::nullopt;
        }
        options.format = *format;
    }
    for (const QString& value : values("sound")) {
        const std::optional<SoundKind> kind = kindFromText(value);
        if (!kind) {
            *error = QStringLiteral("--sound takes ringtone, notification or alarm, not \"%1\"")
                         .arg(value);
            return std::nullopt;
        }
        options.kind = *kind;
    }
    for (const QString& value : values("send")) {
        // The value is accepted if either parsePhoneWish or parseShareWish takes it, so phone and
        // web forms share this option. It is stored as text.
        if (!parsePhoneWish(value) && !parseShareWish(value)) {
            *error = QStringLiteral(
                         "--send takes kdeconnect, kdeconnect:NAME, mtp, web or web:ADDRESS, not "
                         "\"%1\"")
                         .arg(value);
            return std::nullopt;
        }
        options.send = value;
    }
    for (const QString& value : values("bitrate")) {
        // "same" matches whatever its case. A later --bitrate overrides an earlier one, including
        // a switch between same and a fixed rate.
        if (value.compare(QLatin1String("same"), Qt::CaseInsensitive) == 0) {
            options.sameBitRate = true;
        } else if (const std::optional<QString> rate = constantBitRate(value)) {
            options.sameBitRate = false;
            options.bitRate = *rate;
        } else {
            *error = QStringLiteral("unknown bit rate \"%1\"").arg(value);
            return std::nullopt;
        }
    }
    for (const QString& value : values("output-folder")) {
        // An empty value such as "--output-folder=" reaches this check and is refused.
        if (value.isEmpty()) {
            *error = QStringLiteral("--output-folder needs a folder");
            return std::nullopt;
        }
        options.outputFolder = value;
    }
    for (const QString& value : values("extension")) {
        const QStringList extensions = parseExtensionList(value);
        // A '/' is refused outright. A value that yields no extension passes only if it contains
        // '*', which keeps "*" usable for every file.
        if (value.contains(QLatin1Char('/')) ||
            (extensions.isEmpty() && !value.contains(QLatin1Char('*')))) {
            *error = QStringLiteral("unusable extension \"%1\"").arg(value);
            return std::nullopt;
        }
        options.extensions = extensions;
    }
    for (const QString& value : values("name")) {
        // namePatternProblem returns its reason as text, empty when the pattern is usable, and the
        // reason is reported after "--name: ".
        if (const QString problem = namePatternProblem(value); !problem.isEmpty()) {
            *error = QStringLiteral("--name: %1").arg(problem);
            return std::nullopt;
        }
        options.namePattern = value;
    }
    for (const QString& value : values("jobs")) {
        bool ok = false;
        // toInt accepts only whole numbers, so "4.0" and "four" fail, as do numbers outside 1 to
        // 256.
        const int jobs = value.toInt(&ok);
        if (!ok || jobs < 1 || jobs > 256) {
            *error = QStringLiteral("--jobs takes a whole number from 1 to 256");
            return std::nullopt;
        }
        options.jobs = jobs;
    }
    for (const QString& value : values("max-seconds")) {
        // The value must be above 0 and at most 86400 seconds.
        const auto seconds = secondsValue(value, 0, false);
        if (!seconds) {
            *error = QStringLiteral("--max-seconds takes a number of seconds above 0");
            return std::nullopt;
        }
        options.maxSeconds = seconds;
    }
    for (const QString& value : values("start")) {
        // "best", whatever its case, asks for the best part and resets start to 0. A later time
        // value turns bestStart off again.
        if (value.compare(QLatin1String("best"), Qt::CaseInsensitive) == 0) {
            section().bestStart = true;
            section().start = 0;
        } else if (const auto start = parseSongTime(value)) {
            section().bestStart = false;
            section().start = *start;
        } else {
            *error = QStringLiteral(
                "--start takes \"best\" or a time: seconds (75) or minutes and seconds (1:15)");
            return std::nullopt;
        }
    }
    for (const QString& value : values("length")) {
        // The length is kept in two places. The local one tells later code whether --length was
        // given, and options.length is the best part's length that --analyse passes on.
        length = secondsValue(value, 0, false);
        if (!length) {
            *error = QStringLiteral("--length takes a number of seconds above 0");
            return std::nullopt;
        }
        options.length = *length;
    }
    // Comparing through string_view compares characters; comparing the two const char* directly
    // would compare addresses.
    for (const char* fade : {"fade-in", "fade-out"}) {
        for (const QString& value : values(fade)) {
            // Fades accept 0, unlike lengths, so a fade of 0 can be given explicitly.
            const auto seconds = secondsValue(value, 0, true);
            if (!seconds) {
                *error = QStringLiteral("--%1 takes a number of seconds, 0 or more")
                             .arg(QLatin1String(fade));
                return std::nullopt;
            }
            (fade == std::string_view("fade-in") ? section().fadeIn : section().fadeOut) = *seconds;
        }
    }
    for (const QString& value : values("loudness")) {
        bool ok = false;
        const double lufs = value.toDouble(&ok);
        // "off" is checked before the number. It resets any earlier target but still creates the
        // request, which makes "--analyse --loudness off" an error below.
        if (value.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
            section().loudness.reset();
        } else if (ok && std::isfinite(lufs) && lufs >= kQuietestTarget && lufs <= 0) {
            LoudnessTarget target;
            target.lufs = lufs;
            section().loudness = target;
        } else {
            *error = QStringLiteral(
                "--loudness takes \"off\" or a loudness in LUFS from -70 to 0 (for example -14)");
            return std::nullopt;
        }
    }
    // Any --send together with --analyse is refused, whatever phone or address it names.
    if (options.analyse && options.send) {
        *error = QStringLiteral("--analyse converts nothing: there is nothing to --send");
        return std::nullopt;
    }
    // web and web:ADDRESS pass with M4R; only a send to a phone is refused for that format.
    if (options.send && !parseShareWish(*options.send) && options.format == OutputFormat::M4r) {
        *error = QStringLiteral(
            "--send is for Android and other phones (--format ogg or mp3): no free tool on "
            "Linux can add ringtones to an iPhone; --send web shares them with any phone");
        return std::nullopt;
    }
    // --length is the one section option allowed with --analyse because it never creates the
    // request; --start, either fade and --loudness all do.
    if (options.analyse && request) {
        *error = QStringLiteral(
            "--analyse converts nothing: of the section options it takes only --length");
        return std::nullopt;
    }
    // With --analyse, --length only sets the analysed best part's length, so it may appear
    // alongside --max-seconds.
    if (options.maxSeconds && (startGiven || (length && !options.analyse))) {
        *error = QStringLiteral("--max-seconds cannot be used with --start or --length");
        return std::nullopt;
    }
    // A notification or an alarm is a section of the song even when nobody gave one:
    // the kind's, with whatever the section options changed of it.
    const bool kindCut = options.kind != SoundKind::Ringtone;
    // Analysing a notification or alarm without --length looks for a best part of the kind's own
    // length.
    if (options.analyse && kindCut && !length) {
        options.length = kindLength(options.kind);
    }
    // A section is built when any section option or --length was given. It is also built for a
    // notification or alarm, unless --max-seconds governs the cut.
    if (!options.analyse && (request || length || (kindCut && !options.maxSeconds))) {
        SectionRequest& r = section();
        if (kindCut && !options.maxSeconds) {
            const SectionRequest kind = kindSection(options.kind);
            // The kind's defaults fill only what was not given: its start unless --start came, and
            // its length unless --length came.
            if (!startGiven) {
                r.bestStart = kind.bestStart;
                r.start = kind.start;
            }
            r.length = length ? length : kind.length;
            if (!fadeOutGiven) {
                // A fade as long as the section or longer is dropped. With a kind fade of 0.5,
                // --length 0.3 gives a fade-out of 0, while --length 10 keeps 0.5.
                r.fadeOut = *r.length > kind.fadeOut ? kind.fadeOut : 0.0;
            }
        } else if (options.maxSeconds) {
            // The first seconds, faded out as --max-seconds alone would.
            const Section cut = cutSection(*options.maxSeconds);
            r.length = cut.length;
            // A non-zero fade-out from --fade-out is kept; otherwise the cut's own fade applies.
            if (r.fadeOut == 0) {
                r.fadeOut = cut.fadeOut;
            }
            // Cleared because the section now carries the cut.
            options.maxSeconds.reset();
        } else if (length) {
            // A ringtone with --length but no --start keeps the request's start as it stands.
            r.length = length;
        } else if (startGiven) {
            // --start alone on a ringtone runs for kRingtoneLimitSeconds.
            r.length = kRingtoneLimitSeconds;
        }
        // Only a ringtone with --start and no --fade-out gets here; kind sections keep the fade
        // set above.
        if (startGiven && !fadeOutGiven && !kindCut) {
            // As the window does: no fade over a section of a second or less.
            r.fadeOut =
                r.length && *r.length <= kDefaultFadeOutSeconds ? 0 : kDefaultFadeOutSeconds;
        }
        options.section = r;
        // Records whether --start or --length came from the user rather than from the defaults of
        // the sound's kind.
        options.startOrLength = startGiven || length;
    }
    // Checked last, so an option error is reported before a missing path; --help and --version
    // need no path.
    if (options.paths.isEmpty() && !options.help && !options.version) {
        *error = QStringLiteral("no file or folder given");
        return std::nullopt;
    }
    // Reached only when every value was valid and no combination was refused; any section is fully
    // resolved by now.
    return options;
}

}  // namespace pelloran
