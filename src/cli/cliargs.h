// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of pelloran-convert, parsed without side effects.
#pragma once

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
    bool analyse = false;  // print each file's analysis instead of converting
    double length = 40;    // the wanted length of the suggested best part
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. On a usage error returns nullopt
// and puts the message in *error.
std::optional<CliOptions> parseCliArguments(const QStringList& args, QString* error);

// "128 kbps" or "128k" for one of the window's 18 rates -> "128k"; empty otherwise.
QString cliBitRate(const QString& text);

QString cliUsage();

}  // namespace pelloran
