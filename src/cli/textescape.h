// SPDX-License-Identifier: GPL-3.0-or-later
// Names and messages from outside (file names, tools' texts) written so that they
// show as they are, on a terminal and in JSON alike: one line each, and no character
// that sends the terminal a command or turns the text around it.
#pragma once

#include <QByteArray>
#include <QString>

namespace pelloran {

// A name with its control characters written as \n, \t, \r or \xHH, and the marks
// that change the direction of text or break lines (U+202E ...) as \uHHHH;
// everything else unchanged.
QString escapeControlCharacters(const QString& text);

// The text as a quoted JSON string: quotes and backslashes escaped, \n, \t and \r as
// such, the other characters escapeControlCharacters escapes as \uHHHH.
QByteArray jsonString(const QString& text);

}  // namespace pelloran
