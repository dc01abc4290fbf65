// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON line of one file's analysis, as pelloran-convert --analyse prints it.
#include "cli/analysisjson.h"

#include "cli/textescape.h"

#include <QList>
#include <QPair>

#include <cmath>
#include <optional>

namespace pelloran {

namespace {

// A number with at most `decimals` decimals, and none it does not need: -18.49,
// 30, never -18.490000000000002 or -0.
QByteArray jsonNumber(double value, int decimals) {
    // Fixed notation rounds to the given decimals first. For example, -18.490000000000002 with 2
    // becomes "-18.49", and 30 with 3 becomes "30.000".
    QByteArray text = QByteArray::number(value, 'f', decimals);
    // Zeros are stripped only when there is a dot, so a text without decimals such as "100" keeps
    // its zeros.
    if (text.contains('.')) {
        while (text.endsWith('0')) {
            text.chop(1);
        }
        // "30.000" loses its zeros to "30." and then the dot. "-0.001" with 2 goes "-0.00", "-0.",
        // "-0" and is returned as "0".
        if (text.endsWith('.')) {
            text.chop(1);
        }
    }
    return text == "-0" ? QByteArray("0") : text;
}

}  // namespace

QByteArray analysisJson(const QString& path, const AnalysisResult& result, double wantedLength) {
    // Written by hand to keep the fields in their documented order.
    const auto optional = [](const std::optional<double>& v) {
        // A missing or non-finite value is written as JSON null.
        return v && std::isfinite(*v) ? jsonNumber(*v, 2) : QByteArray("null");
    };
    QList<QPair<const char*, QByteArray>> fields{{"path", jsonString(path)}};
    if (!result.analysis) {
        // Cancellation wins over any error text, and an empty error falls back to a generic
        // reason.
        fields.append(
            {"error", jsonString(result.cancelled         ? QStringLiteral("cancelled")
                                 : result.error.isEmpty() ? QStringLiteral("cannot be analysed")
                                                          : result.error)});
    } else {
        const SongAnalysis& a = *result.analysis;
        // The first suggestion is the best part.
        const QVector<SongSuggestion> parts = a.suggestions(wantedLength);
        // With no suggestions, the best part is written as start 0 and length 0.
        const SongSpan best =
            parts.isEmpty() ? SongSpan{0, 0} : SongSpan{parts.first().start, parts.first().length};
        // Seconds and the part times keep up to three decimals, loudness, peak and scores two, and
        // tempo one.
        fields.append({"seconds", jsonNumber(a.seconds(), 3)});
        fields.append({"loudness_lufs", optional(a.whole.lufs)});
        fields.append({"true_peak_dbtp", optional(a.whole.truePeakDbtp)});
        // A tempo of 0 or less is written as null.
        fields.append({"tempo_bpm", a.bpm > 0 ? jsonNumber(a.bpm, 1) : QByteArray("null")});
        fields.append({"best_start", jsonNumber(best.start, 3)});
        fields.append({"best_length", jsonNumber(best.length, 3)});
        QByteArray list = "[";
        for (const SongSuggestion& p : parts) {
            // The list starts as "[", so a size above 1 means an entry is already there and a
            // comma goes first.
            if (list.size() > 1) {
                list += ',';
            }
            list += "{\"start\":" + jsonNumber(p.start, 3) +
                    ",\"length\":" + jsonNumber(p.length, 3) +
                    ",\"score\":" + jsonNumber(p.score, 2) + '}';
        }
        fields.append({"suggestions", list + ']'});
    }
    QByteArray out = "{";
    for (const auto& [name, v] : fields) {
        // The same size test separates the fields. Names are written without escaping because each
        // one is a fixed ASCII literal from this function.
        if (out.size() > 1) {
            out += ',';
        }
        out += '"' + QByteArray(name) + "\":" + v;
    }
    return out + '}';
}

}  // namespace pelloran
