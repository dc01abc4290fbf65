// SPDX-License-Identifier: GPL-3.0-or-later
// The bit-rate text for the encoder's command line.
#include "convert/tools/bitrate.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace pelloran {

namespace {

// Leading and trailing spaces only, as the rate texts are written.
QString trimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only the space character is trimmed; tabs and other white space stay in place.
    while (begin < end && text[begin] == QLatin1Char(' ')) {
        ++begin;
    }
    while (end > begin && text[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

}  // namespace

const QStringList& bitRateChoices() {
    // Eighteen rates from 320 down to 8 kbps, written as the choices are shown; constantBitRate
    // accepts only these.
    static const QStringList rates = {
        QStringLiteral("320 kbps"), QStringLiteral("256 kbps"), QStringLiteral("224 kbps"),
        QStringLiteral("192 kbps"), QStringLiteral("160 kbps"), QStringLiteral("144 kbps"),
        QStringLiteral("128 kbps"), QStringLiteral("112 kbps"), QStringLiteral("96 kbps"),
        QStringLiteral("80 kbps"),  QStringLiteral("64 kbps"),  QStringLiteral("56 kbps"),
        QStringLiteral("48 kbps"),  QStringLiteral("40 kbps"),  QStringLiteral("32 kbps"),
        QStringLiteral("24 kbps"),  QStringLiteral("16 kbps"),  QStringLiteral("8 kbps")};
    return rates;
}

std::optional<QString> constantBitRate(const QString& text) {
    // Leading zeros are dropped, and the unit may be "k", "kbps" or absent, in any case. "0128
    // KBPS" gives "128", which is in the list, so the result is "128k"; "100" is not in the list
    // and gives nothing.
    const QRegularExpression rate(QStringLiteral("^\\s*0*([1-9][0-9]{0,2})\\s*(k|kbps)?\\s*$"),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = rate.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString kilobits = match.captured(1);
    if (!bitRateChoices().contains(kilobits + QStringLiteral(" kbps"))) {
        return std::nullopt;
    }
    return kilobits + QLatin1Char('k');
}

QString getBitRate(const QString& text) {
    if (const std::optional<QString> rate = constantBitRate(text)) {
        return *rate;
    }
    // Text that is not a listed rate is passed on with " kbps" turned into "k": "  100 kbps "
    // becomes "100k".
    QString rate = text;
    rate.replace(QStringLiteral(" kbps"), QStringLiteral("k"), Qt::CaseInsensitive);
    return trimSpaces(rate);
}

ProbedRate bitRateFromProbeValue(const QString& answer, const QString& fallback) {
    static const QRegularExpression rate(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*(?:kbps)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = rate.match(answer.trimmed());
    // A value that cannot be read, or is 0 or less, falls back to `fallback` without a message.
    if (!m.hasMatch() || m.captured(1).toDouble() <= 0) {
        return {fallback, QString(), false};
    }
    const double kbps = m.captured(1).toDouble();
    // The rates offered are the ones a sound header can give.
    static const std::pair<int, int> offered = [] {
        QList<int> rates;
        for (const QString& choice : bitRateChoices()) {
            rates << constantBitRate(choice)->chopped(1).toInt();
        }
        const auto [low, high] = std::minmax_element(rates.cbegin(), rates.cend());
        return std::pair<int, int>(*low, *high);
    }();
    const auto [lowest, highest] = offered;
    // A reading such as "400 kbps" lies outside the range, so it falls back with a message that
    // names the range and the fallback.
    if (kbps < lowest || kbps > highest) {
        return {fallback,
                QStringLiteral("its bit rate reads %1 kbps, outside %2 to %3 kbps, so "
                               "it was converted at %4")
                    .arg(m.captured(1))
                    .arg(lowest)
                    .arg(highest)
                    .arg(fallback),
                false};
    }
    // Inside the range the value is kept as written, decimals included: "128.5 kbps" gives
    // "128.5k". The third member keeps its default.
    return {m.captured(1) + QLatin1Char('k'), QString()};
}

}  // namespace pelloran
