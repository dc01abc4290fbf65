// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of pelloran-convert, parsed without side effects.
#pragma once

#include "convert/run/sectionrequest.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pelloran {

struct CliOptions {
    QStringList paths;
    bool sameBitRate = true;
    QString bitRate = QStringLiteral("128k");  // the constant rate, or the fallback of "same"
    QString outputFolder;                      // empty: beside each input
    int jobs = 0;                              // 0: one per processor
    std::optional<double> maxSeconds;
    QStringList extensions{QStringLiteral("mp3")};  // in folders; empty: every file
    bool analyse = false;                   // print each file's analysis instead of converting
    double length = kRingtoneLimitSeconds;  // the wanted length of the suggested best part
    // The part of every input to convert (--start, --length, --fade-in, --fade-out,
    // --loudness, or a --sound other than a ringtone); none: the whole song, or
    // --max-seconds.
    std::optional<SectionRequest> section;
    bool startOrLength = false;  // --start or --length given (they rule out --max-seconds)
    OutputFormat format = OutputFormat::M4r;  // --format
    SoundKind kind = SoundKind::Ringtone;     // --sound
    // --send: the phone the results go to once converted, or "web" / "web:ADDRESS"
    // to share them on the local network; none: they stay here.
    std::optional<QString> send;
    bool skipExisting = false;  // --skip-existing: leave inputs with a newer result alone
    QString namePattern;        // --name: how the results are named; empty: as the input
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. On a usage error returns nullopt
// and puts the message in *error.
std::optional<CliOptions> parseCliArguments(const QStringList& args, QString* error);

QString cliUsage();

}  // namespace pelloran
